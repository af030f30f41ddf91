// One program per data file: the lock beside the file, taken at the open.
// A second program (a child process of this test, opening the same data
// folder as the program does) is told the database is in use and opens
// nothing; a lock left by a killed program is taken over, and so is one
// that names no program (empty, torn, this very process); one taken on
// another machine is named to the user, who may open anyway; a folder
// without write access opens without a lock; the sync's hold keeps the lock
// while the file is closed and opened again.
#include "lifecyclefixture.h"

#include "db-dump.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextStream>
#include <QtTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Makes this program the second program of the tests: it opens the
// default database of the data folder it inherits, says on its standard
// output whether it is open, then waits for a line on its input and closes.
const char* const kHolder = "VLM_TEST_LOCK_HOLDER";

QString dataFile(const vlmtest::TempDataRoot& root)
{
    return root.file(QStringLiteral("v6-velmora.n8d"));
}

// The other program, started on the same data folder; through a launcher
// (its arguments before the program's path) when one is given.
class OtherProgram {
public:
    explicit OtherProgram(const QStringList& launcher = QStringList())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHolder), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        if (launcher.isEmpty()) {
            m_process.start(QCoreApplication::applicationFilePath(), QStringList());
        } else {
            m_process.start(launcher.first(),
                            launcher.mid(1) << QStringLiteral("--") << QCoreApplication::applicationFilePath());
        }
    }
    ~OtherProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    // "open" or "refused", once the program has tried.
    QString answer()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(60000))
                return QStringLiteral("<no answer: %1>").arg(QString::fromUtf8(m_process.readAllStandardError()));
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Closes its database and ends.
    bool quit()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(60000) && m_process.exitCode() == 0;
    }
    // Ends it as a crash would, its lock left behind; waits until it is
    // gone (reaped), as any later process would find it.
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(60000);
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

// The default database of the data folder, made and closed again, with no
// lock left beside it: its file; empty when that failed.
QString madeAndClosed(const vlmtest::TempDataRoot& root)
{
    if (!dbp::switchToDB(QStringLiteral("default")) || !dbp::isDataDBOpen())
        return QString();
    dbp::closeDataDB(false);
    const QString file = dataFile(root);
    return QFile::exists(file + QStringLiteral(".lock")) ? QString() : file;
}

// The lines QLockFile writes, for a process of a machine.
QByteArray lockLines(qint64 pid, const QString& app, const QString& host, const QByteArray& machineId = QByteArray(),
                     const QByteArray& bootId = QByteArray())
{
    QByteArray lines = QByteArray::number(pid) + '\n' + app.toUtf8() + '\n' + host.toUtf8() + '\n';
    if (!machineId.isEmpty())
        lines += machineId + '\n' + bootId + '\n';
    return lines;
}

// The name this process writes into its locks.
QString ownProgramName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

const QString kForeignApp = QStringLiteral("velmora");
const QString kForeignHost = QStringLiteral("far-away-host");

// A lock of a program on another machine, padded with a line of its own to
// the size given (0: not padded).
QByteArray foreignLock(int size = 0, const QString& app = kForeignApp, const QString& host = kForeignHost)
{
    QByteArray lines = lockLines(4242, app, host, QByteArray("0123456789abcdef0123456789abcdef"),
                                 QByteArray("01234567-89ab-cdef-0123-456789abcdef"));
    if (size > 0)
        lines += QByteArray(size - lines.size() - 1, 'x') + '\n';
    return lines;
}

const QDateTime kForeignLockTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);

// Leaves the bytes as the lock beside the file, written at kForeignLockTime.
bool leaveLock(const QString& lockPath, const QByteArray& bytes)
{
    QFile f(lockPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        return false;
    return f.setFileTime(kForeignLockTime, QFileDevice::FileModificationTime);
}

QString foreignQuestion(const QString& file, const QString& app, const QString& host)
{
    return QStringLiteral("The database '%1' is locked by the program '%2' on another machine, '%3', since "
                          "2026-01-02 03:04. It may still be open there: if both write to it, the edits of one of "
                          "them are lost.\n\nOpen it here anyway?")
        .arg(QDir::toNativeSeparators(file), app, host);
}

// The lock beside the file names this process of this machine.
bool lockIsOurs(const QString& lockPath)
{
    QLockFile probe(lockPath);
    qint64 pid = 0;
    QString host;
    QString app;
    return probe.getLockInfo(&pid, &host, &app) && pid == QCoreApplication::applicationPid()
        && host == QSysInfo::machineHostName();
}

// The folder's permissions for the life of the object.
class FolderMode {
public:
    FolderMode(const QString& folder, QFile::Permissions mode)
        : m_folder(folder), m_old(QFile::permissions(folder)), m_set(QFile::setPermissions(folder, mode))
    {
    }
    ~FolderMode() { QFile::setPermissions(m_folder, m_old); }
    bool isSet() const { return m_set; }

private:
    QString m_folder;
    QFile::Permissions m_old;
    bool m_set;
};

// True when every folder on the way to the path can be entered by any user
// and the file itself can be run by any user.
bool reachableByOthers(const QString& path)
{
    QFileInfo info(path);
    if (!info.permission(QFile::ExeOther))
        return false;
    for (QDir dir = info.absoluteDir();; ) {
        if (!QFileInfo(dir.absolutePath()).permission(QFile::ExeOther))
            return false;
        if (dir.isRoot() || !dir.cdUp())
            return true;
    }
}

} // namespace

class TestFileLock : public QObject {
    Q_OBJECT

private slots:
    void init() { dbp::closeDataDB(false); }
    void cleanup() { dbp::closeDataDB(false); }

    // The other program holds the file: this one is told and opens
    // nothing, the file unchanged; once the other has closed it, it opens.
    void secondProgramOpensNothing()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        OtherProgram other;
        QCOMPARE(other.answer(), QStringLiteral("open"));
        const QStringList rows = vlmtest::dumpFile(dataFile(root));

        QVERIFY(!dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(!dbp::isDataDBOpen());
        QCOMPARE(prompter.asked().size(), 1);
        QCOMPARE(prompter.last().kind, QStringLiteral("error"));
        QCOMPARE(prompter.last().text,
                 QStringLiteral("The database '%1' is in use by another window of the program. It was not opened; "
                                "close it there first.")
                     .arg(QDir::toNativeSeparators(dataFile(root))));
        QCOMPARE(vlmtest::dumpFile(dataFile(root)), rows);

        QVERIFY2(other.quit(), qPrintable(other.errors()));
        QVERIFY(!QFile::exists(dataFile(root) + QStringLiteral(".lock")));
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(prompter.asked().size(), 1);
    }

    // The same the other way round: this program holds the file, the
    // other is refused; closing here lets it go.
    void otherProgramIsRefused()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        {
            OtherProgram other;
            QCOMPARE(other.answer(), QStringLiteral("refused"));
            QVERIFY(other.quit());
        }
        dbp::closeDataDB(true);
        OtherProgram later;
        QCOMPARE(later.answer(), QStringLiteral("open"));
        QVERIFY(later.quit());
    }

    // A program that was killed leaves its lock behind: it is taken over,
    // without a box.
    void lockOfAKilledProgramIsTakenOver()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        OtherProgram other;
        QCOMPARE(other.answer(), QStringLiteral("open"));
        QVERIFY(other.kill());
        QVERIFY(QFile::exists(dataFile(root) + QStringLiteral(".lock")));
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(prompter.asked().size(), 0);
    }

    // What a lock left beside the file holds decides: one that names no live
    // program of this machine is taken over without a word; one taken on
    // another machine is named, and the user opens the file anyway or not.
    // A lock file too big to be one of ours names nobody. The names the
    // question shows have no control character and fit in a box.
    void leftoverLock_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<int>("answer"); // to the question, when one comes
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("shownApp");
        QTest::addColumn<QString>("shownHost");
        const QString host = QSysInfo::machineHostName();
        const QString app = kForeignApp;
        const QString far = kForeignHost;
        const int yes = dbp::Prompter::Yes;
        const int no = dbp::Prompter::No;
        QTest::newRow("empty") << QByteArray() << 0 << false << true << app << far;
        QTest::newRow("torn: zeros") << QByteArray(64, '\0') << 0 << false << true << app << far;
        QTest::newRow("garbage") << QByteArray("\xff\xfe not a lock\n\x01\x02\n") << 0 << false << true << app << far;
        QTest::newRow("this process, old form")
            << lockLines(QCoreApplication::applicationPid(), ownProgramName(), host) << 0 << false << true << app
            << far;
        QTest::newRow("this process")
            << lockLines(QCoreApplication::applicationPid(), ownProgramName(), host, QSysInfo::machineUniqueId(),
                         QSysInfo::bootUniqueId())
            << 0 << false << true << app << far;
        QTest::newRow("another machine, opened anyway") << foreignLock() << yes << true << true << app << far;
        QTest::newRow("another machine, not opened") << foreignLock() << no << true << false << app << far;
        QTest::newRow("another machine, at the size cap") << foreignLock(4096) << yes << true << true << app << far;
        QTest::newRow("one byte past the size cap") << foreignLock(4097) << 0 << false << true << app << far;
        const QString longest(80, QLatin1Char('h'));
        QTest::newRow("names with a control character, at the shown length")
            << foreignLock(0, QStringLiteral("velm\x1b[31mora"), longest) << no << true << false
            << QString::fromUtf8("velm\xef\xbf\xbd[31mora") << longest;
        QTest::newRow("a name one past the shown length")
            << foreignLock(0, app, longest + QLatin1Char('h')) << no << true << false << app
            << longest + QChar(0x2026);
    }
    void leftoverLock()
    {
        QFETCH(QByteArray, left);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, opened);
        QFETCH(QString, shownApp);
        QFETCH(QString, shownHost);
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        const QString file = madeAndClosed(root);
        QVERIFY(!file.isEmpty());
        const QString lock = file + QStringLiteral(".lock");
        const QStringList rows = vlmtest::dumpFile(file);
        QVERIFY(leaveLock(lock, left));

        vlmtest::ScriptedPrompter prompter;
        if (asked)
            prompter.answer(dbp::Prompter::Button(answer));
        QCOMPARE(dbp::switchToDB(QStringLiteral("default")), opened);
        QCOMPARE(dbp::isDataDBOpen(), opened);
        QCOMPARE(prompter.asked().size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(prompter.last().kind, QStringLiteral("question"));
            QCOMPARE(prompter.last().title, QStringLiteral("Database in use"));
            QCOMPARE(prompter.last().text, foreignQuestion(file, shownApp, shownHost));
            QCOMPARE(prompter.last().buttons, int(dbp::Prompter::Yes | dbp::Prompter::No));
            QCOMPARE(prompter.last().defaultButton, int(dbp::Prompter::No));
        }
        if (!opened) {
            // Refused: the lock and the file as they were.
            QCOMPARE(vlmtest::dumpFile(file), rows);
            QFile kept(lock);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), left);
            return;
        }
        // Taken over: the lock is this program's now, and a second program
        // is refused.
        QVERIFY(lockIsOurs(lock));
        {
            OtherProgram other;
            QCOMPARE(other.answer(), QStringLiteral("refused"));
            QVERIFY(other.quit());
        }
        dbp::closeDataDB(true);
        QVERIFY(!QFile::exists(lock));
    }

    // A folder without write access: the file opens without a lock, whatever
    // was left in it (here a lock taken on another machine, which would ask).
    // Folder permissions do not bind root: as root the open runs in a second
    // program started as the user nobody.
    void readOnlyFolderOpensWithoutLock()
    {
#ifndef Q_OS_UNIX
        QSKIP("folder permissions of this kind are a Unix matter");
#else
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        const QString file = madeAndClosed(root);
        QVERIFY(!file.isEmpty());
        const QString lock = file + QStringLiteral(".lock");
        QVERIFY(leaveLock(lock, foreignLock()));
        const QStringList rows = vlmtest::dumpFile(file);
        const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther;
        {
            FolderMode folder(root.path(), readOnly);
            QVERIFY(folder.isSet());
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            if (::geteuid() != 0) {
                vlmtest::ScriptedPrompter prompter;
                QVERIFY(dbp::switchToDB(QStringLiteral("default")));
                QVERIFY(dbp::isDataDBOpen());
                QCOMPARE(prompter.asked().size(), 0);
                dbp::closeDataDB(true);
            } else {
                const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
                if (setpriv.isEmpty())
                    QSKIP("runs as root, and without setpriv there is no user whom folder permissions bind");
                if (!reachableByOthers(QCoreApplication::applicationFilePath()))
                    QSKIP("runs as root, and the user nobody cannot reach this test program");
                // The user nobody (65534) reads the file but writes nothing here.
                OtherProgram nobody({setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                     QStringLiteral("--clear-groups")});
                QCOMPARE(nobody.answer(), QStringLiteral("open"));
                QVERIFY2(nobody.quit(), qPrintable(nobody.errors()));
            }
        }
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(vlmtest::dumpFile(file), rows);
        QFile kept(lock);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), foreignLock());
#endif
    }

    // While the sync holds it, closing the data database keeps the lock
    // (the file is replaced and opened again); the lock goes with the last
    // hold when the database stayed closed, and with the close otherwise.
    void syncHoldKeepsTheLock()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        const QString lock = dataFile(root) + QStringLiteral(".lock");
        const auto takenElsewhere = [&lock] {
            QLockFile other(lock);
            other.setStaleLockTime(0);
            const bool free = other.tryLock(0);
            if (free)
                other.unlock();
            return !free;
        };
        QVERIFY(takenElsewhere());
        {
            dbp::DataFileLockHold hold;
            dbp::closeDataDB(true);
            QVERIFY(dbp::holdsDataFileLock(dataFile(root)));
            QVERIFY(QFile::exists(lock));
            QVERIFY(dbp::reopenLastDB());
            QVERIFY(dbp::isDataDBOpen());
        }
        QVERIFY(dbp::holdsDataFileLock(dataFile(root)));
        dbp::closeDataDB(true);
        QVERIFY(!dbp::holdsDataFileLock(dataFile(root)));
        QVERIFY(!takenElsewhere());
        {
            dbp::DataFileLockHold hold;
            QVERIFY(dbp::reopenLastDB());
            dbp::closeDataDB(true);
            QVERIFY(dbp::holdsDataFileLock(dataFile(root)));
        }
        QVERIFY(!dbp::holdsDataFileLock(dataFile(root)));
        QVERIFY(!QFile::exists(lock));
    }
};

// The second program: opens the database of the data folder it was given,
// tells whether it is open, waits for a line, closes.
static int runHolder()
{
    dbp::switchToDB(QStringLiteral("default"));
    const bool open = dbp::isDataDBOpen();
    std::fputs(open ? "open\n" : "refused\n", stdout);
    std::fflush(stdout);
    QTextStream in(stdin);
    in.readLine();
    dbp::closeDataDB(true);
    return 0;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kHolder))
        return runHolder();
    TestFileLock t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_file_lock.moc"
