// The run log: line form, the 255-byte cut, the debug switch, the backup and
// compaction, whole lines from many threads, messages raised inside the
// handler.
#include "frame/app-paths.h"
#include "frame/run-log.h"
#include "testsupport.h"

#include <QFile>
#include <QSet>
#include <QThread>
#include <QtTest>
#include <stdexcept>

namespace {
// 2026-12-13 19:55:07 UTC, a Sunday.
const qint64 kNow = 1797191707;

// A file that cannot be opened reads as empty, so tests that must tell a missing log from an empty
// one ask QFile::exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper only; the calling test goes on but is already marked
// as failed. The file closes on return, before a writer measures it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Lines of the given total size: "line NNNNN ....\n".
QByteArray linesOfSize(int size)
{
    QByteArray out;
    int n = 0;
    while (out.size() < size) {
        QByteArray line = "line " + QByteArray::number(n++).rightJustified(5, '0') + ' ';
        line += QByteArray(60, 'x') + '\n';
        out += line;
    }
    out.truncate(size - 1);
    out += '\n';
    return out;
}

// Sets or unsets an environment variable for one scope.
class EnvGuard {
public:
    // Whether the variable was set is kept apart from its value, because qgetenv returns an empty
    // array both for an unset variable and for an empty one. The name is not copied and must
    // outlive the guard.
    explicit EnvGuard(const char* name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Owns the temporary folder, which is deleted with the object, so the tests declare it before the
// writer that uses it.
struct Files {
    QTemporaryDir dir;
    QString log() const { return dir.filePath("run.log"); }
    QString backup() const { return dir.filePath("run-bak.log"); }
    dbp::RunLogWriter writer()
    {
        const QString l = log(), b = backup();
        return dbp::RunLogWriter([l] { return l; }, [b] { return b; });
    }
};
} // namespace

// Most tests call a RunLogWriter directly on files of their own. The last three go through the
// message handler to cover concurrent, nested and throwing calls.
class TestRunLog : public QObject {
    Q_OBJECT
private slots:
    void clipping_data();
    void clipping();
    void lineForms();
    void debugSwitch_data();
    void debugSwitch();
    void debugSwitchStaysOn();
    void noCompactionAtLimit();
    void compactionAboveLimit();
    void noNewlineMeansBackupOnly();
    void fatalLineIsWritten();
    void handlerFromManyThreads();
    void messageInsideHandlerIsDropped();
    void handlerFreedAfterAnException();
};

void TestRunLog::clipping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    const QString a254(254, QLatin1Char('a'));
    QTest::newRow("short") << "hello" << 5;
    QTest::newRow("exactly 255") << QString(255, QLatin1Char('a')) << 255;
    QTest::newRow("256 ascii") << QString(256, QLatin1Char('a')) << 255;
    QTest::newRow("300 ascii") << QString(300, QLatin1Char('a')) << 255;
    // 254 + 2 bytes is one over the limit, and the whole character goes, leaving 254. The next
    // rows do the same with 253 + 3 and 254 + 4. In the last one 252 + 3 fits exactly, so just the
    // b is lost.
    QTest::newRow("2-byte char across the cut") << a254 + QString::fromUtf8("\xc3\xa9") << 254;
    QTest::newRow("3-byte char across the cut") << QString(253, QLatin1Char('a')) + QString::fromUtf8("\xe2\x82\xac") << 253;
    QTest::newRow("4-byte char across the cut") << a254 + QString::fromUtf8("\xf0\x9f\x98\x80") << 254;
    QTest::newRow("3-byte char ending at 255") << QString(252, QLatin1Char('a')) + QString::fromUtf8("\xe2\x82\xac") + "b" << 255;
}

void TestRunLog::clipping()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    const QByteArray clipped = dbp::RunLogWriter::clippedUtf8(text);
    QCOMPARE(clipped.size(), bytes);
    // Decodes without a replacement character: no character was cut.
    QVERIFY(!QString::fromUtf8(clipped).contains(QChar::ReplacementCharacter));
    QVERIFY(text.toUtf8().startsWith(clipped));
}

void TestRunLog::lineForms()
{
    vlmtest::FixedClock clock(kNow);
    EnvGuard env("VLM_PRINT_DEBUG_MSG");
    qunsetenv("VLM_PRINT_DEBUG_MSG");
    Files f;
    auto w = f.writer();
    // The result is true for a fatal message and false for these two; it does not tell whether a
    // line was written.
    QVERIFY(!w.write(QtDebugMsg, "hidden"));
    QVERIFY(!w.write(QtInfoMsg, "info"));
    QVERIFY(!QFile::exists(f.log())); // not even the start line
    w.write(QtWarningMsg, "first");
    w.write(QtCriticalMsg, QString(300, QLatin1Char('c')));
    w.write(QtWarningMsg, "second");
    const QByteArray expected = "s: -------- Sun Dec 13 19:55:07 2026  ---------\n"
                                "w: first\n"
                                "c: " + QByteArray(255, 'c') + "\n"
                                "w: second\n";
    QCOMPARE(readAll(f.log()), expected);
}

void TestRunLog::debugSwitch_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("written");
    QTest::newRow("YES") << QByteArray("YES") << true;
    QTest::newRow("yes") << QByteArray("yes") << false;
    QTest::newRow("YES with blank") << QByteArray("YES ") << false;
    QTest::newRow("1") << QByteArray("1") << false;
}

void TestRunLog::debugSwitch()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, written);
    EnvGuard env("VLM_PRINT_DEBUG_MSG");
    qputenv("VLM_PRINT_DEBUG_MSG", value);
    Files f;
    auto w = f.writer();
    w.write(QtDebugMsg, "<<<trace");
    QCOMPARE(readAll(f.log()).contains("d: <<<trace\n"), written);
    QCOMPARE(w.debugEnabled(), written);
    // Info messages have no line of their own, debug switch or not.
    w.write(QtInfoMsg, "info");
    QVERIFY(!readAll(f.log()).contains("info"));
}

void TestRunLog::debugSwitchStaysOn()
{
    EnvGuard env("VLM_PRINT_DEBUG_MSG");
    qunsetenv("VLM_PRINT_DEBUG_MSG");
    Files f;
    auto w = f.writer();
    w.write(QtDebugMsg, "before");
    // The variable is looked at again after the writer has handled a message, but once it has
    // turned the switch on, unsetting it has no effect on this writer.
    qputenv("VLM_PRINT_DEBUG_MSG", "YES");
    w.write(QtDebugMsg, "on");
    qunsetenv("VLM_PRINT_DEBUG_MSG");
    w.write(QtDebugMsg, "still on");
    const QByteArray log = readAll(f.log());
    QVERIFY(!log.contains("before"));
    QVERIFY(log.contains("d: on\n"));
    QVERIFY(log.endsWith("d: still on\n"));
    QCOMPARE(log.count("s: "), 1);
}

void TestRunLog::noCompactionAtLimit()
{
    Files f;
    const QByteArray old = linesOfSize(dbp::RunLogWriter::kCompactAbove);
    writeFile(f.log(), old);
    auto w = f.writer();
    w.write(QtWarningMsg, "next");
    QVERIFY(!QFile::exists(f.backup()));
    QVERIFY(readAll(f.log()).startsWith(old));
}

void TestRunLog::compactionAboveLimit()
{
    vlmtest::FixedClock clock(kNow);
    Files f;
    const QByteArray old = linesOfSize(dbp::RunLogWriter::kCompactAbove + 1);
    writeFile(f.log(), old);
    // An existing backup has to give way, otherwise the full old log would be lost when the log is
    // shortened.
    writeFile(f.backup(), "an older backup\n");
    auto w = f.writer();
    w.write(QtWarningMsg, "next");

    QCOMPARE(readAll(f.backup()), old);
    const QByteArray log = readAll(f.log());
    const QByteArray marker = "------------compacted: 2026-12-13T19:55:07 (615) ------------\n";
    // The kept text begins with the newline found at the cut, which shows as an empty line after
    // the marker. What precedes that newline is the rest of a broken line and is dropped.
    QVERIFY(log.startsWith(marker + "\n"));
    // The kept text starts at the first newline within the last 10240 bytes.
    const int cut = old.indexOf('\n', old.size() - dbp::RunLogWriter::kKeepBytes);
    const QByteArray kept = old.mid(cut);
    QVERIFY(kept.size() <= dbp::RunLogWriter::kKeepBytes);
    QCOMPARE(log.mid(marker.size(), kept.size()), kept);
    const QByteArray tail = log.mid(marker.size() + kept.size());
    QVERIFY(tail.startsWith("s: -------- "));
    QVERIFY(tail.endsWith("w: next\n"));
    // Far below the limit again: the next message does not compact.
    w.write(QtWarningMsg, "after");
    QVERIFY(readAll(f.log()).startsWith(marker));
    // A second compaction would replace the backup with the short log, so the unchanged backup
    // shows there was none.
    QCOMPARE(readAll(f.backup()), old);
}

void TestRunLog::noNewlineMeansBackupOnly()
{
    EnvGuard env("VLM_PRINT_DEBUG_MSG");
    qunsetenv("VLM_PRINT_DEBUG_MSG");
    Files f;
    QByteArray old = linesOfSize(100000);
    // The run of z is longer than the part that would be kept, so there is no newline to cut at.
    // The log is then left whole and just copied to the backup.
    old += QByteArray(dbp::RunLogWriter::kCompactAbove, 'z');
    writeFile(f.log(), old);
    auto w = f.writer();
    // Debug messages that are not written still run the size check.
    w.write(QtDebugMsg, "one");
    QCOMPARE(readAll(f.backup()), old);
    QCOMPARE(readAll(f.log()), old);
    // Spoiling the backup first proves that the second message copies the log again, as it is
    // still over the limit.
    writeFile(f.backup(), "stale");
    w.write(QtDebugMsg, "two");
    QCOMPARE(readAll(f.backup()), old);
    QCOMPARE(readAll(f.log()), old);
}

void TestRunLog::fatalLineIsWritten()
{
    Files f;
    auto w = f.writer();
    QVERIFY(w.write(QtFatalMsg, "the end"));
    QVERIFY(readAll(f.log()).endsWith("f: the end\n"));
}

void TestRunLog::handlerFromManyThreads()
{
    vlmtest::TempDataRoot root;
    // The previous handler is put back before the log is read, so that messages from the checks no
    // longer go into it.
    const QtMessageHandler previous = qInstallMessageHandler(dbp::message_handler);
    const int threads = 4;
    const int perThread = 1000;
    QList<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                qWarning("thread %d line %04d %s", t, i, "0123456789abcdef");
        });
        workers.last()->start();
    }
    for (QThread* w : workers) {
        QVERIFY(w->wait(60000));
        delete w;
    }
    qInstallMessageHandler(previous);

    const QList<QByteArray> lines = readAll(dbp::run_log_path()).split('\n');
    QSet<QByteArray> seen;
    int written = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty() || line.startsWith("s: "))
            continue;
        QVERIFY2(line.startsWith("w: thread ") && line.endsWith(" 0123456789abcdef"), line.constData());
        // One digit for the thread and four for the line give all these lines the same length, so
        // text run together or cut short stands out.
        QCOMPARE(line.size(), QByteArray("w: thread 0 line 0000 0123456789abcdef").size());
        seen.insert(line);
        ++written;
    }
    // 4 * 1000 lines are expected in all and as many distinct ones: the first count catches
    // losses, the second a duplicate that hides one.
    QCOMPARE(written, threads * perThread);
    QCOMPARE(seen.size(), threads * perThread);
}

void TestRunLog::messageInsideHandlerIsDropped()
{
    // The log path is asked for inside the handler; a helper that warns
    // there (a data folder that cannot be made) raises a message inside it.
    Files outer;
    Files inner;
    const QString innerLog = inner.log();
    const QString outerLog = outer.log();
    dbp::RunLogWriter innerWriter([innerLog] { return innerLog; }, [innerLog] { return innerLog + "-bak"; });
    // Starts as true so that false later proves the inner call returned.
    bool innerFatal = true;
    dbp::RunLogWriter outerWriter(
        [&] {
            // The second message goes to another writer on the same thread, so the check for
            // re-entry cannot depend on the writer.
            innerFatal = dbp::handleMessage(innerWriter, QtWarningMsg, "inner message");
            return outerLog;
        },
        [outerLog] { return outerLog + "-bak"; });
    // A separate thread with a time limit turns a deadlock into a failed test; on the test's own
    // thread it would hang the run.
    QThread* t = QThread::create([&] { dbp::handleMessage(outerWriter, QtWarningMsg, "outer message"); });
    t->start();
    const bool finished = t->wait(20000);
    QVERIFY2(finished, "the message handler waited for itself");
    delete t;
    QVERIFY(!innerFatal);
    QVERIFY(!QFile::exists(innerLog)); // sent to stderr instead
    QVERIFY(readAll(outerLog).endsWith("w: outer message\n"));
}

void TestRunLog::handlerFreedAfterAnException()
{
    Files f;
    const QString log = f.log();
    bool fail = true;
    dbp::RunLogWriter w(
        [&] {
            if (fail)
                throw std::runtime_error("no log folder");
            return log;
        },
        [log] { return log + "-bak"; });
    bool thrown = false;
    try {
        dbp::handleMessage(w, QtWarningMsg, "lost");
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    QVERIFY(thrown);
    // Neither the re-entry mark nor the lock outlives the exception.
    fail = false;
    // A mark left behind would drop this message, and a lock left behind would block it.
    dbp::handleMessage(w, QtWarningMsg, "after");
    QVERIFY(readAll(log).endsWith("w: after\n"));
    QVERIFY(!readAll(log).contains("lost"));
}

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
