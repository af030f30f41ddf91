// The cloud client's replies: status to error code and signals, token and
// JSON answers, redirects and their limits, transport failures, timeouts,
// waits that only their own request or an abort can end, and the results of
// the blocking operations.
#include "cloudfixture.h"
#include "sync/cloud/cloud-endpoints.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

// The one state of a transfer that tests set directly.
struct DropboxTestSeam {
    // Writes the client's flag directly. expectedNotFound() arms it here and reads it back through
    // the client's own expectNotFound().
    static void expectNotFound(QDropbox& client, bool on) { client.m_expectNotFound = on; }
};

using cloudtest::makeClient;
using cloudtest::SignalLog;
using vlmtest::FakeCloudServer;
using Reply = vlmtest::FakeCloudServer::Reply;

namespace {

// The tests depend on details of this text: several look for the key "email" in lastAnswer(), and
// answerAtTheLimit() searches for "Ann" with its quotes, replaces the name and then expects uid 7.
// Keep those when editing it.
const char* const kAccount = "{\"referral_link\": \"https://www.example.com/r\", \"display_name\": \"Ann\", "
                             "\"uid\": 7, \"country\": \"US\", \"quota_info\": {\"shared\": 1, \"quota\": 2, "
                             "\"normal\": 3}, \"email\": \"ann@example.com\"}";

} // namespace

// Each test slot builds its own server and client, so request numbers start at 1 in each test and
// no state passes between them. Qt Test runs a slot once for each row its _data partner adds.
class TestCloudReplies : public QObject {
    Q_OBJECT
private slots:
    void statusCodes_data();
    void statusCodes();
    void transportFailures_data();
    void transportFailures();
    void connectionRefused();
    void accessTokenRefused();
    void tokenAnswers_data();
    void tokenAnswers();
    void tokenRequestWithoutAnswerFails();
    void expectedNotFound();
    void createFolderForbiddenCountsAsDone();
    void deleteNotFoundCountsAsDone();
    void resultsBelongToTheirOwnRequest();
    void invalidJsonAnswers_data();
    void invalidJsonAnswers();
    void accountAndMetadataAnswers();
    void redirectIsFollowed();
    void redirectLimits_data();
    void redirectLimits();
    void redirectChain_data();
    void redirectChain();
    void abortEndsTheWaitAtOnce();
    void onlyTheAwaitedRequestEndsAWait();
    void requestInsideAWaitIsRefused();
    void stalledTransferTimesOut();
    void netProgress();
    void noSecretInAnyText();
    void fakeServiceMovesAndChecksTokens();
    void longAnswersAreNotRead_data();
    void longAnswersAreNotRead();
    void answerAtTheLimit_data();
    void answerAtTheLimit();
};

// Each row gives a status, the error code expected and the signals expected. 401 and 404 have
// signals of their own instead of errorOccured, and 404 leaves the code at 0. 500 and 409 share
// the general code 1.
void TestCloudReplies::statusCodes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    // The trailing underscore is needed because Qt defines signals as a macro.
    QTest::addColumn<QStringList>("signals_");
    QTest::newRow("400") << 400 << 7 << QStringList{"errorOccured(7)"};
    QTest::newRow("401") << 401 << 12 << QStringList{"tokenExpired"};
    QTest::newRow("403") << 403 << 8 << QStringList{"errorOccured(8)"};
    QTest::newRow("404") << 404 << 0 << QStringList{"fileNotFound"};
    QTest::newRow("405") << 405 << 9 << QStringList{"errorOccured(9)"};
    QTest::newRow("503") << 503 << 10 << QStringList{"errorOccured(10)"};
    QTest::newRow("507") << 507 << 11 << QStringList{"errorOccured(11)"};
    QTest::newRow("500") << 500 << 1 << QStringList{"errorOccured(1)"};
    QTest::newRow("409") << 409 << 1 << QStringList{"errorOccured(1)"};
}

void TestCloudReplies::statusCodes()
{
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(QStringList, signals_);
    FakeCloudServer server;
    QVERIFY(server.listen());
    // One rule for any method and path, so all six operations below get the same status.
    server.on("*", "*", Reply::error(status));
    auto client = makeClient(server);
    SignalLog log(client.get());
    // Each kind of operation fails on the status, and none reports success.
    QVERIFY(!client->requestAccountInfoAndWait().isValid());
    QCOMPARE(int(client->error()), error);
    QCOMPARE(log.names, signals_);
    // Only the general code 1 comes with a text; the statuses that have a code or signal of their
    // own leave errorString() empty.
    if (error == 1) {
        // The network error number, then the reply's text without the query.
        QVERIFY2(
            client->errorString().contains(
                QStringLiteral(" - Error transferring %1/1/account/info - server replied: ").arg(server.hostSetting())),
            qPrintable(client->errorString()));
        // A question mark would mean that the query of the signed URL had got into the text.
        QVERIFY(!client->errorString().contains('?'));
    } else {
        QCOMPARE(client->errorString(), QString());
    }

    QVERIFY(!client->requestMetadataAndWait("/sandbox/x").isValid());
    QVERIFY(!client->requestMoveAndWait("a", "b"));
    QVERIFY(!client->requestTokenAndWait());
    QVERIFY(!client->requestAccessTokenAndWait());
    // Delete is the exception: a file that is already missing counts as deleted, so the 404 row
    // returns true here while the other five calls return false.
    QCOMPARE(client->requestDeleteAndWait("a"), status == 404);
    // Six calls, six requests: a failed status is not retried.
    QCOMPARE(server.requestCount(), 6);
    // This holds for the 404 delete too, which returns true without reporting operationFinished.
    QVERIFY(!log.has("operationFinished"));
}

void TestCloudReplies::transportFailures_data()
{
    // The action travels as a plain int and is cast back in the test, so the enum needs no
    // metatype registration.
    QTest::addColumn<int>("action");
    QTest::newRow("dropped connection") << int(Reply::Drop);
    QTest::newRow("cut inside the body") << int(Reply::Truncate);
}

void TestCloudReplies::transportFailures()
{
    QFETCH(int, action);
    FakeCloudServer server;
    QVERIFY(server.listen());
    // The body is a valid account answer, so only the broken connection can make the call fail.
    Reply reply = Reply::json(kAccount);
    reply.action = Reply::Action(action);
    server.on("*", "*", reply);
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(!client->requestAccountInfoAndWait().isValid());
    QCOMPARE(client->error(), QDropbox::CommunicationError);
    QVERIFY(client->errorString().contains(" - "));
    QCOMPARE(log.names, QStringList{"errorOccured(1)"});
    // In the truncated case part of the body does arrive; none of it may end up as the last
    // answer.
    QVERIFY(!client->lastAnswer().hasKey("email"));
}

// Gets a port on which nobody listens by opening a server, noting its port and letting the server
// go out of scope. makeClient() needs a server object, so the endpoints are filled in by hand.
void TestCloudReplies::connectionRefused()
{
    quint16 port = 0;
    {
        FakeCloudServer gone;
        QVERIFY(gone.listen());
        port = gone.port();
    }
    dbp::CloudEndpoints e;
    e.apiHost = QStringLiteral("http://127.0.0.1:%1").arg(port);
    e.transferTimeoutMs = 5000;
    QDropbox client(e);
    SignalLog log(&client);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!client.requestCreateFolderAndWait("Pictures"));
    // Less than the 5000 ms transfer timeout, so it was the refusal that ended the wait and not
    // the timer.
    QVERIFY(timer.elapsed() < 4000);
    QCOMPARE(client.error(), QDropbox::CommunicationError);
    // The text starts with Qt's error number, which is 1 here: "1 - Connection refused".
    QCOMPARE(client.errorString(),
             QStringLiteral("%1 - Connection refused").arg(int(QNetworkReply::ConnectionRefusedError)));
    QCOMPARE(log.names, QStringList{"errorOccured(1)"});
}

void TestCloudReplies::accessTokenRefused()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    // Only the first access token request is refused; the second one below succeeds with the same
    // request token.
    server.setAccessRefusals(1);
    auto client = makeClient(server);
    QVERIFY(client->requestTokenAndWait());
    // Logging starts after the request token has arrived, so that its signals are not in the list
    // compared below.
    SignalLog log(client.get());
    QVERIFY(!client->requestAccessTokenAndWait());
    QCOMPARE(client->error(), QDropbox::TokenExpired);
    QCOMPARE(client->errorString(), QString());
    QCOMPARE(log.names, QStringList{"tokenExpired"});
    // The request token is still the one held.
    QCOMPARE(client->token(), QStringLiteral("reqtoken0000001"));
    log.clear();
    QVERIFY(client->requestAccessTokenAndWait());
    QCOMPARE(client->error(), QDropbox::NoError);
    // Number 3 because the request token took 1 and the refused attempt took 2. tokenChanged comes
    // before accessTokenFinished, so a slot on the latter already finds the new pair in the
    // client.
    QCOMPARE(log.names, (QStringList{"tokenChanged(acctoken0000001,accsecret000001)",
                                     "accessTokenFinished(acctoken0000001,accsecret000001)", "operationFinished(3)"}));
}

// The parser goes by position: the secret must be the first part and the token the second, with
// names in lower case. Further parts such as uid are ignored. Rows that fail expect the old pair
// back, as a bad answer must not touch it.
void TestCloudReplies::tokenAnswers_data()
{
    QTest::addColumn<bool>("accessToken");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("secret");
    QTest::newRow("three parts") << true << QByteArray("oauth_token_secret=S1&oauth_token=T1&uid=99") << true << "T1"
                                 << "S1";
    QTest::newRow("request token") << false << QByteArray("oauth_token_secret=S1&oauth_token=T1") << true << "T1"
                                   << "S1";
    // Splitting "oauth_token_secret=S1=x" at each = gives three pieces, of which the second, S1,
    // is the value; the x is dropped.
    QTest::newRow("value cut at a second =")
        << true << QByteArray("oauth_token_secret=S1=x&oauth_token=T1") << true << "T1"
        << "S1";
    QTest::newRow("empty values") << true << QByteArray("oauth_token_secret=&oauth_token=") << true << "" << "";
    // Both names are present, but in the wrong order, and that alone fails the answer.
    QTest::newRow("token first") << true << QByteArray("oauth_token=T1&oauth_token_secret=S1") << false << "old"
                                 << "oldsecret";
    QTest::newRow("one part") << true << QByteArray("oauth_token_secret=S1") << false << "old" << "oldsecret";
    QTest::newRow("upper case") << false << QByteArray("OAUTH_TOKEN_SECRET=S1&OAUTH_TOKEN=T1") << false << "old"
                                << "oldsecret";
    QTest::newRow("json") << true << QByteArray("{\"error\": \"x\"}") << false << "old" << "oldsecret";
}

void TestCloudReplies::tokenAnswers()
{
    QFETCH(bool, accessToken);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, token);
    QFETCH(QString, secret);
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("*", "*", Reply::text(body));
    auto client = makeClient(server);
    // A known pair is set first, so the failing rows can show that it was kept rather than
    // cleared.
    client->setToken("old");
    client->setTokenSecret("oldsecret");
    SignalLog log(client.get());
    const bool result = accessToken ? client->requestAccessTokenAndWait() : client->requestTokenAndWait();
    QCOMPARE(result, ok);
    QCOMPARE(client->token(), token);
    QCOMPARE(client->tokenSecret(), secret);
    // Built from the pair expected after the call, so in a failing row it holds the old token and
    // secret.
    const QString finished = QStringLiteral("%1(%2,%3)")
                                 .arg(accessToken ? "accessTokenFinished" : "requestTokenFinished", token, secret);
    if (ok) {
        QCOMPARE(client->error(), QDropbox::NoError);
        QCOMPARE(log.names, (QStringList{QStringLiteral("tokenChanged(%1,%2)").arg(token, secret), finished,
                                         "operationFinished(1)"}));
    } else {
        QCOMPARE(client->error(), QDropbox::APIError);
        QCOMPARE(client->errorString(), QStringLiteral("The Dropbox API did not respond as expected."));
        // The finished signal is sent after a bad answer too, with the old pair, and so is
        // operationFinished. A receiver cannot take either as a sign of success; the return value
        // or the error code tells.
        QCOMPARE(log.names, (QStringList{"errorOccured(5)", finished, "operationFinished(1)"}));
    }
}

void TestCloudReplies::tokenRequestWithoutAnswerFails()
{
    // A 404 leaves the error code 0 but brings no token: not a success.
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("*", "*", Reply::error(404));
    auto client = makeClient(server);
    QVERIFY(!client->requestTokenAndWait());
    // The error code alone cannot tell success from a 404, so the call has to return false by
    // itself.
    QCOMPARE(client->error(), QDropbox::NoError);
    QCOMPARE(client->token(), QString());
}

void TestCloudReplies::expectedNotFound()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("*", "*", Reply::error(404));
    auto client = makeClient(server);
    SignalLog log(client.get());
    // The flag covers one answer only. The first 404 passes without a signal and clears it; the
    // second 404 is reported as fileNotFound again.
    DropboxTestSeam::expectNotFound(*client, true);
    QVERIFY(!client->requestMetadataAndWait("/sandbox/new").isValid());
    QVERIFY(log.names.isEmpty());
    QVERIFY(!client->expectNotFound());
    QVERIFY(!client->requestMetadataAndWait("/sandbox/new").isValid());
    QCOMPARE(log.names, QStringList{"fileNotFound"});
    QCOMPARE(client->error(), QDropbox::NoError);
}

void TestCloudReplies::createFolderForbiddenCountsAsDone()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    // The last argument is how often a rule answers. The first request gets the 403, the next one
    // falls through to the JSON rule after it.
    server.on("POST", "/1/fileops/create_folder", Reply::error(403, "exists"), 1);
    server.on("POST", "/1/fileops/create_folder", Reply::json("{\"path\": \"/Pictures\", \"is_dir\": true}"), 1);
    server.on("GET", "/1/account/info", Reply::error(403));
    auto client = makeClient(server);
    SignalLog log(client.get());
    // Nothing was answered before: the 403 alone makes it true.
    QVERIFY(client->requestCreateFolderAndWait("Pictures"));
    QCOMPARE(client->error(), QDropbox::NoError);
    // No folderCreated here: the folder was there already, so only the end of the operation is
    // reported.
    QCOMPARE(log.names, QStringList{"operationFinished(1)"});
    log.clear();
    QVERIFY(client->requestCreateFolderAndWait("Pictures"));
    QCOMPARE(log.names, (QStringList{"folderCreated", "operationFinished(2)"}));
    log.clear();
    // 403 for any other request is error 8.
    QVERIFY(!client->requestAccountInfoAndWait().isValid());
    QCOMPARE(client->error(), QDropbox::Forbidden);
    QCOMPARE(log.names, QStringList{"errorOccured(8)"});
}

void TestCloudReplies::deleteNotFoundCountsAsDone()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    server.putFile("Pictures/12/a.jpg", "x");
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(client->requestDeleteAndWait("Pictures/12/a.jpg"));
    QCOMPARE(log.names, (QStringList{"fileDeleted", "operationFinished(1)"}));
    QVERIFY(!server.hasFile("Pictures/12/a.jpg"));
    log.clear();
    QVERIFY(client->requestDeleteAndWait("Pictures/12/a.jpg"));
    QCOMPARE(client->error(), QDropbox::NoError);
    // The second delete returns true, but reports fileNotFound in place of fileDeleted and
    // operationFinished. Code that waits for operationFinished would miss this case.
    QCOMPARE(log.names, QStringList{"fileNotFound"});
}

void TestCloudReplies::resultsBelongToTheirOwnRequest()
{
    // A valid answer handled before must not make a later failure a success.
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/account/info", Reply::json(kAccount));
    server.on("POST", "/1/fileops/move", Reply::error(404), 1);
    server.on("POST", "/1/fileops/move", Reply::error(500), 1);
    server.on("POST", "/1/fileops/create_folder", Reply::drop());
    server.on("POST", "/1/fileops/delete", Reply::error(507));
    server.on("GET", "/1/metadata/*", Reply::error(404));
    auto client = makeClient(server);
    // Leaves a valid answer in lastAnswer(). An operation that judged its success by that instead
    // of by its own request would return true below.
    QVERIFY(client->requestAccountInfoAndWait().isValid());
    QVERIFY(client->lastAnswer().isValid());
    // The two moves meet different failures: first the 404, which leaves the error code 0, then
    // the 500, which sets code 1. Both must return false.
    QVERIFY(!client->requestMoveAndWait("a", "b"));
    QVERIFY(!client->requestMoveAndWait("a", "b"));
    QVERIFY(!client->requestCreateFolderAndWait("p"));
    QVERIFY(!client->requestDeleteAndWait("p"));
    QCOMPARE(client->error(), QDropbox::UserOverQuota);
    // Metadata of a missing file is empty, not the account answer re-read.
    const QDropboxFileInfo info = client->requestMetadataAndWait("/sandbox/missing");
    QVERIFY(!info.isValid());
    QVERIFY(info.keys().isEmpty());
    // The answer of the last handled request is still the account's.
    QVERIFY(client->lastAnswer().hasKey("email"));
}

// The op column selects a case in the switch of the test. The messages are compared whole, so a
// change of wording in the client has to be made here as well.
void TestCloudReplies::invalidJsonAnswers_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("message");
    QTest::newRow("account") << 0 << "Dropbox API did not send correct answer for account information.";
    QTest::newRow("metadata") << 1 << "Dropbox API did not send correct answer for file/directory metadata.";
    QTest::newRow("create folder") << 2 << "Dropbox API did not send correct answer for file/create_directory";
    QTest::newRow("delete") << 3 << "Dropbox API did not send correct answer for file/directory delete.";
    QTest::newRow("move") << 4 << "Dropbox API did not send correct answer for file/directory move.";
}

void TestCloudReplies::invalidJsonAnswers()
{
    QFETCH(int, op);
    QFETCH(QString, message);
    FakeCloudServer server;
    QVERIFY(server.listen());
    // Answers once, so the client first holds a valid answer; from then on the broken JSON below
    // is served for each request.
    server.on("GET", "/1/account/info", Reply::json(kAccount), 1);
    // Broken at "b", which has no value. The part before it is well formed, yet the answer as a
    // whole must count as invalid.
    server.on("*", "*", Reply::json("{\"a\": 1, \"b\":}"));
    auto client = makeClient(server);
    QVERIFY(client->requestAccountInfoAndWait().isValid());
    SignalLog log(client.get());
    bool ok = true;
    switch (op) {
    case 0:
        ok = client->requestAccountInfoAndWait().isValid();
        break;
    case 1:
        ok = client->requestMetadataAndWait("/sandbox/x").isValid();
        break;
    case 2:
        ok = client->requestCreateFolderAndWait("x");
        break;
    case 3:
        ok = client->requestDeleteAndWait("x");
        break;
    // Stands for op 4, the move row.
    default:
        ok = client->requestMoveAndWait("x", "y");
        break;
    }
    QVERIFY(!ok);
    QCOMPARE(client->error(), QDropbox::APIError);
    QCOMPARE(client->errorString(), message);
    // The transfer itself went well, so operationFinished still follows the error. Its number is 2
    // because the valid account request took 1.
    QCOMPARE(log.names, (QStringList{"errorOccured(5)", "operationFinished(2)"}));
    // The invalid answer replaced the account's.
    QVERIFY(!client->lastAnswer().isValid());
}

void TestCloudReplies::accountAndMetadataAnswers()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    server.putFile("Pictures/12/a.jpg", "abc");
    server.putFile("Pictures/12/b.jpg", "defg");
    auto client = makeClient(server);
    QSignalSpy account(client.get(), &QDropbox::accountInfoReceived);
    const QDropboxAccount a = client->requestAccountInfoAndWait();
    QVERIFY(a.isValid());
    QCOMPARE(a.displayName(), QStringLiteral("Test User"));
    // This is 2 to the power of 31, one more than a signed 32-bit int can hold, so the quota has
    // to be read as a 64-bit number.
    QCOMPARE(a.quota(), 2147483648ull);
    QCOMPARE(client->account().displayName(), QStringLiteral("Test User"));
    QCOMPARE(account.size(), 1);
    // The signal carries the raw JSON text as the server sent it, not a parsed object.
    QVERIFY(account.at(0).at(0).toString().startsWith("{\"referral_link\""));

    // The request names the root "sandbox", while the paths in the answer start below it:
    // /sandbox/Pictures/12 comes back as /Pictures/12.
    const QDropboxFileInfo folder = client->requestMetadataAndWait("/sandbox/Pictures/12");
    QVERIFY(folder.isValid());
    QVERIFY(folder.isDir());
    QCOMPARE(folder.path(), QStringLiteral("/Pictures/12"));
    QCOMPARE(folder.contents().size(), 2);
    // Index 1 relies on the server listing a.jpg before b.jpg; the 4 bytes are those of "defg".
    QCOMPARE(folder.contents().at(1)->path(), QStringLiteral("/Pictures/12/b.jpg"));
    QCOMPARE(folder.contents().at(1)->bytes(), 4ull);
}

void TestCloudReplies::redirectIsFollowed()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    // The first redirect gives only a path, the second a full URL of the same server. Both forms
    // must be followed.
    server.on("POST", "/1/fileops/create_folder", Reply::redirect("/moved/create"));
    server.on("POST", "/moved/create", Reply::redirect(server.url("/moved/again").toEncoded()));
    server.on("POST", "/moved/again", Reply::json("{\"path\": \"/Pictures\"}"));
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(client->requestCreateFolderAndWait("Pictures"));
    QCOMPARE(server.requestCount(), 3);
    const FakeCloudServer::Request follow = server.requests().at(2);
    QCOMPARE(follow.method, QByteArray("POST"));
    // The method survives the redirect but the body does not: the first request had one, the
    // follow-up is sent without.
    QVERIFY(follow.body.isEmpty());
    QVERIFY(!server.requests().at(0).body.isEmpty());
    // Finished under the first request's number; the follow-ups had theirs.
    QCOMPARE(log.names, (QStringList{"folderCreated", "operationFinished(1)"}));
    QCOMPARE(client->lastRequestNumber(), 3);

    // A GET stays a GET.
    server.on("GET", "/1/account/info", Reply::redirect("/moved/account"));
    server.on("GET", "/moved/account", Reply::json(kAccount));
    QVERIFY(client->requestAccountInfoAndWait().isValid());
    QCOMPARE(server.lastRequest().method, QByteArray("GET"));
    // Numbers go on from 3: the account request takes 4 and its redirect 5.
    QCOMPARE(client->lastRequestNumber(), 5);
}

// A redirect must stay on the same scheme, host and port. The refused rows expect a single
// request, and the text shows the target without its query, so the oauth_token of the first row is
// gone. The loop's 6 requests are the first one plus the redirects followed; the number has to
// change together with dbp::kMaxCloudRedirects.
void TestCloudReplies::redirectLimits_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("text");
    QTest::newRow("other host") << QByteArray("http://192.0.2.1/steal?oauth_token=x") << 1
                                << "Redirect refused: http://192.0.2.1/steal";
    QTest::newRow("other port") << QByteArray("http://127.0.0.1:1/x") << 1 << "Redirect refused: http://127.0.0.1:1/x";
    QTest::newRow("file scheme") << QByteArray("file:///etc/passwd") << 1 << "Redirect refused: file:///etc/passwd";
    QTest::newRow("endless loop") << QByteArray("/1/account/info") << 6 << "Too many redirects";
}

void TestCloudReplies::redirectLimits()
{
    QFETCH(QByteArray, location);
    QFETCH(int, requests);
    QFETCH(QString, text);
    FakeCloudServer server;
    QVERIFY(server.listen());
    // No count is given, so the rule keeps answering, which the endless loop needs.
    server.on("GET", "/1/account/info", Reply::redirect(location));
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(!client->requestAccountInfoAndWait().isValid());
    // Counts only what reached this server; that a foreign target was refused shows in the error
    // text.
    QCOMPARE(server.requestCount(), requests);
    QCOMPARE(client->error(), QDropbox::CommunicationError);
    QCOMPARE(client->errorString(), text);
    QCOMPARE(log.names, QStringList{"errorOccured(1)"});
}

void TestCloudReplies::redirectChain_data()
{
    QTest::addColumn<int>("redirects");
    QTest::newRow("as many as followed") << dbp::kMaxCloudRedirects;
    QTest::newRow("one more") << dbp::kMaxCloudRedirects + 1;
}

// A chain of redirects on the same service is followed up to the limit.
void TestCloudReplies::redirectChain()
{
    QFETCH(int, redirects);
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/account/info", Reply::redirect("/r1"));
    // Links /r1 to /r2 and so on. With 3 redirects the path is account/info, /r1, /r2, /r3, and
    // only /r3 gives the account: 4 requests.
    for (int i = 1; i < redirects; ++i)
        server.on("GET", QStringLiteral("/r%1").arg(i), Reply::redirect(QStringLiteral("/r%1").arg(i + 1).toLatin1()));
    server.on("GET", QStringLiteral("/r%1").arg(redirects), Reply::json(kAccount));
    auto client = makeClient(server);
    const bool followed = redirects <= dbp::kMaxCloudRedirects;
    QCOMPARE(client->requestAccountInfoAndWait().isValid(), followed);
    // One redirect too many still costs the limit plus one requests, because the last target is
    // never asked for.
    QCOMPARE(server.requestCount(), followed ? redirects + 1 : dbp::kMaxCloudRedirects + 1);
    if (!followed)
        QCOMPARE(client->errorString(), QStringLiteral("Too many redirects"));
}

void TestCloudReplies::abortEndsTheWaitAtOnce()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/account/info", Reply::hang(), 1);
    server.on("GET", "/1/account/info", Reply::json(kAccount));
    // A timeout of 20 seconds, far above the 3 seconds allowed below, so a quick end can only come
    // from the abort.
    auto client = makeClient(server, 20000);
    SignalLog log(client.get());
    // The abort is started from the arrival of the request, so it surely falls inside the wait.
    // The index check leaves the second request alone.
    connect(&server, &FakeCloudServer::requestReceived, client.get(), [&](int index) {
        if (index == 0)
            QTimer::singleShot(20, client.get(), [&] { client->abort(); });
    });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!client->requestAccountInfoAndWait().isValid());
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(client->isAborted());
    QCOMPARE(client->error(), QDropbox::CommunicationError);
    QCOMPARE(client->errorString(), QStringLiteral("Request aborted"));
    // An abort is told by the return value, isAborted() and the error text, but not by a signal.
    QVERIFY(log.names.isEmpty());
    // The client serves the next request normally.
    QVERIFY(client->requestAccountInfoAndWait().isValid());
    QCOMPARE(client->error(), QDropbox::NoError);
    // The aborted request used up number 1.
    QCOMPARE(log.names, (QStringList{"accountInfoReceived", "operationFinished(2)"}));
}

void TestCloudReplies::onlyTheAwaitedRequestEndsAWait()
{
    // The first request is answered late, while the second one waits; its
    // answer must neither end that wait nor become its result.
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/metadata/sandbox/first", Reply::json("{\"path\": \"/first\"}").after(200));
    server.on("GET", "/1/metadata/sandbox/second", Reply::json("{\"path\": \"/second\"}").after(600));
    auto client = makeClient(server);
    SignalLog log(client.get());
    // Ends the first wait after about 30 ms, well before its answer is due at 200 ms. That moment
    // then lies inside the second wait, which runs for about 600 ms.
    QTimer::singleShot(30, client.get(), [&] { client->abort(); });
    QVERIFY(!client->requestMetadataAndWait("/sandbox/first").isValid());
    QElapsedTimer timer;
    timer.start();
    const QDropboxFileInfo second = client->requestMetadataAndWait("/sandbox/second");
    // The second answer takes 600 ms; 500 leaves room for timer inaccuracy and is still far above
    // the moment the first answer is due.
    QVERIFY(timer.elapsed() >= 500);
    QVERIFY(second.isValid());
    QCOMPARE(second.path(), QStringLiteral("/second"));
    QCOMPARE(log.names, (QStringList{"metadataReceived", "operationFinished(2)"}));
}

void TestCloudReplies::requestInsideAWaitIsRefused()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "/1/account/info", Reply::json(kAccount).after(200));
    auto client = makeClient(server);
    vlmtest::MessageCapture capture;
    // Starts as true, so the test also fails if the timer never fires.
    bool inner = true;
    // Fires at 20 ms from the event loop of the outer wait, whose answer comes only after 200 ms.
    QTimer::singleShot(20, client.get(), [&] { inner = client->requestCreateFolderAndWait("x"); });
    QVERIFY(client->requestAccountInfoAndWait().isValid());
    QVERIFY(!inner);
    QCOMPARE(capture.errors().size(), 1);
    QVERIFY(capture.errors().first().endsWith(":cloud request while another one waits"));
    // The inner request was turned down before anything was sent, and the outer one still got its
    // answer.
    QCOMPARE(server.requestCount(), 1);
}

void TestCloudReplies::stalledTransferTimesOut()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("*", "*", Reply::hang());
    auto client = makeClient(server, 300);
    SignalLog log(client.get());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!client->requestCreateFolderAndWait("Pictures"));
    // Slightly below the 300 ms set, since timers may fire a little early.
    QVERIFY(timer.elapsed() >= 250);
    QVERIFY(timer.elapsed() < 3000);
    // 5 is Qt's number for a canceled operation; the text in brackets is what tells a timeout
    // apart.
    QCOMPARE(client->errorString(), QStringLiteral("5 - Operation canceled (no progress for 300 ms)"));
    QCOMPARE(client->error(), QDropbox::CommunicationError);
    QCOMPARE(log.names, QStringList{"errorOccured(1)"});
}

void TestCloudReplies::netProgress()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    auto client = makeClient(server);
    QSignalSpy progress(client.get(), &QDropbox::netProgress);
    // The slot is called directly to reach totals that are hard to produce over a connection. An
    // unknown total (-1) and a total of 0 must both give 0 percent, without a division.
    client->networkTransferProgress(5, -1);
    client->networkTransferProgress(5, 0);
    client->networkTransferProgress(50, 200);
    client->networkTransferProgress(199, 200);
    QCOMPARE(progress.size(), 4);
    QCOMPARE(progress.at(0).at(0).toInt(), 0);
    QCOMPARE(progress.at(1).at(0).toInt(), 0);
    QCOMPARE(progress.at(2).at(0).toInt(), 25);
    // 199 of 200 is 99.5 percent and is cut to 99, so 100 is not shown before the transfer is
    // complete.
    QCOMPARE(progress.at(3).at(0).toInt(), 99);

    // A real answer reports its download up to 100.
    server.on("*", "*", Reply::json(kAccount));
    progress.clear();
    QVERIFY(client->requestAccountInfoAndWait().isValid());
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
}

void TestCloudReplies::noSecretInAnyText()
{
    // Every failure text and every message line of a whole exchange, with
    // debug lines on, is free of the token, the secrets and the signature.
    vlmtest::MessageCapture capture;
    FakeCloudServer server;
    QVERIFY(server.listen());
    // The rules lead through four ways to fail: an error status, a refused redirect that has the
    // token in its URL, a dropped connection and a timeout.
    server.on("GET", "/1/account/info", Reply::error(500), 1);
    server.on("GET", "/1/account/info", Reply::redirect("http://192.0.2.1/x?oauth_token=acctokenXYZ12345"), 1);
    server.on("POST", "*", Reply::drop());
    server.on("GET", "/1/metadata/*", Reply::hang());
    auto client = makeClient(server, 300);
    client->setToken("acctokenXYZ12345");
    client->setTokenSecret("accsecretXYZ1234");
    QStringList texts;
    QVERIFY(!client->requestAccountInfoAndWait().isValid());
    texts << client->errorString();
    // The text does name the path, so the checks below do not pass merely because it is empty.
    QVERIFY(texts.last().contains(QStringLiteral("/1/account/info")));
    QVERIFY(!client->requestAccountInfoAndWait().isValid());
    texts << client->errorString();
    QVERIFY(!client->requestMoveAndWait("a", "b"));
    texts << client->errorString();
    QVERIFY(!client->requestMetadataAndWait("/sandbox/x").isValid());
    texts << client->errorString();
    // Runs before the captured lines are added: the question mark is ruled out for error texts
    // only, the secrets for both.
    for (const QString& t : qAsConst(texts))
        QVERIFY2(!t.contains('?'), qPrintable(t));
    texts << capture.lines();
    // Makes sure that lines of the client were captured at all; with none, the search for secrets
    // would prove nothing.
    QVERIFY(capture.contains(QStringLiteral("QDropbox")));
    for (const QString& t : qAsConst(texts)) {
        // "oauth_" stands for all the signing parameters, so a signature that is logged with its
        // name is found without knowing its value.
        for (const char* secret : {"acctokenXYZ12345", "accsecretXYZ1234", cloudtest::kAppSecret, "oauth_"})
            QVERIFY2(!t.contains(QLatin1String(secret)), qPrintable(t));
    }
}

void TestCloudReplies::fakeServiceMovesAndChecksTokens()
{
    // The in-memory service that later tests build on.
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    server.requireAuth(cloudtest::kAppKey, cloudtest::kAppSecret, "acctoken0000001", "accsecret000001");
    server.putFile("Pictures/12/a.jpg", "img");
    auto client = makeClient(server);
    client->setToken("acctoken0000001");
    // The token is right but the secret is not, so the signature does not match and the server
    // refuses the request.
    client->setTokenSecret("wrong");
    QVERIFY(!client->requestMoveAndWait("Pictures/12/a.jpg", "Pictures/13/a.jpg"));
    QCOMPARE(client->error(), QDropbox::TokenExpired);
    QVERIFY(server.hasFile("Pictures/12/a.jpg"));

    client->setTokenSecret("accsecret000001");
    SignalLog log(client.get());
    QVERIFY(client->requestMoveAndWait("Pictures/12/a.jpg", "Pictures/13/a.jpg"));
    QCOMPARE(log.names, (QStringList{"fileMoved", "operationFinished(2)"}));
    QCOMPARE(server.file("Pictures/13/a.jpg"), QByteArray("img"));
    QVERIFY(!server.hasFile("Pictures/12/a.jpg"));
    // Nobody created this folder; the move made it for its target.
    QVERIFY(server.hasFolder("Pictures/13"));
    // Nothing left to move.
    QVERIFY(!client->requestMoveAndWait("Pictures/12/a.jpg", "Pictures/13/a.jpg"));
    QVERIFY(log.has("fileNotFound"));
    // The folder exists since the move, and the call still returns true.
    QVERIFY(client->requestCreateFolderAndWait("Pictures/13"));
    // Three moves, counting the one refused for its signature, and one folder creation.
    QCOMPARE(server.requestsTo("POST", "/1/fileops/").size(), 4);
}

void TestCloudReplies::longAnswersAreNotRead_data()
{
    QTest::addColumn<qint64>("announced");
    // The cast comes before the shift, as 4 << 30 does not fit into a 32-bit int.
    QTest::newRow("4 GB announced") << (qint64(4) << 30);
    // -1 announces no length, so the client can notice the excess only while the data comes in.
    QTest::newRow("streamed without a length") << qint64(-1);
}

void TestCloudReplies::longAnswersAreNotRead()
{
    QFETCH(qint64, announced);
    FakeCloudServer server;
    QVERIFY(server.listen());
    // An account answer that never ends: spaces inside a string.
    server.on("GET", "/1/account/info", Reply::streamed(QByteArray(256 * 1024, ' '), announced), 1);
    server.serveStore();
    auto client = makeClient(server);
    SignalLog log(client.get());
    QVERIFY(!client->requestAccountInfoAndWait().isValid());
    QCOMPARE(client->error(), QDropbox::CommunicationError);
    // Both rows give the same text, whether the length was announced or only found out while
    // reading.
    QCOMPARE(client->errorString(),
             QStringLiteral("Reply longer than %1 bytes, not read").arg(QDropbox::kMaxReplySize));
    QCOMPARE(log.names, QStringList{"errorOccured(1)"});
    // The client goes on with the next answer.
    server.setAccountJson(kAccount);
    QVERIFY(client->requestAccountInfoAndWait().isValid());
    QCOMPARE(client->error(), QDropbox::NoError);
}

void TestCloudReplies::answerAtTheLimit_data()
{
    QTest::addColumn<qint64>("limit"); // the client's, lowered where the parse would be slow
    QTest::addColumn<int>("beyond");   // bytes past it
    QTest::newRow("exactly the limit") << qint64(4096) << 0;
    QTest::newRow("one byte past") << qint64(4096) << 1;
    // -1 leaves the client's own limit in place.
    QTest::newRow("one byte past the real limit") << qint64(-1) << 1;
}

// An account answer of just the limit's length is read and parsed whole;
// one byte more is not read. By default the limit is what the JSON reader
// takes, so an answer read is never one it refuses.
void TestCloudReplies::answerAtTheLimit()
{
    QFETCH(qint64, limit);
    QFETCH(int, beyond);
    FakeCloudServer server;
    QVERIFY(server.listen());
    auto client = makeClient(server);
    QCOMPARE(client->maxReplySize(), qint64(QDropboxJson::kMaxTextLength));
    if (limit > 0)
        client->setMaxReplySize(limit);
    else
        limit = client->maxReplySize();
    // The account answer with its name stretched.
    const QByteArray answer(kAccount);
    // The + 1 steps over the opening quote, so the head ends with it and the tail, 3 letters
    // further on, starts with the closing quote.
    const int name = answer.indexOf("\"Ann\"") + 1;
    const QByteArray head = answer.left(name);
    const QByteArray tail = answer.mid(name + 3);
    // Makes the whole body exactly limit + beyond bytes long. With a limit of 4096 the head has 64
    // bytes and the tail 111, which leaves 3921 letters for the name, or 3922 for the row one byte
    // past.
    const int fill = int(limit) + beyond - head.size() - tail.size();
    const QByteArray body = head + QByteArray(fill, 'n') + tail;
    QCOMPARE(qint64(body.size()), limit + beyond);
    server.on("GET", "/1/account/info", Reply::json(body), 1);
    const QDropboxAccount account = client->requestAccountInfoAndWait();
    if (beyond == 0) {
        QVERIFY(account.isValid());
        QCOMPARE(client->error(), QDropbox::NoError);
        // The full length of the name shows that nothing was cut, and the uid, which stands after
        // it, that the rest was parsed as well.
        QCOMPARE(account.displayName().size(), fill);
        QCOMPARE(account.uid(), qint64(7));
    } else {
        QVERIFY(!account.isValid());
        QCOMPARE(client->error(), QDropbox::CommunicationError);
        // The text names the limit in force, which is the lowered one if setMaxReplySize() was
        // called.
        QCOMPARE(client->errorString(), QStringLiteral("Reply longer than %1 bytes, not read").arg(limit));
    }
}

// Gives the test a QCoreApplication, whose event loop the network and the timers need, but no GUI.
QTEST_GUILESS_MAIN(TestCloudReplies)
#include "tst_replies.moc"
