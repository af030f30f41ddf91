// The start-up step around the installation id: the welcome page of the
// first run, and what the user is told when ".iid" cannot be used.
#include "db/app-settings.h"
#include "frame/installation-id.h"
#include "frame/url-opener.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Records the URLs handed to the desktop while alive.
struct UrlRecorder {
    QList<QUrl> opened;
    UrlRecorder()
    {
        dbp::setUrlOpener([this](const QUrl& u) { opened << u; });
    }
    ~UrlRecorder() { dbp::setUrlOpener(nullptr); }
};

// A fresh process as far as the id and the settings go.
void newRun()
{
    dbp::resetInstallationId();
    AppSettings::load();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestWelcome : public QObject {
    Q_OBJECT
private slots:
    void firstRunOpensWelcomeOnce();
    void welcomeOffOpensNothing();
    void welcomeOnlyOverHttps_data();
    void welcomeOnlyOverHttps();
    void unusableIdFileIsExplained_data();
    void unusableIdFileIsExplained();
    void unreadableIdFileIsReplaced();
    void unreadableIdFileThatCannotBeReplaced();
};

void TestWelcome::firstRunOpensWelcomeOnce()
{
    vlmtest::TempDataRoot root;
    vlmtest::FixedClock clock(1351180607 + 4096);
    vlmtest::ScriptedPrompter prompter;
    UrlRecorder urls;
    newRun();

    dbp::prepareInstallationId();
    QCOMPARE(urls.opened.size(), 1);
    QCOMPARE(urls.opened.first().toString(),
             dbp::welcomePageAddress() + QStringLiteral("?progid=112&ver=615&verid=1000"));
    QCOMPARE(urls.opened.first().scheme(), QStringLiteral("https"));
    QVERIFY(QFile::exists(root.file(".iid")));
    // The same process asks again (the main window after the stand-in):
    // nothing more.
    dbp::prepareInstallationId();
    QCOMPARE(urls.opened.size(), 1);

    // The next start reads the same id and opens nothing.
    newRun();
    clock.advance(5000);
    dbp::prepareInstallationId();
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QCOMPARE(urls.opened.size(), 1);
    QCOMPARE(prompter.asked().size(), 0);
}

void TestWelcome::welcomeOffOpensNothing()
{
    vlmtest::TempDataRoot root;
    vlmtest::FixedClock clock(1351180607 + 4096);
    vlmtest::ScriptedPrompter prompter;
    UrlRecorder urls;
    newRun();
    AppSettings::setWebWelcome(0);

    dbp::prepareInstallationId();
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QVERIFY(QFile::exists(root.file(".iid")));
    QVERIFY(urls.opened.isEmpty());
    QCOMPARE(prompter.asked().size(), 0);
}

void TestWelcome::welcomeOnlyOverHttps_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.org/welcome" << true;
    QTest::newRow("http") << "http://example.org/welcome" << false;
    QTest::newRow("HTTP upper case") << "HTTP://example.org/welcome" << false;
    QTest::newRow("file") << "file:///tmp/welcome" << false;
    QTest::newRow("no scheme") << "example.org/welcome" << false;
    QTest::newRow("https without host") << "https:///welcome" << false;
}

void TestWelcome::welcomeOnlyOverHttps()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    vlmtest::TempDataRoot root;
    vlmtest::FixedClock clock(1351180607 + 4096);
    vlmtest::MessageCapture capture;
    UrlRecorder urls;
    newRun();

    QCOMPARE(dbp::openWelcomePage(address), opened);
    QCOMPARE(urls.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(urls.opened.first().query(), QStringLiteral("progid=112&ver=615&verid=1000"));
    else
        QVERIFY(capture.contains("welcome page not opened, https expected"));
}

void TestWelcome::unusableIdFileIsExplained_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("not an id\n");
    QTest::newRow("truncated") << QByteArray("\x00\x00\x00\x10\x00\x31", 6);
}

// A damaged file is replaced and the user is told why, once; no welcome
// page: this is not a first run.
void TestWelcome::unusableIdFileIsExplained()
{
    QFETCH(QByteArray, content);
    vlmtest::TempDataRoot root;
    vlmtest::FixedClock clock(1351180607 + 4096);
    vlmtest::ScriptedPrompter prompter;
    UrlRecorder urls;
    const QString path = root.file(".iid");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    newRun();

    dbp::prepareInstallationId();
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QCOMPARE(prompter.count("error"), 1);
    const QString told = prompter.last().text;
    QVERIFY2(told.contains(QStringLiteral("The installation id file %1 is damaged.").arg(path)) && told.contains("replaced by a new installation id"),
             qPrintable(told));
    QVERIFY(urls.opened.isEmpty());
    dbp::prepareInstallationId();
    QCOMPARE(prompter.count("error"), 1);

    // The replacement holds: the next start is silent.
    newRun();
    dbp::prepareInstallationId();
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QCOMPARE(prompter.count("error"), 1);
}

// A file without read permission (as root every file can be read).
void TestWelcome::unreadableIdFileIsReplaced()
{
    vlmtest::TempDataRoot root;
    vlmtest::FixedClock clock(1351180607 + 4096);
    vlmtest::ScriptedPrompter prompter;
    const QString path = root.file(".iid");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
    }
    if (QFile(path).open(QIODevice::ReadOnly))
        QSKIP("this user reads files without read permission");
    newRun();

    dbp::prepareInstallationId();
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QCOMPARE(prompter.count("error"), 1);
    const QString told = prompter.last().text;
    QVERIFY2(told.contains(QStringLiteral("The installation id file %1 cannot be read: ").arg(path))
                 && told.contains("replaced by a new installation id"),
             qPrintable(told));
    newRun();
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
}

// ".iid" that cannot even be opened, and cannot be replaced either (here a
// folder of that name): the program goes on with an id for this run, and
// the user reads why, with the path and the system's reasons.
void TestWelcome::unreadableIdFileThatCannotBeReplaced()
{
    vlmtest::TempDataRoot root;
    vlmtest::FixedClock clock(1351180607 + 4096);
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture capture;
    UrlRecorder urls;
    const QString path = root.file(".iid");
    QVERIFY(QDir(root.path()).mkdir(".iid"));
    QVERIFY(QFile(path + "/keep").open(QIODevice::WriteOnly));
    newRun();

    dbp::prepareInstallationId();
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QCOMPARE(prompter.count("error"), 1);
    const QString told = prompter.last().text;
    QVERIFY2(told.contains(QStringLiteral("The installation id file %1 cannot be read: ").arg(path)), qPrintable(told));
    QVERIFY2(told.contains("it cannot be stored: ") && told.contains("The next start makes another one."),
             qPrintable(told));
    QVERIFY(capture.contains("unreadable installation id file replaced"));
    QVERIFY(capture.contains("failed to write installation id file"));
    QVERIFY(urls.opened.isEmpty());
    // Nothing of the folder was touched.
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(readAll(path + "/keep"), QByteArray());
}

QTEST_GUILESS_MAIN(TestWelcome)
#include "tst_welcome.moc"
