// A process killed in the middle of a bulk write (a subtree delete, the
// write-back of a merge) leaves a file that passes SQLite's integrity check
// and holds either the whole change or none of it.
//
// The test runs itself again as the writing process: that child counts the
// statements SQLite runs on its connection and kills itself with SIGKILL at
// a chosen one, so the kill lands inside the unit of work.
#include "e2efixture.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>

using namespace e2e;

namespace {

const char* const kModeVar = "VLM_CRASH_CHILD";
const char* const kDirVar = "VLM_CRASH_DIR";
const char* const kAfterVar = "VLM_CRASH_AFTER";
// Fixed so that the merge is the same in every child.
constexpr qint64 kTime = 1351180607 + 400000000;

// --- the child ------------------------------------------------------------------

int g_killAt = 0;
int g_statements = 0;
QList<int> g_commits;

int countAndKill(unsigned, void*, void*, void* text)
{
    const char* sql = static_cast<const char*>(text);
    if (sql[0] == '-') // trigger bodies
        return 0;
    if (++g_statements == g_killAt)
        std::raise(SIGKILL);
    if (qstrnicmp(sql, "COMMIT", 6) == 0)
        g_commits << g_statements;
    return 0;
}

void watch(QSqlDatabase& db)
{
    const QVariant h = db.driver()->handle();
    sqlite3_trace_v2(*static_cast<sqlite3* const*>(h.constData()), SQLITE_TRACE_STMT, &countAndKill, nullptr);
}

// Runs the bulk write; prints the number of statements it ran.
int runChild(const QString& mode)
{
    // A second after the one the parent built the files in: SYIDs the child
    // makes (for objects that had none) never meet the parent's.
    vlmtest::FixedClock clock(kTime + 1);
    vlmtest::ScriptedPrompter prompter;
    const QString dir = qEnvironmentVariable(kDirVar);
    qputenv("VLM_ROOT_DIR", dir.toUtf8());
    g_killAt = qEnvironmentVariableIntValue(kAfterVar);
    bool ok = false;
    if (mode == QLatin1String("delete")) {
        Side data(QStringLiteral("crash-data"), dir + QStringLiteral("/data.n8d"));
        if (!data.open())
            return 2;
        watch(data.db()->connection());
        ktTopic* big = data.root()->childTopicByTitle(QStringLiteral("Big"));
        ok = big && big->kill();
    } else {
        Side local(QStringLiteral("crash-local"), dir + QStringLiteral("/local.n8d"));
        Side remote(QStringLiteral("crash-remote"), dir + QStringLiteral("/remote.n8d"));
        if (!local.open() || !remote.open())
            return 2;
        watch(local.db()->connection());
        watch(remote.db()->connection());
        ok = mergeAndWriteBack(local, remote).ok;
    }
    QStringList commits;
    for (int c : g_commits)
        commits << QString::number(c);
    std::printf("commits %s\n", qPrintable(commits.join(QLatin1Char(' '))));
    std::printf("statements %d\n", g_statements);
    return ok ? 0 : 3;
}

// --- the parent -----------------------------------------------------------------

struct ChildRun {
    bool killed = false;
    int exitCode = -1;
    int statements = -1;
    QList<int> commits; // the statements that ended a transaction
    QString errors; // the child's warnings, shown when it fails
};

ChildRun runAsChild(const QString& mode, const QString& dir, int killAt)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kModeVar, mode);
    env.insert(kDirVar, dir);
    env.insert(kAfterVar, QString::number(killAt));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), QStringList());
    const bool finished = p.waitForFinished(vlmtest::kWaitCapMs);
    ChildRun r;
    r.killed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.errors = QString::fromUtf8(p.readAllStandardError()).right(20000);
    if (!finished)
        r.errors += QStringLiteral("\nnot finished: ") + p.errorString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const int c = out.lastIndexOf(QLatin1String("commits "));
    if (c >= 0)
        for (const QString& n : out.mid(c + 8).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            r.commits << n.toInt();
    const int at = out.lastIndexOf(QLatin1String("statements "));
    if (at >= 0)
        r.statements = out.mid(at + 11).section(QLatin1Char('\n'), 0, 0).toInt();
    return r;
}

// PRAGMA integrity_check on a plain connection (which also rolls a hot
// journal back, as any later open would).
QString integrity(const QString& path)
{
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash-check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                result = q.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("crash-check"));
    return result;
}

QString dumpOf(const QString& path, bool withSyids = true)
{
    Side side(QStringLiteral("crash-dump"), path);
    return side.open() ? dump(side, withSyids) : QStringLiteral("<cannot open>");
}

// Empty when the file was copied, else what went wrong.
QString copyFile(const QString& from, const QString& to)
{
    if (QFile::exists(to) && !QFile::remove(to))
        return QStringLiteral("cannot remove %1").arg(to);
    QFile source(from);
    if (!source.copy(to))
        return QStringLiteral("cannot copy %1 to %2: %3").arg(from, to, source.errorString());
    return QString();
}

// Kill points spread over a run of n statements: the first ones, a spread
// through the middle, the last ones.
QList<int> killPoints(int n)
{
    QList<int> points{1, 2, 3};
    for (int k = 1; k < 8; ++k)
        points << n * k / 8;
    points << n - 2 << n - 1 << n;
    QList<int> out;
    for (int p : points)
        if (p >= 1 && p <= n && !out.contains(p))
            out << p;
    return out;
}

} // namespace

class CrashTest : public QObject {
    Q_OBJECT

private:
    // Runs the child on a fresh copy of the pristine files at every kill
    // point and checks each file against the state before and after.
    void killEverywhere(const QString& mode, const QStringList& files)
    {
        const QString dir = m_dir->path();
        for (const QString& f : files) {
            const QString failed = copyFile(dir + "/" + f, dir + "/pristine-" + f);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        QMap<QString, QString> before, beforePlain, after, afterPlain;
        for (const QString& f : files) {
            before[f] = dumpOf(dir + "/" + f);
            beforePlain[f] = dumpOf(dir + "/" + f, false);
        }

        // A run to the end gives the merged state and the statement count.
        const ChildRun full = runAsChild(mode, dir, 0);
        QVERIFY2(!full.killed && full.exitCode == 0,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(full.exitCode).arg(full.errors)));
        QVERIFY(full.statements > 3);
        for (const QString& f : files) {
            after[f] = dumpOf(dir + "/" + f);
            afterPlain[f] = dumpOf(dir + "/" + f, false);
            QVERIFY2(after[f] != before[f], qPrintable(f + " did not change"));
        }

        // Every point right after a transaction ended too: between the
        // commits of the two files, and between a file's merge and its
        // history row.
        QList<int> points = killPoints(full.statements);
        for (int c : full.commits)
            for (int k : {c, c + 1})
                if (k >= 1 && k <= full.statements && !points.contains(k))
                    points << k;
        for (int k : points) {
            for (const QString& f : files) {
                const QString failed = copyFile(dir + "/pristine-" + f, dir + "/" + f);
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
                QFile::remove(dir + "/" + f + "-journal");
            }
            const ChildRun r = runAsChild(mode, dir, k);
            QVERIFY2(r.killed, qPrintable(QStringLiteral("kill point %1 was not reached\n%2").arg(k).arg(r.errors)));
            for (const QString& f : files) {
                const QString path = dir + "/" + f;
                QCOMPARE(integrity(path), QStringLiteral("ok"));
                const QString now = dumpOf(path);
                // Before the merge, objects that had no SYID get theirs in a
                // unit of their own: a file may hold the outline of before
                // with those SYIDs only.
                QVERIFY2(now == before[f] || now == after[f] || dumpOf(path, false) == beforePlain[f],
                         qPrintable(QStringLiteral("%1 after a kill at statement %2 of %3 holds part of the change")
                                        .arg(f)
                                        .arg(k)
                                        .arg(full.statements)));
            }
            if (files.size() == 2)
                syncAgainConverges(files, afterPlain, k);
        }
    }

    // The sync that follows a killed one: it runs to the end, both files
    // then hold the merge the killed run would have made (nothing of either
    // side lost), and a second merge finds nothing to do.
    // (SYIDs made again for objects that had none differ from one process
    // to the next: the outlines are compared without them.)
    void syncAgainConverges(const QStringList& files, const QMap<QString, QString>& after, int k)
    {
        vlmtest::FixedClock clock(kTime + 1); // as the killed run had it
        const QString dir = m_dir->path();
        Side local(QStringLiteral("crash-again-l"), dir + "/" + files[0]);
        Side remote(QStringLiteral("crash-again-r"), dir + "/" + files[1]);
        QVERIFY(local.open() && remote.open());
        QVERIFY2(mergeAndWriteBack(local, remote).ok, qPrintable(QStringLiteral("kill at %1").arg(k)));
        local.close();
        remote.close();
        QVERIFY(local.open() && remote.open());
        QVERIFY2(dump(local) == dump(remote), qPrintable(QStringLiteral("kill at %1: the files differ after the next sync").arg(k)));
        if (dump(local, false) != after[files[0]] && qEnvironmentVariableIsSet("VLM_CRASH_DIFF"))
            std::fprintf(stderr, "NOW:\n%s\nWANT:\n%s\n", qPrintable(dump(local, false)), qPrintable(after[files[0]]));
        QVERIFY2(dump(local, false) == after[files[0]], qPrintable(QStringLiteral("kill at %1: the next sync lost a change").arg(k)));
        const MergeResult again = mergeAndWriteBack(local, remote);
        QVERIFY(again.ok);
        QVERIFY2(!again.changes, qPrintable(QStringLiteral("kill at %1: a third sync found changes").arg(k)));
    }

    QScopedPointer<vlmtest::TempDataRoot> m_dir;

private slots:
    void init() { m_dir.reset(new vlmtest::TempDataRoot); }
    void cleanup() { m_dir.reset(); }

    void subtreeDelete()
    {
        vlmtest::FixedClock clock(kTime);
        vlmtest::ScriptedPrompter prompter;
        {
            Side data("crash-build", m_dir->file("data.n8d"));
            QVERIFY(data.open());
            auto* big = new ktTopic("Big");
            data.root()->appendChild(big);
            VLM_STORED(data.root()->ensurePersistant(1, ktItem::pf_ALL));
            for (int i = 0; i < 40; ++i) {
                auto* t = new ktTopic(QStringLiteral("child %1").arg(i));
                big->appendChild(t);
                VLM_STORED(big->ensurePersistant(1, ktItem::pf_ALL));
                t->setNoteFromText(QStringLiteral("note of child %1").arg(i));
                auto* leaf = new ktTopic(QStringLiteral("leaf %1").arg(i));
                t->appendChild(leaf);
                VLM_STORED(t->ensurePersistant(1, ktItem::pf_ALL));
            }
            data.root()->appendChild(new ktTopic("Keep"));
            VLM_STORED(data.root()->ensurePersistant(1, ktItem::pf_ALL));
        }
        killEverywhere("delete", {"data.n8d"});
    }

    void mergeWriteBack()
    {
        vlmtest::FixedClock clock(kTime);
        vlmtest::ScriptedPrompter prompter;
        {
            Side local("crash-local", m_dir->file("local.n8d"));
            Side remote("crash-remote", m_dir->file("remote.n8d"));
            QVERIFY(local.open() && remote.open());
            buildSample(local);
            QVERIFY(mergeAndWriteBack(local, remote).ok);
            // Edits on both sides for the merge the child makes.
            Editor editor(7);
            editor.learn(local);
            editor.edit(local, 25);
            editor.edit(remote, 25);
        }
        killEverywhere("merge", {"local.n8d", "remote.n8d"});
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kModeVar)) {
        // Only the statement count goes to standard output; warnings go to
        // standard error, which the parent shows when the child fails.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        return runChild(qEnvironmentVariable(kModeVar));
    }
    CrashTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash.moc"
