/*
 * Plays both ends of a two-process test: the test side starts its own executable again with its
 * orders in environment variables, then exchanges single lines with it over standard input and
 * output. The started side finds kOther set in runOtherProgramIfAsked, opens what it was told to,
 * and follows lines until "quit" or the end of its input. To hold it at a log line, its standard
 * error becomes a pipe filled to the brim; the calls then go waitUntilHeld, release, heldLines,
 * and m_filler carries the count of filler bytes from the constructor to release.
 */
#include "other-program.h"

#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "db/vlm-db.h"
#include "scripted-prompter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vlmtest {

namespace {

// Its value is the database to open.
const char* const kOther = "VLM_TEST_OTHER_PROGRAM";
// Its value is the database file to open by its path.
const char* const kOtherFile = "VLM_TEST_OTHER_FILE";
// For this one, kWaitForGo and kStartClosed only being set counts, the value is not read; kHoldAt
// carries the text to look for.
const char* const kOpenForeign = "VLM_TEST_OTHER_OPEN_FOREIGN";
const char* const kWaitForGo = "VLM_TEST_OTHER_WAIT_FOR_GO";
const char* const kHoldAt = "VLM_TEST_OTHER_HOLD_AT";
const char* const kStartClosed = "VLM_TEST_OTHER_START_CLOSED";

#ifdef Q_OS_UNIX
// The processes started from the given one, itself included (a launcher
// such as unshare runs the program as its child).
QList<qint64> processTree(qint64 root)
{
    QList<qint64> tree{root};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The list grows while it is walked, so grandchildren are found too; hence the index, as an
    // iterator would not survive the appends.
    for (int i = 0; i < tree.size(); ++i) {
        for (const QString& entry : entries) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (!isPid)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks and ')'.
            const QByteArray line = stat.readAll();
            // Splitting after the last ')' keeps the fields in place: "812 (a) b) S 640 ..." gives
            // "S", "640", so index 1 is the parent's id.
            const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 1 && after.at(1).toLongLong() == tree.at(i) && !tree.contains(pid))
                tree << pid;
        }
    }
    return tree;
}

// The process stands in a write to its standard error.
bool writesToStderr(qint64 pid)
{
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    // The kernel gives the call number in decimal and its arguments in hex, so a write to
    // descriptor 2 starts with SYS_write and "0x2". A process that is not in a call shows the
    // single word "running", which the size check turns away.
    const QList<QByteArray> fields = syscall.readAll().trimmed().split(' ');
    return fields.size() > 1 && fields.at(0) == QByteArray::number(SYS_write) && fields.at(1) == "0x2";
}
#endif

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    // Standard output is a pipe here and would be buffered in blocks; without the flush the test
    // would wait for an answer that never left.
    std::fflush(stdout);
}

// Only the lines that hold the text reach standard error, so the first
// write there is the first of them.
void heldLinesOnly(QtMsgType, const QMessageLogContext&, const QString& message)
{
    static const QString text = qEnvironmentVariable(kHoldAt);
    if (!message.contains(text))
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    std::fflush(stderr);
}

bool tryWrite()
{
    // IF NOT EXISTS lets "write" be asked repeatedly; each success adds a row.
    QSqlQuery q(dbp::dataDB()->connection());
    return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS other_program_probe (x INTEGER)"))
        && q.exec(QStringLiteral("INSERT INTO other_program_probe (x) VALUES (1)"));
}

} // namespace

// Runs in the child between fork and exec, after QProcess has set up its own channels, so this
// replaces its standard error pipe. The copy made by dup2 has no close-on-exec flag and survives
// the exec, unlike the original descriptor.
void OtherProgram::Process::setupChildProcess()
{
#ifdef Q_OS_UNIX
    if (stderrFd >= 0)
        ::dup2(stderrFd, STDERR_FILENO);
#endif
}

OtherProgram::OtherProgram(const OtherProgramOptions& options)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set even when a file is to be opened, since this variable is what tells the started program
    // its role.
    env.insert(QString::fromLatin1(kOther), options.database);
    if (!options.file.isEmpty())
        env.insert(QString::fromLatin1(kOtherFile), options.file);
    if (options.openForeignLock)
        env.insert(QString::fromLatin1(kOpenForeign), QStringLiteral("1"));
    if (options.waitForGo)
        env.insert(QString::fromLatin1(kWaitForGo), QStringLiteral("1"));
    if (options.startClosed)
        env.insert(QString::fromLatin1(kStartClosed), QStringLiteral("1"));
#ifdef Q_OS_UNIX
    if (!options.holdAtLine.isEmpty()) {
        env.insert(QString::fromLatin1(kHoldAt), options.holdAtLine);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            m_heldRead = fds[0];
            m_heldWrite = fds[1];
            // Filled up to the last byte, then blocking again for the
            // writer (the flag belongs to the pipe's end, which the
            // program shares).
            const int flags = ::fcntl(m_heldWrite, F_GETFL);
            ::fcntl(m_heldWrite, F_SETFL, flags | O_NONBLOCK);
            const QByteArray chunk(4096, 'f');
            // A write of up to 4096 bytes to a Linux pipe goes in whole or not at all, so the
            // first pass can leave a smaller gap, which the second fills byte by byte. An empty
            // pipe of 65536 bytes takes 16 chunks, and the single byte then fails at once.
            for (int size : {4096, 1}) {
                for (;;) {
                    const ssize_t n = ::write(m_heldWrite, chunk.constData(), size_t(size));
                    if (n <= 0)
                        break;
                    m_filler += n;
                }
            }
            ::fcntl(m_heldWrite, F_SETFL, flags);
            m_process.stderrFd = m_heldWrite;
        }
    }
#endif
    m_process.setProcessEnvironment(env);
    if (options.launcher.isEmpty()) {
        m_process.start(QCoreApplication::applicationFilePath(), QStringList());
    } else {
        // The launcher's first element is the program and the rest its arguments; "--" ends its
        // options, as in "unshare -r -- <path>".
        m_process.start(options.launcher.first(),
                        options.launcher.mid(1) << QStringLiteral("--") << QCoreApplication::applicationFilePath());
    }
#ifdef Q_OS_UNIX
    // Only after the start, as the child copies this descriptor. With the test's copy closed,
    // reads from the pipe meet its end once the program is gone, instead of blocking.
    if (m_heldWrite >= 0) {
        ::close(m_heldWrite);
        m_heldWrite = -1;
    }
#endif
}

OtherProgram::~OtherProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
#ifdef Q_OS_UNIX
    if (m_heldRead >= 0)
        ::close(m_heldRead);
#endif
}

QString OtherProgram::answer(int timeoutMs)
{
    // Loops because a line may arrive in pieces; the timeout counts for each wait, not for the
    // whole. On failure the text returned carries the error output, so a comparison in the test
    // shows it.
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(timeoutMs))
            return QStringLiteral("<no answer: %1>").arg(errors());
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

void OtherProgram::send(const QByteArray& line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(30000);
}

bool OtherProgram::quit()
{
    m_process.write("quit\n");
    // The end of input also ends the program's loop. True needs a normal exit with code 0, not
    // just an end.
    m_process.closeWriteChannel();
    return m_process.waitForFinished(kWaitCapMs) && m_process.exitStatus() == QProcess::NormalExit
        && m_process.exitCode() == 0;
}

bool OtherProgram::kill()
{
    m_process.kill();
    return m_process.waitForFinished(kWaitCapMs);
}

QString OtherProgram::errors()
{
    // Takes what it returns out of the buffer, so a second call gives only newer output.
    return QString::fromUtf8(m_process.readAllStandardError());
}

bool OtherProgram::waitUntilHeld(int timeoutMs)
{
#ifdef Q_OS_UNIX
    if (m_heldRead < 0 || !m_process.waitForStarted(timeoutMs))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // A blocked write sends the test no signal, so the processes are polled; the tree is read
        // anew each time, as a launcher may start its child late.
        for (const qint64 pid : processTree(m_process.processId()))
            if (writesToStderr(pid))
                return true;
        QThread::msleep(5);
    }
#else
    Q_UNUSED(timeoutMs);
#endif
    return false;
}

bool OtherProgram::release()
{
#ifdef Q_OS_UNIX
    QByteArray buffer(4096, '\0');
    for (qint64 left = m_filler; left > 0;) {
        // Reads no more than the filler: log lines queue behind it in the pipe and must stay there
        // for heldLines.
        const ssize_t n = ::read(m_heldRead, buffer.data(), size_t(qMin<qint64>(left, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        left -= n;
    }
    m_filler = 0;
    return true;
#else
    return false;
#endif
}

QString OtherProgram::heldLines()
{
    QByteArray lines;
#ifdef Q_OS_UNIX
    if (m_heldRead < 0)
        return QString();
    // Without blocking, the loop stops when the pipe is empty, even while the program lives. Call
    // this after release, or the filler is taken for lines.
    const int flags = ::fcntl(m_heldRead, F_GETFL);
    ::fcntl(m_heldRead, F_SETFL, flags | O_NONBLOCK);
    QByteArray buffer(4096, '\0');
    for (;;) {
        const ssize_t n = ::read(m_heldRead, buffer.data(), size_t(buffer.size()));
        if (n <= 0)
            break;
        lines += buffer.left(int(n));
    }
    ::fcntl(m_heldRead, F_SETFL, flags);
#endif
    return QString::fromUtf8(lines);
}

int runOtherProgramIfAsked(int& argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(kOther))
        return -1;
    // Before the application object, which may have something to say.
    if (qEnvironmentVariableIsSet(kHoldAt)) {
        qInstallMessageHandler(heldLinesOnly);
        vlm::setDebugLines(true);
    }
    QGuiApplication app(argc, argv);
    // Declared out here so that it lives through later "open" lines and the last close.
    std::unique_ptr<ScriptedPrompter> prompter;
    if (qEnvironmentVariableIsSet(kOpenForeign)) {
        prompter = std::make_unique<ScriptedPrompter>();
        prompter->answer(dbp::Prompter::Yes);
    }
    QTextStream in(stdin);
    if (qEnvironmentVariableIsSet(kWaitForGo)) {
        say("ready");
        // Whatever line comes, or the end of input, lets it go on; the test can arrange things
        // between "ready" and this.
        in.readLine();
    }
    // Starting closed wins over a file, and a file over the database name.
    if (qEnvironmentVariableIsSet(kStartClosed))
        say("closed");
    else if (qEnvironmentVariableIsSet(kOtherFile))
        dbp::openDBFile(qEnvironmentVariable(kOtherFile));
    else
        dbp::switchToDB(qEnvironmentVariable(kOther));
    if (!qEnvironmentVariableIsSet(kStartClosed))
        say(dbp::isDataDBOpen() ? "open" : "refused");
    for (;;) {
        const QString line = in.readLine();
        // A null line is the end of input, so the program does not outlive a test that has gone.
        // Unknown lines get no answer.
        if (line.isNull() || line == QLatin1String("quit"))
            break;
        if (line == QLatin1String("write")) {
            say(dbp::isDataDBOpen() && tryWrite() ? "written" : "write refused");
        } else if (line.startsWith(QLatin1String("open "))) {
            // Closed first, so that the answer tells about the new file and not the former one;
            // mid(5) drops "open " and keeps blanks within the path.
            dbp::closeDataDB(true);
            dbp::openDBFile(line.mid(5));
            say(dbp::isDataDBOpen() ? "open" : "refused");
        } else if (line == QLatin1String("close")) {
            dbp::closeDataDB(true);
            say("closed");
        }
    }
    dbp::closeDataDB(true);
    return 0;
}

} // namespace vlmtest
