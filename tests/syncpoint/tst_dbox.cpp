// The cloud sync point against the fake cloud service on 127.0.0.1: the
// authorisation and its token file, preparing the remote side, the archive
// and the image transfers, refusals and busy answers on the way, and a
// break while a transfer stalls.

#include "syncfixture.h"

#include "db/app-settings.h"
#include "fake-cloud-server.h"
#include "frame/url-opener.h"
#include "scripted-prompter.h"
#include "sync/cloud/dbox-sync-point.h"
#include "sync/sync-status.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

using st::readFile;
using st::request;
using st::writeFile;
using vlmtest::FakeCloudServer;
using Reply = vlmtest::FakeCloudServer::Reply;

namespace {

using namespace vlmtest::cloudkeys;

// Expected sync-log line for an account request that failed for a reason other than a refused
// pair; four rows of prepareFailures() share it. It is matched as a whole line, because contains()
// on a QStringList compares complete elements, so any change of wording or punctuation in the sync
// point shows here.
const QString kRequestError = QStringLiteral(
    "ERROR on DropBox request. Possible reason - connection error or expired token file. Please try again");

// Mask of the six group and other bits. ownerOnly() wants none of them set on the token file,
// which holds a secret in plain text.
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The exact form in which the sync point writes a pair: token, line feed, secret, line feed. For
// "tok-a" and "sec-a" that is 12 bytes. Tests compare the file with it byte for byte, so a changed
// file format has to be changed here as well.
QByteArray tokenFileBytes(const QString& token, const QString& secret)
{
    return (token + QLatin1Char('\n') + secret + QLatin1Char('\n')).toUtf8();
}

// The data folder with its default database open, the fake service with its
// store, the settings pointing at it, and recorders of the browser and the
// boxes.
struct Cloud {
    // Members are destroyed in reverse order, so the data folder outlives the server, the prompter
    // and the view recorder declared after it.
    st::DataFolder data;
    FakeCloudServer server;
    vlmtest::ScriptedPrompter prompter;
    st::ViewRecorder view;
    // Addresses handed to the browser opener, in order. The list is not cleared between two syncs
    // of one test, so a size that stays the same proves that the second sync opened nothing.
    QList<QUrl> opened;
    // Set by the constructor, which cannot stop a test by itself. Each test therefore checks it
    // with QVERIFY before doing anything else with the fixture.
    bool ready = false;

    // The transfer timeout: the tests' safety cap unless a test waits for it.
    explicit Cloud(int timeoutSecs = vlmtest::kWaitCapMs / 1000, const QString& dbName = QString())
    {
        // The && stops at the first failure: when the database does not open, listen() is not
        // called and ready stays false.
        ready = (dbName.isEmpty() ? data.openDefault() : data.openNamed(dbName)) && server.listen();
        server.serveStore();
        // The API, content and web hosts all lead to the same fake server, so one request list
        // sees the whole traffic. This is what lets a test say "nothing was sent" by looking at
        // requestCount() alone.
        AppSettings::setDboxApiHost(server.hostSetting());
        AppSettings::setDboxContentHost(server.hostSetting());
        AppSettings::setDboxWebHost(server.hostSetting());
        AppSettings::setDboxAppKey(kAppKey);
        AppSettings::setDboxAppSecret(kAppSecret);
        AppSettings::setDboxTimeoutSecs(timeoutSecs);
        // The opener records the address instead of starting a browser. It keeps a pointer to this
        // object, so a Cloud must stay where it was built, and the destructor has to take the
        // opener back.
        dbp::setUrlOpener([this](const QUrl& url) { opened << url; });
        dbp::openSyncStatusDlg(false);
    }
    // The opener is global and captures this object; left in place it would write into a dead list
    // in the next test. The body runs before the members go, so opened is still valid at this
    // point.
    ~Cloud() { dbp::setUrlOpener(nullptr); }

    QString tokenFile() const { return data.file("dbox.tokens"); }
    // A pair kept from an earlier authorisation, which the service accepts.
    bool storeToken(const QString& token = kAccessToken, const QString& secret = kAccessSecret)
    {
        // The service is told to expect the same pair that goes into the file, so the two cannot
        // differ. The result is that of the file write, which callers check before they rely on
        // the pair.
        server.requireAuth(kAppKey, kAppSecret, token, secret);
        return writeFile(tokenFile(), tokenFileBytes(token, secret));
    }
    // The service hands out the new pair only after the user's approval:
    // the first access-token requests are refused.
    void needsApproval(int refusals = 1)
    {
        // The pair to be handed out is also the pair required afterwards. With refusals = 1 the
        // first access-token request fails and the second succeeds; with 0 the first one succeeds
        // and no question is needed.
        server.requireAuth(kAppKey, kAppSecret, kAccessToken, kAccessSecret);
        server.setAccessRefusals(refusals);
    }
    // A pair kept from before that the service no longer accepts.
    bool storeRevokedToken()
    {
        // This writes the file and leaves the server alone. The pair counts as revoked because the
        // test also calls needsApproval(), which makes the service demand a different one.
        return writeFile(tokenFile(), tokenFileBytes(QStringLiteral("old-token"), QStringLiteral("old-secret")));
    }
    // A sync point prepared with the stored pair.
    std::unique_ptr<DBoxSyncPoint> prepared()
    {
        // A token file that is already there is kept. A second prepared() in the same test thus
        // continues with the pair of the first, and a test may store its own beforehand.
        if (!QFileInfo::exists(tokenFile()) && !storeToken())
            return nullptr;
        auto point = std::make_unique<DBoxSyncPoint>(false);
        // A point whose prepare() fails is destroyed here and the caller gets null, so tests check
        // the pointer before they use it.
        return point->prepare() ? std::move(point) : nullptr;
    }
    // Counts boxes of the kind "question", while prompter.asked() holds the boxes of whatever
    // kind.
    int questions() const { return prompter.count(QStringLiteral("question")); }
};

// The sync-log lines written since the mark.
struct LogMark {
    // The number of lines at the moment the mark is made. With 4 lines logged before and 6 now,
    // since() returns the last two. The mark has to be created before the action it watches;
    // assigning a fresh LogMark moves it forward.
    int start = st::syncLogLines().size();
    QStringList since() const { return st::syncLogLines().mid(start); }
};

// Nothing that holds a token or a secret reached a log, the status dialog
// or a box.
void verifyNoSecrets(const Cloud& cloud, const vlmtest::MessageCapture& log, const QStringList& extra = {})
{
    // The constants that tests share; extra adds the secrets a single test wrote into its own
    // token file, such as "sec-a" or "old-secret".
    QStringList secrets{kAccessToken, kAccessSecret, kAppSecret, kRequestSecret};
    secrets += extra;
    QStringList texts = log.lines() + cloud.view.calls;
    // The sync log is read whole from disk and not from a mark, so lines written before the
    // checked step count too. A failed QVERIFY2 below leaves just this helper: the calling test
    // runs on, but is reported as failed.
    texts << QString::fromUtf8(readFile(dbp::sync_log_path(QString())));
    for (const auto& ask : cloud.prompter.asked())
        texts << ask.title + ask.text;
    for (const QString& secret : qAsConst(secrets))
        for (const QString& text : qAsConst(texts))
            QVERIFY2(!text.contains(secret), qPrintable(secret + QStringLiteral(" in: ") + text.left(200)));
}

// Mode 0600 passes. 0644 fails because its group and other read bits fall into kOthers, and 0400
// fails because the owner could not rewrite the file. The owner's execute bit is not looked at.
bool ownerOnly(const QString& path)
{
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    return (p & kOthers) == 0 && (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner);
}

// The id of the topic that holds the image, which is also the number of its local folder under
// "mp". The image must have an owner topic: the pointer is used without a check.
int ownerIdOf(ktImageAttachment* image)
{
    return ownerTopicOf(image)->id();
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once for each row of
// the _data slot of the same name. Every test builds its own Cloud, so none depends on what
// another left in the folder or on the server.
class TestDBoxSyncPoint : public QObject {
    Q_OBJECT

private slots:
    void firstAuthorisation();
    void approvals_data();
    void approvals();
    void tokenFileForms_data();
    void tokenFileForms();
    void revokedToken();
    void revokedTokenDeclined();
    void unwritableTokenFile();
    void silentSyncAsksNothing();
    void prepareFailures_data();
    void prepareFailures();
    void namedDatabase();
    void databaseOpenedByPath();
    void archiveFetchedAndHandedBack();
    void busyServiceThenSuccess();
    void imageTransfers();
    void remoteMoves_data();
    void remoteMoves();
    void requestsRefusedBeforeSending();
    void breakDuringStalledTransfer_data();
    void breakDuringStalledTransfer();
};

void TestDBoxSyncPoint::firstAuthorisation()
{
    Cloud cloud;
    QVERIFY(cloud.ready);
    vlmtest::MessageCapture log;
    // The service wants the new pair for everything after the tokens, and
    // refuses the first access-token request: the user has not approved yet.
    cloud.needsApproval();
    // The answer is queued before prepare(), because prepare() asks its question and waits for the
    // answer before it returns to the test.
    cloud.prompter.answer(dbp::Prompter::Yes);
    // Without this the test could pass by reusing a pair. The next check makes sure that the class
    // and the fixture mean the same file; otherwise the later checks of the file would look in the
    // wrong place.
    QVERIFY(!QFileInfo::exists(DBoxSyncPoint::tokenFilePath()));
    QCOMPARE(DBoxSyncPoint::tokenFilePath(), cloud.tokenFile());

    DBoxSyncPoint point(false);
    QCOMPARE(point.syncType(), SyncPoint::Dropbox);
    QCOMPARE(point.picturesFolder(), QStringLiteral("Pictures"));
    QCOMPARE(point.remoteArchiveName(), QStringLiteral("v6-velmora.nvz"));
    const LogMark mark;
    // The whole path in one call: request token, a refused access-token request, browser and
    // question, a second access-token request, the token file, the account, the pictures folder.
    // The checks below follow these stages.
    QVERIFY(point.prepare());

    // The browser opened once, on the authorisation page of the request
    // token; the user was asked once.
    QCOMPARE(cloud.opened.size(), 1);
    // The query is cut off for the comparison of the page and checked separately on the next line,
    // as it carries the request token.
    QCOMPARE(cloud.opened.first().adjusted(QUrl::RemoveQuery), cloud.server.url("/1/oauth/authorize"));
    QCOMPARE(QUrlQuery(cloud.opened.first()).queryItemValue(QStringLiteral("oauth_token")), kRequestToken);
    QCOMPARE(cloud.prompter.asked().size(), 1);
    QCOMPARE(cloud.prompter.last().kind, QStringLiteral("question"));
    QCOMPARE(cloud.prompter.last().title, QStringLiteral("Confirmation request"));
    QCOMPARE(cloud.prompter.last().text, kAuthorizeText);
    // One request before the question, which is refused, and one after the Yes.
    QCOMPARE(cloud.server.requestsTo("POST", "/1/oauth/access_token").size(), 2);

    // The pair, read again from disk: two lines, the user's alone.
    QCOMPARE(readFile(cloud.tokenFile()), tokenFileBytes(kAccessToken, kAccessSecret));
    QVERIFY(ownerOnly(cloud.tokenFile()));
    // The running client holds the same token as the file, so the requests that follow within this
    // sync are signed with the new pair.
    QCOMPARE(point.client().token(), kAccessToken);

    // The complete list is compared, so order and number count: one more log line anywhere in
    // prepare() fails this test. The used quota, 2147483648, is 2^31, one more than a signed
    // 32-bit integer holds, so a value narrowed on the way would show up here as a different
    // number.
    QCOMPARE(mark.since(),
             QStringList({QStringLiteral("acquire new token"), QStringLiteral("[dbox] tokenExpired"),
                          QStringLiteral("token stored"),
                          QStringLiteral("Connected to Dropbox. Ready to initiate synchronization.."),
                          QStringLiteral("Display name:Test User"), QStringLiteral("Quota shared:100"),
                          QStringLiteral("Quota normal:200"), QStringLiteral("Quota used:2147483648"),
                          QStringLiteral("Pictures folder:Pictures")}));
    QVERIFY(cloud.server.hasFolder(QStringLiteral("Pictures")));
    // The token slots show the signal's name only.
    QVERIFY(cloud.view.calls.contains(QStringLiteral("text:requestTokenFinished")));
    QVERIFY(cloud.view.calls.contains(QStringLiteral("text:accessTokenFinished")));
    QVERIFY(cloud.view.calls.contains(QStringLiteral("text:tokenChanged")));
    QVERIFY(cloud.view.calls.contains(QStringLiteral("text:tokenExpired")));
    QVERIFY(cloud.view.calls.contains(QStringLiteral("line:[dbox] tokenExpired")));
    // The account answer may be shown, but only briefly: between 1 and 63 characters may follow
    // the opening brace before the text ends. A longer dump of the answer does not match and
    // leaves the filtered list empty.
    QVERIFY(!cloud.view.calls.filter(QRegularExpression(QStringLiteral("^text:accountInfoReceived \\{.{1,63}$")))
                 .isEmpty());
    // The network bar follows the requests.
    QVERIFY(cloud.view.calls.contains(QStringLiteral("net:100")));
    // The request token was asked for with the application's signature
    // alone.
    const auto tokenRequests = cloud.server.requestsTo("GET", "/1/oauth/request_token");
    QCOMPARE(tokenRequests.size(), 1);
    // With OAuth 1.0 plain-text signing the signature is the application secret, "&" and the token
    // secret. There is no token yet, so it ends with the "&".
    QCOMPARE(tokenRequests.first().param(QStringLiteral("oauth_signature")), kAppSecret + QLatin1Char('&'));
    QVERIFY(!tokenRequests.first().hasParam(QStringLiteral("oauth_token")));
    verifyNoSecrets(cloud, log);

    // The next sync reuses the pair: no browser, no question.
    cloud.server.clearRequests();
    // The requests were cleared but the opened addresses and asked questions were not. Hence the
    // counts below: still 1 browser and 1 question from the first sync, and 0 requests under
    // /1/oauth/ for this one.
    const LogMark again;
    DBoxSyncPoint next(false);
    QVERIFY(next.prepare());
    QCOMPARE(cloud.opened.size(), 1);
    QCOMPARE(cloud.prompter.asked().size(), 1);
    QCOMPARE(again.since().first(), QStringLiteral("reusing token"));
    QVERIFY(!again.since().contains(QStringLiteral("acquire new token")));
    QCOMPARE(cloud.server.requestsTo("*", "/1/oauth/").size(), 0);
    // The folder is there already: confirmed, not an error.
    QCOMPARE(again.since().last(), QStringLiteral("Pictures folder:Pictures"));
    verifyNoSecrets(cloud, log);
}

// The access token is requested once before any question and once more after each Yes, with at
// most three questions. Three refusals can therefore still end well, on the fourth request, while
// four refusals cannot.
void TestDBoxSyncPoint::approvals_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("lastLine");
    // The answers travel through the data table as plain integers and are turned back into buttons
    // in approvals().
    const int yes = dbp::Prompter::Yes;
    const int no = dbp::Prompter::No;
    QTest::newRow("no approval needed") << 0 << QList<int>() << true << QStringLiteral("Pictures folder:Pictures");
    QTest::newRow("declined") << 1 << QList<int>{no} << false
                              << QStringLiteral("Failed to connect to DropBox. Aborted.");
    QTest::newRow("second approval") << 2 << QList<int>{yes, yes} << true
                                     << QStringLiteral("Pictures folder:Pictures");
    QTest::newRow("third approval") << 3 << QList<int>{yes, yes, yes} << true
                                    << QStringLiteral("Pictures folder:Pictures");
    // Request refused, Yes, request refused, No: two answers and two access-token requests. A No
    // ends the attempt, so the number of requests equals the number of answers in both declined
    // rows.
    QTest::newRow("declined the second time") << 2 << QList<int>{yes, no} << false
                                              << QStringLiteral("Failed to connect to DropBox. Aborted.");
    QTest::newRow("three approvals are not enough") << 4 << QList<int>{yes, yes, yes} << false
                                                    << QStringLiteral("Failed to connect to DropBox. Aborted.");
}

void TestDBoxSyncPoint::approvals()
{
    QFETCH(int, refusals);
    QFETCH(QList<int>, answers);
    QFETCH(bool, ok);
    QFETCH(QString, lastLine);
    Cloud cloud;
    QVERIFY(cloud.ready);
    // Zero refusals is the case where the very first access-token request succeeds, so neither a
    // browser nor a question is expected.
    cloud.needsApproval(refusals);
    for (int a : answers)
        cloud.prompter.answer(dbp::Prompter::Button(a));
    const LogMark mark;
    DBoxSyncPoint point(false);
    QCOMPARE(point.prepare(), ok);
    // One browser and one question per approval asked for.
    QCOMPARE(cloud.opened.size(), answers.size());
    QCOMPARE(cloud.questions(), answers.size());
    // Nothing may be left in the queue: an answer not taken would mean that prepare() gave up one
    // question too early.
    QCOMPARE(cloud.prompter.pendingAnswers(), 0);
    QCOMPARE(mark.since().last(), lastLine);
    // The file appears with a successful authorisation and not before, so a declined or exhausted
    // attempt leaves nothing for the next sync to stumble over.
    QCOMPARE(QFileInfo::exists(cloud.tokenFile()), ok);
    // True for the last row alone, with 4 refusals against 3 answers. In the other rows the
    // refusals are used up or the user said No.
    if (refusals > answers.size()) {
        // Still refused after the last attempt: the client's code and text.
        QCOMPARE(mark.since().mid(mark.since().size() - 2, 1), QStringList{QStringLiteral("Error: 12 - ")});
        // One request before the first question and one after each of the three approvals.
        QCOMPARE(cloud.server.requestsTo("POST", "/1/oauth/access_token").size(), 4);
    }
    // A declined approval asks for nothing more.
    if (!answers.isEmpty() && answers.last() == dbp::Prompter::No)
        QCOMPARE(cloud.server.requestsTo("POST", "/1/oauth/access_token").size(), answers.size());
}

// The rule these rows pin down: line one is the token, line two the secret, both are trimmed,
// neither may be empty, and whatever follows is ignored.
void TestDBoxSyncPoint::tokenFileForms_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("reused");
    QTest::newRow("blanks around") << QByteArray("  tok-a \t\n sec-a  \n\n\n") << true;
    QTest::newRow("more lines") << QByteArray("tok-a\nsec-a\nsomething else\n") << true;
    // The carriage return counts as white space at the end of a line and goes with the trimming;
    // left on, it would become part of the token and spoil the signature.
    QTest::newRow("crlf") << QByteArray("tok-a\r\nsec-a\r\n") << true;
    QTest::newRow("no last line end") << QByteArray("tok-a\nsec-a") << true;
    QTest::newRow("one line") << QByteArray("tok-a\n") << false;
    // Blank lines are not skipped. The secret is looked for on the second line, which is empty
    // after trimming, so "sec-a" on the third line does not rescue the file.
    QTest::newRow("blank second line") << QByteArray("tok-a\n   \nsec-a\n") << false;
    // Here the first line is empty, so there is no token, although a complete pair follows below
    // it.
    QTest::newRow("blank first line") << QByteArray("\ntok-a\nsec-a\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDBoxSyncPoint::tokenFileForms()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, reused);
    Cloud cloud;
    QVERIFY(cloud.ready);
    vlmtest::MessageCapture log;
    QVERIFY(writeFile(cloud.tokenFile(), content));
    // An older file readable by everyone.
    QVERIFY(QFile::setPermissions(cloud.tokenFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The service accepts just the pair that the case should lead to. A token read with a stray
    // blank would be refused and bring up a new authorisation, which the counts below would
    // reveal.
    if (reused)
        cloud.server.requireAuth(kAppKey, kAppSecret, QStringLiteral("tok-a"), QStringLiteral("sec-a"));
    else
        cloud.needsApproval();
    // Queued for the reused forms as well. There it has to be left over at the end, which is
    // checked below as one pending answer.
    cloud.prompter.answer(dbp::Prompter::Yes);
    const LogMark mark;
    DBoxSyncPoint point(false);
    QVERIFY(point.prepare());
    // This line is logged for unusable files too, since it reports that a file was found. Whether
    // its content served is told by "acquire new token" on the next line.
    QCOMPARE(mark.since().first(), QStringLiteral("reusing token"));
    QCOMPARE(mark.since().contains(QStringLiteral("acquire new token")), !reused);
    QCOMPARE(cloud.opened.size(), reused ? 0 : 1);
    if (reused) {
        // Used as it was, trimmed; the file itself is left, but closed to
        // others.
        QCOMPARE(point.client().token(), QStringLiteral("tok-a"));
        QCOMPARE(point.client().tokenSecret(), QStringLiteral("sec-a"));
        // Byte for byte the old content, with its blanks, carriage returns and extra lines:
        // tightening the permissions must not rewrite a file that works.
        QCOMPARE(readFile(cloud.tokenFile()), content);
        QCOMPARE(cloud.prompter.pendingAnswers(), 1);
    } else {
        // Rewritten whole with the new pair, the user's alone.
        QCOMPARE(readFile(cloud.tokenFile()), tokenFileBytes(kAccessToken, kAccessSecret));
    }
    // Checked for both branches, because the file was made readable by group and others above: a
    // reused file has to be closed just as a rewritten one.
    QVERIFY(ownerOnly(cloud.tokenFile()));
    verifyNoSecrets(cloud, log, {QStringLiteral("sec-a")});
}

void TestDBoxSyncPoint::revokedToken()
{
    // The stored pair was revoked: the account request is refused (401). The
    // file goes and the user is asked again at once, instead of every sync
    // failing from now on.
    Cloud cloud;
    QVERIFY(cloud.ready);
    vlmtest::MessageCapture log;
    QVERIFY(cloud.storeRevokedToken());
    // From now on the service demands the new pair, which is what makes the stored one fail. The
    // first access-token request is refused too, so that the user has to be asked.
    cloud.needsApproval();
    cloud.prompter.answer(dbp::Prompter::Yes);
    const LogMark mark;
    DBoxSyncPoint point(false);
    QVERIFY2(point.prepare(), qPrintable(mark.since().join(QLatin1Char('|'))));
    QCOMPARE(cloud.opened.size(), 1);
    QCOMPARE(cloud.questions(), 1);
    const QStringList lines = mark.since();
    // The token is reported as expired twice for different reasons: first when the account request
    // with the old pair is refused, then when the new request token is not yet approved. Just the
    // first five lines are fixed here.
    QCOMPARE(lines.mid(0, 5), QStringList({QStringLiteral("reusing token"), QStringLiteral("[dbox] tokenExpired"),
                                           QStringLiteral("stored token refused, acquiring new token"),
                                           QStringLiteral("acquire new token"),
                                           QStringLiteral("[dbox] tokenExpired")}));
    QVERIFY(lines.contains(QStringLiteral("token stored")));
    QCOMPARE(lines.last(), QStringLiteral("Pictures folder:Pictures"));
    QCOMPARE(readFile(cloud.tokenFile()), tokenFileBytes(kAccessToken, kAccessSecret));
    QVERIFY(ownerOnly(cloud.tokenFile()));
    // The new request token was not signed with the old secret.
    const auto tokenRequests = cloud.server.requestsTo("GET", "/1/oauth/request_token");
    QCOMPARE(tokenRequests.size(), 1);
    // A secret left over in the client from the old pair would stand after the "&".
    QCOMPARE(tokenRequests.first().param(QStringLiteral("oauth_signature")), kAppSecret + QLatin1Char('&'));
    // Once with the old pair, which is refused, and once with the new one.
    QCOMPARE(cloud.server.requestsTo("GET", "/1/account/info").size(), 2);
    verifyNoSecrets(cloud, log, {QStringLiteral("old-secret")});
}

void TestDBoxSyncPoint::revokedTokenDeclined()
{
    Cloud cloud;
    QVERIFY(cloud.ready);
    QVERIFY(cloud.storeRevokedToken());
    cloud.needsApproval();
    cloud.prompter.answer(dbp::Prompter::No);
    const LogMark mark;
    {
        // The inner block destroys this point before the next one is made, as between two separate
        // syncs, so nothing it kept in memory can help the second.
        DBoxSyncPoint point(false);
        QVERIFY(!point.prepare());
    }
    QCOMPARE(mark.since().last(), QStringLiteral("Failed to connect to DropBox. Aborted."));
    // The refused pair is gone: the next sync asks at once, without trying
    // it again.
    QVERIFY(!QFileInfo::exists(cloud.tokenFile()));
    cloud.server.clearRequests();
    // The single refusal from needsApproval() was used up by the declined attempt. Without a new
    // one the second sync would get its token with no question, and the Yes below would stay
    // unused.
    cloud.server.setAccessRefusals(1);
    cloud.prompter.answer(dbp::Prompter::Yes);
    DBoxSyncPoint next(false);
    QVERIFY(next.prepare());
    QCOMPARE(cloud.opened.size(), 2);
    // Counted since clearRequests(): one account request, with the new pair. A second one would
    // mean that the refused pair had been tried again.
    QCOMPARE(cloud.server.requestsTo("GET", "/1/account/info").size(), 1);
    QCOMPARE(readFile(cloud.tokenFile()), tokenFileBytes(kAccessToken, kAccessSecret));
}

void TestDBoxSyncPoint::unwritableTokenFile()
{
    // A folder holds the token file's name: it can be neither read nor
    // written. The new pair serves this sync; the next one asks again.
    Cloud cloud;
    QVERIFY(cloud.ready);
    // The inner folder keeps the outer one from being empty, so it can neither be removed by a
    // plain folder removal nor be replaced by renaming a file over it.
    QVERIFY(QDir().mkpath(cloud.tokenFile() + "/inside"));
    cloud.needsApproval();
    // One Yes for each of the two syncs below.
    cloud.prompter.answer(dbp::Prompter::Yes).answer(dbp::Prompter::Yes);
    const LogMark mark;
    DBoxSyncPoint point(false);
    QVERIFY(point.prepare());
    // Something with the file's name exists, hence "reusing token"; reading it yields no pair,
    // hence the new authorisation right after.
    QCOMPARE(mark.since().mid(0, 2),
             QStringList({QStringLiteral("reusing token"), QStringLiteral("acquire new token")}));
    QVERIFY(!mark.since().contains(QStringLiteral("token stored")));
    // The pair lives on in the client although it could not be saved, and that is enough for this
    // sync.
    QCOMPARE(point.client().token(), kAccessToken);
    QVERIFY(QFileInfo(cloud.tokenFile()).isDir());
    QVERIFY(QFileInfo(cloud.tokenFile() + "/inside").isDir());
    // No temporary file of the save is left beside it.
    QCOMPARE(QDir(cloud.data.path()).entryList({QStringLiteral("dbox.tokens*")}, QDir::Files), QStringList());

    // Asked for again, because the first sync consumed the refusal. The second browser call
    // counted below then proves that no pair was carried over from the first sync.
    cloud.server.setAccessRefusals(1);
    DBoxSyncPoint next(false);
    QVERIFY(next.prepare());
    QCOMPARE(cloud.opened.size(), 2);
}

void TestDBoxSyncPoint::silentSyncAsksNothing()
{
    // A silent sync shows no box: without a stored pair it cannot be
    // authorised, and fails without opening the browser.
    Cloud cloud;
    QVERIFY(cloud.ready);
    cloud.server.setAccessRefusals(1);
    const LogMark mark;
    // The argument is the silent flag. No answer is queued, as no question may come up.
    DBoxSyncPoint point(true);
    QVERIFY(!point.prepare());
    QCOMPARE(cloud.opened.size(), 0);
    QCOMPARE(cloud.prompter.asked().size(), 0);
    QCOMPARE(mark.since().last(), QStringLiteral("Failed to connect to DropBox. Aborted."));
    QVERIFY(!QFileInfo::exists(cloud.tokenFile()));
    // With a stored pair it goes on as any other.
    QVERIFY(cloud.storeToken());
    DBoxSyncPoint withToken(true);
    QVERIFY(withToken.prepare());
    QCOMPARE(cloud.opened.size(), 0);
}

// Each row names one request by method and path, the answer it gets, whether a pair is stored
// beforehand, and a line that must appear somewhere in the log. Status 200 stands for an answer
// that arrives but cannot be used.
void TestDBoxSyncPoint::prepareFailures_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("line");
    // status 0: the connection drops.
    QTest::newRow("request token refused") << QByteArray("GET") << QStringLiteral("/1/oauth/request_token") << 401
                                           << false << QStringLiteral("ERROR. Failed to get DropBox access ticket.");
    QTest::newRow("request token unreachable") << QByteArray("GET") << QStringLiteral("/1/oauth/request_token") << 0
                                               << false
                                               << QStringLiteral("ERROR. Failed to get DropBox access ticket.");
    QTest::newRow("access token answer wrong") << QByteArray("POST") << QStringLiteral("/1/oauth/access_token")
                                               << 200 << false
                                               << QStringLiteral("Error: 5 - The Dropbox API did not respond as "
                                                                 "expected.");
    // The number in the line is the client's own error code and not the HTTP status: 0 for this
    // 404, 5 for an answer it cannot parse, 12 in approvals() for a token still not approved.
    QTest::newRow("access token not found") << QByteArray("POST") << QStringLiteral("/1/oauth/access_token") << 404
                                            << false << QStringLiteral("Error: 0 - ");
    QTest::newRow("account busy") << QByteArray("GET") << QStringLiteral("/1/account/info") << 503 << true
                                  << kRequestError;
    QTest::newRow("account unreachable") << QByteArray("GET") << QStringLiteral("/1/account/info") << 0 << true
                                         << kRequestError;
    QTest::newRow("account not found") << QByteArray("GET") << QStringLiteral("/1/account/info") << 404 << true
                                       << kRequestError;
    QTest::newRow("account answer incomplete") << QByteArray("GET") << QStringLiteral("/1/account/info") << 200
                                               << true << kRequestError;
    // The account request succeeds in this row, so the failure comes from the last step of
    // prepare() and has a message of its own.
    QTest::newRow("pictures folder") << QByteArray("POST") << QStringLiteral("/1/fileops/create_folder") << 503
                                     << true << QStringLiteral("VLM_ERROR:Failed to ensure pictures folder:Pictures");
}

void TestDBoxSyncPoint::prepareFailures()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, stored);
    QFETCH(QString, line);
    Cloud cloud;
    QVERIFY(cloud.ready);
    vlmtest::MessageCapture log;
    if (stored)
        QVERIFY(cloud.storeToken());
    else
        cloud.prompter.answer(dbp::Prompter::Yes);
    // Status 0 drops the connection, 200 sends valid JSON with just a display name, and other
    // values become error answers. The POST row with 200 is the exception: the next statement
    // gives it plain text in place of the JSON.
    const Reply reply = status == 0 ? Reply::drop()
        : status == 200             ? Reply::json("{\"display_name\": \"Half\"}")
                                    : Reply::error(status);
    cloud.server.on(method, path, status == 200 && method == "POST" ? Reply::text("nonsense") : reply);
    const LogMark mark;
    DBoxSyncPoint point(false);
    QVERIFY(!point.prepare());
    QVERIFY2(mark.since().contains(line), qPrintable(mark.since().join(QLatin1Char('|'))));
    // The client's own report of a refusal reaches the log too.
    if (status == 503)
        QVERIFY(mark.since().contains(QStringLiteral("[dbox] ERROR 10 ")));
    // An unanswered service is no reason to drop a stored pair, nor to ask.
    QCOMPARE(QFileInfo::exists(cloud.tokenFile()), stored);
    // With a pair in place not one of these failures may send the user to the browser, since none
    // of them says that the pair is invalid.
    if (stored)
        QCOMPARE(cloud.opened.size(), 0);
    if (!stored && path.contains(QLatin1String("request_token")))
        QCOMPARE(mark.since().last(), QStringLiteral("Failed to connect to DropBox. Aborted."));
    verifyNoSecrets(cloud, log);
}

void TestDBoxSyncPoint::namedDatabase()
{
    Cloud cloud(vlmtest::kWaitCapMs / 1000, QStringLiteral("work"));
    QVERIFY(cloud.ready);
    QVERIFY(cloud.storeToken());
    // prepared() finds the file written above and uses it as it is.
    auto point = cloud.prepared();
    QVERIFY(point);
    // The name "work" becomes "rdb-work", and this id goes into both the pictures folder and the
    // archive name. A named database thus keeps its remote files apart from those of the default
    // one in the same account.
    QCOMPARE(point->compositeId(), QStringLiteral("rdb-work"));
    QCOMPARE(point->picturesFolder(), QStringLiteral("rdb-work_Pictures"));
    QCOMPARE(point->remoteArchiveName(), QStringLiteral("v6-velmora-rdb-work.nvz"));
    QVERIFY(cloud.server.hasFolder(QStringLiteral("rdb-work_Pictures")));
    QVERIFY(!cloud.server.hasFolder(QStringLiteral("Pictures")));
    // The form is pictures folder, owner id, file name. The owner id comes from the request, so it
    // need not be the id of the local topic that holds the image.
    QCOMPARE(point->remoteMediaPath(3, QStringLiteral("pic.png")), QStringLiteral("rdb-work_Pictures/3/pic.png"));
    ktImageAttachment* image =
        st::DataFolder::addImageTopic(QStringLiteral("b"), QStringLiteral("pic.png"), Qt::green);
    QVERIFY(image && image->imageFileExists());
    QVERIFY(point->uploadMedia(request(snc::rk_UP, 3, -1, QStringLiteral("pic.png")), image));
    QCOMPARE(cloud.server.file(QStringLiteral("rdb-work_Pictures/3/pic.png")), readFile(image->imageFilePath()));
    // upgradeRemoteDB() sends whatever lies at remoteArchivePath(), so a few bytes of text do for
    // an archive here.
    QVERIFY(writeFile(point->remoteArchivePath(), "named archive"));
    QVERIFY(point->upgradeRemoteDB());
    // The full listing shows that there are two files and no more: nothing was stored under the
    // names of the default database.
    QCOMPARE(cloud.server.filePaths(), QStringList({QStringLiteral("rdb-work_Pictures/3/pic.png"),
                                                    QStringLiteral("v6-velmora-rdb-work.nvz")}));
}

void TestDBoxSyncPoint::databaseOpenedByPath()
{
    // Its name is a folder path, which cannot name a remote archive or a
    // pictures folder: refused before any request.
    Cloud cloud;
    QVERIFY(cloud.ready);
    QVERIFY(cloud.storeToken());
    QVERIFY(QDir().mkpath(cloud.data.file("elsewhere")));
    // This makes the database at the path the current one, in place of the default database that
    // the fixture opened. The id is checked against the new one.
    QVERIFY(dbp::openDBFile(cloud.data.file("elsewhere/some.n8d")));
    vlmtest::MessageCapture log;
    DBoxSyncPoint point(false);
    QVERIFY(!point.hasValidCompositeId());
    QVERIFY(!point.prepare());
    // The stored pair is good, so the missing requests are due to the name and not to a failed
    // authorisation.
    QCOMPARE(cloud.server.requestCount(), 0);
    QVERIFY(log.contains(QStringLiteral("database can not be synchronised under the name: rdb-")));
}

void TestDBoxSyncPoint::archiveFetchedAndHandedBack()
{
    Cloud cloud;
    QVERIFY(cloud.ready);
    auto point = cloud.prepared();
    QVERIFY(point);
    const QString copy = point->remoteArchivePath();

    // No archive in the cloud yet: an empty copy, taken for the first sync.
    QVERIFY(writeFile(copy, "left over"));
    LogMark mark;
    QVERIFY(point->downloadRemoteDB());
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(QFileInfo(copy).size(), 0);
    QCOMPARE(mark.since().last(), QStringLiteral("remote db downloaded: v6-velmora.nvz to ") + copy);
    // An empty copy is not an error when unpacking: it succeeds and marks the sync as the first
    // one.
    QVERIFY(point->uncompressRemoteDB());
    QVERIFY(point->isFirstSync());

    // Handing back: nothing packed yet, then the packed copy.
    QVERIFY(QFile::remove(copy));
    QVERIFY(!point->upgradeRemoteDB());
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("remote compressed sync DB clone not found:") + copy);
    QCOMPARE(cloud.server.requestsTo("PUT", "/1/files_put/").size(), 0);
    // The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, all 256 values occur, among them
    // zero and line ends, so a transfer that treats the archive as text or stops at a zero byte
    // would not reproduce it.
    QByteArray packed(3000, '\0');
    for (int i = 0; i < packed.size(); ++i)
        packed[i] = char(i * 7 + 3);
    QVERIFY(writeFile(copy, packed));
    QVERIFY(point->upgradeRemoteDB());
    QCOMPARE(cloud.server.file(QStringLiteral("v6-velmora.nvz")), packed);
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("remote db updated: v6-velmora.nvz"));

    // The next sync fetches it whole, read again from disk.
    QVERIFY(QFile::remove(copy));
    auto next = cloud.prepared();
    QVERIFY(next);
    QVERIFY(next->downloadRemoteDB());
    QCOMPARE(readFile(copy), packed);

    // A fetch that fails leaves the copy there as it was.
    cloud.server.on("GET", "/1/files/*", Reply::error(500));
    // Compare the missing archive at the start of this test: there the call succeeds with an empty
    // copy, here it fails. Were the two mixed up, a server error would pass for a first sync.
    QVERIFY(!next->downloadRemoteDB());
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("failed to download remote DB file:v6-velmora.nvz"));
    QCOMPARE(readFile(copy), packed);
}

void TestDBoxSyncPoint::busyServiceThenSuccess()
{
    // A 503 on an upload fails it and changes nothing in the cloud; tried
    // again it goes through, and nothing was lost on the way.
    Cloud cloud;
    QVERIFY(cloud.ready);
    auto point = cloud.prepared();
    QVERIFY(point);
    // Older content in the cloud, so that a failed upload can be told from one that cut off or
    // replaced the file.
    cloud.server.putFile(QStringLiteral("v6-velmora.nvz"), "old archive");
    QVERIFY(writeFile(point->remoteArchivePath(), "merged archive"));
    ktImageAttachment* image =
        st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("busy.png"), Qt::red);
    QVERIFY(image && image->imageFileExists());
    const QByteArray picture = readFile(image->imageFilePath());

    // The last argument limits the busy answer to two requests: one for the archive and one for
    // the image. The third upload gets through to the store.
    cloud.server.on("PUT", "/1/files_put/*", Reply::error(503, "busy"), 2);
    LogMark mark;
    QVERIFY(!point->upgradeRemoteDB());
    QCOMPARE(mark.since().last(), QStringLiteral("failed to upload DB file:v6-velmora.nvz"));
    QCOMPARE(cloud.server.file(QStringLiteral("v6-velmora.nvz")), QByteArray("old archive"));
    QVERIFY(!point->uploadMedia(request(snc::rk_UP, 41, -1, QStringLiteral("busy.png")), image));
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("failed to upload DB file:") + image->imageFilePath());
    QVERIFY(!cloud.server.hasFile(QStringLiteral("Pictures/41/busy.png")));

    QVERIFY(point->upgradeRemoteDB());
    // The album folder was confirmed during the failed attempt and is remembered by the point. The
    // two folder requests counted below are "Pictures" from prepare() and "Pictures/41" from that
    // first attempt.
    QVERIFY(point->uploadMedia(request(snc::rk_UP, 41, -1, QStringLiteral("busy.png")), image));
    QCOMPARE(cloud.server.file(QStringLiteral("v6-velmora.nvz")), QByteArray("merged archive"));
    QCOMPARE(cloud.server.file(QStringLiteral("Pictures/41/busy.png")), picture);
    QCOMPARE(readFile(image->imageFilePath()), picture);
    // The album folder was confirmed once, on the first try.
    QCOMPARE(cloud.server.requestsTo("POST", "/1/fileops/create_folder").size(), 2);

    // A busy answer to a download leaves the local image as it was.
    cloud.server.on("GET", "/1/files/*", Reply::error(503, "busy"), 1);
    // False keeps the request pending; the same call two lines further on succeeds because the
    // busy answer was limited to one request.
    QVERIFY(!point->downloadMedia(request(snc::rk_DOWN, 41, -1, QStringLiteral("busy.png")), image));
    QCOMPARE(readFile(image->imageFilePath()), picture);
    QVERIFY(point->downloadMedia(request(snc::rk_DOWN, 41, -1, QStringLiteral("busy.png")), image));
    QCOMPARE(readFile(image->imageFilePath()), picture);

    // A removal refused on the way stays pending, with a failed check.
    vlmtest::MessageCapture log;
    cloud.server.on("POST", "/1/fileops/delete", Reply::error(503, "busy"), 1);
    QVERIFY(!point->removeRemoteMedia(request(snc::rk_DEL_R, 41, -1, QStringLiteral("busy.png"))));
    QVERIFY(log.contains(QStringLiteral("failed to delete remote file Pictures/41/busy.png")));
    QVERIFY(cloud.server.hasFile(QStringLiteral("Pictures/41/busy.png")));
    QVERIFY(point->removeRemoteMedia(request(snc::rk_DEL_R, 41, -1, QStringLiteral("busy.png"))));
    QVERIFY(!cloud.server.hasFile(QStringLiteral("Pictures/41/busy.png")));
}

void TestDBoxSyncPoint::imageTransfers()
{
    Cloud cloud;
    QVERIFY(cloud.ready);
    auto point = cloud.prepared();
    QVERIFY(point);
    ktImageAttachment* photo =
        st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("photo.png"), Qt::red);
    ktImageAttachment* other =
        st::DataFolder::addImageTopic(QStringLiteral("album 2"), QStringLiteral("other.png"), Qt::blue);
    QVERIFY(photo && other && photo->imageFileExists() && other->imageFileExists());
    const QByteArray picture = readFile(photo->imageFilePath());
    // Drops the request that created "Pictures" in prepare(), so the folder count below is about
    // albums alone.
    cloud.server.clearRequests();

    // Up: two images for one owner confirm its album folder once.
    LogMark mark;
    QVERIFY(point->uploadMedia(request(snc::rk_UP, 77, -1, QStringLiteral("photo.png")), photo));
    QVERIFY(point->uploadMedia(request(snc::rk_UP, 77, -1, QStringLiteral("other.png")), other));
    QCOMPARE(cloud.server.file(QStringLiteral("Pictures/77/photo.png")), picture);
    QCOMPARE(cloud.server.file(QStringLiteral("Pictures/77/other.png")), readFile(other->imageFilePath()));
    const auto folders = cloud.server.requestsTo("POST", "/1/fileops/create_folder");
    QCOMPARE(folders.size(), 1);
    QCOMPARE(folders.first().param(QStringLiteral("path")), QStringLiteral("Pictures/77"));
    // The order matters: the album folder is confirmed before the upload into it begins.
    QCOMPARE(mark.since().mid(0, 2),
             QStringList({QStringLiteral("Checked album folder:Pictures/77"),
                          QStringLiteral("[r] uploading.. file %1 to Pictures/77/photo.png")
                              .arg(photo->imageFilePath())}));

    // Down: the remote content replaces the local file.
    cloud.server.putFile(QStringLiteral("Pictures/77/photo.png"), "remote content");
    mark = LogMark();
    QVERIFY(point->downloadMedia(request(snc::rk_DOWN, 77, -1, QStringLiteral("photo.png")), photo));
    QCOMPARE(readFile(photo->imageFilePath()), QByteArray("remote content"));
    QCOMPARE(mark.since().first(),
             QStringLiteral("[r] downloading.. file Pictures/77/photo.png ") + photo->imageFilePath());
    // No album folder is made for a download.
    QCOMPARE(cloud.server.requestsTo("POST", "/1/fileops/create_folder").size(), 1);

    // A remote image that is not there leaves the local file as it was, and
    // the request is done.
    QVERIFY(point->downloadMedia(request(snc::rk_DOWN, 78, -1, QStringLiteral("photo.png")), photo));
    QCOMPARE(readFile(photo->imageFilePath()), QByteArray("remote content"));
    // Just the beginning is compared, because the rest of the line describes the request in
    // detail.
    QVERIFY(st::syncLogLines().last().startsWith(
        QStringLiteral("[r] remote image not found 'Pictures/78/photo.png' for update - [type:down ")));

    // A local image that is not there: done, nothing sent.
    QVERIFY(QFile::remove(other->imageFilePath()));
    const int sent = cloud.server.requestCount();
    // True although nothing was transferred: with no local image there is nothing to repeat, and a
    // request left pending would come back with every sync.
    QVERIFY(point->uploadMedia(request(snc::rk_UP, 79, -1, QStringLiteral("other.png")), other));
    QVERIFY(st::syncLogLines().last().startsWith(
        QStringLiteral("[r] local image not found '%1' for update - [type:up ").arg(other->imageFilePath())));
    QCOMPARE(cloud.server.requestCount(), sent);

    // Removal, also of a file already gone.
    QVERIFY(point->removeRemoteMedia(request(snc::rk_DEL_R, 77, -1, QStringLiteral("other.png"))));
    QVERIFY(!cloud.server.hasFile(QStringLiteral("Pictures/77/other.png")));
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("[r] deleted Pictures/77/other.png"));
    // The same removal a second time. The wanted state is reached already, so it counts as done;
    // the neighbouring photo.png has to survive both.
    QVERIFY(point->removeRemoteMedia(request(snc::rk_DEL_R, 77, -1, QStringLiteral("other.png"))));
    QVERIFY(cloud.server.hasFile(QStringLiteral("Pictures/77/photo.png")));

    // Local moves and removals are the base's.
    vlmtest::MessageCapture log;
    // Local requests do use the topic's own id, unlike the remote owner ids above. The file moves
    // from the folder "mp/<owner>" to "mp/<owner + 40>", a number apart from the image's own
    // folder.
    const int owner = ownerIdOf(photo);
    QVERIFY(point->renameLocalMedia(request(snc::rk_MOVE_L, owner + 40, owner, QStringLiteral("photo.png")), photo));
    QCOMPARE(readFile(cloud.data.file(QStringLiteral("mp/%1/photo.png").arg(owner + 40))),
             QByteArray("remote content"));
    QVERIFY(point->removeLocalMedia(request(snc::rk_DEL_L, owner + 40, -1, QStringLiteral("photo.png"))));
    QVERIFY(!QFileInfo::exists(cloud.data.file(QStringLiteral("mp/%1/photo.png").arg(owner + 40))));

    // No temporary names on the remote side.
    QVERIFY(point->tmpFileName(5, QStringLiteral("photo")).isEmpty());
    QVERIFY(log.errors().last().endsWith(QStringLiteral("NA")));
    QVERIFY(log.errors().last().contains(QStringLiteral("dbox-syncpoint")));
}

void TestDBoxSyncPoint::remoteMoves_data()
{
    // "done" is the return value, telling whether the request is settled; "moved" tells whether
    // the file changed its place. They differ for 404 and 403: a repeat would meet the same
    // refusal, so the request is closed without a move. A busy service or a lost connection leaves
    // it open.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("moved");
    // 0: the service moves it; -1: the connection drops.
    QTest::newRow("moved") << 0 << true << true;
    QTest::newRow("source gone") << 404 << true << false;
    QTest::newRow("target taken") << 403 << true << false;
    QTest::newRow("busy") << 503 << false << false;
    QTest::newRow("no answer") << -1 << false << false;
}

void TestDBoxSyncPoint::remoteMoves()
{
    QFETCH(int, status);
    QFETCH(bool, done);
    QFETCH(bool, moved);
    Cloud cloud;
    QVERIFY(cloud.ready);
    auto point = cloud.prepared();
    QVERIFY(point);
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("m.png"));
    QVERIFY(image);
    cloud.server.putFile(QStringLiteral("Pictures/8/m.png"), "remote m");
    // For status 0 the store's own move handling stays in place and really moves the file.
    if (status != 0)
        cloud.server.on("POST", "/1/fileops/move", status < 0 ? Reply::drop() : Reply::error(status));
    LogMark mark;
    // From the former owner 8 to the new owner 9.
    QCOMPARE(point->renameRemoteMedia(request(snc::rk_MOVE_R, 9, 8, QStringLiteral("m.png")), image), done);
    // The target album is made before the move is tried, so it is there in the failing rows too.
    QVERIFY(cloud.server.hasFolder(QStringLiteral("Pictures/9")));
    QCOMPARE(mark.since().first(), QStringLiteral("Checked album folder:Pictures/9"));
    QVERIFY(mark.since().contains(QStringLiteral("[r] renaming Pictures/8/m.png to Pictures/9/m.png")));
    // The failure line is the same whether the request is closed or stays open; the return value
    // alone tells these apart.
    const QString outcome = moved ? QStringLiteral("moved:Pictures/8/m.png to Pictures/9/m.png")
                                  : QStringLiteral("ERROR failed to move:Pictures/8/m.png to Pictures/9/m.png");
    QVERIFY2(mark.since().contains(outcome), qPrintable(mark.since().join(QLatin1Char('|'))));
    // Together with the next check: the image is in exactly one of the two places, neither lost
    // nor doubled.
    QCOMPARE(cloud.server.hasFile(QStringLiteral("Pictures/9/m.png")), moved);
    QCOMPARE(cloud.server.hasFile(QStringLiteral("Pictures/8/m.png")), !moved);
}

void TestDBoxSyncPoint::requestsRefusedBeforeSending()
{
    Cloud cloud;
    QVERIFY(cloud.ready);
    auto point = cloud.prepared();
    QVERIFY(point);
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("r.png"), Qt::red);
    QVERIFY(image);
    cloud.server.putFile(QStringLiteral("Pictures/9/r.png"), "remote r");
    // The bait lies at the top level, where "Pictures/9/../../escape.png" would lead. The listing
    // taken next is compared at the end, so touching the bait would be noticed.
    cloud.server.putFile(QStringLiteral("escape.png"), "bait");
    const QStringList files = cloud.server.filePaths();
    cloud.server.clearRequests();
    vlmtest::MessageCapture log;

    QVERIFY(!point->removeRemoteMedia(request(snc::rk_DEL_R, 9, -1, QString())));
    QVERIFY(log.contains(QStringLiteral("expected file name")));
    // Four calls with a bad owner id follow, and the count after them is 4. Both 0 and -1 are
    // refused; in the move it is the former owner that is missing, the new owner 9 being valid.
    QVERIFY(!point->removeRemoteMedia(request(snc::rk_DEL_R, 0, -1, QStringLiteral("r.png"))));
    QVERIFY(!point->renameRemoteMedia(request(snc::rk_MOVE_R, 9, -1, QStringLiteral("r.png")), image));
    QVERIFY(!point->uploadMedia(request(snc::rk_UP, -1, -1, QStringLiteral("r.png")), image));
    QVERIFY(!point->downloadMedia(request(snc::rk_DOWN, 0, -1, QStringLiteral("r.png")), image));
    QCOMPARE(log.count(QStringLiteral("expected valid remote_image_owner_id")), 4);
    // Uploads and remote moves need the image itself, and a null pointer is reported rather than
    // followed: two calls, two messages.
    QVERIFY(!point->uploadMedia(request(snc::rk_UP, 9, -1, QStringLiteral("r.png")), nullptr));
    QVERIFY(!point->renameRemoteMedia(request(snc::rk_MOVE_R, 9, 8, QStringLiteral("r.png")), nullptr));
    QCOMPARE(log.count(QStringLiteral("expected image")), 2);
    // An image whose owner has no row.
    auto* loose = new ktImageAttachment(QStringLiteral("r.png"));
    QVERIFY(!point->downloadMedia(request(snc::rk_DOWN, 9, -1, QStringLiteral("r.png")), loose));
    QVERIFY(log.contains(QStringLiteral("expected owner")));
    loose->release();
    // Names from the other database that would reach another remote file.
    for (const QString& name : {QStringLiteral("../escape.png"), QStringLiteral("/escape.png"),
                                QStringLiteral(".."), QStringLiteral("a\\..\\b.png")}) {
        // The names try a parent folder, a leading slash, the bare parent and backslashes. The
        // last is refused although a backslash is an ordinary character in file names on Unix.
        QVERIFY(!point->removeRemoteMedia(request(snc::rk_DEL_R, 9, -1, name)));
        QVERIFY(!point->renameRemoteMedia(request(snc::rk_MOVE_R, 9, 8, name), image));
        // An empty path is how remoteMediaPath() reports a name it will not use, so callers have
        // to test for it before sending.
        QVERIFY(point->remoteMediaPath(9, name).isEmpty());
    }
    // Now the name in the request is harmless and the one in the image is not. Both transfers must
    // refuse it, so checking the request alone would not be enough.
    image->setFileName(QStringLiteral("../../escape.png"));
    QVERIFY(!point->uploadMedia(request(snc::rk_UP, 9, -1, QStringLiteral("r.png")), image));
    QVERIFY(!point->downloadMedia(request(snc::rk_DOWN, 9, -1, QStringLiteral("r.png")), image));
    // Nothing was sent, nothing changed.
    QCOMPARE(cloud.server.requestCount(), 0);
    QCOMPARE(cloud.server.filePaths(), files);
    // Refused here or by the checks every sync point shares.
    for (const QString& line : log.errors())
        QVERIFY2(line.contains(QStringLiteral("syncpoint:")), qPrintable(line));
}

// The operation picks the call to make, the other two columns the request that hangs. An image
// upload appears three times, as it can stall at the album folder, at the metadata query or at the
// upload itself.
void TestDBoxSyncPoint::breakDuringStalledTransfer_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("stalls");
    QTest::newRow("archive fetch") << QStringLiteral("download archive") << QByteArray("GET")
                                   << QStringLiteral("/1/files/*");
    QTest::newRow("archive store") << QStringLiteral("upload archive") << QByteArray("PUT")
                                   << QStringLiteral("/1/files_put/*");
    QTest::newRow("image fetch") << QStringLiteral("download image") << QByteArray("GET")
                                 << QStringLiteral("/1/files/*");
    QTest::newRow("image store") << QStringLiteral("upload image") << QByteArray("PUT")
                                 << QStringLiteral("/1/files_put/*");
    QTest::newRow("metadata before a store") << QStringLiteral("upload image") << QByteArray("GET")
                                             << QStringLiteral("/1/metadata/*");
    QTest::newRow("album folder") << QStringLiteral("upload image") << QByteArray("POST")
                                  << QStringLiteral("/1/fileops/create_folder");
    QTest::newRow("move") << QStringLiteral("move image") << QByteArray("POST") << QStringLiteral("/1/fileops/move");
}

void TestDBoxSyncPoint::breakDuringStalledTransfer()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, method);
    QFETCH(QString, stalls);
    // A transfer timeout far beyond what the test waits.
    Cloud cloud(60);
    QVERIFY(cloud.ready);
    auto point = cloud.prepared();
    QVERIFY(point);
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("s.png"), Qt::red);
    QVERIFY(image && image->imageFileExists());
    const QByteArray picture = readFile(image->imageFilePath());
    // Targets for all operations: the archive, the image of owner 12 for the transfers, and the
    // image of owner 11 as the source of the move.
    cloud.server.putFile(QStringLiteral("v6-velmora.nvz"), "remote archive");
    cloud.server.putFile(QStringLiteral("Pictures/12/s.png"), "remote image");
    cloud.server.putFile(QStringLiteral("Pictures/11/s.png"), "remote image");
    QVERIFY(writeFile(point->remoteArchivePath(), "archive copy"));
    const QStringList filesBefore = cloud.server.filePaths();

    // The status dialog's Close while the request hangs.
    st::RunningSync sync(point.get());
    // Installed after prepared(), which sends a folder request itself: set earlier, the album
    // folder row would hang there and not in the operation under test.
    cloud.server.on(method, stalls, Reply::hang());
    const QString prefix = stalls.chopped(stalls.endsWith(QLatin1Char('*')) ? 1 : 0);
    bool asked = false;
    // From the request that hangs: the span its timeout would take.
    QElapsedTimer timer;
    // The operation below blocks this function, so the break has to come from inside the event
    // processing that the transfer does while it waits. The point is the context object: the
    // connection and the timer go with it.
    connect(&cloud.server, &FakeCloudServer::requestReceived, point.get(), [&](int index) {
        const FakeCloudServer::Request& r = cloud.server.requests().at(index);
        // Requests sent before the stalling one are let through. The flag keeps the timer and the
        // break to the first match, so the measured time starts when the hang begins.
        if (r.method == method && r.path.startsWith(prefix) && !asked) {
            asked = true;
            timer.start();
            QTimer::singleShot(50, point.get(), [] { dbp::requestSyncBreak(); });
        }
    });
    const LogMark mark;
    bool ok = true;
    if (operation == QLatin1String("download archive"))
        ok = point->downloadRemoteDB();
    else if (operation == QLatin1String("upload archive"))
        ok = point->upgradeRemoteDB();
    else if (operation == QLatin1String("download image"))
        ok = point->downloadMedia(request(snc::rk_DOWN, 12, -1, QStringLiteral("s.png")), image);
    else if (operation == QLatin1String("upload image"))
        ok = point->uploadMedia(request(snc::rk_UP, 12, -1, QStringLiteral("s.png")), image);
    else
        ok = point->renameRemoteMedia(request(snc::rk_MOVE_R, 12, 11, QStringLiteral("s.png")), image);
    // Reading a timer that was not started gives no meaningful value, so -1 stands for that case
    // and the next check reports it.
    const qint64 waited = timer.isValid() ? timer.elapsed() : -1;
    QVERIFY(asked);
    // The wait ended with the break, not with the 60 s timeout.
    QVERIFY2(waited < AppSettings::dboxTimeoutSecs() * 1000, qPrintable(QString::number(waited)));
    QVERIFY(!ok);
    // The break stays requested after the operation has returned, which is why the calls at the
    // end of the test are refused as well.
    QVERIFY(dbp::isSyncBreakRequested());
    QVERIFY(mark.since().contains(QStringLiteral("Sync break initiated - Sync will be aborted")));
    // Nothing changed on either side.
    QCOMPARE(readFile(point->remoteArchivePath()), QByteArray("archive copy"));
    QCOMPARE(readFile(image->imageFilePath()), picture);
    QCOMPARE(cloud.server.filePaths(), filesBefore);
    QCOMPARE(cloud.server.file(QStringLiteral("v6-velmora.nvz")), QByteArray("remote archive"));
    QCOMPARE(cloud.server.file(QStringLiteral("Pictures/12/s.png")), QByteArray("remote image"));

    // After the break no request is sent any more: each stays pending.
    const int sent = cloud.server.requestCount();
    QVERIFY(!point->downloadRemoteDB());
    // Owner 13 has had no album folder confirmed, so a folder request would come first; the
    // unchanged count shows that this one is held back too.
    QVERIFY(!point->uploadMedia(request(snc::rk_UP, 13, -1, QStringLiteral("s.png")), image));
    QVERIFY(!point->removeRemoteMedia(request(snc::rk_DEL_R, 12, -1, QStringLiteral("s.png"))));
    QCOMPARE(cloud.server.requestCount(), sent);
    QCOMPARE(readFile(point->remoteArchivePath()), QByteArray("archive copy"));
}

// Supplies main() with the application object that timers and network traffic need. The .moc file
// has to be included because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestDBoxSyncPoint)
#include "tst_dbox.moc"
