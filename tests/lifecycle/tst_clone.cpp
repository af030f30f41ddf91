// Duplicating an item of the data database next to itself, with copies of
// the media files of every cloned image, also when one of them cannot be
// copied.
#include "lifecyclefixture.h"

#include "db/db-paths.h"
#include "db/item-clone.h"
#include "model/ktimage.h"
#include "outline-invariants.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An image of the stored owner with a file holding the bytes.
ktImageAttachment* addImageWithFile(ktTopic* owner, const QString& name, const QByteArray& bytes)
{
    auto* img = new ktImageAttachment(name, QStringLiteral("/src/") + name);
    owner->addImage(img);
    VLM_STORED(owner->ensurePersistant(0, ktItem::pf_ALL));
    QFile f(img->imageFilePath());
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qUtf8Printable(img->imageFilePath()));
    return img;
}

// A topic with an image, holding a sub-topic with two images, under the
// root of a new data database; "after" follows it.
struct Scene {
    vlmtest::TempDataRoot root;
    lt::Install install{false};
    vlmtest::ScriptedPrompter prompter;
    ktTopic* topic = nullptr;
    ktTopic* sub = nullptr;

    Scene()
    {
        if (!dbp::createDB(QStringLiteral("work"), QString(), QString()))
            qFatal("no data database");
        RootTopic* top = dbp::rootTopic();
        topic = new ktTopic(QStringLiteral("trip"));
        top->appendChild(topic);
        sub = new ktTopic(QStringLiteral("day one"));
        topic->appendChild(sub);
        auto* after = new ktTopic(QStringLiteral("after"));
        top->appendChild(after);
        VLM_STORED(top->ensurePersistant(-1, ktItem::pf_ALL));
        addImageWithFile(topic, QStringLiteral("cover.png"), "cover-bytes");
        addImageWithFile(sub, QStringLiteral("a.png"), "a-bytes");
        addImageWithFile(sub, QStringLiteral("b.png"), "b-bytes");
    }
    QString file() const { return root.file(QStringLiteral("dbs/work/v6-velmora.n8d")); }
    int nextOid() const { return lt::countIn(file(), QStringLiteral("SELECT max(oid) FROM vlm_tree")) + 1; }
    QString mediaPath(int oid, const QString& name) const
    {
        return dbp::currentDbFolder() + QStringLiteral("mp/%1/%2").arg(oid).arg(name);
    }
};

QStringList childTitles(const snc::cit* t)
{
    QStringList out;
    for (const snc::cit* c : t->children())
        out << c->title();
    return out;
}

} // namespace

class TestClone : public QObject {
    Q_OBJECT

private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup()
    {
        dbp::closeDataDB(false);
        QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects);
    }

    // The clone stands right after the item, is stored with its subtree, and
    // every image, its own included, has its own copy of the file.
    void cloneWithMedia()
    {
        Scene s;
        const int imagesBefore = lt::countIn(s.file(), QStringLiteral("SELECT count(*) FROM vlm_images"));
        vlmtest::MessageCapture log;
        ktItem* clone = dbp::cloneItem(s.topic);
        QVERIFY(clone);
        QCOMPARE(childTitles(dbp::rootTopic()), (QStringList{"trip", "trip", "after"}));
        QCOMPARE(dbp::rootTopic()->childItemAt(1), clone);
        QVERIFY(clone->id() > 0 && clone->id() != s.topic->id());
        QCOMPARE(clone->childCount(), 1);
        auto* subClone = static_cast<ktItem*>(clone->children().front());
        QVERIFY(subClone->id() > 0);

        QCOMPARE(bytesOf(s.mediaPath(clone->id(), QStringLiteral("cover.png"))), QByteArray("cover-bytes"));
        QCOMPARE(bytesOf(s.mediaPath(subClone->id(), QStringLiteral("a.png"))), QByteArray("a-bytes"));
        QCOMPARE(bytesOf(s.mediaPath(subClone->id(), QStringLiteral("b.png"))), QByteArray("b-bytes"));
        // The originals stay.
        QCOMPARE(bytesOf(s.mediaPath(s.sub->id(), QStringLiteral("a.png"))), QByteArray("a-bytes"));
        QCOMPARE(lt::countIn(s.file(), QStringLiteral("SELECT count(*) FROM vlm_images")), 2 * imagesBefore);
        QCOMPARE(lt::countIn(s.file(), QStringLiteral("SELECT count(*) FROM vlm_images WHERE oid = %1")
                                           .arg(subClone->id())),
                 2);
        QVERIFY(log.errors().isEmpty());
        QCOMPARE(s.prompter.asked().size(), 0);

        // Stored: the reopened database has both.
        QVERIFY(dbp::reopenLastDB());
        QCOMPARE(childTitles(dbp::rootTopic()), (QStringList{"trip", "trip", "after"}));
    }

    // A file that cannot be copied does not stop the others; the clone and
    // its image rows are stored, and the failure is reported.
    void failedCopyIsReportedAndTheRestGoesOn()
    {
        Scene s;
        const int cloneId = s.nextOid();
        // A folder where the clone's cover file would go.
        QVERIFY(QDir().mkpath(s.mediaPath(cloneId, QStringLiteral("cover.png"))));
        vlmtest::MessageCapture log;
        ktItem* clone = dbp::cloneItem(s.topic);
        QVERIFY(clone);
        QCOMPARE(clone->id(), cloneId);
        auto* subClone = static_cast<ktItem*>(clone->children().front());
        QVERIFY(log.contains(QStringLiteral("failed to copy media file")));
        QCOMPARE(bytesOf(s.mediaPath(subClone->id(), QStringLiteral("a.png"))), QByteArray("a-bytes"));
        QCOMPARE(bytesOf(s.mediaPath(subClone->id(), QStringLiteral("b.png"))), QByteArray("b-bytes"));
        QCOMPARE(lt::countIn(s.file(), QStringLiteral("SELECT count(*) FROM vlm_images WHERE oid = %1").arg(cloneId)),
                 1);
        QCOMPARE(s.prompter.count(QStringLiteral("error")), 1);
        QVERIFY(s.prompter.last().text.startsWith(QStringLiteral("1 media file(s) could not be copied")));
    }

    void refused()
    {
        Scene s;
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::cloneItem(nullptr));
        QVERIFY(log.contains(QStringLiteral("expected item")));
        QVERIFY(!dbp::cloneItem(dbp::rootTopic()));
        QVERIFY(log.contains(QStringLiteral("expected clonable item")));
        auto* loose = new ktTopic(QStringLiteral("loose"));
        QVERIFY(!dbp::cloneItem(loose));
        loose->release();
        QCOMPARE(childTitles(dbp::rootTopic()), (QStringList{"trip", "after"}));
        QCOMPARE(s.prompter.asked().size(), 0);
    }

    // The data layer refuses the recycle bin on its own, also when no
    // command asked first: a copy would be a second bin.
    void recycleBinIsNotCloned()
    {
        Scene s;
        ktTopic* bin = ktTopic::recycleBinTopic();
        QVERIFY(bin);
        const int rows = lt::countIn(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree"));
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::cloneItem(bin));
        QVERIFY(log.contains(QStringLiteral("expected clonable item")));
        QCOMPARE(childTitles(dbp::rootTopic()), (QStringList{"trip", "after", "RecycleBin"}));
        QCOMPARE(lt::countIn(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree")), rows);
        QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());
        QCOMPARE(s.prompter.asked().size(), 0);
        QVERIFY(dbp::reopenLastDB());
        QCOMPARE(childTitles(dbp::rootTopic()), (QStringList{"trip", "after", "RecycleBin"}));
        QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());
    }

private:
    int m_startObjects = 0;
};

QTEST_MAIN(TestClone)
#include "tst_clone.moc"
