// Outline items: marks and their setters, the database row, card geometry,
// and the topic rules that the items rely on.
#include "db/persistence.h"
#include "modelfixture.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QtTest>
#include <functional>

using Setter = std::function<void(ktItem*)>;
// Lets a Setter travel in a QVariant, which the table columns and QFETCH need.
Q_DECLARE_METATYPE(Setter)

namespace {

// A tree row in the loader's column order.
QSqlRecord treeRow(const QVariantList& values)
{
    // The position counts: values are matched to names by index, and the tests write their rows as
    // bare lists in this order.
    static const char* names[] = {"oid", "pid", "pindex", "otype", "is_expanded", "title", "todo", "todo_done",
                                  "hotspot", "retired", "font_attr", "syid", "mdc", "mvc", "subtype", "color",
                                  "outline_label", "gconfig"};
    QSqlRecord r;
    for (int i = 0; i < 18; ++i) {
        // Columns 5 and 11 are title and syid, the two text columns.
        QSqlField f(QLatin1String(names[i]), i == 5 || i == 11 ? QVariant::String : QVariant::LongLong);
        // A list with fewer than 18 values leaves the remaining columns NULL, so a test can stop
        // at the last column it needs.
        f.setValue(i < values.size() ? values[i] : QVariant());
        r.append(f);
    }
    return r;
}

} // namespace

// Rules decided in memory are tested on a lone topic in a Ref; a ModelDb is used where ids, the
// tree or the item index matter. A MarkRecorder is created after the item, so that its counts
// start with the first setter under test.
class ItemsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    // Fails a test that leaves an item behind, even when its own checks passed.
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    // Each setter records its kind once; the same value again records nothing.
    void setterRecordsOnlyChanges_data()
    {
        QTest::addColumn<Setter>("setter");
        QTest::addColumn<int>("kind");
        // The values in this table differ from those of a new topic titled "old"; a row that set a
        // default would record nothing on the first call and fail.
        QTest::newRow("title") << Setter([](ktItem* i) { i->setTitle(QStringLiteral("new")); }) << int(dbp::mk_TITLE);
        QTest::newRow("todo") << Setter([](ktItem* i) { i->setToDo(2, 40); }) << int(dbp::mk_TODO);
        QTest::newRow("percent") << Setter([](ktItem* i) { i->setToDoDonePercent(30); }) << int(dbp::mk_TODO);
        QTest::newRow("retired") << Setter([](ktItem* i) { i->setRetired(true); }) << int(dbp::mk_RETIRED);
        QTest::newRow("hotspot") << Setter([](ktItem* i) { i->setHotspot(3, 2); }) << int(dbp::mk_HOTSPOT);
        QTest::newRow("hotspot level") << Setter([](ktItem* i) { i->setHotspotLevel(4); }) << int(dbp::mk_HOTSPOT);
        QTest::newRow("color") << Setter([](ktItem* i) { i->setColor(5); }) << int(dbp::mk_COLOR);
        QTest::newRow("style class") << Setter([](ktItem* i) { i->setFontStyleClass(2); }) << int(dbp::mk_FONT_ATTR);
        QTest::newRow("size class") << Setter([](ktItem* i) { i->setFontSizeClass(3); }) << int(dbp::mk_FONT_ATTR);
        // setGConfig() is called through ktTopic, so this row relies on the test passing in a
        // topic.
        QTest::newRow("gconfig")
            << Setter([](ktItem* i) { static_cast<ktTopic*>(i)->setGConfig(4); }) << int(dbp::mk_GCONFIG);
    }
    void setterRecordsOnlyChanges()
    {
        QFETCH(Setter, setter);
        QFETCH(int, kind);
        mt::Ref<ktTopic> item(new ktTopic(QStringLiteral("old")));
        mt::MarkRecorder rec;
        setter(item);
        QCOMPARE(rec.count(item.get(), kind), 1);
        setter(item);
        QCOMPARE(rec.count(item.get(), kind), 1);
        // The total is checked too, so a setter that also recorded another kind would fail.
        QCOMPARE(int(rec.marks.size()), 1);
    }

    void clearingSettersRecordOnlyWhenSomethingIsSet()
    {
        mt::Ref<ktTopic> item(new ktTopic(QStringLiteral("t")));
        mt::MarkRecorder rec;
        item->clearHotspot();
        item->clearFontStyle();
        item->toggleFontStyle(false, false, false);
        QVERIFY(rec.marks.empty());
        // The first and third styles go on, then the first goes off again, which leaves underline.
        // Both calls change something, hence two marks.
        item->toggleFontStyle(true, false, true);
        item->toggleFontStyle(true, false, false);
        QCOMPARE(int(item->fontAttr()), int(ktItem::fa_UNDERLINE));
        QCOMPARE(rec.count(item.get(), dbp::mk_FONT_ATTR), 2);
    }

    void toDoRules()
    {
        mt::Ref<ktTopic> item(new ktTopic(QStringLiteral("t")));
        mt::MarkRecorder rec;
        item->setToDo(1, 30);
        QCOMPARE(item->toDo(), 1);
        QCOMPARE(item->toDoDonePercent(), 30);
        // The current kind changes nothing, not even the percentage.
        item->setToDo(1, 80);
        QCOMPARE(item->toDoDonePercent(), 30);
        // A new kind with a percentage out of range keeps the old one.
        item->setToDo(3, 150);
        QCOMPARE(item->toDo(), 3);
        QCOMPARE(item->toDoDonePercent(), 30);
        // One mark from kind 1 and one from kind 3; the repeat of kind 1 made none.
        QCOMPARE(rec.count(item.get(), dbp::mk_TODO), 2);

        // Here a value out of range is cut to 100, whereas setToDo() ignored its 150.
        item->setToDoDonePercent(250);
        QCOMPARE(item->toDoDonePercent(), 100);
        QVERIFY(item->isToDoDone());
        item->setToDoDonePercent(100);
        QCOMPARE(rec.count(item.get(), dbp::mk_TODO), 3);
        item->setToDoDone(false);
        QCOMPARE(item->toDoDonePercent(), 0);
        QVERIFY(!item->isToDoDone());
        QVERIFY(item->hasToDoMark());
        // Done or not is stored and recorded every time, even when unchanged.
        item->setToDoDone(false);
        QCOMPARE(item->toDoDonePercent(), 0);
        // The tally: two from setToDo(), one from the 250 cut to 100, none from the repeated 100,
        // two from setToDoDone(false).
        QCOMPARE(rec.count(item.get(), dbp::mk_TODO), 5);
    }

    void hotspotRules()
    {
        mt::Ref<ktTopic> item(new ktTopic(QStringLiteral("t")));
        // The level comes first, then the kind. Level -3 becomes 0 and kind 9 becomes 1, so the
        // packed value is 1 * 512 + 0 = 512.
        item->setHotspot(-3, 9);
        QCOMPARE(item->hotspotKind(), 1);
        QCOMPARE(item->hotspotLevel(), 0);
        QCOMPARE(item->hotspot(), 512);
        QVERIFY(item->hasHotspot());
        QVERIFY(item->isMarked());
        item->setHotspot(300, 5); // level 300 & 255 = 44, above 10 reads 1
        QCOMPARE(item->hotspot(), 5 * 512 + 44);
        // The limit of 10 applies on reading: the packed value stays 2560 + 44 = 2604 while the
        // level answers 1.
        QCOMPARE(item->hotspotLevel(), 1);
        item->setHotspotLevel(7);
        QCOMPARE(item->hotspotKind(), 5);
        QCOMPARE(item->hotspotLevel(), 7);
        item->clearHotspot();
        QVERIFY(!item->hasHotspot());
        QVERIFY(!item->isMarked());
        // A colour alone is enough to count as marked.
        item->setColor(3);
        QVERIFY(item->isMarked());
    }

    void clearFontStyleKeepsStrikeOut()
    {
        mt::Ref<ktTopic> item(new ktTopic(QStringLiteral("t")));
        // Bold and strike-out from a row, plus a size class.
        item->setupDbItem(nullptr, treeRow({-1, 0, -1, 1, 0, QStringLiteral("t"), 0, 0, 0, 0,
                                            ktItem::fa_BOLD | ktItem::fa_STRIKE_OUT | 0x40}));
        item->clearFontStyle();
        // The whole attribute is compared, so the size class has gone along with bold.
        QCOMPARE(int(item->fontAttr()), int(ktItem::fa_STRIKE_OUT));
    }

    void persistenceOffRecordsNothing()
    {
        mt::Ref<ktTopic> item(new ktTopic(QStringLiteral("t")));
        mt::MarkRecorder rec;
        // The switch is global. It is turned on again before the first check, because a failed
        // check returns at once and would leave recording off for the tests that follow.
        dbp::setPersistenceEnabled(false);
        item->setTitle(QStringLiteral("other"));
        item->setToDo(2, 10);
        item->setRetired(true);
        dbp::setPersistenceEnabled(true);
        QVERIFY(rec.marks.empty());
        QCOMPARE(item->title(), QStringLiteral("other"));
        QVERIFY(item->isRetired());
    }

    void setupFromRow()
    {
        mt::ModelDb m;
        // Declared after m, so it is released first and leaves the item index while the database
        // object still exists.
        mt::Ref<ktTopic> t(new ktTopic);
        vlmtest::MessageCapture cap;
        // The hotspot 0x20A is 522 = 1 * 512 + 10, so kind 1 and level 10. 4294967295 is 2^32 - 1,
        // which as a signed 32-bit number is -1.
        t->setupDbItem(&m.db, treeRow({42, 0, 3000, 1, 1, QStringLiteral("Row title"), 0x12, 115, 0x20A, 3, 0x25,
                                       QStringLiteral("AB-CD"), QVariant(), 4294967295LL, 2, 7, 5, 4294967295LL}));
        QCOMPARE(t->id(), 42);
        QCOMPARE(t->pindex(), 3000);
        QCOMPARE(t->title(), QStringLiteral("Row title"));
        QCOMPARE(t->toDo(), 2);               // 4 bits of 0x12
        QCOMPARE(t->toDoDonePercent(), 100);  // 115 reads as 100
        QVERIFY(t->isToDoDone());
        QVERIFY(t->isRetired());              // bit 0 of 3
        QCOMPARE(t->hotspot(), 0x20A);
        QCOMPARE(t->hotspotKind(), 1);
        QCOMPARE(t->hotspotLevel(), 10);
        QCOMPARE(int(t->fontAttr()), 0x25);
        QCOMPARE(t->syid(), QStringLiteral("AB-CD"));
        QCOMPARE(t->mdc(), 0);                // NULL reads 0
        QCOMPARE(t->mvc(), -1);               // stored unsigned
        QCOMPARE(t->folderType(), int(ktTopic::ft_PROJECT));
        QCOMPARE(int(t->color()), 7);
        QCOMPARE(t->outlineLabelCode(), 5);
        QCOMPARE(t->gconfig(), -1);
        QVERIFY(t->isExpanded());
        QCOMPARE(t->dataDb(), &m.db);
        QCOMPARE(m.db.findItem(42), static_cast<ktItem*>(t.get()));
        QVERIFY(cap.errors().isEmpty());
    }

    void unknownFolderTypeFromRow()
    {
        mt::Ref<ktTopic> t(new ktTopic);
        vlmtest::MessageCapture cap;
        // The unknown type is the 3 at the end; the 9 in the message is the id of the row. The
        // item goes on as a plain topic.
        t->setupDbItem(nullptr, treeRow({9, 0, 1000, 1, 0, QStringLiteral("x"), 0, 0, 0, 0, 0, QString(), 1, 1, 3}));
        QCOMPARE(t->folderType(), int(ktTopic::ft_TOPIC));
        QVERIFY(cap.contains(QStringLiteral("invalid DB folder type valule 9")));
    }

    void folderTypeLimit()
    {
        vlmtest::MessageCapture cap;
        // Type 5 is past the limit, so the constructor logs and falls back to the recycle type,
        // whereas an unknown type from a row becomes a plain topic.
        mt::Ref<ktTopic> t(new ktTopic(QStringLiteral("t"), 5));
        QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]ktfolder:")));
        QVERIFY(cap.contains(QStringLiteral("invalid ftype value - limit reached")));
        QCOMPARE(t->folderType(), int(ktTopic::ft_RECYCLE));
        QCOMPARE(t->typeName(), QStringLiteral("Recycle"));
    }

    void typeNamesAndCodes()
    {
        mt::Ref<ktTopic> topic(new ktTopic(QStringLiteral("a")));
        mt::Ref<ktTopic> project(new ktTopic(QStringLiteral("b"), ktTopic::ft_PROJECT));
        mt::Ref<RootTopic> root(new RootTopic);
        QCOMPARE(topic->typeName(), QStringLiteral("Topic"));
        QCOMPARE(project->typeName(), QStringLiteral("Project"));
        QCOMPARE(root->typeName(), QStringLiteral("SyncDB"));
        QCOMPARE(topic->otype(), 1);
        QCOMPARE(root->otype(), 7);
        QCOMPARE(root->id(), 0);
        QCOMPARE(ktItem::typeLetterToSyidKind(QStringLiteral("t")), 1);
        QCOMPARE(ktItem::typeLetterToSyidKind(QStringLiteral("I")), 11);
        QCOMPARE(ktItem::typeLetterToSyidKind(QStringLiteral("C")), 5);
        QCOMPARE(ktItem::typeLetterToSyidKind(QStringLiteral("L")), 12);
    }

    void rowHeightAndCardGeometry()
    {
        mt::Ref<ktTopic> t(new ktTopic(QStringLiteral("t")));
        t->setRowHeight(1000);
        QCOMPARE(t->rowHeight(), 400u);
        // Zeros clear the row height together with the card.
        t->setCardGeometryRaw(0, 0);
        QCOMPARE(t->rowHeight(), 0u);

        // Both corners of a QRect belong to it, so this one is 104 - 5 + 1 = 100 wide and 56 - 6 +
        // 1 = 51 high.
        const QRect r(QPoint(5, 6), QPoint(104, 56));
        t->setCardGeometry(r);
        QCOMPARE(t->cardGeometry(), r);
        const qint64 raw = t->cardGeometryRaw();
        // The low 32 bits hold x and y, the high ones width and height, with the second number of
        // each pair shifted by 12 bits: 5 + 24576 = 24581 below, 100 + 208896 = 208996 above.
        QCOMPARE(raw, qint64(5 | (6 << 12)) + (qint64(100 | (51 << 12)) << 32));
        mt::Ref<ktTopic> u(new ktTopic(QStringLiteral("u")));
        u->setCardGeometryRaw(raw);
        QCOMPARE(u->cardGeometry(), r);

        // A non-empty rectangle in memory is returned even off any screen.
        const QRect far(QPoint(4000, 4000), QPoint(4095, 4095));
        t->setCardGeometry(far);
        QCOMPARE(t->cardGeometry(), far);
    }

    void emptyGeometryOfStoredItemGetsTheDefault()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("card"));
        QVERIFY(t->id() > 0);
        t->setCardGeometryRaw(0, 0);
        // The default card is 300 by 400 at (10, 20), so its last column is 10 + 300 - 1 = 309 and
        // its last row 20 + 400 - 1 = 419.
        QCOMPARE(t->cardGeometry(), QRect(QPoint(10, 20), QPoint(309, 419)));
        // Asking for the geometry has also put the default into the item: the raw value is no
        // longer 0.
        QCOMPARE(t->cardGeometryRaw(), qint64(10 | (20 << 12)) + (qint64(300 | (400 << 12)) << 32));
    }

    // The root topic (id 0) has no row: its card comes from memory or the
    // default, without a failed lookup of a row.
    void rootCardGeometry()
    {
        mt::ModelDb m;
        vlmtest::MessageCapture cap;
        QCOMPARE(m.root->cardGeometry(), QRect(QPoint(10, 20), QPoint(309, 419)));
        QVERIFY(cap.errors().isEmpty());
        const QRect r(QPoint(30, 40), QPoint(129, 239));
        m.root->setCardGeometry(r);
        QCOMPARE(m.root->cardGeometry(), r);
        QVERIFY(cap.errors().isEmpty());
    }

    // The code root of an item: its own, else its nearest ancestor's.
    void codeRootTopic()
    {
        mt::ModelDb m;
        // The root holds outer and plain; outer holds dir, dir holds inner, inner holds file.
        // Going up from file meets inner before outer, while plain meets no code root at all.
        ktTopic* outer = ktTopic::newCodeRootTopic(QStringLiteral("/src"), QStringLiteral("src"), QStringLiteral("*.c"));
        QVERIFY(m.root->appendChild(outer));
        ktTopic* dir = m.add(outer, QStringLiteral("dir"));
        ktTopic* inner = ktTopic::newCodeRootTopic(QStringLiteral("/lib"), QStringLiteral("lib"), QStringLiteral("*.h"));
        QVERIFY(dir->appendChild(inner));
        ktTopic* file = m.add(inner, QStringLiteral("file.h"));
        ktTopic* plain = m.add(m.root, QStringLiteral("plain"));
        QCOMPARE(outer->codeRootTopic(), outer);
        QCOMPARE(dir->codeRootTopic(), outer);
        QCOMPARE(inner->codeRootTopic(), inner);
        QCOMPARE(file->codeRootTopic(), inner);
        QCOMPARE(plain->codeRootTopic(), nullptr);
        QCOMPARE(m.root->codeRootTopic(), nullptr);
    }

    void titleRefusedWhenNotEditable()
    {
        mt::ModelDb m;
        vlmtest::MessageCapture cap;
        // The root refuses a new title: it logs and keeps the old one.
        m.root->setTitle(QStringLiteral("Other"));
        QCOMPARE(m.root->title(), QStringLiteral("My Data"));
        QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]ktsyncdb:")));
        QVERIFY(cap.contains(QStringLiteral("can't change title of synchronization object")));
    }

    void itemsRegisterAndUnregister()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("a"));
        // Copied now, because t is gone when the id is looked up again.
        const int id = t->id();
        QCOMPARE(m.db.itemById(id), static_cast<ktItem*>(t));
        QCOMPARE(m.db.itemById(0), static_cast<ktItem*>(m.root));
        m.root->removeChild(t);
        // removeChild() leaves the child's reference with the caller. This release ends the item,
        // and its end takes it out of the index.
        t->release();
        QVERIFY(!m.db.findItem(id));
        vlmtest::MessageCapture cap;
        QVERIFY(!m.db.itemById(id));
        QVERIFY(cap.contains(QStringLiteral("id not found %1").arg(id)));
    }

private:
    int m_startObjects = 0;
};

QTEST_MAIN(ItemsTest)
#include "tst_items.moc"
