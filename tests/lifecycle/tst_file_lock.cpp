// One program per data file: the lock beside the file, taken at the open.
// A second program (a child process of this test, opening the same data
// folder as the program does) is told the database is in use and opens
// nothing; a lock left by a killed program is taken over; the sync's hold
// keeps the lock while the file is closed and opened again.
#include "lifecyclefixture.h"

#include "db-dump.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QTextStream>
#include <QtTest>

#include <cstdio>

namespace {

// Makes this program the second program of the tests: it opens the
// default database of the data folder it inherits, says on its standard
// output whether it is open, then waits for a line on its input and closes.
const char* const kHolder = "VLM_TEST_LOCK_HOLDER";

QString dataFile(const vlmtest::TempDataRoot& root)
{
    return root.file(QStringLiteral("v6-velmora.n8d"));
}

// The other program, started on the same data folder.
class OtherProgram {
public:
    OtherProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHolder), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), QStringList());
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
