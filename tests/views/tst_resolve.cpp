// The file of image-file transfers still to do after a sync, on real files in
// a temporary data root; one test lets a child process die with the file
// open.
#include "db/media-resolve-db.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QtTest>
#include <cstdlib>

namespace {

// Sets the fields that are written to the file and leaves the others, such as the invalid flag, at
// their defaults. A previous owner of -1 means there is none.
snc::ResolutionRequest request(int id, const QString& syid, int kind, int image, int owner, int previousOwner,
                               const QString& fileName)
{
    snc::ResolutionRequest r;
    r.id = id;
    r.syid = syid;
    r.update_type = kind;
    r.local_img_id = image;
    r.remote_owner_id = owner;
    r.remote_owner2_id = previousOwner;
    r.file_name = fileName;
    return r;
}

// Three requests whose own ids are neither 1, 2, 3 nor in order.
snc::ResolutionRequestList threeRequests()
{
    // The second file name has an apostrophe and a non-ASCII letter, which would break a statement
    // with pasted values or a wrong encoding. The third has no file name at all.
    return {
        request(40, QStringLiteral("A-1"), snc::rk_UP, 12, 3, -1, QStringLiteral("a.png")),
        request(7, QStringLiteral("B-2-1"), snc::rk_MOVE_L, 13, 4, 5, QStringLiteral("it's über.jpg")),
        request(-1, QStringLiteral("C-3"), snc::rk_DEL_R, 14, 6, -1, QString()),
    };
}

// Leaves out the invalid flag and the source objects, which need checks of their own. The chained
// arg calls replace markers in the text built so far, so a name holding something like %5 would be
// altered; the test data has none.
QString describe(const snc::ResolutionRequest& r)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(r.id)
        .arg(r.syid)
        .arg(r.update_type)
        .arg(r.local_img_id)
        .arg(r.remote_owner_id)
        .arg(r.remote_owner2_id)
        .arg(r.file_name);
}

QStringList describeAll(const snc::ResolutionRequestList& list)
{
    QStringList out;
    for (const snc::ResolutionRequest& r : list)
        out << describe(r);
    return out;
}

// These are the numbers given by the file after a load, not the ids the requests were made with.
QList<int> ids(const snc::ResolutionRequestList& list)
{
    QList<int> out;
    for (const snc::ResolutionRequest& r : list)
        out << r.id;
    return out;
}

// The child's part of dieWithTheFileOpen: load, carry out the first record,
// then end the process at once, without closing anything.
[[noreturn]] void childDiesWithTheFileOpen(const QString& folder)
{
    snc::ResolutionRequestList list;
    // The conditions run from left to right and stop at the first failure, so the record is marked
    // only after all three were read, and the file is known to be open when the process ends.
    const bool ok = dbp::loadResolutionRecords(folder, list) && list.size() == 3 && dbp::markResolutionDone(1)
        && dbp::isResolutionDBOpen();
    // _Exit runs no destructors and no exit handlers, so the connection is never closed. The code
    // 3 differs from the 0 of a passing test run, so the parent can tell that this branch was
    // taken.
    std::_Exit(ok ? 3 : 4);
}

} // namespace

// The open file is state shared by the whole process, not held by an object of the test. cleanup
// therefore checks after each test that neither the file nor its named connection is left for the
// next one.
class ResolveTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        QVERIFY(!dbp::isResolutionDBOpen());
        // Qt keeps connections by name until they are removed, even when closed, so an entry left
        // behind would outlive the test.
        QVERIFY(!QSqlDatabase::connectionNames().contains(QStringLiteral("sync-resolve")));
    }

    void recordsAreNumberedInListOrder()
    {
        vlmtest::TempDataRoot root;
        // The slash is needed because the file name is appended directly to the folder.
        const QString folder = root.path() + QLatin1Char('/');
        QVERIFY(dbp::createResolutionDB(5, folder, threeRequests()));
        QVERIFY(!dbp::isResolutionDBOpen());
        QVERIFY(QFile::exists(folder + QStringLiteral("media_resolve_db.n8d")));

        // A value that the file can't hold here, so the 5 read below must have come from it.
        int syncPoint = -7;
        // Counting opens the file for itself and closes it again.
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), 3);
        QCOMPARE(syncPoint, 5);
        QVERIFY(!dbp::isResolutionDBOpen());

        // The old entry must vanish: a load replaces the list and does not append. The ids 40, 7
        // and -1 come back as 1, 2 and 3, the places in the list, and these are the numbers
        // markResolutionDone expects.
        snc::ResolutionRequestList list{request(99, QStringLiteral("old"), 0, 1, 1, 1, QString())};
        QVERIFY(dbp::loadResolutionRecords(folder, list));
        QCOMPARE(describeAll(list), (QStringList{
                                        QStringLiteral("1|A-1|0|12|3|-1|a.png"),
                                        QStringLiteral("2|B-2-1|4|13|4|5|it's über.jpg"),
                                        QStringLiteral("3|C-3|3|14|6|-1|"),
                                    }));
        // The file stores ids only, so the source objects are unset after a load and have to be
        // looked up again.
        QVERIFY(!list[0].ownerSource() && !list[0].imageSource());
        // Closing deletes the file only when no record is pending; here all three still are.
        dbp::closeResolutionDB(folder);
        QVERIFY(QFile::exists(dbp::resolutionDBPath(folder))); // still pending
    }

    // A request flagged invalid is stored flagged and read back flagged; a
    // record that cannot name its file safely is flagged as it is read, so
    // no path is ever built from it.
    void invalidFlagSurvivesAndUnsafeRecordsAreFlagged()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        snc::ResolutionRequestList requests{
            request(1, QStringLiteral("A-1"), snc::rk_UP, 12, 3, -1, QStringLiteral("a.png")),
            request(2, QStringLiteral("B-2"), snc::rk_UP, 13, 4, -1, QStringLiteral("b.png")),
            request(3, QStringLiteral("C-3"), snc::rk_DEL_L, 14, 6, -1, QStringLiteral("../../outside.png")),
        };
        requests[1].invalid = true;
        QVERIFY(dbp::createResolutionDB(1, folder, requests));
        // Starts after the file was made, so the message checked below comes from the load.
        vlmtest::MessageCapture cap;
        snc::ResolutionRequestList list;
        QVERIFY(dbp::loadResolutionRecords(folder, list));
        // Flagged records stay in the list, so a caller must look at the flag before acting on
        // one.
        QCOMPARE(list.size(), 3);
        QVERIFY(!list[0].invalid);
        QVERIFY(list[1].invalid);
        // This request was not flagged when it was stored. Its name climbs out of the folder with
        // "../", and the load sets the flag for that.
        QVERIFY(list[2].invalid);
        QVERIFY(cap.contains(QStringLiteral("invalid media request skipped")));
        dbp::closeResolutionDB(folder);
    }

    void doneRecordsAreNotReadAgain()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        QVERIFY(dbp::createResolutionDB(1, folder, threeRequests()));
        snc::ResolutionRequestList list;
        QVERIFY(dbp::loadResolutionRecords(folder, list));
        // The 1 is the number in the file. The same record was made from the request with id 40.
        QVERIFY(dbp::markResolutionDone(1));
        // Counting does not close a file the caller opened.
        int syncPoint = 0;
        // Three records less the one marked leaves 2. The count uses the connection that is
        // already open and leaves it so.
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), 2);
        QVERIFY(dbp::isResolutionDBOpen());
        dbp::closeResolutionDB(folder);

        QVERIFY(dbp::loadResolutionRecords(folder, list));
        // The remaining records keep their numbers and don't move up to 1 and 2, so a number stays
        // valid from one load to the next.
        QCOMPARE(ids(list), (QList<int>{2, 3}));
        QVERIFY(dbp::markResolutionDone(2));
        QVERIFY(dbp::markResolutionDone(3));
        dbp::closeResolutionDB(folder);
        QVERIFY(!QFile::exists(dbp::resolutionDBPath(folder))); // nothing pending: gone
        // A missing file counts as 0 pending and not as an error, whereas loading from it fails.
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), 0);
        QVERIFY(!dbp::loadResolutionRecords(folder, list));
    }

    void anEmptyListMakesAFileWithNothingPending()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        QVERIFY(dbp::createResolutionDB(2, folder, {}));
        int syncPoint = 0;
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), 0);
        QCOMPARE(syncPoint, 2);
        // Counting zero does not remove the file; that is left to closeResolutionDB.
        QVERIFY(QFile::exists(dbp::resolutionDBPath(folder)));
        // The file is not open at this point. Closing still looks whether anything is pending and,
        // with nothing found, deletes it.
        dbp::closeResolutionDB(folder);
        QVERIFY(!QFile::exists(dbp::resolutionDBPath(folder)));
        // Closing again without a file makes none.
        dbp::closeResolutionDB(folder);
        QVERIFY(!QFile::exists(dbp::resolutionDBPath(folder)));
    }

    void dieWithTheFileOpen()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        QVERIFY(dbp::createResolutionDB(4, folder, threeRequests()));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable sends the same program into the child branch of main, so no second
        // executable is needed.
        env.insert(QStringLiteral("VLM_RESOLVE_CHILD"), folder);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        // The wait has a limit, so a child that hangs fails the test and doesn't block it. A child
        // that never started fails here too.
        QVERIFY(child.waitForFinished(vlmtest::kWaitCapMs));
        QCOMPARE(child.exitCode(), 3);

        int syncPoint = 0;
        // The mark has to be in the file by the time markResolutionDone returns, since the child
        // closed nothing: 3 records less 1 gives 2, and the sync point 4 is intact.
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), 2);
        QCOMPARE(syncPoint, 4);
        snc::ResolutionRequestList list;
        QVERIFY(dbp::loadResolutionRecords(folder, list));
        QCOMPARE(ids(list), (QList<int>{2, 3}));
        dbp::closeResolutionDB(folder);
    }

    void misuseIsRefused()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        vlmtest::MessageCapture cap;
        // Marking doesn't open the file by itself; a load has to come first.
        QVERIFY(!dbp::markResolutionDone(1));
        QVERIFY(cap.contains(QStringLiteral("expected open resolution DB")));

        QVERIFY(dbp::createResolutionDB(1, folder, threeRequests()));
        snc::ResolutionRequestList list;
        QVERIFY(dbp::loadResolutionRecords(folder, list));
        snc::ResolutionRequestList again{request(9, QString(), 0, 1, 1, -1, QString())};
        // A second load is refused while the file is open, and the caller's list is left as it
        // was.
        QVERIFY(!dbp::loadResolutionRecords(folder, again));
        QCOMPARE(ids(again), QList<int>{9}); // not read
        QVERIFY(cap.contains(QStringLiteral("expected closed resolution DB")));

        cap.clear();
        // The bad number is reported, yet the result is true: the statement runs and matches no
        // record. True therefore doesn't prove that a record was marked.
        QVERIFY(dbp::markResolutionDone(-1)); // nothing to change, but it runs
        QVERIFY(cap.contains(QStringLiteral("expected valid rid")));

        // Making a new file while one is open closes that one first.
        cap.clear();
        QVERIFY(dbp::createResolutionDB(8, folder, {threeRequests().first()}));
        QVERIFY(cap.contains(QStringLiteral("Expected closed DB")));
        QVERIFY(!dbp::isResolutionDBOpen());
        int syncPoint = 0;
        // One record and sync point 8 show that the earlier file with three records and sync point
        // 1 was replaced, not extended.
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), 1);
        QCOMPARE(syncPoint, 8);
        dbp::closeResolutionDB(folder);
    }

    void aFileThatCannotBeOpenedIsNeverTakenForEmpty()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        const QString path = dbp::resolutionDBPath(folder);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture cap;

        // An empty file is refused by the open.
        QFile f(path);
        // Opening for writing creates the file with zero bytes. SQLite alone would accept that as
        // a new, empty database with nothing pending, so the refusal has to come from the code
        // under test.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        int syncPoint = 6;
        // -1 means unknown and must be kept apart from 0, which would let the file be dropped. The
        // sync point variable is not touched on failure.
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), -1);
        QCOMPARE(syncPoint, 6);
        QVERIFY(cap.contains(QStringLiteral("Failed to open sync-resolve DB ") + path));
        QCOMPARE(prompter.count(QStringLiteral("error")), 1);
        QCOMPARE(prompter.last().text, QStringLiteral("Failed to open sync-resolve DB ") + path);
        snc::ResolutionRequestList list;
        QVERIFY(!dbp::loadResolutionRecords(folder, list));
        // The pending count can't be found out, so closing must not delete the file.
        dbp::closeResolutionDB(folder);
        QVERIFY(QFile::exists(path));

        // A file that opens but cannot be read keeps its unknown records.
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Not empty, so it passes the open; SQLite reads the header only at the first query, and
        // that is where this content fails.
        f.write(QByteArray(4096, 'x'));
        f.close();
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), -1);
        dbp::closeResolutionDB(folder);
        QVERIFY(QFile::exists(path));
        QVERIFY(!dbp::loadResolutionRecords(folder, list));
        QVERIFY(QFile::exists(path));
    }

    // A file cut short (a full disk, a copy stopped midway) holds the first
    // records only: the load fails instead of handing over those as all.
    void aReadThatStopsMidwayIsAFailure()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        snc::ResolutionRequestList many;
        // With 400 rows, names of 120 characters and more add up to over 48,000 characters, which
        // spreads the records over many pages.
        const QString longName = QString(120, QLatin1Char('n'));
        for (int i = 1; i <= 400; ++i)
            many << request(i, QStringLiteral("A-%1").arg(i), snc::rk_UP, i, 3, -1,
                            QStringLiteral("%1-%2.png").arg(i).arg(longName));
        QVERIFY(dbp::createResolutionDB(1, folder, many));
        snc::ResolutionRequestList list;
        // Shows that the file reads completely before the damage, so the later failure is due to
        // the overwritten page.
        QVERIFY(dbp::loadResolutionRecords(folder, list));
        QCOMPARE(list.size(), 400);
        dbp::closeResolutionDB(folder);

        // A page in the middle of the records is overwritten: the rows
        // before it read well, the scan stops there.
        QFile f(dbp::resolutionDBPath(folder));
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray header = f.read(100);
        // The SQLite header stores the page size at offset 16 with the high byte first: the bytes
        // 0x10 and 0x00 give 16 * 256 = 4096.
        const int pageSize = (uchar(header[16]) << 8) | uchar(header[17]);
        const qint64 pages = f.size() / pageSize;
        // Makes sure that the middle page lies well away from the first page, which holds the
        // header and the schema and would make the open or the first query fail instead.
        QVERIFY(pages > 16);
        // Pages are counted from zero here: with 20 pages the offset is ten page sizes, the start
        // of the eleventh.
        QVERIFY(f.seek((pages / 2) * pageSize));
        // Bytes of 0xff are no valid page type for SQLite, so the scan stops with an error on
        // reaching them. The file length stays the same.
        QCOMPARE(f.write(QByteArray(pageSize, '\xff')), qint64(pageSize));
        f.close();
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture cap;
        // Emptied first, so the check after the load shows that the rows read before the damaged
        // page were not handed over.
        list.clear();
        QVERIFY(!dbp::loadResolutionRecords(folder, list));
        QVERIFY(list.isEmpty());
        QVERIFY(!cap.errors().isEmpty());
        QVERIFY(!dbp::isResolutionDBOpen());
        QVERIFY(QFile::exists(dbp::resolutionDBPath(folder)));
    }

    void aFailedCreateLeavesNothingOpen()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture cap;

        // A folder that does not exist: the open fails.
        QVERIFY(!dbp::createResolutionDB(1, folder + QStringLiteral("missing/"), threeRequests()));
        QVERIFY(cap.contains(QStringLiteral("Failed to open sync-resolve DB ")));
        QVERIFY(!dbp::isResolutionDBOpen());
        QVERIFY(!QSqlDatabase::connectionNames().contains(QStringLiteral("sync-resolve")));

        // The first write fails: SQLite cannot make its journal where a
        // folder of that name stands.
        const QString journal = dbp::resolutionDBPath(folder) + QStringLiteral("-journal");
        // SQLite names its rollback journal after the database file with "-journal" added. A
        // folder in that place lets the open succeed and makes the first write fail.
        QVERIFY(QDir().mkpath(journal));
        QVERIFY(!dbp::createResolutionDB(1, folder, threeRequests()));
        QVERIFY(!dbp::isResolutionDBOpen());
        QVERIFY(!QSqlDatabase::connectionNames().contains(QStringLiteral("sync-resolve")));
        // The half-made file is removed, as it could otherwise be taken for a finished one with
        // nothing pending.
        QVERIFY(!QFile::exists(dbp::resolutionDBPath(folder)));

        // The next sync makes its file as usual.
        QVERIFY(QDir(journal).removeRecursively());
        // Also shows that the failed attempts left nothing behind that blocks a new file.
        QVERIFY(dbp::createResolutionDB(1, folder, threeRequests()));
        int syncPoint = 0;
        QCOMPARE(dbp::pendingResolutionCount(folder, syncPoint), 3);
        dbp::closeResolutionDB(folder);
    }

    void aFileThatCannotBeReplacedFailsQuietly()
    {
        vlmtest::TempDataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        // A folder that isn't empty takes the file's place and can't be removed as a file.
        QVERIFY(QDir().mkpath(dbp::resolutionDBPath(folder) + QStringLiteral("/inside")));
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(!dbp::createResolutionDB(1, folder, threeRequests()));
        // The failure comes before any attempt to open, so no box is shown; a failed open does
        // bring one up.
        QVERIFY(prompter.asked().isEmpty());
    }
};

// Written out by hand because the usual test macro leaves no room for the child branch.
int main(int argc, char** argv)
{
    // Must exist before the branch, as the child needs it too for Qt to find its SQL driver.
    QCoreApplication app(argc, argv);
    const QString childFolder = qEnvironmentVariable("VLM_RESOLVE_CHILD");
    if (!childFolder.isEmpty())
        childDiesWithTheFileOpen(childFolder);
    // Reached by the parent only, since the child function never returns.
    ResolveTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resolve.moc"
