// The cloud client's requests as the fake server receives them: methods,
// paths, parameter order, nonce and timestamp rules, the PLAINTEXT
// signature, form bodies; request numbers; endpoint settings and URL rules.
#include "cloudfixture.h"
#include "db/app-settings.h"
#include "sync/cloud/cloud-endpoints.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>

using cloudtest::makeClient;
using vlmtest::FakeCloudServer;

namespace {

// The time that the tests with a fixed clock start from. Timestamps are compared with its decimal
// text, so a client that read the real clock would fail.
const qint64 kNow = 1700000000;

// Names in the order they must arrive, since the tests compare whole lists. The signature is left
// out because a request's own parameters come before it: create folder expects these six, then
// root, path and oauth_signature.
const QStringList kCommon = {"oauth_consumer_key", "oauth_nonce", "oauth_signature_method", "oauth_timestamp",
                             "oauth_token", "oauth_version"};

} // namespace

// Qt Test runs each private slot as a test and takes the rows for a slot from the one with the
// same name plus "_data". The class has no fields, so a test sets up what it needs itself.
class TestCloudRequests : public QObject {
    Q_OBJECT
private slots:
    void requestToken();
    void accessTokenRepeatsNonceAndTimestamp();
    void apiRequests_data();
    void apiRequests();
    void requestNumbers();
    void authorizeLink();
    void pathsAreNotReadAsQueries();
    void valuesArePercentEncoded();
    void baseUrls_data();
    void baseUrls();
    void allowedUrls_data();
    void allowedUrls();
    void safeText_data();
    void safeText();
    void endpointsFromSettings();
    void settingsWithPlainHttpHostUseHttps();
};

void TestCloudRequests::requestToken()
{
    vlmtest::FixedClock clock(kNow);
    FakeCloudServer server;
    QVERIFY(server.listen());
    // Supplies the token replies; the token and secret checked below come from them.
    server.serveStore();
    auto client = makeClient(server);
    QVERIFY(client->requestTokenAndWait());
    QCOMPARE(client->token(), QStringLiteral("reqtoken0000001"));
    QCOMPARE(client->tokenSecret(), QStringLiteral("reqsecret000001"));

    // An exact count, so a repeated request would fail here although lastRequest() looked right.
    QCOMPARE(server.requestCount(), 1);
    const FakeCloudServer::Request r = server.lastRequest();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.path, QStringLiteral("/1/oauth/request_token"));
    QVERIFY(r.body.isEmpty());
    // No oauth_token on this request alone.
    QCOMPARE(FakeCloudServer::names(r.query),
             (QStringList{"oauth_consumer_key", "oauth_nonce", "oauth_signature_method", "oauth_timestamp",
                          "oauth_version", "oauth_signature"}));
    QCOMPARE(r.param("oauth_consumer_key"), QStringLiteral("abcdefghijklmno"));
    QCOMPARE(r.param("oauth_signature_method"), QStringLiteral("PLAINTEXT"));
    QCOMPARE(r.param("oauth_timestamp"), QString::number(kNow));
    QCOMPARE(r.param("oauth_version"), QStringLiteral("1.0"));
    const QString nonce = r.param("oauth_nonce");
    // Anchored at both ends: 128 to 256 upper case hex digits and nothing else. The nonce is
    // printed on failure, as it differs from run to run.
    QVERIFY2(QRegularExpression("^[0-9A-F]{128,256}$").match(nonce).hasMatch(), qPrintable(nonce));
    QCOMPARE(nonce, client->nonce());
    // PLAINTEXT with no token secret yet: the app secret and "&", the "&"
    // percent-encoded on the wire.
    QCOMPARE(r.param("oauth_signature"), QStringLiteral("pqrstuvwxyz0123&"));
    // param() gives decoded values, where a bare "&" and "%26" look the same, so the encoding is
    // checked on the raw query. endsWith also pins the signature as the last parameter.
    QVERIFY(r.rawQuery.endsWith("&oauth_signature=pqrstuvwxyz0123%26"));

    // Each request token brings a new nonce.
    QVERIFY(client->requestTokenAndWait());
    QVERIFY(server.lastRequest().param("oauth_nonce") != nonce);
}

void TestCloudRequests::accessTokenRepeatsNonceAndTimestamp()
{
    vlmtest::FixedClock clock(kNow);
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    auto client = makeClient(server);
    QVERIFY(client->requestTokenAndWait());
    // A copy, because lastRequest() gives the access token request once that has been sent.
    const FakeCloudServer::Request first = server.lastRequest();
    // Moves the time to 1700000100. A client that read the clock again would send that, so the
    // comparison with kNow further down shows that the first timestamp is reused.
    clock.advance(100);
    QVERIFY(client->requestAccessTokenAndWait());
    QCOMPARE(client->token(), QStringLiteral("acctoken0000001"));
    QCOMPARE(client->tokenSecret(), QStringLiteral("accsecret000001"));

    const FakeCloudServer::Request r = server.lastRequest();
    QCOMPARE(r.method, QByteArray("POST"));
    // The target is compared whole, so a query string added to the POST would fail here.
    QCOMPARE(r.target, QByteArray("/1/oauth/access_token"));
    QVERIFY(r.rawQuery.isEmpty());
    QCOMPARE(r.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(FakeCloudServer::names(r.form()), kCommon + QStringList{"oauth_signature"});
    QCOMPARE(r.param("oauth_nonce"), first.param("oauth_nonce"));
    QCOMPARE(r.param("oauth_timestamp"), QString::number(kNow));
    QCOMPARE(r.param("oauth_token"), QStringLiteral("reqtoken0000001"));
    // The signing secret is now the app secret, "&" and the secret that came with the request
    // token. The client replaces its token secret with the new one only after the reply, so
    // accsecret000001 must not appear here.
    QCOMPARE(r.param("oauth_signature"), QStringLiteral("pqrstuvwxyz0123&reqsecret000001"));
    QVERIFY(r.body.endsWith("oauth_signature=pqrstuvwxyz0123%26reqsecret000001"));
}

// "op" is an index into the array of calls in apiRequests(), so a new row needs a call at the same
// position. "own" lists the request's own parameters as name=value, in the order they must be
// sent.
void TestCloudRequests::apiRequests_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("own");
    QTest::newRow("account") << 0 << QByteArray("GET") << "/1/account/info" << QStringList{};
    // Here the root is part of the path, while the file operations below send it as a parameter of
    // its own.
    QTest::newRow("metadata") << 1 << QByteArray("GET") << "/1/metadata/sandbox/Pictures/12" << QStringList{};
    QTest::newRow("create folder") << 2 << QByteArray("POST") << "/1/fileops/create_folder"
                                   << QStringList{"root=sandbox", "path=Pictures/12"};
    QTest::newRow("delete") << 3 << QByteArray("POST") << "/1/fileops/delete"
                            << QStringList{"root=sandbox", "path=Pictures/12/a.jpg"};
    QTest::newRow("move") << 4 << QByteArray("POST") << "/1/fileops/move"
                          << QStringList{"root=sandbox", "from_path=Pictures/12/a.jpg", "to_path=Pictures/13/a.jpg"};
}

void TestCloudRequests::apiRequests()
{
    QFETCH(int, op);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QStringList, own);

    vlmtest::FixedClock clock(kNow);
    FakeCloudServer server;
    QVERIFY(server.listen());
    // Answers whatever method and path arrive, so a wrong one shows in the comparisons below. The
    // reply is enough for valid metadata but not for valid account info, which is why the first
    // call expects an invalid result.
    server.on("*", "*", FakeCloudServer::Reply::json("{\"path\": \"/x\"}"));
    auto client = makeClient(server);
    // Stored tokens; no request token was ever asked for.
    client->setToken("acctoken0000001");
    client->setTokenSecret("accsecret000001");
    // A failed QVERIFY inside a lambda leaves just the lambda. The test is marked as failed, but
    // the checks after the call still run.
    const std::function<void()> calls[] = {
        [&] { QVERIFY(client->requestAccountInfoAndWait().isValid() == false); },
        [&] { QVERIFY(client->requestMetadataAndWait("/sandbox/Pictures/12").isValid()); },
        [&] { QVERIFY(client->requestCreateFolderAndWait("Pictures/12")); },
        [&] { QVERIFY(client->requestDeleteAndWait("Pictures/12/a.jpg")); },
        [&] { QVERIFY(client->requestMoveAndWait("Pictures/12/a.jpg", "Pictures/13/a.jpg")); },
    };
    calls[op]();
    // Holds for account info too: a reply that gives no valid account is not reported as an error.
    QCOMPARE(client->error(), QDropbox::NoError);
    QCOMPARE(server.requestCount(), 1);
    const FakeCloudServer::Request r = server.lastRequest();
    QCOMPARE(r.method, method);
    QCOMPARE(r.path, path);

    QStringList ownNames;
    for (const QString& p : own) {
        // The split is at the first "=" alone: "root=sandbox" gives the name "root" and the value
        // "sandbox", and a value with a further "=" would stay whole.
        ownNames << p.section('=', 0, 0);
        QCOMPARE(r.param(p.section('=', 0, 0)), p.section('=', 1));
    }
    const QStringList expected = kCommon + ownNames + QStringList{"oauth_signature"};
    if (method == "POST") {
        // Parameters travel only in the form body.
        QVERIFY(r.rawQuery.isEmpty());
        QCOMPARE(r.target, path.toUtf8());
        QCOMPARE(FakeCloudServer::names(r.form()), expected);
    } else {
        QVERIFY(r.body.isEmpty());
        QCOMPARE(FakeCloudServer::names(r.query), expected);
    }
    // Presence and value are checked apart: the nonce must be sent, yet empty, since this client
    // never asked for a request token that would have set one.
    QVERIFY(r.hasParam("oauth_nonce"));
    QCOMPARE(r.param("oauth_nonce"), QString());
    QCOMPARE(r.param("oauth_token"), QStringLiteral("acctoken0000001"));
    QCOMPARE(r.param("oauth_timestamp"), QString::number(kNow));
    QCOMPARE(r.param("oauth_signature"), QStringLiteral("pqrstuvwxyz0123&accsecret000001"));
}

void TestCloudRequests::requestNumbers()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    auto client = makeClient(server);
    QCOMPARE(client->lastRequestNumber(), 0);
    // The spy records signals from here on, so it has to exist before the first request.
    QSignalSpy finished(client.get(), &QDropbox::operationFinished);
    QVERIFY(client->requestTokenAndWait());
    QVERIFY(client->requestAccessTokenAndWait());
    QVERIFY(client->requestCreateFolderAndWait("Pictures"));
    QCOMPARE(finished.size(), 3);
    // The signal's first argument is the request number. The three calls must report 1, 2 and 3 in
    // that order, whatever kind of request each one is.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(finished.at(i).at(0).toInt(), i + 1);
    QCOMPARE(client->lastRequestNumber(), 3);
}

void TestCloudRequests::authorizeLink()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    dbp::CloudEndpoints e = server.endpoints();
    // A host without a scheme; the link expected below shows that https is put in front of it.
    e.webHost = QStringLiteral("www.example.com");
    QDropbox client(e);
    client.setToken("reqtoken0000001");
    // The link carries the token alone, with no key, nonce or signature.
    QCOMPARE(client.authorizeLink(), QUrl("https://www.example.com/1/oauth/authorize?oauth_token=reqtoken0000001"));
}

void TestCloudRequests::pathsAreNotReadAsQueries()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("GET", "*", FakeCloudServer::Reply::json("{\"path\": \"/x\"}"));
    auto client = makeClient(server);
    // Put into a URL unescaped, this path would lose "?d=1&e" to the query and "#f%41" to the
    // fragment, and "%41" could turn into "A". The server must get back exactly the text given
    // here.
    QVERIFY(client->requestMetadataAndWait("/sandbox/a b/c?d=1&e#f%41").isValid());
    const FakeCloudServer::Request r = server.lastRequest();
    QCOMPARE(r.path, QStringLiteral("/1/metadata/sandbox/a b/c?d=1&e#f%41"));
    // A "?" or "&" that leaked out of the path would add names such as "d" or "e" to this list.
    QCOMPARE(FakeCloudServer::names(r.query), kCommon + QStringList{"oauth_signature"});
}

void TestCloudRequests::valuesArePercentEncoded()
{
    FakeCloudServer server;
    QVERIFY(server.listen());
    server.on("*", "*", FakeCloudServer::Reply::json("{\"path\": \"/x\"}"));
    auto client = makeClient(server);
    client->setToken("t/+ok");
    // Holds characters with a meaning in a form body: "&" and "=" separate parameters, and "+" can
    // be read as a blank.
    client->setTokenSecret("s&= +/~");
    QVERIFY(client->requestCreateFolderAndWait("a b&c=d"));
    const FakeCloudServer::Request r = server.lastRequest();
    QCOMPARE(r.param("oauth_signature"), QStringLiteral("pqrstuvwxyz0123&s&= +/~"));
    QCOMPARE(r.param("oauth_token"), QStringLiteral("t/+ok"));
    QCOMPARE(r.param("path"), QStringLiteral("a b&c=d"));
    // The raw bytes: a blank becomes %20, not "+", and "~" stays as it is. The "&" that joins the
    // two secrets is encoded in the same way as the one inside the token secret.
    QVERIFY(r.body.contains("oauth_signature=pqrstuvwxyz0123%26s%26%3D%20%2B%2F~"));
    // The closing "&" shows that the value ends here and that another parameter follows.
    QVERIFY(r.body.contains("path=a%20b%26c%3Dd&"));
}

// An empty "url" column means that the setting must give an invalid URL.
void TestCloudRequests::baseUrls_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("url");
    QTest::newRow("host") << "api.dropbox.com" << "https://api.dropbox.com";
    QTest::newRow("host and port") << "api.example.com:8443" << "https://api.example.com:8443";
    QTest::newRow("plain http on a public host") << "http://api.example.com" << "https://api.example.com";
    QTest::newRow("other scheme") << "ftp://api.example.com" << "https://api.example.com";
    // Plain http survives for loopback hosts when the setting names it; the rows around this one
    // show other hosts and schemes moved to https.
    QTest::newRow("loopback http") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080";
    QTest::newRow("loopback range") << "http://127.5.0.1:80" << "http://127.5.0.1:80";
    QTest::newRow("localhost") << "http://localhost:9" << "http://localhost:9";
    QTest::newRow("ipv6 loopback") << "http://[::1]:9" << "http://[::1]:9";
    // Loopback alone does not bring http: without a scheme the result is https here as well.
    QTest::newRow("loopback without scheme") << "127.0.0.1:8080" << "https://127.0.0.1:8080";
    QTest::newRow("path, query and user dropped") << "https://u:p@api.example.com/x?y=1#z" << "https://api.example.com";
    QTest::newRow("blanks") << "  api.example.com  " << "https://api.example.com";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("no host") << "https://" << "";
}

void TestCloudRequests::baseUrls()
{
    QFETCH(QString, setting);
    QFETCH(QString, url);
    const QUrl got = dbp::cloudBaseUrl(setting);
    // Validity is compared in both directions, so a URL made from an empty setting fails just as a
    // missing one does.
    QCOMPARE(got.isValid(), !url.isEmpty());
    if (!url.isEmpty())
        QCOMPARE(got.toString(), url);
}

void TestCloudRequests::allowedUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("api host") << "https://api.example.com/1/x?q=1" << true;
    QTest::newRow("content host") << "https://content.example.com/1/files/x" << true;
    // Host names do not depend on case, so this is the same host as the base.
    QTest::newRow("host case") << "https://API.example.com/1/x" << true;
    // Port 443 is the default of https, so it equals a base that names no port.
    QTest::newRow("explicit default port") << "https://api.example.com:443/1/x" << true;
    QTest::newRow("plain http to the api host") << "http://api.example.com/1/x" << false;
    QTest::newRow("other port") << "https://api.example.com:8443/1/x" << false;
    QTest::newRow("other host") << "https://evil.example.net/1/x" << false;
    // The whole host is compared. A check on how the URL's text begins would let this one through.
    QTest::newRow("suffix host") << "https://api.example.com.evil.net/1/x" << false;
    QTest::newRow("loopback test server") << "http://127.0.0.1:5000/1/x" << true;
    // The port counts for loopback as well: 5001 is not the 5000 of the base.
    QTest::newRow("loopback other port") << "http://127.0.0.1:5001/1/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCloudRequests::allowedUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // The first two bases become https without a port, the third keeps http and port 5000. A URL
    // has to agree with one of them in scheme, host and port.
    const QList<QUrl> bases = {dbp::cloudBaseUrl("api.example.com"), dbp::cloudBaseUrl("content.example.com"),
                               dbp::cloudBaseUrl("http://127.0.0.1:5000")};
    QCOMPARE(dbp::isAllowedCloudUrl(QUrl(url), bases), allowed);
}

void TestCloudRequests::safeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("safe");
    QTest::newRow("query cut")
        << "Error transferring https://api.example.com/1/account/info?oauth_token=T&oauth_signature=S%26X - server "
           "replied: Bad"
        << "Error transferring https://api.example.com/1/account/info - server replied: Bad";
    // The cut runs to the next blank or the end of the text, so the full stop after the token goes
    // too.
    QTest::newRow("fragment cut") << "see http://127.0.0.1:5/a#oauth_token=T." << "see http://127.0.0.1:5/a";
    QTest::newRow("two urls") << "https://a/x?1 and https://b/y?2" << "https://a/x and https://b/y";
    QTest::newRow("secret outside a url") << "token was mysecret123 here" << "token was *** here";
    QTest::newRow("nothing to cut") << "Host not found" << "Host not found";
}

void TestCloudRequests::safeText()
{
    QFETCH(QString, text);
    QFETCH(QString, safe);
    // The second secret is null and must match nothing: "Host not found" has to come back
    // unchanged.
    QCOMPARE(dbp::cloudSafeText(text, {"mysecret123", QString()}), safe);
}

void TestCloudRequests::endpointsFromSettings()
{
    // Has to come before load(), so that the settings are read from the temporary root, where the
    // defaults apply.
    vlmtest::TempDataRoot root;
    AppSettings::load();
    dbp::CloudEndpoints e = dbp::CloudEndpoints::fromSettings();
    QCOMPARE(e.apiHost, QStringLiteral("api.dropbox.com"));
    QCOMPARE(e.contentHost, QStringLiteral("api-content.dropbox.com"));
    QCOMPARE(e.webHost, QStringLiteral("www.dropbox.com"));
    QCOMPARE(e.appKey, QString());
    QCOMPARE(e.appSecret, QString());
    QCOMPARE(e.transferTimeoutMs, 60000);

    // The blanks around the host are gone when it is read back further down.
    AppSettings::setDboxApiHost(" http://127.0.0.1:7000 ");
    AppSettings::setDboxContentHost("content.example.com");
    AppSettings::setDboxWebHost("web.example.com");
    AppSettings::setDboxAppKey("abcdefghijklmno");
    AppSettings::setDboxAppSecret("pqrstuvwxyz0123");
    AppSettings::setDboxTimeoutSecs(5000); // out of range: the default
    QCOMPARE(AppSettings::dboxTimeoutSecs(), 60);
    // A value in range, and different from the default, so the reload below cannot pass by falling
    // back to 60.
    AppSettings::setDboxTimeoutSecs(15);

    // Written at once: a fresh load reads them back from the file.
    AppSettings::load();
    e = dbp::CloudEndpoints::fromSettings();
    QCOMPARE(e.apiHost, QStringLiteral("http://127.0.0.1:7000"));
    QCOMPARE(e.contentHost, QStringLiteral("content.example.com"));
    QCOMPARE(e.webHost, QStringLiteral("web.example.com"));
    QCOMPARE(e.appKey, QStringLiteral("abcdefghijklmno"));
    QCOMPARE(e.appSecret, QStringLiteral("pqrstuvwxyz0123"));
    // The setting is in seconds, the endpoint in milliseconds: 15 becomes 15000.
    QCOMPARE(e.transferTimeoutMs, 15000);

    // The endpoints hold the hosts as they were set; the client turns them into base URLs, keeping
    // http for loopback and adding https to the bare names.
    const QDropbox client(e);
    QCOMPARE(client.apiUrl(), QUrl("http://127.0.0.1:7000"));
    QCOMPARE(client.contentUrl(), QUrl("https://content.example.com"));
    QCOMPARE(client.webUrl(), QUrl("https://web.example.com"));
    QCOMPARE(client.appKey(), QStringLiteral("abcdefghijklmno"));
    QCOMPARE(client.transferTimeout(), 15000);
    QCOMPARE(client.apiVersion(), QStringLiteral("1.0"));
    QCOMPARE(client.error(), QDropbox::NoError);
    QCOMPARE(client.token(), QString());
}

void TestCloudRequests::settingsWithPlainHttpHostUseHttps()
{
    vlmtest::TempDataRoot root;
    QFile ini(AppSettings::settingsFilePath());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Written by hand to get values past the setters. The empty content host and the timeout of 0
    // must both fall back to their defaults.
    ini.write("[General]\ndbox-api-host=http://api.example.com\ndbox-content-host=\ndbox-timeout-secs=0\n");
    // Closing flushes the text to disk, so load() finds the whole file.
    ini.close();
    AppSettings::load();
    const dbp::CloudEndpoints e = dbp::CloudEndpoints::fromSettings();
    QCOMPARE(e.contentHost, QStringLiteral("api-content.dropbox.com"));
    QCOMPARE(e.transferTimeoutMs, 60000);
    QDropbox client(e);
    QCOMPARE(client.apiUrl(), QUrl("https://api.example.com"));
    // Choosing the signature method again must not bring the plain http address back.
    client.setAuthMethod(QDropbox::Plaintext);
    QCOMPARE(client.apiUrl(), QUrl("https://api.example.com"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCloudRequests)
#include "tst_requests.moc"
