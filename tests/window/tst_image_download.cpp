// Downloads of images that reference their source by URL, against a local
// HTTP server: what is kept, what is refused and why, the chain going on
// after every failure, one download at a time, and a database switched
// while a download runs.
#include "../images/imagefixture.h"
#include "testsupport.h"
#include "main-recorder.h"
#include "db/unresolved-images.h"
#include "fake-cloud-server.h"
#include "window/image-download.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(vlmtest::FakeCloudServer::Reply)

namespace {

using Server = vlmtest::FakeCloudServer;

// What the main window does with the data layer's requests: hands them to
// its downloader. The repaints are recorded.
class Window : public vlmtest::MainRecorder {
public:
    void downloadImage(const QUrl& url) override
    {
        asked << url;
        downloader.startImageDownload(url);
    }
    void updateItemInOutline(ktItem* item) override { repaints << item->title(); }

    ImageDownloader downloader;
    QList<QUrl> asked;
    QStringList repaints;
};

Server::Reply picture(const QByteArray& body, const QByteArray& type = "image/png", int status = 200)
{
    Server::Reply r;
    r.status = status;
    r.body = body;
    if (!type.isEmpty())
        r.header("Content-Type", type);
    return r;
}

// Only the owner may read or write the file.
bool ownerOnly(const QString& path)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions p = QFileInfo(path).permissions();
    return (p & others) == 0 && (p & QFile::ReadOwner) && (p & QFile::WriteOwner);
}

// A stored topic of the open data database whose images wait for a local
// server; the registry is emptied before the database goes.
struct Web {
    mt::ModelDb m{mt::kDataDb};
    struct Clear {
        ~Clear() { dbp::clearUnresolvedImages(); }
    } clear;
    Server server;
    Window win;
    ktTopic* topic;

    Web()
    {
        topic = m.addStored(m.root, QStringLiteral("web"));
        server.listen();
        // Limits a loaded machine never reaches; the stalls are tested
        // with a short one of their own.
        win.downloader.setTimeouts(30000, 60000);
    }
    QString url(const QString& path) const { return server.url(path).toString(); }
    ktImageAttachment* image(const QString& path, ktTopic* owner = nullptr, const QString& name = QString())
    {
        owner = owner ? owner : topic;
        auto* img = new ktImageAttachment(name, url(path));
        owner->addImage(img);
        VLM_STORED(owner->ensurePersistant(0, ktItem::pf_ALL));
        return img;
    }
    // Runs the event loop until n downloads have been handed over.
    bool waitForDownloads(QSignalSpy& spy, int n)
    {
        while (spy.count() < n)
            if (!spy.wait(5000))
                return false;
        return true;
    }
};

} // namespace

class ImageDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup()
    {
        QCOMPARE(dbp::unresolvedImageCount(), 0);
        QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects);
    }

    // One GET with the headers of the program; every image of the URL gets
    // the picture and its thumbnail, readable by the owner alone, and its
    // row is repainted.
    void goodImage()
    {
        Web w;
        ktTopic* other = w.m.addStored(w.m.root, QStringLiteral("other"));
        w.server.on("GET", QStringLiteral("/pics/sun.png"), picture(it::pngBytes(2400, 1200)));
        ktImageAttachment* first = w.image(QStringLiteral("/pics/sun.png"));
        ktImageAttachment* second = w.image(QStringLiteral("/pics/sun.png"), other, QStringLiteral("copy.jpg"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        vlmtest::MessageCapture cap;
        resolveImages();
        QVERIFY(cap.contains(QStringLiteral("init-image-resolve")));
        QVERIFY(w.win.downloader.isBusy());
        QVERIFY(w.waitForDownloads(done, 1));
        QCOMPARE(done.at(0).at(1).toInt(), 2);
        QVERIFY(!w.win.downloader.isBusy());

        QCOMPARE(w.server.requestCount(), 1);
        const Server::Request r = w.server.lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QStringLiteral("/pics/sun.png"));
        QCOMPARE(r.header("Accept"), QByteArray("image/*"));
        QCOMPARE(r.header("User-Agent"), QByteArray("Mozilla/Firefox 3.6.12"));

        QVERIFY(cap.contains(QStringLiteral("downloadExternalFinished")));
        QCOMPARE(cap.count(QStringLiteral("saved:")), 2);
        QVERIFY(cap.contains(QStringLiteral("download-read-all-ok")));
        QVERIFY(first->fileName().endsWith(QLatin1String(".png")));
        for (ktImageAttachment* img : {first, second}) {
            QVERIFY(!img->isDownloadPending());
            QCOMPARE(QImage(img->imageFilePath()).size(), QSize(1600, 800));
            QCOMPARE(QImage(img->thumbnailPath1()).size(), QSize(100, 50));
            QVERIFY2(ownerOnly(img->imageFilePath()), qPrintable(img->imageFilePath()));
            QVERIFY2(ownerOnly(img->thumbnailPath1()), qPrintable(img->thumbnailPath1()));
        }
        QCOMPARE(w.win.repaints, (QStringList{QStringLiteral("web"), QStringLiteral("other")}));
        QVERIFY(cap.errors().isEmpty());
    }

    // A download that is refused or fails writes nothing for its images,
    // says why, and the next URL is fetched all the same.
    void refused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Server::Reply>("reply");
        QTest::addColumn<QString>("message");
        const QByteArray png = it::pngBytes(40, 30);
        QTest::newRow("empty body") << "/a.png" << picture(QByteArray()) << "image transfer error";
        QTest::newRow("not a picture") << "/a.png" << picture("<html>moved</html>") << "failed to load image file";
        QTest::newRow("404") << "/a.png" << picture(png, "image/png", 404) << "image download refused, status 404";
        QTest::newRow("500") << "/a.png" << picture(png, "image/png", 500) << "image download refused, status 500";
        QTest::newRow("a page") << "/a.png" << picture(png, "text/html; charset=utf-8")
                                << "image download refused, content type text/html";
        QTest::newRow("stalled server") << "/a.png" << Server::Reply::hang() << "image download failed";
        QTest::newRow("stalled in the body") << "/a.png" << Server::Reply::stalled(png) << "image download failed";
        QTest::newRow("cut short") << "/a.png" << Server::Reply::truncated(png) << "image download failed";
        QTest::newRow("too large") << "/a.png"
                                   << picture(QByteArray(int(dbp::kMaxImageDownloadBytes) + 1, 'x'))
                                   << "image download too large";
        QTest::newRow("redirect off the web")
            << "/a.png" << Server::Reply::redirect("ftp://127.0.0.1/a.png") << "image download refused, status 302";
        QTest::newRow("endless redirects")
            << "/a.png" << Server::Reply::redirect("/a.png", 307) << "image download refused, status 307";
        QTest::newRow("redirect without a target")
            << "/a.png" << Server::Reply::redirect("", 301) << "image download refused, status 301";
    }

    void refused()
    {
        QFETCH(QString, path);
        QFETCH(Server::Reply, reply);
        QFETCH(QString, message);
        Web w;
        // A stall is waited for with a short limit on the first download
        // alone: the limit goes back up once its request has arrived, before
        // the stall can end it and the chain go on to the second.
        const bool stall = reply.action == Server::Reply::Hang || reply.action == Server::Reply::Stall;
        if (stall) {
            w.win.downloader.setTimeouts(400, 60000);
            connect(&w.server, &Server::requestReceived, &w.win.downloader, [&w](int index) {
                if (index == 0)
                    w.win.downloader.setTimeouts(30000, 60000);
            });
        }
        w.server.on("GET", path, reply);
        w.server.on("GET", QStringLiteral("/b.png"), picture(it::pngBytes(40, 30)));
        ktImageAttachment* a = w.image(path);
        ktImageAttachment* b = w.image(QStringLiteral("/b.png"), nullptr, QStringLiteral("b.png"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        vlmtest::MessageCapture cap;
        resolveImages();
        QVERIFY(w.waitForDownloads(done, 2));
        QVERIFY2(cap.contains(message), qPrintable(cap.lines().join(QLatin1Char('\n'))));
        QCOMPARE(done.at(0).at(0).toUrl(), w.server.url(path));
        QCOMPARE(done.at(0).at(1).toInt(), 0);
        QCOMPARE(done.at(1).at(1).toInt(), 1);
        // Nothing of the refused download reached the media folders, not
        // even under another name.
        QVERIFY(!a->imageFileExists());
        QCOMPARE(it::filesIn(w.m, QStringLiteral("mp"), w.topic->id()), QStringList{b->fileName()});
        QVERIFY(!a->isDownloadPending());
        QVERIFY(b->imageFileExists());
        QCOMPARE(QImage(b->imageFilePath()).size(), QSize(40, 30));
        QCOMPARE(w.win.repaints, (QStringList{QStringLiteral("web"), QStringLiteral("web")}));
    }

    // A picture of exactly the download limit (bytes padded after the
    // image's end) is taken by the download and by the data layer both;
    // one byte more is not.
    void pictureAtTheLimit_data()
    {
        QTest::addColumn<int>("beyond"); // bytes past the limit
        QTest::newRow("exactly the limit") << 0;
        QTest::newRow("one byte past") << 1;
    }
    void pictureAtTheLimit()
    {
        QFETCH(int, beyond);
        Web w;
        QByteArray png = it::pngBytes(40, 30);
        png.append(QByteArray(int(dbp::kMaxImageDownloadBytes) + beyond - png.size(), '\0'));
        w.server.on("GET", QStringLiteral("/a.png"), picture(png));
        ktImageAttachment* a = w.image(QStringLiteral("/a.png"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        vlmtest::MessageCapture cap;
        resolveImages();
        QVERIFY(w.waitForDownloads(done, 1));
        QCOMPARE(done.at(0).at(1).toInt(), beyond == 0 ? 1 : 0);
        QCOMPARE(a->imageFileExists(), beyond == 0);
        if (beyond == 0)
            QCOMPARE(QImage(a->imageFilePath()).size(), QSize(40, 30));
        else
            QVERIFY(cap.contains(QStringLiteral("image download too large")));
    }

    // The types of a chain of answers come joined by commas (Qt joins a
    // redirect's with the last answer's at times, and repeated headers
    // always): the last one counts.
    void typesOfAChain_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<int>("written");
        QTest::newRow("page, then picture") << QByteArray("text/plain") << QByteArray("image/png") << 1;
        QTest::newRow("picture, then page") << QByteArray("image/png") << QByteArray("text/html; charset=utf-8") << 0;
    }
    void typesOfAChain()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, last);
        QFETCH(int, written);
        Web w;
        Server::Reply reply = picture(it::pngBytes(40, 30), first);
        reply.header("Content-Type", last);
        w.server.on("GET", QStringLiteral("/a.png"), reply);
        ktImageAttachment* a = w.image(QStringLiteral("/a.png"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        resolveImages();
        QVERIFY(w.waitForDownloads(done, 1));
        QCOMPARE(done.at(0).at(1).toInt(), written);
        QCOMPARE(a->imageFileExists(), written == 1);
    }

    // The images wait under the address asked for, not the one a redirect
    // ends at. Only the last answer's type counts (the redirect's own is
    // text), and every address is asked for once, relative ones too.
    void redirected()
    {
        Web w;
        w.server.on("GET", QStringLiteral("/old/a.png"),
                    Server::Reply::redirect(w.server.url(QStringLiteral("/mid/a.png")).toEncoded()));
        w.server.on("GET", QStringLiteral("/mid/a.png"), Server::Reply::redirect("../new/a.png", 301));
        w.server.on("GET", QStringLiteral("/new/a.png"), picture(it::pngBytes(40, 30), "application/octet-stream"));
        ktImageAttachment* a = w.image(QStringLiteral("/old/a.png"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        resolveImages();
        QVERIFY(w.waitForDownloads(done, 1));
        QCOMPARE(done.at(0).at(0).toUrl(), w.server.url(QStringLiteral("/old/a.png")));
        QCOMPARE(done.at(0).at(1).toInt(), 1);
        QStringList paths;
        for (const Server::Request& r : w.server.requests())
            paths << r.path;
        QCOMPARE(paths, (QStringList{QStringLiteral("/old/a.png"), QStringLiteral("/mid/a.png"),
                                     QStringLiteral("/new/a.png")}));
        QCOMPARE(QImage(a->imageFilePath()).size(), QSize(40, 30));
    }

    // A chain of redirects is followed up to the limit, five; the sixth is
    // refused with its status.
    void redirectChain_data()
    {
        QTest::addColumn<int>("redirects");
        QTest::newRow("five") << 5;
        QTest::newRow("six") << 6;
    }
    void redirectChain()
    {
        QFETCH(int, redirects);
        Web w;
        for (int i = 0; i < redirects; ++i)
            w.server.on("GET", QStringLiteral("/r%1.png").arg(i),
                        Server::Reply::redirect(QStringLiteral("/r%1.png").arg(i + 1).toLatin1()));
        w.server.on("GET", QStringLiteral("/r%1.png").arg(redirects), picture(it::pngBytes(40, 30)));
        ktImageAttachment* a = w.image(QStringLiteral("/r0.png"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        vlmtest::MessageCapture cap;
        resolveImages();
        QVERIFY(w.waitForDownloads(done, 1));
        const bool followed = redirects <= 5;
        QCOMPARE(done.at(0).at(1).toInt(), followed ? 1 : 0);
        QCOMPARE(a->imageFileExists(), followed);
        QCOMPARE(w.server.requests().size(), followed ? redirects + 1 : 6);
        if (!followed)
            QVERIFY(cap.contains(QStringLiteral("image download refused, status 302")));
    }

    // A second start while a download runs sends nothing more and queues
    // nothing: the running chain takes the images registered meanwhile.
    void secondStartWhileBusy()
    {
        Web w;
        w.server.on("GET", QStringLiteral("/a.png"), picture(it::pngBytes(20, 20)).heldBack());
        // Served without a type, which many servers do.
        w.server.on("GET", QStringLiteral("/b.png"), picture(it::pngBytes(30, 30), QByteArray()));
        ktImageAttachment* a = w.image(QStringLiteral("/a.png"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        resolveImages();
        QVERIFY(w.server.waitForRequests(1));
        ktImageAttachment* b = w.image(QStringLiteral("/b.png"), nullptr, QStringLiteral("b.png"));
        {
            vlmtest::MessageCapture cap;
            resolveImages();
            QCOMPARE(cap.count(QStringLiteral("image resolution already in progress, skipped new process init")), 1);
            QVERIFY(!w.win.downloader.startImageDownload(w.server.url(QStringLiteral("/b.png"))));
            QCOMPARE(cap.count(QStringLiteral("image resolution already in progress, skipped new process init")), 2);
        }
        QCOMPARE(w.win.asked, QList<QUrl>{w.server.url(QStringLiteral("/a.png"))});
        w.server.releaseHeld();
        QVERIFY(w.waitForDownloads(done, 2));
        QCOMPARE(w.server.requestCount(), 2);
        QCOMPARE(w.server.requestsTo("GET", QStringLiteral("/a.png")).size(), 1);
        QVERIFY(a->imageFileExists());
        QVERIFY(b->imageFileExists());
        // Nothing left: a new start says so and sends nothing.
        vlmtest::MessageCapture cap;
        resolveImages();
        QVERIFY(cap.contains(QStringLiteral("no-unresolved-images")));
        QVERIFY(!w.win.downloader.isBusy());
        QCOMPARE(w.server.requestCount(), 2);
    }

    // The database is switched while a download runs: its images are
    // forgotten and the late reply writes nothing; the new database's
    // download, refused while the old one ran, follows it.
    void switchedWhileBusy()
    {
        Web w;
        w.server.on("GET", QStringLiteral("/old.png"), picture(it::pngBytes(20, 20)).heldBack());
        w.server.on("GET", QStringLiteral("/new.png"), picture(it::pngBytes(30, 30)));
        ktTopic* gone = w.m.addStored(w.m.root, QStringLiteral("gone"));
        const int goneId = gone->id();
        w.image(QStringLiteral("/old.png"), gone, QStringLiteral("old.png"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        resolveImages();
        QVERIFY(w.server.waitForRequests(1));
        // What a database switch does: the waiting images are forgotten;
        // the old database's items are no longer in the tree.
        dbp::clearUnresolvedImages();
        QVERIFY(gone->remove(true));
        ktImageAttachment* fresh = w.image(QStringLiteral("/new.png"), nullptr, QStringLiteral("new.png"));
        vlmtest::MessageCapture cap;
        resolveImages();
        QVERIFY(cap.contains(QStringLiteral("image resolution already in progress, skipped new process init")));
        QCOMPARE(w.server.requestCount(), 1);
        w.server.releaseHeld();
        QVERIFY(w.waitForDownloads(done, 2));
        QVERIFY(cap.contains(QStringLiteral("failed to locate image obj in unresolved list")));
        QCOMPARE(done.at(0).at(1).toInt(), 0);
        QVERIFY(it::filesIn(w.m, QStringLiteral("mp"), goneId).isEmpty());
        QCOMPARE(done.at(1).at(0).toUrl(), w.server.url(QStringLiteral("/new.png")));
        QCOMPARE(done.at(1).at(1).toInt(), 1);
        QCOMPARE(QImage(fresh->imageFilePath()).size(), QSize(30, 30));
    }

    // Aborting (the views detach) ends the download as failed at once.
    void abortEndsTheDownload()
    {
        Web w;
        w.server.on("GET", QStringLiteral("/a.png"), Server::Reply::hang());
        w.win.downloader.setTimeouts(60000, 60000);
        ktImageAttachment* a = w.image(QStringLiteral("/a.png"));
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        resolveImages();
        QVERIFY(w.server.waitForRequests(1));
        w.win.downloader.abort();
        // Within the call, not when the limits end it.
        QCOMPARE(done.count(), 1);
        QVERIFY(!w.win.downloader.isBusy());
        QVERIFY(!a->imageFileExists());
        QCOMPARE(dbp::unresolvedImageCount(), 0);
    }

    // Addresses that are not http or https are never fetched; the chain
    // goes on once control is back in the event loop.
    void onlyWebAddresses()
    {
        Web w;
        QSignalSpy done(&w.win.downloader, &ImageDownloader::downloadFinished);
        vlmtest::MessageCapture cap;
        QVERIFY(w.win.downloader.startImageDownload(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(w.win.downloader.isBusy());
        QCOMPARE(done.count(), 0);
        QVERIFY(done.wait(2000));
        QVERIFY(cap.contains(QStringLiteral("image download refused, not a web address: file:///etc/passwd")));
        QVERIFY(!w.win.downloader.isBusy());
        QCOMPARE(w.server.requestCount(), 0);
    }

private:
    int m_startObjects = 0;
};

QTEST_MAIN(ImageDownloadTest)
#include "tst_image_download.moc"
