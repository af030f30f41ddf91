// The cloud file device and the whole-file transfers built on it: what is
// fetched and stored (and how often), the device's position rules, failures
// that never pass for content, and local files that are replaced only by a
// whole new content.
#include "cloudfixture.h"
#include "sync/cloud/dropbox-file.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using cloudtest::makeClient;
using cloudtest::SignalLog;
using vlmtest::FakeCloudServer;
using Reply = vlmtest::FakeCloudServer::Reply;

namespace {

// Gives the same bytes for the same size, so a test can call it again for the expected content.
// Since 7 and 26 share no factor, the letters run a, h, o, v, c and repeat only after 26 bytes. A
// lost block of 1024 shifts the sequence by 10 and is noticed.
QByteArray pattern(int size)
{
    QByteArray out;
    out.reserve(size);
    for (int i = 0; i < size; ++i)
        out.append(char('a' + (i * 7) % 26));
    return out;
}

// An unreadable file gives a marker and not an empty array, because one of the tests expects an
// empty file and must not pass when there is none.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// A short write counts as a failure too, so a test does not start from a half-written file.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The fake service holding one file "f.txt", and a client on it.
struct StoreWithFile {
    explicit StoreWithFile(const QByteArray& content)
    {
        // Kept in a flag for the test to check: QVERIFY in here would leave only this constructor,
        // and the test would go on.
        listening = server.listen();
        server.serveStore();
        server.putFile("f.txt", content);
        client = makeClient(server);
    }
    // The server is declared before the client, so the client is destroyed first, while the server
    // still exists.
    FakeCloudServer server;
    std::unique_ptr<QDropbox> client;
    bool listening = false;
};

} // namespace

class TestCloudFile : public QObject {
    Q_OBJECT
private slots:
    void uploadStoresWhenSizeIsAMultiple_data();
    void uploadStoresWhenSizeIsAMultiple();
    void uploadOfMissingLocalFile();
    void uploadStoreRefused();
    void download();
    void downloadOfMissingRemote_data();
    void downloadOfMissingRemote();
    void failedDownloadKeepsLocalFile_data();
    void failedDownloadKeepsLocalFile();
    void downloadLocalSideFailures();
    void writeInsertsAtPosition();
    void appendFetchesFirst();
    void readWriteWithoutAppendFetchesNothing();
    void seekAndReadInPieces();
    void fetchRefused_data();
    void fetchRefused();
    void refusalBodyAtTheLimit_data();
    void refusalBodyAtTheLimit();
    void redirectedFetch();
    void abortEndsTransfer();
    void abortBetweenRequestsOfATransfer_data();
    void abortBetweenRequestsOfATransfer();
    void stalledFetchTimesOut();
    void downloadStopsAtTheSizeLimit_data();
    void downloadStopsAtTheSizeLimit();
};

// The write itself stores the content when the size then is a multiple of 1024, and the end of the
// upload stores it once more. So 1024 and 2048 give two PUT requests, while 1025 and 1 give one.
void TestCloudFile::uploadStoresWhenSizeIsAMultiple_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("puts");
    QTest::newRow("2048") << 2048 << 2;
    QTest::newRow("1024") << 1024 << 2;
    QTest::newRow("1025") << 1025 << 1;
    QTest::newRow("1") << 1 << 1;
    // An empty write leaves the size at 0, a multiple too.
    QTest::newRow("empty") << 0 << 2;
}

void TestCloudFile::uploadStoresWhenSizeIsAMultiple()
{
    QFETCH(int, size);
    QFETCH(int, puts);
    QTemporaryDir dir;
    const QString local = dir.filePath("v6-velmora.nvz");
    const QByteArray content = pattern(size);
    QVERIFY(writeFile(local, content));

    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(client->uploadFile(local, "v6-velmora.nvz"));

    const QList<FakeCloudServer::Request> stores = server.requestsTo("PUT", "/1/files_put/");
    // Each store carries the whole content, not a block of it, so the second one repeats the
    // first.
    QCOMPARE(stores.size(), puts);
    QStringList nonces;
    for (const FakeCloudServer::Request& r : stores) {
        QCOMPARE(r.path, QStringLiteral("/1/files_put/sandbox/v6-velmora.nvz"));
        QCOMPARE(r.body, content);
        // The list is compared in order: the signature comes last, and "overwrite" stands before
        // it among the parameters.
        QCOMPARE(FakeCloudServer::names(r.query),
                 (QStringList{"oauth_consumer_key", "oauth_nonce", "oauth_signature_method", "oauth_timestamp",
                              "oauth_token", "oauth_version", "overwrite", "oauth_signature"}));
        QCOMPARE(r.param("overwrite"), QStringLiteral("true"));
        QVERIFY(QRegularExpression("^[0-9A-F]{128,256}$").match(r.param("oauth_nonce")).hasMatch());
        nonces << r.param("oauth_nonce");
    }
    // A repeated store is a request of its own and needs a fresh nonce, since in OAuth a nonce is
    // good for a single request.
    if (puts == 2)
        QVERIFY(nonces.at(0) != nonces.at(1));
    // The client's own nonce is not touched by the transfers.
    QCOMPARE(client->nonce(), QString());
    QCOMPARE(server.file("v6-velmora.nvz"), content);

    // The metadata of the new file was not there: no fileNotFound for it.
    QCOMPARE(server.requestsTo("GET", "/1/metadata/sandbox/v6-velmora.nvz").size(), 1);
    QVERIFY(!log.has("fileNotFound"));
    QCOMPARE(log.logLines, (QStringList{QStringLiteral("upload file v6-velmora.nvz [%1] %2").arg(size).arg(local),
                                        QStringLiteral("locally read %1 bytes").arg(size),
                                        QStringLiteral("cloud written %1 bytes").arg(size)}));
    // The expectation ended with the upload.
    QVERIFY(!client->expectNotFound());
    // Asks for another file that is not there. If the expectation had outlived the upload, this
    // real miss would raise no signal.
    QVERIFY(!client->requestMetadataAndWait("/sandbox/other").isValid());
    QVERIFY(log.has("fileNotFound"));
}

void TestCloudFile::uploadOfMissingLocalFile()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(!client->uploadFile("/nonexistent/x.nvz", "x.nvz"));
    // The local file is looked at before anything is sent, so the server sees no request.
    QCOMPARE(log.logLines, QStringList{"local file not found: /nonexistent/x.nvz"});
    QCOMPARE(server.requestCount(), 0);
}

void TestCloudFile::uploadStoreRefused()
{
    QTemporaryDir dir;
    const QString local = dir.filePath("a.jpg");
    QVERIFY(writeFile(local, pattern(1500)));
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("PUT", "*", Reply::error(507, "over quota"));
    server.serveStore();
    auto client = makeClient(server);
    SignalLog log(client.get());
    // 1500 is not a multiple of 1024, so the write only fills the buffer and the refused store
    // comes afterwards. That is why the log still ends with 1500 bytes written although the upload
    // fails.
    QVERIFY(!client->uploadFile(local, "Pictures/12/a.jpg"));
    QCOMPARE(log.logLines.last(), QStringLiteral("cloud written 1500 bytes"));
    QVERIFY(!server.hasFile("Pictures/12/a.jpg"));
    // The client's own error code is not set by the content requests.
    QCOMPARE(client->error(), QDropbox::NoError);

    // The reason for the refusal is kept by the device, not by the client, so a device is used
    // directly to read it. The write of 3 bytes succeeds in the buffer and flush() brings the
    // failure.
    QDropboxFile device("/sandbox/Pictures/12/a.jpg", client.get());
    QVERIFY(device.open(QIODevice::WriteOnly));
    QCOMPARE(device.write("xyz"), 3);
    QVERIFY(!device.flush());
    QCOMPARE(device.lastErrorCode(), 507);
    QCOMPARE(device.lastErrorMessage(), QStringLiteral("over quota"));
}

// The good case: an older local file is replaced by the remote content, fetched with a single
// request.
void TestCloudFile::download()
{
    QTemporaryDir dir;
    const QString local = dir.filePath("remote_db_clone.nvz");
    QVERIFY(writeFile(local, "old content"));
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    const QByteArray content = pattern(5000);
    server.putFile("v6-velmora-rdb-work.nvz", content);
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(client->downloadFile("v6-velmora-rdb-work.nvz", local));
    QVERIFY(!client->remoteWasMissing());
    QCOMPARE(readFile(local), content);
    QCOMPARE(log.logLines, (QStringList{"read 5000 bytes", "written 5000 bytes"}));
    QVERIFY(log.names.contains("metadataReceived"));

    const QList<FakeCloudServer::Request> fetches = server.requestsTo("GET", "/1/files/");
    QCOMPARE(fetches.size(), 1);
    QCOMPARE(fetches.first().path, QStringLiteral("/1/files/sandbox/v6-velmora-rdb-work.nvz"));
    QCOMPARE(FakeCloudServer::names(fetches.first().query),
             (QStringList{"oauth_consumer_key", "oauth_nonce", "oauth_signature_method", "oauth_timestamp",
                          "oauth_token", "oauth_version", "oauth_signature"}));
    // Nothing but the new content is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"remote_db_clone.nvz"});
}

void TestCloudFile::downloadOfMissingRemote_data()
{
    QTest::addColumn<bool>("keepLocal");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("archive: empty file") << false << QByteArray("");
    QTest::newRow("image: local kept") << true << QByteArray("local image");
}

void TestCloudFile::downloadOfMissingRemote()
{
    QFETCH(bool, keepLocal);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString local = dir.filePath("a.jpg");
    QVERIFY(writeFile(local, "local image"));
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    auto client = makeClient(server);
    SignalLog log(client.get());
    // A missing remote file is not a failure: the call returns true and remoteWasMissing() tells
    // the difference. The last argument decides whether the local file is emptied or left alone.
    QVERIFY(client->downloadFile("Pictures/12/a.jpg", local,
                                 keepLocal ? QDropbox::MissingRemote::KeepLocal : QDropbox::MissingRemote::WriteEmpty));
    QVERIFY(client->remoteWasMissing());
    QCOMPARE(readFile(local), after);
    QCOMPARE(log.logLines.first(), QStringLiteral("read 0 bytes"));

    // A file never there before becomes an empty one only for the archive.
    const QString fresh = dir.filePath("fresh.nvz");
    QVERIFY(client->downloadFile("x.nvz", fresh,
                                 keepLocal ? QDropbox::MissingRemote::KeepLocal : QDropbox::MissingRemote::WriteEmpty));
    QCOMPARE(QFile::exists(fresh), !keepLocal);
}

// The number is an index into the replies of the test below, so rows and replies must keep the
// same order.
void TestCloudFile::failedDownloadKeepsLocalFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("500") << 0;
    QTest::newRow("503") << 1;
    QTest::newRow("401") << 2;
    QTest::newRow("dropped") << 3;
    QTest::newRow("cut short") << 4;
    QTest::newRow("redirect elsewhere") << 5;
}

void TestCloudFile::failedDownloadKeepsLocalFile()
{
    QFETCH(int, kind);
    // The redirect target lies in a range reserved for documentation, so it stands for a foreign
    // host that does not answer. A reply cut short must fail as well, although part of the content
    // did arrive.
    const Reply replies[] = {Reply::error(500), Reply::error(503), Reply::error(401), Reply::drop(),
                             Reply::truncated(pattern(4000)), Reply::redirect("http://192.0.2.1/files/x")};
    QTemporaryDir dir;
    const QString local = dir.filePath("a.jpg");
    QVERIFY(writeFile(local, "local image"));
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/files/*", replies[kind]);
    server.serveStore();
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(!client->downloadFile("Pictures/12/a.jpg", local));
    QCOMPARE(log.logLines, QStringList{"failed to open remote file /sandbox/Pictures/12/a.jpg"});
    QCOMPARE(readFile(local), QByteArray("local image"));
    // A failed fetch must not look like a missing file, because a caller would then take the
    // download as done.
    QVERIFY(!client->remoteWasMissing());
}

// Both obstacles are found before the transfer starts, which the request count of 0 proves.
void TestCloudFile::downloadLocalSideFailures()
{
    QTemporaryDir dir;
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    server.putFile("a.jpg", "remote");
    auto client = makeClient(server);
    SignalLog log(client.get());

    // A folder in the way is not replaced, and nothing is fetched.
    const QString folder = dir.filePath("taken");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(!client->downloadFile("a.jpg", folder));
    QCOMPARE(log.logLines, QStringList{"failed to delete local file " + folder});
    QCOMPARE(server.requestCount(), 0);

    // Nor when the new file cannot be made.
    log.clear();
    const QString unreachable = dir.filePath("no/such/folder/a.jpg");
    QVERIFY(!client->downloadFile("a.jpg", unreachable));
    QCOMPARE(log.logLines, QStringList{"failed to open output file " + unreachable});
    QCOMPARE(server.requestCount(), 0);
}

// A write in the middle inserts and does not overwrite: "abcdef", then "XY" at 3, gives "abcXYdef"
// with the position at 5.
void TestCloudFile::writeInsertsAtPosition()
{
    StoreWithFile store("old");
    QVERIFY(store.listening);
    QDropboxFile device("/sandbox/f.txt", store.client.get());
    QVERIFY(device.open(QIODevice::WriteOnly));
    QCOMPARE(store.server.requestsTo("GET", "/1/files/").size(), 0);
    // Opening for writing does not fetch the content, so the device starts empty although the
    // service holds "old". The metadata is there all the same, its path without the "/sandbox"
    // root.
    QCOMPARE(device.size(), 0);
    QCOMPARE(device.metadata().path(), QStringLiteral("/f.txt"));
    QCOMPARE(device.write("abcdef"), 6);
    QVERIFY(device.seek(3));
    QCOMPARE(device.write("XY"), 2);
    QCOMPARE(device.pos(), 5);
    device.close();
    QCOMPARE(device.lastErrorCode(), 0);
    // The first store happens on close, as neither 6 nor 8 bytes are a multiple of 1024. It
    // replaces the old remote content as a whole.
    QCOMPARE(store.server.file("f.txt"), QByteArray("abcXYdef"));
    QCOMPARE(device.waitMode(), int(QDropboxFile::WaitStore));
}

void TestCloudFile::appendFetchesFirst()
{
    StoreWithFile store("hello");
    QVERIFY(store.listening);
    QDropboxFile device("/sandbox/f.txt", store.client.get());
    QSignalSpy ready(&device, &QIODevice::readyRead);
    // Append has to fetch first, because a store replaces the whole file. The 5 bytes of "hello"
    // are loaded, and the position stands behind them.
    QVERIFY(device.open(QIODevice::Append));
    QCOMPARE(store.server.requestsTo("GET", "/1/files/").size(), 1);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(device.pos(), 5);
    QCOMPARE(device.write(" world"), 6);
    // Made after the write, so it counts just what close() reports: 11 bytes, the whole content,
    // and not the 6 that were added.
    QSignalSpy written(&device, &QIODevice::bytesWritten);
    device.close();
    QCOMPARE(store.server.file("f.txt"), QByteArray("hello world"));
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.first().first().toLongLong(), 11);
}

// Of the modes that can write, Append is the one that loads the content. ReadWrite alone starts
// with an empty buffer, so reading gives nothing although the remote file has 5 bytes.
void TestCloudFile::readWriteWithoutAppendFetchesNothing()
{
    StoreWithFile store("hello");
    QVERIFY(store.listening);
    QDropboxFile device("/sandbox/f.txt", store.client.get());
    QVERIFY(device.open(QIODevice::ReadWrite));
    QCOMPARE(store.server.requestsTo("GET", "/1/files/").size(), 0);
    QCOMPARE(device.size(), 0);
    QCOMPARE(device.pos(), 0);
    QCOMPARE(device.readAll(), QByteArray());
}

void TestCloudFile::seekAndReadInPieces()
{
    StoreWithFile store("abcdefghij");
    QVERIFY(store.listening);
    QDropboxFile device("/sandbox/f.txt", store.client.get());
    QVERIFY(device.open(QIODevice::ReadOnly));
    QCOMPARE(device.pos(), 0);
    QCOMPARE(device.size(), 10);
    QCOMPARE(device.bytesAvailable(), 10);
    // The device calls itself sequential, yet it keeps a position and allows seeking, as the
    // checks below show.
    QVERIFY(device.isSequential());
    QCOMPARE(device.read(3), QByteArray("abc"));
    QCOMPARE(device.read(3), QByteArray("def"));
    QCOMPARE(device.read(3), QByteArray("ghi"));
    QCOMPARE(device.read(3), QByteArray("j"));
    char c = 0;
    // At the end a read gives 0 bytes, not the error value -1.
    QCOMPARE(device.read(&c, 1), 0);
    QVERIFY(device.atEnd());

    // The end itself, 10, is a valid position for a device of 10 bytes; 11 and -1 are not. A
    // refused seek leaves the position where it was.
    QVERIFY(device.seek(10));
    QVERIFY(!device.seek(11));
    QCOMPARE(device.pos(), 10);
    QVERIFY(!device.seek(-1));
    QVERIFY(device.seek(4));
    QCOMPARE(device.read(2), QByteArray("ef"));
    QVERIFY(device.reset());
    QCOMPARE(device.readAll(), QByteArray("abcdefghij"));
    // Reading stores nothing.
    device.close();
    QCOMPARE(store.server.requestsTo("PUT", "/").size(), 0);
}

void TestCloudFile::fetchRefused_data()
{
    QTest::addColumn<int>("status");
    for (int status : {400, 401, 403, 405, 503, 507, 500})
        QTest::addRow("%d", status) << status;
}

// For each status the device must stay closed and keep both the code and the text from the reply's
// body.
void TestCloudFile::fetchRefused()
{
    QFETCH(int, status);
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/files/*", Reply::error(status, "refused here"));
    server.serveStore();
    auto client = makeClient(server);
    QDropboxFile device("/sandbox/f.txt", client.get());
    QVERIFY(!device.open(QIODevice::ReadOnly));
    QVERIFY(!device.isOpen());
    QCOMPARE(device.lastErrorCode(), status);
    QCOMPARE(device.lastErrorMessage(), QStringLiteral("refused here"));
    // Not asked for when the fetch failed.
    QCOMPARE(server.requestsTo("GET", "/1/metadata/").size(), 0);
}

void TestCloudFile::refusalBodyAtTheLimit_data()
{
    QTest::addColumn<int>("beyond"); // bytes past the 64 KiB kept of a refusal
    QTest::newRow("exactly the kept length") << 0;
    QTest::newRow("one byte past") << 1;
}

// A refusal's body is kept up to 64 KiB for its "error" member: a body of
// just that length is read whole; one byte more is cut, no longer JSON, and
// names no error.
void TestCloudFile::refusalBodyAtTheLimit()
{
    // The head has 11 bytes and the tail 2, so the message takes 65523 bytes and the body is 65536
    // in all, or 65537 in the second row.
    QFETCH(int, beyond);
    const QByteArray head = "{\"error\": \"";
    const QByteArray tail = "\"}";
    const QByteArray message(64 * 1024 + beyond - head.size() - tail.size(), 'r');
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/files/*", Reply::json(head + message + tail, 500));
    server.serveStore();
    auto client = makeClient(server);
    QDropboxFile device("/sandbox/f.txt", client.get());
    QVERIFY(!device.open(QIODevice::ReadOnly));
    // The status does not depend on the body, so it is reported even when the text is lost.
    QCOMPARE(device.lastErrorCode(), 500);
    QCOMPARE(device.lastErrorMessage(), beyond == 0 ? QString::fromLatin1(message) : QString());
}

// A redirect within the service is followed and the content of the target is read. One that leads
// back to itself is followed up to the fixed number of times and then fails with the last status.
void TestCloudFile::redirectedFetch()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/files/sandbox/f.txt", Reply::redirect("/1/files/sandbox/g.txt"));
    server.on("GET", "/1/files/sandbox/loop.txt", Reply::redirect("/1/files/sandbox/loop.txt"));
    server.serveStore();
    server.putFile("g.txt", "moved");
    auto client = makeClient(server);
    QDropboxFile device("/sandbox/f.txt", client.get());
    QVERIFY(device.open(QIODevice::ReadOnly));
    QCOMPARE(device.readAll(), QByteArray("moved"));

    QDropboxFile loop("/sandbox/loop.txt", client.get());
    QVERIFY(!loop.open(QIODevice::ReadOnly));
    QCOMPARE(loop.lastErrorCode(), 302);
    QCOMPARE(loop.lastErrorMessage(), QStringLiteral("Too many redirects"));
    // The first request plus one for each redirect followed.
    QCOMPARE(server.requestsTo("GET", "/1/files/sandbox/loop.txt").size(), 1 + dbp::kMaxCloudRedirects);
}

void TestCloudFile::abortEndsTransfer()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/files/*", Reply::hang());
    // The timeout of 20 seconds lies far above the 3 seconds allowed below, so a quick return can
    // only come from the abort.
    auto client = makeClient(server, 20000);
    QTemporaryDir dir;
    const QString local = dir.filePath("a.jpg");
    QVERIFY(writeFile(local, "local image"));
    // downloadFile() does not return while it waits, so the abort has to come from the event loop:
    // 20 ms after the server has seen the request, when the client is already waiting.
    connect(&server, &FakeCloudServer::requestReceived, client.get(),
            [&] { QTimer::singleShot(20, client.get(), [&] { client->abort(); }); });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!client->downloadFile("a.jpg", local));
    QVERIFY(timer.elapsed() < 3000);
    QCOMPARE(readFile(local), QByteArray("local image"));
}

void TestCloudFile::abortBetweenRequestsOfATransfer_data()
{
    // A whole-file transfer is several requests; an abort that ends one of
    // them ends the transfer: nothing more is sent, nothing is written.
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("stalls");
    QTest::addColumn<int>("puts");
    QTest::newRow("download, metadata") << false << 300 << QByteArray("GET") << QStringLiteral("/1/metadata/") << 0;
    QTest::newRow("upload, metadata") << true << 300 << QByteArray("GET") << QStringLiteral("/1/metadata/") << 0;
    // Whole flush blocks are stored by the write: no second store.
    QTest::newRow("upload, store of the write") << true << 2048 << QByteArray("PUT")
                                                << QStringLiteral("/1/files_put/") << 1;
}

// One kind of request hangs and is aborted. The local and the remote file must then be as they
// were, and no further store may follow.
void TestCloudFile::abortBetweenRequestsOfATransfer()
{
    QFETCH(bool, upload);
    QFETCH(int, size);
    QFETCH(QByteArray, method);
    QFETCH(QString, stalls);
    QFETCH(int, puts);
    StoreWithFile store("remote content");
    QVERIFY(store.listening);
    QDropbox* client = store.client.get();
    store.server.on(method, stalls + QLatin1Char('*'), Reply::hang());
    QTemporaryDir dir;
    const QString local = dir.filePath("f.txt");
    QVERIFY(writeFile(local, pattern(size)));
    // Only the request meant to stall starts the timer. An abort on an earlier one would end the
    // transfer at another step than the row names.
    connect(&store.server, &FakeCloudServer::requestReceived, client, [&](int index) {
        if (store.server.requests().at(index).path.startsWith(stalls))
            QTimer::singleShot(20, client, [client] { client->abort(); });
    });
    SignalLog log(client);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(upload ? !client->uploadFile(local, "f.txt") : !client->downloadFile("f.txt", local));
    QVERIFY(timer.elapsed() < 3000);
    // The row that stalls in the store is left out here; for it the single PUT shows that nothing
    // was sent after the abort.
    if (puts == 0)
        QCOMPARE(log.logLines.last(), QStringLiteral("transfer aborted: f.txt"));
    QCOMPARE(readFile(local), pattern(size));
    QCOMPARE(store.server.file("f.txt"), QByteArray("remote content"));
    // With 2048 bytes the write has already sent its store, so 1 is expected. Without the abort an
    // upload of this size makes 2.
    QCOMPARE(store.server.requestsTo("PUT", "/").size(), puts);
}

void TestCloudFile::stalledFetchTimesOut()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/files/*", Reply::hang());
    auto client = makeClient(server, 300);
    QDropboxFile device("/sandbox/f.txt", client.get());
    QElapsedTimer timer;
    timer.start();
    // Calls the fetch directly, without opening the device. No status ever arrives, so the code is
    // -1 and no content is kept.
    QVERIFY(!device.fetchContent("/sandbox/f.txt"));
    QVERIFY(timer.elapsed() < 3000);
    QCOMPARE(device.lastErrorCode(), -1);
    QCOMPARE(device.size(), 0);
}

void TestCloudFile::downloadStopsAtTheSizeLimit_data()
{
    QTest::addColumn<bool>("announced");
    // A reply claiming 4 GB is refused when its length is announced; one
    // without a length is read up to the limit and no further.
    QTest::newRow("4 GB announced") << true;
    QTest::newRow("streamed without a length") << false;
}

void TestCloudFile::downloadStopsAtTheSizeLimit()
{
    QFETCH(bool, announced);
    // 1 MiB, or 1048576 bytes, the number expected in the log line below.
    constexpr qint64 kLimit = 1 << 20;
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    server.on("GET", "/1/files/sandbox/big.nvz",
              Reply::streamed(pattern(64 * 1024), announced ? qint64(4) << 30 : qint64(-1)));
    server.putFile("exact.nvz", pattern(int(kLimit)));
    auto client = makeClient(server);
    // The default is checked before it is lowered, because the small limit keeps the test quick.
    QCOMPARE(client->maxDownloadSize(), dbp::kMaxArchiveSize);
    client->setMaxDownloadSize(kLimit);
    QTemporaryDir dir;
    const QString local = dir.filePath("remote_db_clone.nvz");
    QVERIFY(writeFile(local, "the archive before"));

    SignalLog log(client.get());
    QVERIFY(!client->downloadFile("big.nvz", local));
    QVERIFY2(log.logLines.contains(QStringLiteral("remote file longer than 1048576 bytes, not read: big.nvz")),
             qPrintable(log.logLines.join('\n')));
    // The local file as it was, and nothing else left in its folder.
    QCOMPARE(readFile(local), QByteArray("the archive before"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"remote_db_clone.nvz"});

    // The device on its own keeps nothing of it either.
    QDropboxFile device("/sandbox/big.nvz", client.get());
    // This device is made by the test and not by downloadFile(), so the limit is set on it
    // directly.
    device.setMaxSize(kLimit);
    QVERIFY(!device.open(QIODevice::ReadOnly));
    QVERIFY(device.tooLarge());
    // Without a length, reading stops once the limit is passed: at most one
    // network read buffer (4 MiB) beyond it, however the bytes were batched.
    QVERIFY2(announced ? device.received() == 0
                       : device.received() > kLimit && device.received() <= kLimit + (4 << 20) + 64 * 1024,
             qPrintable(QString::number(device.received())));
    QCOMPARE(device.size(), 0);

    // A file of just the limit is whole.
    QVERIFY(client->downloadFile("exact.nvz", local));
    QCOMPARE(readFile(local), pattern(int(kLimit)));
}

// Nothing here needs a GUI, so a QCoreApplication is enough; its event loop drives the network and
// the timers.
QTEST_GUILESS_MAIN(TestCloudFile)
#include "tst_file.moc"
