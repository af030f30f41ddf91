// The GUI model: shared pens, the outline root, list views and search,
// move destinations (written to the file and read back), workspace types,
// the destination topic, the note-editor helpers and the detach.
#include "../lifecycle/lifecyclefixture.h"
#include "app/markup-owner.h"
#include "app/vlm-model.h"
#include "appfixture.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "model/ktnote-doc.h"

#include <QTextDocument>
#include <QtTest>

using at::AppDb;
using at::FakeCard;
using at::RecordingServices;

namespace {
// Keeps the order of the items, so a caller that doesn't test order has to sort the result before
// comparing.
QStringList titles(const std::vector<ktItem*>& items)
{
    QStringList out;
    for (ktItem* i : items)
        out << i->title();
    return out;
}

// Reads the row straight from the file at the path, past the model and the open database. It gives
// -2 when the query yields no value, so a slot that was never written differs from one cleared to
// -1.
int storedMoveDest(const QString& path, int n)
{
    // Stored as unsigned text; -1 reads back as 4294967295.
    const QVariant v =
        lt::queryFile(path, QStringLiteral("SELECT value FROM vlm_config WHERE name='move-dest-%1'").arg(n));
    // The 64-bit step matters: 4294967295 doesn't fit an int, so toInt would fail and give 0,
    // while narrowing the long value gives -1.
    return v.isNull() ? -2 : int(v.toLongLong());
}
} // namespace

// QtTest runs the private slots as tests and uses a slot ending in _data to supply the rows for
// the test of the same name. Each test builds its own model and services on the stack, so no state
// of a model passes from one test to the next.
class TstModel : public QObject {
    Q_OBJECT

private slots:
    void sharedPensAndBrushes();
    void rootTopicIsHeldAndExpandsLoneChild();
    void moveDestinationsRoundTrip();
    void moveDestinationsSkipDeletedTopics();
    void moveDestinationsDroppedStayDropped();
    void addingKnownDestinationMovesItToFront();
    void wspaceType_data();
    void wspaceType();
    void search_data();
    void search();
    void listViewsSwitchPolicies();
    void indexCardsWithoutDatabase();
    void destinationTopic();
    void detachForgetsDatabaseState();
    void openNoteEditors_data();
    void openNoteEditors();
    void selectedTopics();
    void dataLayerReachesModelRules();
};

// Constructing a model is enough to make mainModel() return it; no separate registration is
// needed.
void TstModel::sharedPensAndBrushes()
{
    VlmModel m;
    QCOMPARE(mainModel(), &m);
    QCOMPARE(m.neutralPen.color(), QColor(0x80, 0x80, 0x80));
    QCOMPARE(m.accentPen.color(), QColor(0x80, 0x80, 0xc0));
    QCOMPARE(m.accentPen.width(), 2);
    QCOMPARE(m.accentBoldPen.color(), QColor(0x80, 0x80, 0xc0));
    QCOMPARE(m.accentBoldPen.widthF(), 3.0);
    QCOMPARE(m.accentBoldPen.capStyle(), Qt::SquareCap);
    QCOMPARE(m.accentBoldPen.joinStyle(), Qt::BevelJoin);
    QCOMPARE(m.selectionBrush.color(), QColor(0xb6, 0xbd, 0xd2));
    QCOMPARE(m.greyBrush.color(), QColor(0xc0, 0xc0, 0xc0));
    QCOMPARE(m.selectionBrush.style(), Qt::SolidPattern);
}

void TstModel::rootTopicIsHeldAndExpandsLoneChild()
{
    AppDb db;
    RecordingServices services;
    ktTopic* lone = db.add(QStringLiteral("lone"));
    // The two branches differ in the number of children: "lone" has one and "pair" has two. Making
    // each the root in turn shows that a child is expanded when it is the sole one and left alone
    // otherwise.
    ktTopic* inner = db.add(QStringLiteral("inner"), lone);
    ktTopic* pair = db.add(QStringLiteral("pair"));
    db.add(QStringLiteral("a"), pair);
    ktTopic* b = db.add(QStringLiteral("b"), pair);
    QVERIFY(!inner->isExpanded() && !b->isExpanded());
    {
        VlmModel m;
        // Without a root of its own the model takes the database's.
        QCOMPARE(m.rootTopic(), static_cast<ktTopic*>(db.root()));
        // The baseline is taken before the topic becomes root. The model adds one reference while
        // it holds the topic and gives it back when another root replaces it.
        const int before = lone->refCount();
        m.setRootTopic(lone);
        QCOMPARE(m.rootTopic(), lone);
        QCOMPARE(lone->refCount(), before + 1);
        QVERIFY(inner->isExpanded());
        m.setRootTopic(pair);
        QCOMPARE(lone->refCount(), before);
        QVERIFY(!b->isExpanded());

        // Capturing starts just before the null call, so the first error line belongs to that
        // call. A null root is refused with a log line and the previous root stays in place.
        vlmtest::MessageCapture capture;
        m.setRootTopic(nullptr);
        QCOMPARE(m.rootTopic(), pair);
        QVERIFY(capture.errors().value(0).startsWith(QStringLiteral("[error]vlmmodel:")));
        QVERIFY(capture.errors().value(0).endsWith(QStringLiteral(":expected topic")));
        QCOMPARE(current_root_topic(), pair);
    }
}

// Three sizes are at play: ten destinations stay in memory, seven are written to the file and five
// are read back.
void TstModel::moveDestinationsRoundTrip()
{
    AppDb db;
    RecordingServices services;
    // Ids are kept instead of topic pointers, because the comparisons go on after the database has
    // been closed and reopened.
    std::vector<int> oids;
    {
        VlmModel m;
        for (int i = 0; i < 10; ++i) {
            ktTopic* t = db.add(QStringLiteral("dest %1").arg(i));
            oids.push_back(t->id());
            m.addMoveDestination(t);
        }
        QCOMPARE(services.count(QStringLiteral("updateMoveToTargets")), 10);
        QCOMPARE(m.moveDestinations().size(), 10);
        m.saveMoveDestinations();
    }
    // The values are read after the close, so the check covers what reached the file and not what
    // the model remembers. With ten topics, slot 0 holds oids[9] and slot 6 holds oids[3]; slot 7
    // has no row and gives -2.
    dbp::closeDataDB(true);
    // Seven written, most recent first.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(storedMoveDest(db.path(), i), oids[size_t(9 - i)]);
    QCOMPARE(storedMoveDest(db.path(), 7), -2);

    QVERIFY(db.reopen());
    // A new model starts without the earlier list, so the ids compared below must come from the
    // file.
    VlmModel m;
    // Clearing the record shows that a load rebuilds the targets once for the whole list, whereas
    // adding did so once per topic.
    services.calls.clear();
    m.loadMoveDestinations();
    QCOMPARE(m.moveDestinations(), QList<int>({oids[9], oids[8], oids[7], oids[6], oids[5]}));
    QCOMPARE(services.calls, QStringList({"updateMoveToTargets"}));
}

void TstModel::moveDestinationsSkipDeletedTopics()
{
    AppDb db;
    RecordingServices services;
    std::vector<ktTopic*> topics;
    {
        VlmModel m;
        for (int i = 0; i < 6; ++i) {
            topics.push_back(db.add(QStringLiteral("dest %1").arg(i)));
            m.addMoveDestination(topics.back());
        }
        m.saveMoveDestinations();
    }
    // The second most recent destination goes.
    const int gone = topics[4]->id();
    QVERIFY(topics[4]->remove(true));
    // The slots hold dest 5, 4, 3, 2, 1 and 0 in that order. Loading looks at the first five,
    // drops dest 4 and doesn't reach on to dest 0 to fill the gap.
    const int kept[] = {topics[5]->id(), topics[3]->id(), topics[2]->id(), topics[1]->id()};

    VlmModel m;
    vlmtest::MessageCapture capture;
    m.loadMoveDestinations();
    // It still took one of the five places: four come back.
    QCOMPARE(m.moveDestinations(), QList<int>({kept[0], kept[1], kept[2], kept[3]}));
    // The lookup of the database logs its own line; the model adds one.
    const QStringList lines = capture.errors().filter(QStringLiteral("[error]vlmmodel:"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral(":failed to locate topic %1").arg(gone)));
}

void TstModel::moveDestinationsDroppedStayDropped()
{
    AppDb db;
    RecordingServices services;
    VlmModel m;
    std::vector<ktTopic*> topics;
    // Seven topics fill every stored slot, so each -1 found later must have replaced a real id.
    for (int i = 0; i < 7; ++i) {
        topics.push_back(db.add(QStringLiteral("dest %1").arg(i)));
        m.addMoveDestination(topics.back());
    }
    const int first = topics[0]->id();
    const int second = topics[1]->id();
    const int third = topics[2]->id();
    m.saveMoveDestinations();
    // After a detach only two destinations are known; the five places
    // beyond them are cleared, not left to come back.
    m.clearDBState();
    // The second topic is added last and so comes first: slot 0 holds its id, slot 1 that of the
    // first topic, and slots 2 to 6 are cleared.
    m.addMoveDestination(topics[0]);
    m.addMoveDestination(topics[1]);
    m.saveMoveDestinations();
    dbp::closeDataDB(true);
    QCOMPARE(storedMoveDest(db.path(), 0), second);
    QCOMPARE(storedMoveDest(db.path(), 1), first);
    for (int i = 2; i < 7; ++i)
        QCOMPARE(storedMoveDest(db.path(), i), -1);

    QVERIFY(db.reopen());
    // The model has lived through the close, so its list is emptied first; otherwise the load
    // could seem to work on leftovers.
    m.clearDBState();
    m.loadMoveDestinations();
    QCOMPARE(m.moveDestinations(), QList<int>({second, first}));
    // Nothing is written while the database is closed.
    ktTopic* t = dbp::topicByOid(third);
    QVERIFY(t);
    // This puts the third topic at the front of the list in memory. Had the save below reached the
    // file, slot 0 would hold its id instead of the second one's.
    m.addMoveDestination(t);
    dbp::closeDataDB(true);
    m.saveMoveDestinations();
    QCOMPARE(storedMoveDest(db.path(), 0), second);
}

void TstModel::addingKnownDestinationMovesItToFront()
{
    AppDb db;
    RecordingServices services;
    VlmModel m;
    ktTopic* a = db.add(QStringLiteral("a"));
    ktTopic* b = db.add(QStringLiteral("b"));
    ktTopic* c = db.add(QStringLiteral("c"));
    m.addMoveDestination(a);
    m.addMoveDestination(b);
    m.addMoveDestination(c);
    // Adding "a" again moves it instead of duplicating it: c, b, a becomes a, c, b.
    m.addMoveDestination(a);
    QCOMPARE(m.moveDestinations(), QList<int>({a->id(), c->id(), b->id()}));
    // A removed topic keeps its place; only the toolbar is rebuilt.
    services.calls.clear();
    // The model is told of a removal while "b" is still in the database, which isolates its own
    // reaction. The stale id is left in the list and is dealt with when the list is next loaded
    // from the file.
    m.onItemRemoved(b);
    QCOMPARE(services.calls, QStringList({"updateMoveToTargets"}));
    QCOMPARE(m.moveDestinations().size(), 3);
}

void TstModel::wspaceType_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("expected");
    for (int p : {1, 2, 3, 4, 5, 6, 7, 9})
        QTest::addRow("policy %d", p) << p << 15;
    QTest::newRow("plan-table") << 11 << 12;
    // Policies without a workspace type give -1 and log one line. The values include 0, 16 and -1,
    // so out-of-range input takes the same path as a policy that has no type.
    for (int p : {8, 10, 12, 0, 16, -1})
        QTest::addRow("policy %d has none", p) << p << -1;
}

void TstModel::wspaceType()
{
    QFETCH(int, policy);
    QFETCH(int, expected);
    RecordingServices services;
    VlmModel m;
    vlmtest::MessageCapture capture;
    QCOMPARE(m.wspaceType(policy), expected);
    // The count is checked before the later calls, so it covers a single lookup.
    QCOMPARE(capture.count(QStringLiteral(":NA")), expected == -1 ? 1 : 0);

    // A remembered type wins, until the detach.
    services.policy = policy;
    // 13 appears in none of the expected results (15, 12 and -1), so getting it back proves that
    // the remembered type was used, even for policies that have none of their own.
    services.wspace = 13;
    m.rememberWspaceType();
    QCOMPARE(m.wspaceType(policy), 13);
    m.clearDBState();
    QCOMPARE(m.wspaceType(policy), expected);
}

void TstModel::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scope");
    // The folder's id isn't known until the test has created its topics, so a flag stands in for
    // it and the scopeOid of that row is replaced.
    QTest::addColumn<bool>("scopeIsFolder");
    QTest::addColumn<int>("scopeOid");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<bool>("switched");
    // The scope the model reports afterwards, which can differ from the one asked for: 0 becomes
    // 3, and a topic scope without a usable id also leaves 3.
    QTest::addColumn<int>("storedScope");
    QTest::addColumn<QString>("error");

    QTest::newRow("whole database, any case")
        << "APP" << 3 << false << -1 << QStringList{"apple", "Application", "apple pie"} << true << 3 << "";
    QTest::newRow("scope 0 is the database") << "pie" << 0 << false << -1 << QStringList{"apple pie"} << true << 3 << "";
    QTest::newRow("descendants of one topic")
        << "app" << 2 << true << 0 << QStringList{"apple pie"} << true << 2 << "";
    QTest::newRow("topic scope without id") << "app" << 2 << false << -1 << QStringList{} << false << 3
                                            << ":expected valid ID";
    QTest::newRow("topic scope with unknown id") << "app" << 2 << false << 99999 << QStringList{} << false << 3
                                                 << ":failed to lookup topic: 99999";
    // Unlike a bad topic id, an unknown scope is logged but still stored, and the view still
    // switches to an empty list.
    QTest::newRow("unknown scope") << "app" << 7 << false << -1 << QStringList{} << true << 7 << ":NA";
    QTest::newRow("empty text") << "" << 1 << false << -1 << QStringList{} << true << 1 << "";
}

void TstModel::search()
{
    QFETCH(QString, text);
    QFETCH(int, scope);
    QFETCH(bool, scopeIsFolder);
    QFETCH(int, scopeOid);
    QFETCH(QStringList, found);
    QFETCH(bool, switched);
    QFETCH(int, storedScope);
    QFETCH(QString, error);

    AppDb db;
    RecordingServices services;
    db.add(QStringLiteral("apple"));
    db.add(QStringLiteral("Application"));
    ktTopic* folder = db.add(QStringLiteral("folder"));
    db.add(QStringLiteral("apple pie"), folder);
    db.add(QStringLiteral("pear"), folder);
    if (scopeIsFolder)
        scopeOid = folder->id();

    VlmModel m;
    vlmtest::MessageCapture capture;
    const std::vector<ktItem*>& list = m.runSearch(text, scope, scopeOid);
    QStringList got = titles(list);
    // Both sides are sorted, so the order of the hits is not part of what is tested.
    got.sort();
    found.sort();
    QCOMPARE(got, found);
    QCOMPARE(services.calls, switched ? QStringList{"updateMainView(4,0)"} : QStringList{});
    QCOMPARE(m.searchScope(), storedScope);
    QCOMPARE(m.searchText(), text);
    // Other layers may log lines of their own, so the model's lines are filtered out first and the
    // ending of the first one is compared.
    if (error.isEmpty())
        QCOMPARE(capture.errors(), QStringList());
    else
        QVERIFY2(capture.errors().filter(QStringLiteral("[error]vlmmodel:")).value(0).endsWith(error),
                 qPrintable(capture.errors().join('\n')));
    // The list holds its references: its items outlive a close of the tree.
    for (ktItem* i : list)
        QVERIFY(i->refCount() >= 2);

    // The last search again.
    services.calls.clear();
    // Every row with text must cause a call here, even those whose first search was refused: the
    // text was kept, and the scope now reads 3, which needs no topic id. Empty text makes the
    // repeat do nothing.
    m.repeatSearch();
    QCOMPARE(services.calls.isEmpty(), text.isEmpty());
}

void TstModel::listViewsSwitchPolicies()
{
    AppDb db;
    RecordingServices services;
    ktTopic* todo = db.add(QStringLiteral("todo"));
    todo->setToDo(1, 0);
    ktTopic* red = db.add(QStringLiteral("red"));
    red->setColor(9);
    db.add(QStringLiteral("Kiwi"));
    db.add(QStringLiteral("kale"));
    db.add(QStringLiteral("plum"));

    VlmModel m;
    // Kind 0 is not kept as it is: the model reports 1 afterwards, and the date list below does
    // the same.
    QCOMPARE(titles(m.showToDoList(0)), QStringList({"todo"}));
    QCOMPARE(m.toDoKind(), 1);
    QCOMPARE(titles(m.showColorList(9)), QStringList({"red"}));
    QCOMPARE(m.colorFilter(), quint8(9));
    m.showDateList(0);
    QCOMPARE(m.dateKind(), 1);
    m.showTypeList(7);
    QCOMPARE(m.typeKind(), 7);
    QCOMPARE(AppSettings::groupType(), 7);
    // Set before the call so that the cards listed don't depend on a value left in the settings.
    AppSettings::setCardSelType(0);
    QStringList cards = titles(m.showIndexCards('k'));
    cards.sort();
    // The letter matches in either case. The sort is case-sensitive, which puts "Kiwi" before
    // "kale".
    QCOMPARE(cards, QStringList({"Kiwi", "kale"}));
    QCOMPARE(m.cardLetter(), int('k'));
    QCOMPARE(AppSettings::cardLetter(), int('k'));
    // -1 keeps the letter.
    QCOMPARE(m.showIndexCards(-1).size(), size_t(2));
    // One switch per list shown, in call order. The last two are both index cards, so the -1 call
    // switches the view as well.
    QCOMPARE(services.calls, QStringList({"updateMainView(2,0)", "updateMainView(3,0)", "updateMainView(5,0)",
                                          "updateMainView(6,0)", "updateMainView(9,0)", "updateMainView(9,0)"}));

    // The counts come from the statistics of the database.
    QVERIFY(m.toDoCounts(true)[0] >= 1);
    QCOMPARE(m.colorCounts(true).value(9), 1);

    // The list holds one reference on each item; the next list releases it.
    m.clearListItems();
    const int before = todo->refCount();
    m.showToDoList(1);
    QCOMPARE(todo->refCount(), before + 1);
    m.showColorList(9);
    QCOMPARE(todo->refCount(), before);
}

// Without an open database the cards come back empty, yet the view still switches.
void TstModel::indexCardsWithoutDatabase()
{
    RecordingServices services;
    VlmModel m;
    QVERIFY(!dbp::isDataDBOpen());
    QVERIFY(m.showIndexCards('a').empty());
    QCOMPARE(services.calls, QStringList({"updateMainView(9,0)"}));
}

void TstModel::destinationTopic()
{
    RecordingServices services;
    VlmModel m;
    {
        // The capture ends with this block, so it holds the lines logged while no database was
        // open.
        vlmtest::MessageCapture capture;
        QCOMPARE(m.destinationTopic(), nullptr);
        QVERIFY(capture.errors().value(0).endsWith(QStringLiteral(":expected attached DB")));
    }
    AppDb db;
    ktTopic* target = db.add(QStringLiteral("target"));
    // With no destination configured, the root of the database is the fallback.
    QCOMPARE(m.destinationTopic(), static_cast<ktTopic*>(db.root()));
    // The id is written directly to the configuration and the database reopened before asking
    // again. The title is compared because "target" points into the tree from before the reopen.
    DbConfig::setValue(dbp::dataDB()->connection(), QStringLiteral("dest-topic"), target->id());
    QVERIFY(db.reopen());
    QCOMPARE(m.destinationTopic()->title(), QStringLiteral("target"));
}

void TstModel::detachForgetsDatabaseState()
{
    AppDb db;
    RecordingServices services;
    ktTopic* a = db.add(QStringLiteral("alpha"));
    ktTopic* b = db.add(QStringLiteral("beta"));
    VlmModel m;
    const int aRefs = a->refCount();
    const int bRefs = b->refCount();
    m.runSearch(QStringLiteral("alpha"), 3, -1);
    m.setRootTopic(b);
    m.setLinkStarter(a);
    m.addMoveDestination(a);
    set_markup_owner(b);
    // Two references each: "a" is held by the search list and as link starter, "b" as root and as
    // markup owner. The move destination adds none, because that list keeps ids.
    QCOMPARE(a->refCount(), aRefs + 2);
    QCOMPARE(b->refCount(), bRefs + 2);
    m.clearDBState();
    QCOMPARE(markup_owner(), nullptr);
    QCOMPARE(a->refCount(), aRefs);
    QCOMPARE(b->refCount(), bRefs);
    QVERIFY(m.listItems().empty());
    QCOMPARE(m.linkStarter(), nullptr);
    QVERIFY(m.moveDestinations().isEmpty());
    // Filters and the search text stay.
    QCOMPARE(m.searchText(), QStringLiteral("alpha"));
}

void TstModel::openNoteEditors_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("workspaceVisible");
    // One digit per card, giving the number of calls it should receive. "0111" means both
    // workspace cards and the popup are saved once and the main card not at all.
    QTest::addColumn<QString>("saved");   // main, ws1, ws2, popup
    QTest::addColumn<QString>("current"); // the note editor in use
    // The workspace is visible in this row but its cards are still left out: under policy 8 the
    // main card takes their place. The popup is included in every row.
    QTest::newRow("note policy") << 8 << true << "1001" << "main";
    QTest::newRow("workspace shown") << 1 << true << "0111" << "ws1";
    QTest::newRow("workspace hidden") << 1 << false << "0001" << "none";
}

void TstModel::openNoteEditors()
{
    QFETCH(int, policy);
    QFETCH(bool, workspaceVisible);
    QFETCH(QString, saved);
    QFETCH(QString, current);
    RecordingServices services;
    VlmModel m;
    FakeCard main, ws1, ws2, popup;
    services.policy = policy;
    services.workspaceVisible = workspaceVisible;
    services.noteCard = &main;
    services.workspace = {&ws1, &ws2};
    services.popups = {&popup};

    m.saveOpenNotes();
    const QString got = QStringLiteral("%1%2%3%4").arg(main.saves).arg(ws1.saves).arg(ws2.saves).arg(popup.saves);
    QCOMPARE(got, saved);

    // The first flag refreshes the albums and the second the tabs. Both must reach the same cards
    // as saving did, so the same expected string serves all three checks.
    m.refreshAlbumViews(true, false);
    QCOMPARE(services.calls.first(), QStringLiteral("clearUpdateTextNotesFlag"));
    QCOMPARE(QStringLiteral("%1%2%3%4").arg(main.albums).arg(ws1.albums).arg(ws2.albums).arg(popup.albums), saved);
    QCOMPARE(popup.tabs, 0);
    m.refreshAlbumViews(false, true);
    QCOMPARE(QStringLiteral("%1%2%3%4").arg(main.tabs).arg(ws1.tabs).arg(ws2.tabs).arg(popup.tabs), saved);
    QCOMPARE(popup.albums, 1);

    NoteCardView* editor = current_note_editor();
    // With the workspace hidden the result is "none" although a popup is open, so a popup doesn't
    // count as the editor in use. "other" would show up a card that no row expects.
    const QString name = editor == &main ? "main" : editor == &ws1 ? "ws1" : editor ? "other" : "none";
    QCOMPARE(name, current);
}

void TstModel::selectedTopics()
{
    AppDb db;
    RecordingServices services;
    VlmModel m;
    ktTopic* shown = db.add(QStringLiteral("shown in note card"));
    ktTopic* selected = db.add(QStringLiteral("selected"));
    ktTopic* first = db.add(QStringLiteral("first row"));
    FakeCard card(shown);
    services.noteCard = &card;

    services.selected = selected;
    QCOMPARE(selected_item_topic(), selected);
    // Nothing selected: the first row of the default panel gets selected.
    services.selected = nullptr;
    services.defaultRow = first;
    QCOMPARE(first_selected_item(), static_cast<ktItem*>(first));
    // A single request for the default row, made by first_selected_item(); the earlier lookup with
    // a selection present needed none.
    QCOMPARE(services.count(QStringLiteral("selectDefaultRow")), 1);
    services.defaultRow = nullptr;
    QCOMPARE(selected_topic(), nullptr);

    // Under this policy the topic comes from the note card instead of the selection, and a hidden
    // card yields no topic.
    services.policy = 8;
    QCOMPARE(selected_item_topic(), shown);
    card.visible = false;
    QCOMPARE(selected_item_topic(), nullptr);
}

void TstModel::dataLayerReachesModelRules()
{
    // Code of the data layer asks through its own seam; the frame answers
    // with the model's rules.
    RecordingServices services;
    VlmModel m;
    FakeCard popup;
    services.popups = {&popup};
    // These calls name no model, so the popup's counters show that they reached the one alive
    // here.
    dbp::save_open_notes();
    QCOMPARE(popup.saves, 1);
    dbp::refresh_album_views(true, true);
    QCOMPARE(popup.albums, 1);
    QCOMPARE(popup.tabs, 1);
    QTextDocument* doc = dbp::scratch_document();
    QVERIFY(doc);
    QCOMPARE(doc, m.scratchDocument());
    // Being a child of the model, the document is destroyed along with it, so the pointer must not
    // be kept longer than the model.
    QCOMPARE(doc->parent(), &m);
}

// Supplies main() and the application object. The moc output has to be included after it because
// the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(TstModel)
#include "tst_model.moc"
