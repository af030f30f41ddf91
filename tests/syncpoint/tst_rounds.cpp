// Two data folders (two installations of one user) synchronised through one
// local folder by the whole procedure: edits of every kind on both sides,
// then both hold the union of them, image files included. A seeded random
// test does many such rounds; VLM_SYNC_SEED repeats one seed and
// VLM_SYNC_ROUNDS makes it longer.

#include "syncfixture.h"

#include "../e2e/e2efixture.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/words.h"
#include "model/restore-point.h"
#include "datadb.h"
#include "outline-invariants.h"
#include "snc/synclog.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>
#include <map>

using e2e::DbView;

namespace {

DbView dataView()
{
    return DbView(dbp::dataDB());
}

// Images with files of their own, named "file-<n>.png"; the bytes of each
// are kept to be found again on both sides.
class Pictures {
public:
    explicit Pictures(quint64 seed) : m_rng(seed ^ 0x9e3779b97f4a7c15ull) {}

    QString add(ktItem* owner)
    {
        const QString name = QStringLiteral("file-%1.png").arg(++m_counter);
        auto* image = new ktImageAttachment(name);
        if (!owner->addImage(image))
            return QString();
        VLM_STORED(owner->ensurePersistant(0, ktItem::pf_IMAGES));
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(QColor::fromRgb(m_rng.generate()));
        if (!QDir().mkpath(QFileInfo(image->imageFilePath()).path()) || !picture.save(image->imageFilePath()))
            return QString();
        m_bytes[name] = st::readFile(image->imageFilePath());
        return QStringLiteral("picture %1 added to '%2'").arg(name, owner->title());
    }

    // Random edits with picture files: new ones, deleted ones.
    QStringList edit(const DbView& db, int n)
    {
        QStringList out;
        std::vector<ktTopic*> topics = db.topics();
        for (int i = 0; i < n && !topics.empty(); ++i) {
            ktTopic* t = topics[m_rng.bounded(quint32(topics.size()))];
            if (t->folderType() == ktTopic::ft_RECYCLE)
                continue;
            t->ensureImagesLoaded();
            ktImageAttachment* mine = nullptr;
            for (snc::image* img : t->images())
                if (img->fileName().startsWith(QLatin1String("file-")))
                    mine = static_cast<ktImageAttachment*>(img);
            if (mine && m_rng.bounded(3) == 0) {
                const QString name = mine->fileName();
                if (t->removeImage(mine, true))
                    out << QStringLiteral("picture %1 deleted from '%2'").arg(name, t->title());
            } else {
                const QString line = add(t);
                if (!line.isEmpty())
                    out << line;
            }
        }
        return out;
    }

    // Every picture of the database whose file is missing or not its own.
    QStringList missing(const DbView& db) const
    {
        QStringList out;
        for (ktTopic* t : db.topics()) {
            t->ensureImagesLoaded();
            for (snc::image* i : t->images()) {
                auto* img = static_cast<ktImageAttachment*>(i);
                const auto it = m_bytes.find(img->fileName());
                if (it != m_bytes.end() && st::readFile(img->imageFilePath()) != it->second)
                    out << QStringLiteral("%1 of '%2'").arg(img->fileName(), t->title());
            }
        }
        return out;
    }

private:
    QRandomGenerator m_rng;
    int m_counter = 0;
    std::map<QString, QByteArray> m_bytes;
};

} // namespace

class TestSyncRounds : public QObject {
    Q_OBJECT

private:
    // Both stations synced in turn until both find nothing to do; then
    // their outlines are compared and their picture files checked.
    static void converge(st::Stations& s, const Pictures& pictures, const QString& context)
    {
        QString dumps[2];
        bool settled = false;
        for (int pass = 0; pass < 4 && !settled; ++pass) {
            settled = true;
            for (int station : {0, 1}) {
                QVERIFY(s.enter(station));
                QVERIFY2(s.sync(), qPrintable(context + "\n" + st::syncLogLines().join('\n')));
                settled = settled && dbp::lastSyncWasInSync();
                dumps[station] = e2e::dump(dataView());
                QVERIFY2(pictures.missing(dataView()).isEmpty(),
                         qPrintable(QStringLiteral("%1\nstation %2 misses:\n").arg(context).arg(station)
                                    + pictures.missing(dataView()).join('\n')));
            }
        }
        if (!settled && qEnvironmentVariableIsSet("VLM_SYNC_DUMP_DIR"))
            st::writeFile(qEnvironmentVariable("VLM_SYNC_DUMP_DIR") + "/unsettled.log", st::syncLogLines().join('\n').toUtf8());
        QVERIFY2(settled, qPrintable("the stations do not settle\n" + context));
        if (dumps[0] != dumps[1] && qEnvironmentVariableIsSet("VLM_SYNC_DUMP_DIR")) {
            // The whole of both outlines and the last sync log, for a look.
            const QString dir = qEnvironmentVariable("VLM_SYNC_DUMP_DIR");
            st::writeFile(dir + "/station0.txt", dumps[0].toUtf8());
            st::writeFile(dir + "/station1.txt", dumps[1].toUtf8());
            st::writeFile(dir + "/sync.log", st::syncLogLines().join('\n').toUtf8());
            st::writeFile(dir + "/context.txt", context.toUtf8());
        }
        QVERIFY2(dumps[0] == dumps[1], qPrintable(st::firstDifference(dumps[0], dumps[1]) + "\n" + context));
        QVERIFY2(e2e::danglingLinks(dataView()).isEmpty(), qPrintable(context));
    }

private slots:
    void bothWays();
    void recycleBinsOfBothStationsBecomeOne();
    void broughtBackChildrenKeepTheirOrder_data();
    void broughtBackChildrenKeepTheirOrder();
    void randomRounds_data();
    void randomRounds();
};

void TestSyncRounds::bothWays()
{
    st::Stations s;
    Pictures pictures(1);
    QVERIFY(s.enter(0));
    e2e::buildSample(dataView());
    auto* reading = dynamic_cast<ktItem*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("Reading list")));
    QVERIFY(reading);
    QVERIFY(!pictures.add(reading).isEmpty());
    QVERIFY(s.sync());
    // The second installation starts empty and gets everything.
    QVERIFY(s.enter(1));
    QVERIFY(s.sync());
    QVERIFY(dbp::rootTopic()->findChildByTitle(QStringLiteral("Kitchen")));
    QVERIFY(pictures.missing(dataView()).isEmpty());
    QCOMPARE(st::imageOfTopic(QStringLiteral("Reading list")) != nullptr, true);

    // Station 1: a topic with a note, a picture and a link, a task's
    // duration, a word. Station 0: a rename, a note edited, the first
    // picture deleted, a new word group.
    auto* inbox = dynamic_cast<ktTopic*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("Inbox")));
    auto* kitchen = dynamic_cast<ktTopic*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("Kitchen")));
    QVERIFY(inbox && kitchen);
    auto* fresh = new ktTopic(QStringLiteral("from station 1"));
    QVERIFY(inbox->appendChild(fresh));
    VLM_STORED(inbox->ensurePersistant(1, ktItem::pf_ALL));
    fresh->addComment(new ktComment(QStringLiteral("<p>second</p>"), QStringLiteral("second")));
    VLM_STORED(fresh->ensurePersistant(0, ktItem::pf_ALL));
    QVERIFY(!pictures.add(fresh).isEmpty());
    QVERIFY(ktLink::linkItems(fresh, kitchen, false));
    static_cast<ktItem*>(kitchen->childAt(0))->setTaskDuration(42.5);
    auto* travel = static_cast<dbp::WordGroup*>(dataView().words()->children().front());
    QVERIFY(travel->createWord(QStringLiteral("Gleis"), QStringLiteral("am Gleis"), QStringLiteral("platform")));
    QVERIFY(s.sync());

    QVERIFY(s.enter(0));
    inbox = dynamic_cast<ktTopic*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("Inbox")));
    static_cast<ktItem*>(inbox->childAt(1))->setTitle(QStringLiteral("renamed on station 0"));
    auto* first = static_cast<ktItem*>(inbox->childAt(0));
    first->ensureCommentsLoaded();
    static_cast<ktComment*>(first->comments().front())->setHtml(QStringLiteral("<p>edited</p>"), QStringLiteral("edited"));
    reading = dynamic_cast<ktItem*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("Reading list")));
    ktImageAttachment* picture = st::imageOfTopic(QStringLiteral("Reading list"));
    QVERIFY(picture && picture->fileName() == QLatin1String("file-1.png"));
    const QString pictureFile = picture->imageFilePath();
    QVERIFY(reading->removeImage(picture, true));
    QVERIFY(dataView().words()->createGroup(QStringLiteral("Kitchen words")));

    converge(s, pictures, QStringLiteral("both ways"));
    // The union of both: each side's edits are on the other.
    for (int station : {0, 1}) {
        QVERIFY(s.enter(station));
        const QString dump = e2e::dump(dataView(), false);
        for (const char* text : {"from station 1", "renamed on station 0", "[edited]", "[second]", "Gleis|am Gleis|platform",
                                 "Kitchen words", "task 42.5"})
            QVERIFY2(dump.contains(QLatin1String(text)), text);
        QVERIFY(!dump.contains("file-1.png"));
        QVERIFY(dump.contains("file-2.png"));
    }
    QVERIFY(!QFileInfo::exists(pictureFile));
    QCOMPARE(st::filesBelow(s.remote()).filter("file-1.png").size(), 0);
    QCOMPARE(st::filesBelow(s.remote()).filter("file-2.png").size(), 1);
    // Nothing is left to do on either side.
    for (int station : {1, 0}) {
        QVERIFY(s.enter(station));
        QVERIFY(s.sync());
        QVERIFY(dbp::lastSyncWasInSync());
    }
}

namespace {

// Into the data database's recycle bin (made on first use), as the
// command moves it.
bool recycle(ktTopic* topic)
{
    ktTopic* bin = ktTopic::recycleBinTopic();
    bool refused = false;
    return topic && bin && moveStored(topic, bin, -1, refused);
}

} // namespace

// Two installations that each put a topic into their recycle bin before
// their first sync: once they converge both hold one bin, right under the
// root, with both topics in it, and the outline's invariants hold.
void TestSyncRounds::recycleBinsOfBothStationsBecomeOne()
{
    st::Stations s;
    Pictures pictures(3);
    QVERIFY(s.enter(0));
    e2e::buildSample(dataView());
    QVERIFY(recycle(dynamic_cast<ktTopic*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("Reading list")))));
    QVERIFY(s.sync());
    QVERIFY(s.enter(1));
    ktTopic* mine = vlmtest::addTopic(dbp::rootTopic(), QStringLiteral("Made on station 1"));
    QVERIFY(mine && dbp::rootTopic()->ensurePersistant(1, ktItem::pf_ALL));
    QVERIFY(recycle(mine));
    QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());
    converge(s, pictures, QStringLiteral("each station with its own bin"));
    if (QTest::currentTestFailed())
        return;
    for (int station : {0, 1}) {
        QVERIFY(s.enter(station));
        QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());
        ktTopic* bin = ktTopic::recycleBinTopic();
        QVERIFY(bin && bin->parent() == dbp::rootTopic());
        for (const QString& title : {QStringLiteral("Reading list"), QStringLiteral("Made on station 1")}) {
            ktTopic* t = vlmtest::topicTitled(title);
            QVERIFY2(t && bin->isAncestorOf(t), qPrintable(title));
        }
    }
}

void TestSyncRounds::broughtBackChildrenKeepTheirOrder_data()
{
    QTest::addColumn<bool>("deleterSyncsLast");
    QTest::addColumn<bool>("wholeTopic");
    // The station that syncs last merges as the local side.
    QTest::newRow("topic deleted on the merging side") << true << true;
    QTest::newRow("its children deleted on the merging side") << true << false;
    QTest::newRow("topic deleted on the other side") << false << true;
}

// One station deletes a topic (or all its children); the other changes two
// of its children, one in its content and one through a new note, so the
// merge brings them back in different passes, the later one first. Both
// stations end with the two in the order the changing station had them.
void TestSyncRounds::broughtBackChildrenKeepTheirOrder()
{
    QFETCH(bool, deleterSyncsLast);
    QFETCH(bool, wholeTopic);
    const QStringList titles{"one", "two", "three", "four", "five"};
    const auto kitchen = [] { return dbp::rootTopic()->childTopicByTitle(QStringLiteral("Kitchen")); };
    const auto childTitles = [&kitchen] {
        QStringList out;
        if (ktTopic* k = kitchen())
            for (snc::cit* c : k->children())
                out << c->title();
        return out;
    };
    st::Stations s;
    QVERIFY(s.enter(0));
    auto* topic = new ktTopic(QStringLiteral("Kitchen"));
    QVERIFY(dbp::rootTopic()->appendChild(topic));
    VLM_STORED(dbp::rootTopic()->ensurePersistant(1, ktItem::pf_ALL));
    for (const QString& t : titles)
        QVERIFY(topic->appendChild(new ktTopic(t)));
    VLM_STORED(topic->ensurePersistant(1, ktItem::pf_ALL));
    QVERIFY(s.sync());
    QVERIFY(s.enter(1));
    QVERIFY(s.sync());
    QCOMPARE(childTitles(), titles);

    const int deleter = deleterSyncsLast ? 0 : 1;
    const int changer = 1 - deleter;
    QVERIFY(s.enter(changer));
    auto* four = static_cast<ktItem*>(kitchen()->childAt(3));
    four->setTitle(QStringLiteral("four changed"));
    auto* two = static_cast<ktItem*>(kitchen()->childAt(1));
    two->addComment(new ktComment(QStringLiteral("<p>new note</p>"), QStringLiteral("new note")));
    VLM_STORED(two->ensurePersistant(0, ktItem::pf_ALL));
    QVERIFY(s.enter(deleter));
    if (wholeTopic) {
        QVERIFY(kitchen()->kill());
    } else {
        while (kitchen()->childCount() > 0)
            QVERIFY(kitchen()->childAt(0)->kill());
    }
    // The last of the three syncs brings the merged outline to the station
    // that synced first.
    const int first = deleterSyncsLast ? changer : deleter;
    for (int station : {first, 1 - first, first}) {
        QVERIFY(s.enter(station));
        QVERIFY(s.sync());
    }
    const QStringList expected{"two", "four changed"};
    for (int station : {0, 1}) {
        // Entering opens the station's file again.
        QVERIFY(s.enter(station));
        QVERIFY2(childTitles() == expected,
                 qPrintable(QStringLiteral("station %1: %2").arg(station).arg(childTitles().join(", "))));
    }
}

void TestSyncRounds::randomRounds_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("rounds");
    const int rounds = qEnvironmentVariableIntValue("VLM_SYNC_ROUNDS") > 0 ? qEnvironmentVariableIntValue("VLM_SYNC_ROUNDS")
                                                                        : 3;
    if (qEnvironmentVariableIsSet("VLM_SYNC_SEED")) {
        const quint64 seed = qEnvironmentVariable("VLM_SYNC_SEED").toULongLong();
        QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed << rounds;
        return;
    }
    for (quint64 seed : {101ull, 202ull})
        QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed << rounds;
}

void TestSyncRounds::randomRounds()
{
    QFETCH(quint64, seed);
    QFETCH(int, rounds);
    qInfo("random sync rounds: seed %llu, %d rounds (VLM_SYNC_SEED, VLM_SYNC_ROUNDS)",
          static_cast<unsigned long long>(seed), rounds);
    st::Stations s;
    e2e::Editor editor(seed);
    Pictures pictures(seed);
    QVERIFY(s.enter(0));
    e2e::buildSample(dataView());
    QVERIFY(s.sync());
    QVERIFY(s.enter(1));
    QVERIFY(s.sync());
    for (int round = 1; round <= rounds && !QTest::currentTestFailed(); ++round) {
        QStringList edits[2];
        vlmtest::SideEdits done[2];
        vlmtest::MergeState base, after[2];
        for (int station : {0, 1}) {
            QVERIFY(s.enter(station));
            editor.learn(dataView());
            if (station == 0)
                base = e2e::mergeState(dataView());
            edits[station] = editor.edit(dataView(), 10, &done[station]) + pictures.edit(dataView(), 2);
            QVERIFY(e2e::storeIdentities(dataView()));
            after[station] = e2e::mergeState(dataView());
            QVERIFY2(e2e::danglingLinks(dataView()).isEmpty(), qPrintable(edits[station].join('\n')));
            QVERIFY2(s.sync(), qPrintable(QStringLiteral("seed %1 round %2 station %3\n").arg(seed).arg(round).arg(station)
                                          + st::syncLogLines().join('\n')));
        }
        const QString context = QStringLiteral("seed %1 round %2\nstation 0 edits:\n  %3\nstation 1 edits:\n  %4")
                                    .arg(seed)
                                    .arg(round)
                                    .arg(edits[0].join("\n  "), edits[1].join("\n  "));
        converge(s, pictures, context);
        // Station 0's edits reached the shared copy first; station 1 then
        // merged them as the remote side.
        const vlmtest::MergeState expected = vlmtest::expectedMerge(base, after[1], done[1], after[0], done[0]);
        const QStringList wrong = vlmtest::mergeDifferences(expected, e2e::mergeState(dataView()));
        QVERIFY2(wrong.isEmpty(), qPrintable(context + "\nmerged to another outcome:\n" + wrong.join('\n')));
    }
}

QTEST_MAIN(TestSyncRounds)
#include "tst_rounds.moc"
