// One program per data file: the lock beside the file, taken at the open.
// A second program (a child process of this test, opening the same data
// folder as the program does) is told the database is in use and opens
// nothing; a lock left by a killed program is taken over, and so is one
// that names no program (empty, torn, this very process); one taken on
// another machine is named to the user, who may open anyway; a folder
// without write access opens without a lock, and neither program can write
// there; the sync's hold keeps the lock while the file is closed and opened
// again. Whatever the timing (a program held between its judgement of a
// lock left behind and its takeover, eight programs started at once), at
// most one program opens the file; a lock path that is no lock file refuses
// the open. Two names of one file (a symbolic link, a second hard link, a
// path through a linked folder, links through linked folders with ".."
// that only the system resolves) never both open, also when one program
// may only read the file, and the lock lies beside the file itself.
#include "lifecyclefixture.h"

#include "db/app-settings.h"
#include "db/data-file-lock.h"
#include "db/unfinished-files.h"
#include "db-dump.h"
#include "faults.h"
#include "other-program.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QTextStream>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

using vlmtest::OtherProgram;
using vlmtest::OtherProgramOptions;

QString dataFile(const vlmtest::TempDataRoot& root)
{
    return root.file(QStringLiteral("v6-velmora.n8d"));
}

OtherProgramOptions launchedBy(const QStringList& launcher)
{
    OtherProgramOptions options;
    options.launcher = launcher;
    return options;
}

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

// The default database of a temporary data folder, made and closed with no
// lock left beside it: its file (empty when that failed) and its lock's path.
struct ClosedDefault {
    vlmtest::TempDataRoot root;
    lt::Install install{false};
    const QString file = madeAndClosed(root);
    const QString lock = file + QStringLiteral(".lock");
};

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

// Whether a program holds the lock file: its flock is taken.
bool isHeld(const QString& lockPath)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    Q_UNUSED(lockPath);
    return true;
#endif
}

// What QLockFile writes for this process.
QByteArray qlockFileContent()
{
    QTemporaryDir dir;
    QLockFile lock(dir.filePath(QStringLiteral("probe.lock")));
    if (!lock.tryLock(0))
        return QByteArray();
    QFile written(dir.filePath(QStringLiteral("probe.lock")));
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

// How to start a program that folder and file permissions bind: as root,
// as the user nobody through setpriv (empty with a reason when that is not
// possible); otherwise as this user.
QStringList boundByPermissions(QString* whyNot)
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        return QStringList();
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        *whyNot = QStringLiteral("runs as root, and without setpriv there is no user whom permissions bind");
    else if (!reachableByOthers(QCoreApplication::applicationFilePath()))
        *whyNot = QStringLiteral("runs as root, and the user nobody cannot reach this test program");
    else
        return {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups")};
#else
    *whyNot = QStringLiteral("permissions of this kind are a Unix matter");
#endif
    return QStringList();
}

// Starts a program in a process-id space of its own, where it is process 1
// as a program restarted in a container is; empty when that is not
// possible here.
QStringList ownProcessIdSpace()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return QStringList();
    QStringList launcher{unshare};
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        launcher << QStringLiteral("--user") << QStringLiteral("--map-root-user");
#endif
    launcher << QStringLiteral("--pid") << QStringLiteral("--fork") << QStringLiteral("--mount-proc")
             << QStringLiteral("--kill-child");
    QProcess probe;
    probe.start(launcher.first(), launcher.mid(1) << QStringLiteral("--") << QStringLiteral("true"));
    if (!probe.waitForFinished(vlmtest::kWaitCapMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringList();
    return launcher;
}

const QString kInUseText = QStringLiteral(
    "The database '%1' is in use by another window of the program. It was not opened; close it there first.");

// The log line of a program refused because another start of the program
// is making or taking over the lock (which names nobody yet).
QString inUseWhileOpening(const QString& file)
{
    return QStringLiteral("database file %1 is in use: another start of the program is opening it: not opened")
        .arg(file);
}

// Another name of the data file, made in the folder given: a symbolic link
// to it, a second hard link, or its path through a link to its folder.
QString otherName(const QString& kind, const QString& file, const QString& folder)
{
    if (kind == QLatin1String("symbolic link")) {
        const QString alias = folder + QStringLiteral("/alias.n8d");
        return QFile::link(file, alias) ? alias : QString();
    }
    if (kind == QLatin1String("hard link")) {
        const QString second = folder + QStringLiteral("/second-name.n8d");
#ifdef Q_OS_UNIX
        return ::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()) == 0 ? second
                                                                                                        : QString();
#else
        return QString();
#endif
    }
    if (kind == QLatin1String("linked folder")) {
        const QString linked = folder + QStringLiteral("/linked");
        const QFileInfo info(file);
        return QFile::link(info.absolutePath(), linked) ? linked + QLatin1Char('/') + info.fileName() : QString();
    }
    return file;
}

// A data file reached by names through symbolic links, made under the
// folder: "real/files/data.n8d" (a copy of the file given), "real/dir"
// with "link.n8d -> ../files/data.n8d", and "short -> real/dir", so that
// "short/link.n8d" leads to the file, while the same text cleaned of ".."
// ("files/data.n8d") names a place beside the folder, where, with
// unrelated, another data file lies. The names of the layout's row, the
// file's own first; empty when something could not be made.
struct LinkLayout {
    QString real;
    QString unrelated;
    QStringList names;
};

LinkLayout makeLinkLayout(const QString& layout, const QString& dataFile, const QString& folder, bool unrelated)
{
    LinkLayout l;
    const QDir t(folder);
    l.real = t.filePath(QStringLiteral("real/files/data.n8d"));
    if (!t.mkpath(QStringLiteral("real/files")) || !t.mkpath(QStringLiteral("real/dir")) || !QFile::copy(dataFile, l.real)
        || !QFile::link(t.filePath(QStringLiteral("real/dir")), t.filePath(QStringLiteral("short")))
        || !QFile::link(QStringLiteral("../files/data.n8d"), t.filePath(QStringLiteral("real/dir/link.n8d"))))
        return LinkLayout();
    if (unrelated) {
        l.unrelated = t.filePath(QStringLiteral("files/data.n8d"));
        if (!t.mkpath(QStringLiteral("files")) || !QFile::copy(dataFile, l.unrelated))
            return LinkLayout();
    }
    l.names << l.real;
    bool made = true;
    if (layout == QLatin1String("relative link with .. through a linked folder")) {
        l.names << t.filePath(QStringLiteral("real/dir/link.n8d")) << t.filePath(QStringLiteral("short/link.n8d"));
    } else if (layout == QLatin1String("absolute link through a linked folder")) {
        made = QFile::link(l.real, t.filePath(QStringLiteral("real/dir/abs.n8d")));
        l.names << t.filePath(QStringLiteral("short/abs.n8d"));
    } else if (layout == QLatin1String("chain of links")) {
        made = QFile::link(QStringLiteral("c2.n8d"), t.filePath(QStringLiteral("c1.n8d")))
            && QFile::link(QStringLiteral("short/link.n8d"), t.filePath(QStringLiteral("c2.n8d")));
        l.names << t.filePath(QStringLiteral("c1.n8d")) << t.filePath(QStringLiteral("c2.n8d"));
    } else if (layout == QLatin1String("link to a link through a linked folder")) {
        made = QFile::link(QStringLiteral("link.n8d"), t.filePath(QStringLiteral("real/dir/hop.n8d")));
        l.names << t.filePath(QStringLiteral("short/hop.n8d"));
    } else {
        made = false;
    }
    return made ? l : LinkLayout();
}

// The descriptors of this process that have the file open.
int descriptorsOf(const QString& file)
{
    int count = 0;
#ifdef Q_OS_LINUX
    const QFileInfo wanted(file);
    const QString canonical = wanted.canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == canonical)
            ++count;
#else
    Q_UNUSED(file);
#endif
    return count;
}

#ifdef F_OFD_GETLK
// Whether a lock lies on SQLite's reserved byte of the file (at 1 GiB + 1),
// as another program sees it; asked through a descriptor opened before.
bool reservedByteLocked(int probe)
{
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = 0x40000001;
    byte.l_len = 1;
    return ::fcntl(probe, F_OFD_GETLK, &byte) == 0 && byte.l_type != F_UNLCK;
}
#endif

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
        QCOMPARE(prompter.last().text, kInUseText.arg(QDir::toNativeSeparators(dataFile(root))));
        QCOMPARE(vlmtest::dumpFile(dataFile(root)), rows);

        QVERIFY2(other.quit(), qPrintable(other.errors()));
        QVERIFY(!QFile::exists(dataFile(root) + QStringLiteral(".lock")));
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(prompter.asked().size(), 1);
    }

    // A switch refused because another program holds the file leaves the
    // setting of the database used last as it was: the next start opens
    // the database that was open, not the refused one.
    void refusedSwitchKeepsTheLastDatabase()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("travel"), QString(), QString()));
        dbp::closeDataDB(true);
        const auto lastDbName = [] {
            return QSettings(AppSettings::settingsFilePath(), QSettings::IniFormat)
                .value(QStringLiteral("last-db-name"))
                .toString();
        };
        OtherProgramOptions travel;
        travel.database = QStringLiteral("travel");
        OtherProgram other(travel);
        QCOMPARE(other.answer(), QStringLiteral("open"));
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QCOMPARE(lastDbName(), QStringLiteral("default"));

        QVERIFY(!dbp::switchToDB(QStringLiteral("travel")));
        QVERIFY(!dbp::isDataDBOpen());
        QCOMPARE(prompter.last().text,
                 kInUseText.arg(QDir::toNativeSeparators(root.file(QStringLiteral("dbs/travel/v6-velmora.n8d")))));
        QCOMPARE(lastDbName(), QStringLiteral("default"));
        QVERIFY(other.quit());
        QVERIFY(dbp::switchToDB(QStringLiteral("travel")));
        QCOMPARE(lastDbName(), QStringLiteral("travel"));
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

    // A lock that nobody holds but that names a live program of this
    // machine (an older program between letting its lock file go and
    // removing it) is left alone: in use. Once that program is gone, the
    // lock is taken over.
    void lockNamingALiveProgram()
    {
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        OtherProgramOptions waiting;
        waiting.waitForGo = true;
        OtherProgram live(waiting);
        QCOMPARE(live.answer(), QStringLiteral("ready"));
        QVERIFY(leaveLock(db.lock, lockLines(live.processId(), ownProgramName(), QSysInfo::machineHostName(),
                                          QSysInfo::machineUniqueId(), QSysInfo::bootUniqueId())));
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(!dbp::switchToDB(QStringLiteral("default")));
        QCOMPARE(prompter.last().text, kInUseText.arg(QDir::toNativeSeparators(db.file)));
        QVERIFY(live.kill());
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(lockIsOurs(db.lock));
        QCOMPARE(prompter.asked().size(), 1);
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
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        const QStringList rows = vlmtest::dumpFile(db.file);
        QVERIFY(leaveLock(db.lock, left));

        vlmtest::ScriptedPrompter prompter;
        if (asked)
            prompter.answer(dbp::Prompter::Button(answer));
        QCOMPARE(dbp::switchToDB(QStringLiteral("default")), opened);
        QCOMPARE(dbp::isDataDBOpen(), opened);
        QCOMPARE(prompter.asked().size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(prompter.last().kind, QStringLiteral("question"));
            QCOMPARE(prompter.last().title, QStringLiteral("Database in use"));
            QCOMPARE(prompter.last().text, foreignQuestion(db.file, shownApp, shownHost));
            QCOMPARE(prompter.last().buttons, int(dbp::Prompter::Yes | dbp::Prompter::No));
            QCOMPARE(prompter.last().defaultButton, int(dbp::Prompter::No));
        }
        if (!opened) {
            // Refused: the lock and the file as they were.
            QCOMPARE(vlmtest::dumpFile(db.file), rows);
            QFile kept(db.lock);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), left);
            return;
        }
        // Taken over: the lock is this program's now, written as QLockFile
        // writes it (older programs read it), and a second program is
        // refused.
        QVERIFY(lockIsOurs(db.lock));
        QFile taken(db.lock);
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), qlockFileContent());
        {
            OtherProgram other;
            QCOMPARE(other.answer(), QStringLiteral("refused"));
            QVERIFY(other.quit());
        }
        dbp::closeDataDB(true);
        QVERIFY(!QFile::exists(db.lock));
    }

    // A folder without write access: the file opens without a lock, whatever
    // was left in it (here a lock taken on another machine, which would ask),
    // in two programs at once; and neither can write the file, writable or
    // not: SQLite cannot make its journal beside it. Permissions do not bind
    // root: as root both programs run as the user nobody.
    void readOnlyFolderOpensWithoutLock_data()
    {
        QTest::addColumn<bool>("fileWritable");
        QTest::newRow("file read-only") << false;
        QTest::newRow("file writable") << true;
    }
    void readOnlyFolderOpensWithoutLock()
    {
        QFETCH(bool, fileWritable);
        QString whyNot;
        const QStringList asUser = boundByPermissions(&whyNot);
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        QVERIFY(leaveLock(db.lock, foreignLock()));
        const QStringList rows = vlmtest::dumpFile(db.file);
        const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther;
        const auto readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        const auto writable = readable | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        {
            FolderMode folder(db.root.path(), readOnly);
            QVERIFY(folder.isSet());
            QVERIFY(QFile::setPermissions(db.file, fileWritable ? writable : readable));
            OtherProgram first(launchedBy(asUser));
            OtherProgram second(launchedBy(asUser));
            QCOMPARE(first.answer(), QStringLiteral("open"));
            QCOMPARE(second.answer(), QStringLiteral("open"));
            for (OtherProgram* p : {&first, &second}) {
                p->send("write");
                QCOMPARE(p->answer(), QStringLiteral("write refused"));
            }
            QVERIFY2(first.quit(), qPrintable(first.errors()));
            QVERIFY2(second.quit(), qPrintable(second.errors()));
        }
        QVERIFY(QFile::setPermissions(db.file, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(vlmtest::dumpFile(db.file), rows);
        QFile kept(db.lock);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), foreignLock());
    }

    // A lock left behind that this user may not write (another user's, in
    // a folder both may write to): taken over all the same, by holding it;
    // a second program is refused, and the lock goes at the close. One this
    // user may not even read cannot be held: the open is refused with the
    // reason, and the lock stays.
    void leftoverOfAnotherUser_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("read-only") << true;
        QTest::newRow("unreadable") << false;
    }
    void leftoverOfAnotherUser()
    {
        QFETCH(bool, readable);
        QString whyNot;
        const QStringList asUser = boundByPermissions(&whyNot);
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        QVERIFY(leaveLock(db.lock, QByteArray(64, '\0')));
        const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ReadOther | QFile::WriteOther;
        QVERIFY(QFile::setPermissions(
            db.lock, readable ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther : QFile::Permissions()));
        QVERIFY(QFile::setPermissions(db.file, all));
        FolderMode folder(db.root.path(), all | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        QVERIFY(folder.isSet());
        OtherProgram first(launchedBy(asUser));
        if (!readable) {
            QCOMPARE(first.answer(), QStringLiteral("refused"));
            QVERIFY(first.quit());
            const QString log = first.errors();
            QVERIFY2(log.contains(QStringLiteral("database file %1: its lock file %2 cannot be made or locked (%3): "
                                                 "not opened")
                                      .arg(db.file, db.lock, QString::fromLocal8Bit(std::strerror(EACCES)))),
                     qPrintable(log));
            QVERIFY(QFile::exists(db.lock));
            return;
        }
        QCOMPARE(first.answer(), QStringLiteral("open"));
        OtherProgram second(launchedBy(asUser));
        QCOMPARE(second.answer(), QStringLiteral("refused"));
        QVERIFY2(first.quit(), qPrintable(first.errors()));
        QVERIFY(second.quit());
        QVERIFY(!QFile::exists(db.lock));
    }

    // An empty lock file made a moment ago is a lock being made (its maker
    // locks it next): in use. Left empty for longer, it is taken over.
    void emptyLockJustMade()
    {
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        QFile made(db.lock);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(!dbp::switchToDB(QStringLiteral("default")));
        QCOMPARE(prompter.last().text, kInUseText.arg(QDir::toNativeSeparators(db.file)));
        QVERIFY(made.open(QIODevice::Append));
        QVERIFY(made.setFileTime(QDateTime::currentDateTime().addSecs(-2), QFileDevice::FileModificationTime));
        made.close();
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(lockIsOurs(db.lock));
        QCOMPARE(prompter.asked().size(), 1);
    }

    // A program makes the lock file and stands still before it locks it.
    // Meanwhile another one finds the empty file just made: a lock being
    // made, in use. It looks again and holds the file a moment, as such a
    // look does; the maker waits for it, then locks its file and opens.
    void makerWaitsWhileAnotherLooks()
    {
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        OtherProgramOptions making;
        making.holdAtLine = QStringLiteral("made its lock file, locking it");
        OtherProgram maker(making);
        QVERIFY(maker.waitUntilHeld());
        QVERIFY(QFile::exists(db.lock));

        vlmtest::ScriptedPrompter prompter;
        QVERIFY(!dbp::switchToDB(QStringLiteral("default")));
        QCOMPARE(prompter.last().text, kInUseText.arg(QDir::toNativeSeparators(db.file)));
        const int looking = ::open(QFile::encodeName(db.lock).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(looking >= 0);
        QCOMPARE(::flock(looking, LOCK_EX | LOCK_NB), 0);
        QVERIFY(maker.release());
        QTest::qWait(50);
        ::close(looking);
        QCOMPARE(maker.answer(), QStringLiteral("open"));
        QVERIFY(isHeld(db.lock));
        QVERIFY(maker.quit());
    }

    // A program finds the lock of another and stands still before it locks
    // the file to judge it. Meanwhile the other closes and ends (its lock
    // file goes, naming a process that is gone) and this one takes a new
    // lock. The first then gets the old file, which is no lock any more:
    // it looks again, and is refused.
    void lockLetGoWhileAnotherLooks()
    {
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        OtherProgram owner;
        QCOMPARE(owner.answer(), QStringLiteral("open"));
        OtherProgramOptions looking;
        looking.holdAtLine = QStringLiteral("found a lock file, locking it to judge it");
        OtherProgram looker(looking);
        QVERIFY(looker.waitUntilHeld());
        QVERIFY(owner.quit());
        QVERIFY(!QFile::exists(db.lock));

        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(looker.release());
        QCOMPARE(looker.answer(), QStringLiteral("refused"));
        QVERIFY(lockIsOurs(db.lock));
        QVERIFY(looker.quit());
    }

    // Two programs start at the same moment on a lock that nobody holds:
    // the first stands still between its judgement (take it over) and its
    // act, the second tries meanwhile, then the first goes on. Exactly one
    // of them opens the file, and a third program is refused. For this
    // process's id both run as process 1, each in a process-id space of its
    // own (two containers sharing a data folder).
    // The log names what was found: a lock that names nobody is taken over
    // as such, and the program refused meanwhile is told that another
    // start of the program is opening the file (no "process 0").
    void takeoverWhileAnotherIsHeld_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<bool>("asProcessOne");
        QTest::addColumn<QString>("takeover"); // the first's log line, after the file's name
        QTest::addColumn<QString>("refusal");  // the second's (this process's) log line; %1 the file
        const QString nameless =
            QStringLiteral("taking over the lock left empty, torn or not a lock file (it names no program)");
        const QString opening = inUseWhileOpening(QStringLiteral("%1"));
        const QString byForeign = QStringLiteral("database file %1 is in use by process 4242 (velmora on "
                                                 "far-away-host): not opened");
        QTest::newRow("empty") << QByteArray() << false << false << nameless << opening;
        QTest::newRow("torn: zeros") << QByteArray(64, '\0') << false << false << nameless << opening;
        QTest::newRow("garbage") << QByteArray("\xff\xfe not a lock\n\x01\x02\n") << false << false << nameless
                                 << opening;
        // Not read by the one taking it over; named by the one refused as
        // far as it reads it.
        QTest::newRow("one byte past the size cap") << foreignLock(4097) << false << false << nameless << byForeign;
        QTest::newRow("this process's id")
            << lockLines(1, ownProgramName(), QSysInfo::machineHostName(), QSysInfo::machineUniqueId(),
                         QSysInfo::bootUniqueId())
            << false << true
            << QStringLiteral("taking over the lock left by process 1 (%1 on %2)")
                   .arg(ownProgramName(), QSysInfo::machineHostName())
            << QString();
        QTest::newRow("another machine, opened anyway")
            << foreignLock() << true << false
            << QStringLiteral("taking over the lock left by process 4242 (velmora on far-away-host)") << byForeign;
    }
    void takeoverWhileAnotherIsHeld()
    {
        QFETCH(QByteArray, left);
        QFETCH(bool, foreign);
        QFETCH(bool, asProcessOne);
        QFETCH(QString, takeover);
        QFETCH(QString, refusal);
        QStringList launcher;
        if (asProcessOne) {
            launcher = ownProcessIdSpace();
            if (launcher.isEmpty())
                QSKIP("no process-id space of its own can be made here (unshare)");
        }
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        QVERIFY(leaveLock(db.lock, left));

        OtherProgramOptions held = launchedBy(launcher);
        held.holdAtLine = QStringLiteral("taking over the lock");
        held.openForeignLock = foreign;
        OtherProgram first(held);
        QVERIFY2(first.waitUntilHeld(), "the first program did not stop at its lock line");

        // The second program: this one, or another process 1.
        vlmtest::ScriptedPrompter prompter;
        std::unique_ptr<OtherProgram> second;
        bool secondOpened = false;
        if (asProcessOne) {
            OtherProgramOptions options = launchedBy(launcher);
            options.openForeignLock = foreign;
            second = std::make_unique<OtherProgram>(options);
            secondOpened = second->answer() == QLatin1String("open");
        } else {
            if (foreign)
                prompter.answer(dbp::Prompter::Yes);
            vlmtest::MessageCapture log;
            dbp::switchToDB(QStringLiteral("default"));
            secondOpened = dbp::isDataDBOpen();
            QVERIFY2(log.contains(refusal.arg(db.file)), qPrintable(log.lines().join(QLatin1Char('\n'))));
            QVERIFY2(!log.contains(QStringLiteral("process 0")), qPrintable(log.lines().join(QLatin1Char('\n'))));
            QCOMPARE(prompter.asked().size(), 1);
            QCOMPARE(prompter.last().text, kInUseText.arg(QDir::toNativeSeparators(db.file)));
        }

        QVERIFY(first.release());
        const bool firstOpened = first.answer() == QLatin1String("open");
        // It stood still where it meant to: about to take the lock over.
        const QString lines = first.heldLines();
        QVERIFY2(lines.trimmed() == QStringLiteral("database file %1: %2").arg(db.file, takeover),
                 qPrintable(lines));
        QVERIFY2(firstOpened != secondOpened,
                 qPrintable(QStringLiteral("first %1, second %2").arg(firstOpened).arg(secondOpened)));
        QVERIFY(isHeld(db.lock));
        QVERIFY2(first.quit(), qPrintable(first.errors()));
        if (second)
            QVERIFY(second->quit());
    }

    // Eight programs started at once on a torn lock, or where there is no
    // lock yet (one makes it), round after round: exactly one of them opens
    // the file each time. CTest runs one round; VLM_LOCK_RACE_ROUNDS sets
    // another number.
    void programsStartedAtOnce_data()
    {
        QTest::addColumn<bool>("torn");
        QTest::newRow("torn lock") << true;
        QTest::newRow("no lock") << false;
    }
    void programsStartedAtOnce()
    {
        QFETCH(bool, torn);
        constexpr int kPrograms = 8;
        const int rounds = qEnvironmentVariableIsSet("VLM_LOCK_RACE_ROUNDS")
            ? qEnvironmentVariableIntValue("VLM_LOCK_RACE_ROUNDS")
            : 1;
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        OtherProgramOptions atOnce;
        atOnce.waitForGo = true;
        for (int round = 0; round < rounds; ++round) {
            if (torn)
                QVERIFY(leaveLock(db.lock, QByteArray(64, '\0')));
            std::vector<std::unique_ptr<OtherProgram>> programs;
            for (int i = 0; i < kPrograms; ++i)
                programs.push_back(std::make_unique<OtherProgram>(atOnce));
            for (auto& p : programs)
                QCOMPARE(p->answer(), QStringLiteral("ready"));
            for (auto& p : programs)
                p->go();
            QStringList answers;
            for (auto& p : programs)
                answers << p->answer();
            QVERIFY2(answers.count(QStringLiteral("open")) == 1,
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(answers.join(QLatin1Char(' ')))));
            QCOMPARE(answers.count(QStringLiteral("refused")), kPrograms - 1);
            for (auto& p : programs)
                QVERIFY(p->quit());
            QVERIFY(!QFile::exists(db.lock));
        }
        qInfo("lock race: %d rounds of %d programs started at once on %s, one opened each time", rounds, kPrograms,
              torn ? "a torn lock" : "no lock");
    }

    // The lock's place holds no lock file: a folder, a link that leads
    // nowhere or to a lock left behind. Nothing is written through it or
    // into it, and neither of two programs opens the file; the box says
    // what is in the way.
    void lockPathIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("link to a lock left behind") << "link";
    }
    void lockPathIsNoFile()
    {
        QFETCH(QString, kind);
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        const QString target = db.root.file(QStringLiteral("elsewhere.lock"));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(db.lock));
            QVERIFY(leaveLock(db.lock + QStringLiteral("/kept"), "kept"));
        } else {
            if (kind == QLatin1String("link"))
                QVERIFY(leaveLock(target, QByteArray(64, '\0')));
            QVERIFY(QFile::link(target, db.lock));
        }
        const QStringList rows = vlmtest::dumpFile(db.file);

        OtherProgram other;
        QCOMPARE(other.answer(), QStringLiteral("refused"));
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(!dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(!dbp::isDataDBOpen());
        QCOMPARE(prompter.asked().size(), 1);
        QCOMPARE(prompter.last().kind, QStringLiteral("error"));
        QCOMPARE(prompter.last().text,
                 QStringLiteral("The database '%1' was not opened: '%2' beside it, where the program keeps the lock "
                                "of an open database, is a folder, a link or another kind of file. Move it away, "
                                "then open the database again.")
                     .arg(QDir::toNativeSeparators(db.file), QDir::toNativeSeparators(db.lock)));
        QVERIFY(other.quit());
        QCOMPARE(vlmtest::dumpFile(db.file), rows);
        const QFileInfo still(db.lock);
        if (kind == QLatin1String("folder")) {
            QVERIFY(still.isDir());
            QCOMPARE(QDir(db.lock).entryList(QDir::Files), QStringList{QStringLiteral("kept")});
        } else {
            QVERIFY(still.isSymLink());
            QCOMPARE(QFile::exists(target), kind == QLatin1String("link"));
            if (kind == QLatin1String("link")) {
                QFile kept(target);
                QVERIFY(kept.open(QIODevice::ReadOnly));
                QCOMPARE(kept.readAll(), QByteArray(64, '\0'));
            }
        }
    }

    // Two names of one data file never both open: the same name (the
    // control), a symbolic link to the file, a second hard link, and its
    // path through a link to its folder, each opened first by another
    // program and then here, and the other way round. The one refused is
    // told the file is in use, and the file stays as it was; no lock is
    // left beside either name.
    void namesThroughLinks_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("unrelated");
        for (const char* layout : {"relative link with .. through a linked folder", "absolute link through a linked folder",
                                   "chain of links", "link to a link through a linked folder"}) {
            QTest::addRow("%s", layout) << layout << false;
            QTest::addRow("%s, another file where the text leads", layout) << layout << true;
        }
    }
    // A data file reached by names through links of every kind (relative
    // with ".." through a linked folder, absolute, a chain, a link to a
    // link through a linked folder), each name opened in turn here and in a
    // second program, and every name tried by the other: exactly one of the
    // two opens, the lock lies beside the file itself and the work record's
    // name with it, and an unrelated data file where the name's text cleaned
    // of ".." would lead is never refused.
    void namesThroughLinks()
    {
        QFETCH(QString, layout);
        QFETCH(bool, unrelated);
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString base = QFileInfo(folder.path()).canonicalFilePath();
        const LinkLayout l = makeLinkLayout(layout, db.file, base, unrelated);
        QVERIFY2(!l.names.isEmpty(), qPrintable(layout));
        const QString lock = l.real + QStringLiteral(".lock");
        // No other lock than the file's own anywhere under the folder.
        const auto locks = [&base] {
            return vlmtest::filesBelow(base).filter(QRegularExpression(QStringLiteral("\\.lock$")));
        };
        const QString ownLock = QDir(base).relativeFilePath(lock);
        vlmtest::ScriptedPrompter prompter;
        OtherProgramOptions closed;
        closed.startClosed = true;
        OtherProgram other(closed);
        QCOMPARE(other.answer(), QStringLiteral("closed"));
        for (const QString& name : l.names) {
            QCOMPARE(dbp::unfinishedFilesRecordPath(name), l.real + QStringLiteral(".work"));
            // Opened here: the other program is refused by every name.
            QVERIFY2(dbp::openDBFile(name), qPrintable(name + QLatin1Char(' ') + prompter.last().text));
            QVERIFY(isHeld(lock));
            QCOMPARE(locks(), QStringList{ownLock});
            for (const QString& tried : l.names) {
                other.send("open " + QFile::encodeName(tried));
                QCOMPARE(other.answer(), QStringLiteral("refused"));
            }
            if (unrelated) {
                other.send("open " + QFile::encodeName(l.unrelated));
                QCOMPARE(other.answer(), QStringLiteral("open"));
                other.send("close");
                QCOMPARE(other.answer(), QStringLiteral("closed"));
            }
            dbp::closeDataDB(true);
            QCOMPARE(locks(), QStringList());
            // Opened there: refused here by every name.
            other.send("open " + QFile::encodeName(name));
            QCOMPARE(other.answer(), QStringLiteral("open"));
            QVERIFY(isHeld(lock));
            for (const QString& tried : l.names) {
                QVERIFY2(!dbp::openDBFile(tried), qPrintable(tried));
                QCOMPARE(prompter.last().text, kInUseText.arg(QDir::toNativeSeparators(tried)));
            }
            if (unrelated) {
                QVERIFY(dbp::openDBFile(l.unrelated));
                dbp::closeDataDB(true);
            }
            other.send("close");
            QCOMPARE(other.answer(), QStringLiteral("closed"));
            QCOMPARE(locks(), QStringList());
        }
        QVERIFY2(other.quit(), qPrintable(other.errors()));
    }

    // A new database opened through a link that leads nowhere yet, whose
    // relative target starts from a linked folder: the file is made where
    // the system puts it, the lock lies beside it from the start, and a
    // second program opening the new file by its own name is refused.
    void linkToAFileNotMadeYet()
    {
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        QTemporaryDir folder;
        const QDir t(QFileInfo(folder.path()).canonicalFilePath());
        QVERIFY(t.mkpath(QStringLiteral("real/files")) && t.mkpath(QStringLiteral("real/dir")));
        QVERIFY(QFile::link(t.filePath(QStringLiteral("real/dir")), t.filePath(QStringLiteral("short"))));
        QVERIFY(QFile::link(QStringLiteral("../files/new.n8d"), t.filePath(QStringLiteral("real/dir/new.n8d"))));
        const QString name = t.filePath(QStringLiteral("short/new.n8d"));
        const QString real = t.filePath(QStringLiteral("real/files/new.n8d"));
        QCOMPARE(dbp::realDataFilePath(name), real);
        QCOMPARE(dbp::unfinishedFilesRecordPath(name), real + QStringLiteral(".work"));
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::openDBFile(name));
        QVERIFY(QFileInfo(real).isFile());
        QVERIFY(isHeld(real + QStringLiteral(".lock")));
        QVERIFY(!QFileInfo::exists(t.filePath(QStringLiteral("files"))));
        OtherProgramOptions byReal;
        byReal.file = real;
        OtherProgram other(byReal);
        QCOMPARE(other.answer(), QStringLiteral("refused"));
        QVERIFY(other.quit());
        dbp::closeDataDB(true);
        QVERIFY(!QFileInfo::exists(real + QStringLiteral(".lock")));
    }

    void twoNamesOfOneFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("otherNameFirst");
        // The other program is a user who may only read the file.
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("same name") << "same name" << false << false;
        for (const char* kind : {"symbolic link", "hard link", "linked folder"}) {
            QTest::addRow("%s, the file's name first", kind) << kind << false << false;
            QTest::addRow("%s, the other name first", kind) << kind << true << false;
        }
        QTest::newRow("hard link, the file's name first by a user who may only read it")
            << "hard link" << false << true;
        QTest::newRow("hard link, the other name first by a user who may only read it") << "hard link" << true << true;
    }
    void twoNamesOfOneFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, otherNameFirst);
        QFETCH(bool, readOnly);
        QString whyNot;
        const QStringList asUser = readOnly ? boundByPermissions(&whyNot) : QStringList();
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        QTemporaryDir elsewhere;
        const QString other = otherName(kind, db.file, elsewhere.path());
        QVERIFY2(!other.isEmpty(), qPrintable(kind));
        const QString first = otherNameFirst ? other : db.file;
        const QString second = otherNameFirst ? db.file : other;
        const QStringList rows = vlmtest::dumpFile(db.file);
        // Read only for the other program, which may make its lock beside
        // either name (permissions bind it, not this program).
        const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        std::unique_ptr<FolderMode> folders[2];
        if (readOnly) {
            QVERIFY(QFile::setPermissions(db.file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            folders[0] = std::make_unique<FolderMode>(db.root.path(), all);
            folders[1] = std::make_unique<FolderMode>(elsewhere.path(), all);
            QVERIFY(folders[0]->isSet() && folders[1]->isSet());
        }

        OtherProgramOptions byFirst = launchedBy(asUser);
        byFirst.file = first;
        auto holder = std::make_unique<OtherProgram>(byFirst);
        QCOMPARE(holder->answer(), QStringLiteral("open"));
        // Its lock lies where older programs given the file's own name look
        // for it; only a second hard link is a name of its own.
        QVERIFY(isHeld((kind == QLatin1String("hard link") ? first : db.file) + QStringLiteral(".lock")));
        vlmtest::ScriptedPrompter prompter;
        {
            vlmtest::MessageCapture log;
            QVERIFY(!dbp::openDBFile(second));
            QVERIFY(!dbp::isDataDBOpen());
            // A hard link meets the other program at the file itself, which
            // does not say who holds it; the other names at the lock beside it.
            const QString line = kind == QLatin1String("hard link")
                ? QStringLiteral("database file %1 is in use by another program that opened it under another "
                                 "name: not opened")
                      .arg(second)
                : QStringLiteral("database file %1 is in use by process %2 (%3 on %4): not opened")
                      .arg(second)
                      .arg(holder->processId())
                      .arg(ownProgramName(), QSysInfo::machineHostName());
            QVERIFY2(log.contains(line), qPrintable(log.lines().join(QLatin1Char('\n'))));
        }
        QCOMPARE(prompter.asked().size(), 1);
        QCOMPARE(prompter.last().kind, QStringLiteral("error"));
        QCOMPARE(prompter.last().text, kInUseText.arg(QDir::toNativeSeparators(second)));
        QCOMPARE(vlmtest::dumpFile(db.file), rows);
        if (readOnly) {
            // Programs that may only read the file share it.
            OtherProgramOptions bySecond = launchedBy(asUser);
            bySecond.file = second;
            OtherProgram reader(bySecond);
            QCOMPARE(reader.answer(), QStringLiteral("open"));
            QVERIFY2(reader.quit(), qPrintable(reader.errors()));
        }

        // Closed there, it opens here; and now the other is refused.
        QVERIFY2(holder->quit(), qPrintable(holder->errors()));
        holder.reset();
        QVERIFY(dbp::openDBFile(second));
        QVERIFY(dbp::isDataDBOpen());
        {
            OtherProgram later(byFirst);
            QCOMPARE(later.answer(), QStringLiteral("refused"));
            QVERIFY(later.quit());
        }
        dbp::closeDataDB(true);
        for (const QString& name : {db.file, other})
            QVERIFY2(!QFile::exists(name + QStringLiteral(".lock")), qPrintable(name));
        QCOMPARE(prompter.asked().size(), 1);
    }

    // The file the name leads to comes after the lock was taken: made by
    // the open (no file, no sample), or put in its place while the sync
    // held the lock. Its second hard link is refused all the same.
    void fileAfterTheLockIsHeldToo_data()
    {
        QTest::addColumn<bool>("replacedBySync");
        QTest::newRow("made by the open") << false;
        QTest::newRow("put in place while the sync holds the lock") << true;
    }
    void fileAfterTheLockIsHeldToo()
    {
        QFETCH(bool, replacedBySync);
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        QVERIFY(!QFile::exists(dataFile(root)));
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        if (replacedBySync) {
            dbp::DataFileLockHold hold;
            dbp::closeDataDB(true);
            const QString copy = root.file(QStringLiteral("replacement.n8d"));
            QVERIFY(QFile::copy(dataFile(root), copy));
            QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(dataFile(root)).constData())
                    == 0);
            QVERIFY(dbp::reopenLastDB());
            QVERIFY(dbp::isDataDBOpen());
        }
        QTemporaryDir elsewhere;
        OtherProgramOptions byHardLink;
        byHardLink.file = otherName(QStringLiteral("hard link"), dataFile(root), elsewhere.path());
        QVERIFY(!byHardLink.file.isEmpty());
        {
            OtherProgram other(byHardLink);
            QCOMPARE(other.answer(), QStringLiteral("refused"));
            QVERIFY(other.quit());
        }
        dbp::closeDataDB(true);
        OtherProgram later(byHardLink);
        QCOMPARE(later.answer(), QStringLiteral("open"));
        QVERIFY(later.quit());
    }

    // Letting the lock on the data file go closes no descriptor of the file
    // while SQLite in this process holds it open: that would drop SQLite's
    // locks (here a write begun on a connection of its own) for every other
    // program. The descriptor is closed once the file is let go of here.
    void lettingGoKeepsSqliteLocks()
    {
#ifndef F_OFD_GETLK
        QSKIP("the data file takes no lock of its own here");
#else
        const ClosedDefault db;
        QVERIFY(!db.file.isEmpty());
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        {
            // The write's connection and the probe go at the end of this
            // block, on a failed check too; the connection first (closing
            // the probe would drop its locks).
            const QString name = QStringLiteral("lock-test-writer");
            int probe = -1;
            const auto done = qScopeGuard([&name, &probe] {
                {
                    QSqlDatabase writer = QSqlDatabase::database(name, false);
                    if (writer.isOpen()) {
                        QSqlQuery(writer).exec(QStringLiteral("ROLLBACK"));
                        writer.close();
                    }
                }
                QSqlDatabase::removeDatabase(name);
                if (probe >= 0)
                    ::close(probe);
            });
            probe = ::open(QFile::encodeName(db.file).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(probe >= 0);
            QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            writer.setDatabaseName(db.file);
            QVERIFY2(writer.open(), qPrintable(writer.lastError().text()));
            QSqlQuery begin(writer);
            QVERIFY2(begin.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(begin.lastError().text()));
            QVERIFY(reservedByteLocked(probe));

            dbp::closeDataDB(true);
            QVERIFY(!QFile::exists(db.lock));
            QVERIFY(reservedByteLocked(probe));
        }
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        dbp::closeDataDB(true);
        QCOMPARE(descriptorsOf(db.file), 0);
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

int main(int argc, char** argv)
{
    const int other = vlmtest::runOtherProgramIfAsked(argc, argv);
    if (other >= 0)
        return other;
    QGuiApplication app(argc, argv);
    TestFileLock t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_file_lock.moc"
