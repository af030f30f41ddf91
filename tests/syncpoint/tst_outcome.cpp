// A sync whose hand-back of the archive fails after the remote side took it
// (its answer lost: an error status, a dropped connection, a timeout, or
// Close pressed meanwhile) loses nothing. Through the whole procedure,
// against the fake cloud service and the local folder: the edits made
// afterwards on either station (new topics, a note edit, a deleted topic)
// reach both stations with the next two syncs, and no sync reports a
// deletion nobody made.

#include "cloudstations.h"

#include "model/ktnote.h"

#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using vlmtest::FakeCloudServer;
using Reply = vlmtest::FakeCloudServer::Reply;

namespace {

const QString kKept = QStringLiteral("kept");
const QString kDoomed = QStringLiteral("to be deleted");
const QString kBefore = QStringLiteral("made before the failed sync");
const QString kAfter = QStringLiteral("made after the failed sync");
const QString kOther = QStringLiteral("made on the other station");
const QString kOldNote = QStringLiteral("old note");
const QString kNewNote = QStringLiteral("edited after the failed sync");
// Logged by the next merge when the remote copy records this station
// beyond what its data file got.
const QString kReconciled = QStringLiteral("remote DB records this DB at");
// Logged by a failed sync that leaves the remote copy's state unknown.
const QString kKeptIdentities = QStringLiteral("identities of the merge kept in the data DB");

ktItem* topic(const QString& title)
{
    return dynamic_cast<ktItem*>(dbp::rootTopic()->findChildByTitle(title));
}

bool addTopic(const QString& title, const QString& note = QString())
{
    auto* t = new ktTopic(title);
    if (!dbp::rootTopic()->appendChild(t)) {
        t->release();
        return false;
    }
    if (!note.isEmpty())
        t->addComment(new ktComment(QStringLiteral("<p>%1</p>").arg(note), note));
    return t->ensurePersistant(0, ktItem::pf_ALL);
}

bool editNote(const QString& title, const QString& text)
{
    ktItem* t = topic(title);
    if (!t)
        return false;
    t->ensureCommentsLoaded();
    if (t->comments().empty())
        return false;
    static_cast<ktComment*>(t->comments().front())->setHtml(QStringLiteral("<p>%1</p>").arg(text), text);
    return true;
}

// The entries of every deletion list in the report of the last sync.
QStringList reportedDeletions()
{
    static const QRegularExpression header(QStringLiteral("^=+ (local|remote)-deleted(-[a-z]+)? \\[\\d+\\]$"));
    QStringList out;
    bool inList = false;
    for (const QString& line : st::syncLogLines()) {
        if (line.startsWith(QLatin1Char('='))) {
            inList = header.match(line).hasMatch();
            continue;
        }
        const bool caption =
            line.endsWith(QLatin1String("deleted localy")) || line.endsWith(QLatin1String("deleted on the cloud"));
        if (inList && !caption)
            out << line;
    }
    return out;
}

// Everything that must be on both stations at the end, and what must not.
void checkHolds(const QString& dump, const QString& context)
{
    for (const QString& text : {kKept, kBefore, kAfter, kOther, QStringLiteral("[%1]").arg(kNewNote)})
        QVERIFY2(dump.count(text) == 1, qPrintable(context + ": " + text + " missing or twice\n" + dump));
    QVERIFY2(!dump.contains(kDoomed), qPrintable(context + ": deleted topic back\n" + dump));
    QVERIFY2(!dump.contains(kOldNote), qPrintable(context + ": note edit lost\n" + dump));
}

// The story every row tells, on two stations S (enter(i), sync(), log()).
// Before the failed sync both stations hold kKept (with its note) and
// kDoomed, and station 0 has made kBefore.
template <class S>
void setUpStations(S& s)
{
    QVERIFY(s.enter(0));
    QVERIFY(addTopic(kKept, kOldNote) && addTopic(kDoomed));
    QVERIFY2(s.sync(), qPrintable(s.log()));
    QVERIFY(s.enter(1));
    QVERIFY2(s.sync(), qPrintable(s.log()));
    QVERIFY(topic(kDoomed));
    QVERIFY(s.enter(0));
    QVERIFY(addTopic(kBefore));
}

// After the failed sync: station 1 makes a topic and syncs; station 0's
// user goes on (a topic, a note edit, a deletion) and syncs; station 1
// syncs. Both then hold every edit, and each sync reported no deletion but
// the one made.
template <class S>
void carryOn(S& s, bool reconciled, const QString& context)
{
    QVERIFY(s.enter(1));
    QVERIFY(addTopic(kOther));
    QVERIFY2(s.sync(), qPrintable(context + "\n" + s.log()));
    QVERIFY2(reportedDeletions().isEmpty(), qPrintable(context + "\n" + s.log()));

    QVERIFY(s.enter(0));
    QVERIFY(topic(kBefore));
    QVERIFY(addTopic(kAfter) && editNote(kKept, kNewNote));
    QVERIFY(topic(kDoomed) && topic(kDoomed)->kill());
    QVERIFY2(s.sync(), qPrintable(context + "\n" + s.log()));
    const bool sawReconcile = s.log().contains(kReconciled);
    for (int station : {0, 1}) {
        if (station == 1) {
            QVERIFY(s.enter(1));
            QVERIFY2(s.sync(), qPrintable(context + "\n" + s.log()));
        }
        const QStringList deletions = reportedDeletions();
        QVERIFY2(!deletions.isEmpty(), qPrintable(context + "\n" + s.log()));
        for (const QString& entry : deletions)
            QVERIFY2(entry.contains(kDoomed),
                     qPrintable(context + ": deletion nobody made: " + entry + "\n" + s.log()));
    }
    QString dumps[2];
    for (int station : {1, 0}) {
        QVERIFY(s.enter(station));
        if (station == 0)
            QVERIFY2(s.sync(), qPrintable(context + "\n" + s.log()));
        dumps[station] = e2e::dump(e2e::DbView(dbp::dataDB()), false);
        checkHolds(dumps[station], QStringLiteral("%1, station %2").arg(context).arg(station));
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(dumps[0] == dumps[1], qPrintable(st::firstDifference(dumps[0], dumps[1])));
    QCOMPARE(sawReconcile, reconciled);
}

// The local sync folder of two stations, with the log as the cloud
// stations give it.
class LocalStations : public st::Stations {
public:
    QString log() const { return st::syncLogLines().join('\n'); }
};

enum class Put { StoredThen500, StoredThenDropped, StoredThenStall, StoredThenClose, StoredCheckFails, NotStored };

} // namespace

Q_DECLARE_METATYPE(Put)

class TestOutcome : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dbp::installSyncServices(); }
    void cloudArchiveAnswerLost_data();
    void cloudArchiveAnswerLost();
    void localArchiveCopyReportedFailed_data();
    void localArchiveCopyReportedFailed();
    void restoreAfterLocalFailureFails();
    void firstSyncAnswerLost();
};

void TestOutcome::cloudArchiveAnswerLost_data()
{
    QTest::addColumn<Put>("put");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("reconciled");
    // The check after the failure finds the archive taken: the data file
    // follows at once.
    QTest::newRow("stored, then 500") << Put::StoredThen500 << true << "remote DB holds the upgrade" << false;
    QTest::newRow("stored, then dropped") << Put::StoredThenDropped << true << "remote DB holds the upgrade" << false;
    QTest::newRow("stored, then the stall timeout")
        << Put::StoredThenStall << true << "remote DB holds the upgrade" << false;
    // Unknown until the next sync, which merges by what the data file got.
    QTest::newRow("stored, then Close") << Put::StoredThenClose << false << "Sync cancelled" << true;
    QTest::newRow("stored, then 500, the check fails too")
        << Put::StoredCheckFails << false << "remote DB could not be checked, its state is not known" << true;
    QTest::newRow("not stored") << Put::NotStored << false << "remote DB unchanged" << false;
}

void TestOutcome::cloudArchiveAnswerLost()
{
    QFETCH(Put, put);
    QFETCH(bool, succeeds);
    QFETCH(QString, line);
    QFETCH(bool, reconciled);
    // A short transfer timeout for the stalled answer.
    st::CloudStations c(1);
    QVERIFY(c.ready());
    for (int station : {0, 1})
        QVERIFY(c.enter(station) && c.storeToken(station));
    setUpStations(c);
    if (QTest::currentTestFailed())
        return;

    const QString archivePut = QStringLiteral("/1/files_put/sandbox/") + vlmtest::cloudkeys::kArchive;
    const QString archiveGet = QStringLiteral("/1/files/sandbox/") + vlmtest::cloudkeys::kArchive;
    bool armed = true;
    bool putSeen = false;
    c.server().setHandler([&](const FakeCloudServer::Request& r, Reply* reply) {
        if (!armed)
            return false;
        if (r.method == "PUT" && r.path == archivePut) {
            if (put != Put::NotStored)
                c.server().putFile(vlmtest::cloudkeys::kArchive, r.body);
            putSeen = true;
            switch (put) {
            case Put::StoredThenDropped:
                *reply = Reply::drop();
                break;
            case Put::StoredThenStall:
                *reply = Reply::hang();
                break;
            case Put::StoredThenClose:
                // The status dialog's Close, confirmed, while the answer is
                // awaited.
                *reply = Reply::hang();
                QTimer::singleShot(100, this, [] { dbp::requestSyncBreak(); });
                break;
            default:
                *reply = Reply::error(500, "internal");
                break;
            }
            return true;
        }
        if (put == Put::StoredCheckFails && putSeen && r.method == "GET" && r.path == archiveGet) {
            *reply = Reply::error(503, "busy");
            return true;
        }
        return false;
    });
    QVERIFY(c.enter(0));
    const QByteArray archiveBefore = c.server().file(vlmtest::cloudkeys::kArchive);
    if (!succeeds && put != Put::StoredThenClose)
        c.prompter.answer(dbp::Prompter::Cancel); // "Sync failed. Press 'OK' to open log."
    QCOMPARE(c.sync(), succeeds);
    armed = false;
    QVERIFY(putSeen);
    QVERIFY2(st::syncLogLines().contains(line), qPrintable(c.log()));
    const bool keptIdentities = st::syncLogLines().contains(kKeptIdentities);
    QCOMPARE(c.server().file(vlmtest::cloudkeys::kArchive) == archiveBefore, put == Put::NotStored);
    // The data file got the merge exactly when the sync succeeded.
    QVERIFY(topic(kBefore));

    carryOn(c, reconciled, QString::fromLatin1(QTest::currentDataTag()));
    if (QTest::currentTestFailed())
        return;
    // The identities were kept exactly when the outcome stayed unknown.
    QCOMPARE(keptIdentities, reconciled);
}

void TestOutcome::localArchiveCopyReportedFailed_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("checkFails");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("reconciled");
    const int lost = int(dbp::SyncFileFaults::DoneButFailed);
    QTest::newRow("copied, reported failed")
        << lost << false << false << true << "remote DB holds the upgrade" << false;
    QTest::newRow("copied, reported failed, the check fails")
        << lost << true << false << false << "remote DB could not be checked, its state is not known" << true;
    QTest::newRow("copied, reported failed, then Close") << lost << false << true << false << "Sync cancelled" << true;
    QTest::newRow("not copied") << int(dbp::SyncFileFaults::Fail) << false << false << false << "remote DB unchanged"
                                << false;
}

void TestOutcome::localArchiveCopyReportedFailed()
{
    QFETCH(int, outcome);
    QFETCH(bool, checkFails);
    QFETCH(bool, close);
    QFETCH(bool, succeeds);
    QFETCH(QString, line);
    QFETCH(bool, reconciled);
    LocalStations s;
    setUpStations(s);
    if (QTest::currentTestFailed())
        return;
    const QString archive = s.remote() + QStringLiteral("/v6-velmora.nvz");
    const QByteArray archiveBefore = st::readFile(archive);
    {
        st::FileFaults faults;
        faults.custom = [&](dbp::SyncFileOp op, const QString& source, const QString& target) {
            if (op == dbp::SyncFileOp::Write && target == archive) {
                if (close)
                    dbp::requestSyncBreak();
                return dbp::SyncFileFaults::Outcome(outcome);
            }
            if (checkFails && op == dbp::SyncFileOp::Copy && source == archive
                && target.endsWith(QLatin1String("remote_db_clone-check.nvz")))
                return dbp::SyncFileFaults::Fail;
            return dbp::SyncFileFaults::Proceed;
        };
        QCOMPARE(s.sync(), succeeds);
    }
    QVERIFY2(st::syncLogLines().contains(line), qPrintable(s.log()));
    const bool keptIdentities = st::syncLogLines().contains(kKeptIdentities);
    QCOMPARE(st::readFile(archive) == archiveBefore, outcome == int(dbp::SyncFileFaults::Fail));
    QVERIFY(topic(kBefore));

    carryOn(s, reconciled, QString::fromLatin1(QTest::currentDataTag()));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(keptIdentities, reconciled);
}

void TestOutcome::restoreAfterLocalFailureFails()
{
    // The archive is handed back, the data file cannot be replaced, and
    // putting the old archive back fails too: the merged archive stands.
    LocalStations s;
    setUpStations(s);
    if (QTest::currentTestFailed())
        return;
    const QString archive = s.remote() + QStringLiteral("/v6-velmora.nvz");
    const QString dataFile = dbp::dbFilePath();
    {
        st::FileFaults faults;
        int archiveWrites = 0;
        faults.custom = [&](dbp::SyncFileOp op, const QString&, const QString& target) {
            if (op == dbp::SyncFileOp::Rename && target == dataFile)
                return dbp::SyncFileFaults::Fail;
            if (op == dbp::SyncFileOp::Write && target == archive && ++archiveWrites == 2)
                return dbp::SyncFileFaults::Fail;
            return dbp::SyncFileFaults::Proceed;
        };
        QVERIFY(!s.sync());
        QCOMPARE(archiveWrites, 2);
    }
    const QStringList lines = st::syncLogLines();
    QVERIFY(lines.contains("VLM_ERROR:Failed to upgrade local DB. Aborted."));
    QVERIFY(lines.contains("VLM_ERROR:Failed to restore remote DB."));
    QVERIFY(topic(kBefore));

    carryOn(s, true, QStringLiteral("restore fails"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(lines.contains(kKeptIdentities));
}

void TestOutcome::firstSyncAnswerLost()
{
    // The first sync of a station whose answer is lost: the remote copy
    // records a sync the data file never got. The next one merges as a
    // first sync (nothing deleted), where the records would otherwise
    // disagree for good.
    LocalStations s;
    QVERIFY(s.enter(0));
    QVERIFY(addTopic(kKept, kOldNote) && addTopic(kDoomed) && addTopic(kBefore));
    const QString archive = s.remote() + QStringLiteral("/v6-velmora.nvz");
    {
        st::FileFaults faults;
        faults.custom = [&](dbp::SyncFileOp op, const QString&, const QString& target) {
            if (op == dbp::SyncFileOp::Write && target == archive) {
                dbp::requestSyncBreak();
                return dbp::SyncFileFaults::DoneButFailed;
            }
            return dbp::SyncFileFaults::Proceed;
        };
        QVERIFY(!s.sync());
    }
    const bool keptIdentities = st::syncLogLines().contains(kKeptIdentities);
    QVERIFY(st::readFile(archive).size() > 16);
    QVERIFY(s.enter(0));
    QVERIFY(addTopic(kAfter));
    QVERIFY2(s.sync(), qPrintable(s.log()));
    QVERIFY2(s.log().contains(QStringLiteral("remote DB records a sync this DB never got")), qPrintable(s.log()));
    QVERIFY2(reportedDeletions().isEmpty(), qPrintable(s.log()));
    QVERIFY(s.enter(1));
    QVERIFY2(s.sync(), qPrintable(s.log()));
    for (const QString& title : {kKept, kDoomed, kBefore, kAfter})
        QVERIFY2(topic(title), qPrintable(title));
    // Each topic once: the first sync gave the same identities.
    QCOMPARE(int(dbp::rootTopic()->children().size()), 4);
    QVERIFY(keptIdentities);
}

QTEST_MAIN(TestOutcome)
#include "tst_outcome.moc"
