// The outline scene base and its builders: the default builder's checks
// and its second build, builders swapped for one another, the plain
// outlines with and without their root row, the project list read once
// (and safe when a project is deleted between two builds), locating an
// item inside a collapsed topic, policy changes and the background by
// policy.
#include "app/mark-painters.h"
#include "db/app-settings.h"
#include "frame/prompter.h"
#include "scene/outline-builders.h"
#include "scenefixture.h"
#include "scripted-prompter.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QScrollBar>
#include <QtTest>

using st::rowTitles;
using st::SceneDb;
using st::SceneServices;
using st::ViewHost;

namespace {


// A builder of its own: one outline panel listing the hoisted topic's
// children without the topic.
class ChildrenBuilder : public SingletonPanelBuilder<OutlinePanel> {
public:
    // The panel is made here and handed to the base class, and build() gets the same one back
    // through panel().
    explicit ChildrenBuilder(OutlineSceneBase* scene)
        : SingletonPanelBuilder(scene, new OutlinePanel(scene, 0), false, 0)
    {
    }
    // Counts the builds that reach this builder, so a test can tell one view rebuild from none or
    // two.
    int builds = 0;
    // The base class builds first, then the panel is given the current children of the hoisted
    // topic. The list is read anew on each build. The hoisted topic is used without a null check,
    // so setHoisted() has to come before the first rebuild.
    void build(double y) override
    {
        ++builds;
        SingletonPanelBuilder::build(y);
        QList<ktItem*> children;
        // The cast is unchecked: it relies on every child of the hoisted topic being a ktItem.
        for (snc::cit* c : scene()->hoisted()->children())
            children << static_cast<ktItem*>(c);
        panel()->attachItems(children, 0.0);
    }
};

} // namespace

// The tests declare their locals in one order: services, then model and database where there are
// any, then the scene or its host. C++ destroys them in reverse, so the scene goes while its
// topics and the services still exist. Keep that order in new tests.
class TstBuilders : public vlmtest::FreshRootTest {
    Q_OBJECT
private slots:
    void defaultBuilderChecks();
    void defaultBuilderSecondBuildKeepsThePanel();
    void buildersAreReplaceable();
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once for each row it added.
    void plainOutlines_data();
    void plainOutlines();
    void projectsAreReadOnce();
    void projectDeletedBetweenTwoBuilds();
    void locateInCollapsedTopic();
    void locateWhatTheSceneDoesNotShow();
    void policyChanges();
    void backgroundByPolicy_data();
    void backgroundByPolicy();
};

// Each thing a build needs is taken away in turn: the hoisted topic, a policy the default builder
// knows, and the scene itself. Each time a message is expected. The two scene builds must also
// leave no panel behind.
void TstBuilders::defaultBuilderChecks()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    OutlineSceneBase scene(nullptr);
    QCOMPARE(scene.sceneTypeName(), QStringLiteral("outline-scene-base"));
    {
        // Each check has a log in a block of its own, so a message from one build cannot satisfy
        // the check of another.
        vlmtest::MessageCapture log;
        scene.rebuild();
        QVERIFY(log.contains(QStringLiteral("expected hoisted folder")));
        QCOMPARE(scene.panelCount(), 0);
    }
    // With a topic hoisted, the build gets past the check above, and the policy is the only thing
    // left for it to refuse.
    scene.setHoisted(db.root());
    scene.setPolicy(op_FIT);
    {
        vlmtest::MessageCapture log;
        scene.rebuild();
        QVERIFY(log.contains(QStringLiteral("undefined outline policy type")));
        QCOMPARE(scene.panelCount(), 0);
        QVERIFY(scene.items().isEmpty());
    }
    {
        vlmtest::MessageCapture log;
        // This builder lives on the stack and is never given to a scene. It is built directly
        // because no scene could call it.
        OutlineSceneBase::Builder orphan(nullptr);
        orphan.build(0.0);
        QVERIFY(log.contains(QStringLiteral("expected scene pointer")));
    }
}

void TstBuilders::defaultBuilderSecondBuildKeepsThePanel()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    // The setting has to be in place before the first build, which takes the panel's width from
    // it: 320 stored gives the 640 expected below.
    AppSettings::writeValue(QStringLiteral("outline0-width"), 320);
    AppSettings::load();
    db.add(QStringLiteral("A"));
    OutlineSceneBase scene(nullptr);
    scene.setHoisted(db.root());
    scene.rebuild();
    QCOMPARE(scene.panelCount(), 1);
    auto* panel = dynamic_cast<OutlinePanel*>(scene.panelAt(0));
    QVERIFY(panel);
    // Twice the stored width, no guide lines, the root as a row.
    QCOMPARE(panel->width(), 640.0);
    QVERIFY(!panel->testFlag(ProtoPanel::pf_SINGLE_GUIDE | ProtoPanel::pf_DOUBLE_GUIDE));
    QVERIFY(panel->isMainView());
    // mid(1) leaves out the first row, the root's own, and so compares only the topics below it.
    QCOMPARE(rowTitles(panel).mid(1), QStringList{QStringLiteral("A")});

    // A width that differs from the 640 of the settings shows whether the second build keeps the
    // panel's state: a panel set up anew would be back at 640.
    panel->setWidth(500);
    db.add(QStringLiteral("B"));
    scene.rebuild();
    QCOMPARE(scene.panelCount(), 1);
    // The pointer is compared before anything is read through it. A failed QCOMPARE returns from
    // the test, so the next lines do not touch a panel that was replaced.
    QCOMPARE(scene.panelAt(0), panel);
    QCOMPARE(panel->width(), 500.0);
    QCOMPARE(rowTitles(panel).mid(1), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

void TstBuilders::buildersAreReplaceable()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    db.add(QStringLiteral("B"));
    ViewHost host;
    host.showTopic(db.root());
    ProtoPanel* first = host.panel();
    // The root's row and those of A and B make three. Under the next builder the root's row is
    // gone, which tells the two apart.
    QCOMPARE(first->rowCount(), 3);

    // Another builder: the panels of the one replaced go with it.
    auto* children = new ChildrenBuilder(host.scene);
    // The scene takes the builder over, so the test deletes none. From here on the pointer in
    // first must not be used, as its panel went with the old builder.
    host.scene->setBuilder(children);
    QCOMPARE(host.scene->builder(), children);
    // Setting a builder does not build: the scene stays without panels until the view is rebuilt.
    QCOMPARE(host.scene->panelCount(), 0);
    host.view->rebuild();
    QCOMPARE(children->builds, 1);
    QCOMPARE(host.scene->panelCount(), 1);
    QCOMPARE(host.panel(), children->panel());
    QCOMPARE(rowTitles(host.panel()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Its rows are the scene's: selectable, found, cleared with it.
    host.scene->selectGItem(host.row(host.panel()->rows()[1]->item()));
    QCOMPARE(host.selectedItem()->title(), QStringLiteral("B"));
    host.view->rebuild();
    QCOMPARE(children->builds, 2);
    // The selection is compared by its item's title and not by row pointer, because what must
    // survive a rebuild is the selected item.
    QCOMPARE(host.selectedItem()->title(), QStringLiteral("B"));

    // And back to an outline builder.
    host.scene->setBuilder(new PlainOutlineNoRootBuilder(host.scene));
    host.view->rebuild();
    QCOMPARE(rowTitles(host.panel()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(dynamic_cast<OutlinePanel*>(host.panel())->topic() == db.root());
}

void TstBuilders::plainOutlines_data()
{
    QTest::addColumn<bool>("rootRow");
    QTest::newRow("with the root row") << true;
    QTest::newRow("without it") << false;
}

void TstBuilders::plainOutlines()
{
    QFETCH(bool, rootRow);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* a = db.add(QStringLiteral("A"));
    db.add(QStringLiteral("A1"), a);
    // A collapsed topic does not list its children, so A must be open before the build for A1 to
    // appear between A and B.
    a->setExpanded(true);
    db.add(QStringLiteral("B"));
    OutlineSceneBase scene(nullptr);
    scene.setHoisted(db.root());
    if (rootRow)
        scene.setBuilder(new PlainOutlineBuilder(&scene));
    else
        scene.setBuilder(new PlainOutlineNoRootBuilder(&scene));
    scene.rebuild();
    QCOMPARE(scene.panelCount(), 1);
    auto* panel = dynamic_cast<OutlinePanel*>(scene.panelAt(0));
    QVERIFY(panel);
    QStringList expected{QStringLiteral("A"), QStringLiteral("A1"), QStringLiteral("B")};
    if (rootRow)
        expected.prepend(db.root()->title());
    QCOMPARE(rowTitles(panel), expected);
    QCOMPARE(panel->hintId(), 0);
    // Plain: no decorations, drops, thumbnails or filter; no hotspot
    // bullets, to-do boxes or current marks; bullets stay.
    for (quint32 bit : {ProtoPanel::pf_SINGLE_GUIDE, ProtoPanel::pf_DOUBLE_GUIDE, ProtoPanel::pf_ITEM_FONTS,
                        ProtoPanel::pf_MARKED_CHILDREN, ProtoPanel::pf_DROPS, ProtoPanel::pf_THUMBNAILS,
                        ProtoPanel::pf_FILTER, ProtoPanel::pf_RESERVED_1000, ProtoPanel::pf_HOTSPOT_BULLET,
                        ProtoPanel::pf_TODO_BOX, ProtoPanel::pf_CURRENT_MARKS})
        QVERIFY2(!panel->testFlag(bit), qPrintable(QString::number(bit, 16)));
    QVERIFY(panel->testFlag(ProtoPanel::pf_BULLETS));
    QVERIFY(panel->testFlag(ProtoPanel::pf_EDITABLE_TITLES));
    QVERIFY(!panel->decoration(0));

    // The panel keeps the topic it was first built with.
    ktTopic* other = db.add(QStringLiteral("C"));
    // C is hoisted but is also a new child of the root. A panel that stays with the root therefore
    // gains one row, 3 to 4 without the root row or 4 to 5 with it, while one that followed the
    // hoisted topic would shrink.
    scene.setHoisted(other);
    scene.rebuild();
    QCOMPARE(panel->topic(), db.root());
    QCOMPARE(rowTitles(panel).size(), expected.size() + 1);
}

void TstBuilders::projectsAreReadOnce()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("Plain"));
    QVERIFY(db.addProject(QStringLiteral("P1")));
    ktTopic* retired = db.addProject(QStringLiteral("Old"));
    QVERIFY(retired);
    // The retired project is stored before the first build and lies between P1 and P2, so the list
    // must skip it and still keep the order of the others.
    retired->setRetired(true);
    QVERIFY(retired->ensurePersistant(0, ktItem::pf_ALL));
    QVERIFY(db.addProject(QStringLiteral("P2")));

    OutlineSceneBase scene(nullptr);
    scene.setHoisted(db.root());
    auto* builder = new ProjectsMOutlineBuilder(&scene);
    scene.setBuilder(builder);
    // The projects are read by the first build, not by the constructor or by setBuilder().
    QVERIFY(!builder->isBuilt());
    scene.rebuild();
    QVERIFY(builder->isBuilt());
    auto* panel = dynamic_cast<OutlinePanel*>(scene.panelAt(0));
    QVERIFY(panel);
    QCOMPARE(rowTitles(panel), (QStringList{QStringLiteral("P1"), QStringLiteral("P2")}));
    QVERIFY(!panel->topicAsRow());
    QVERIFY(!panel->testFlag(ProtoPanel::pf_BULLETS | ProtoPanel::pf_TODO_BOX | ProtoPanel::pf_HOTSPOT_BULLET));

    // A project made later needs a new builder.
    QVERIFY(db.addProject(QStringLiteral("P3")));
    scene.rebuild();
    QCOMPARE(rowTitles(panel), (QStringList{QStringLiteral("P1"), QStringLiteral("P2")}));
    scene.setBuilder(new ProjectsMOutlineBuilder(&scene));
    scene.rebuild();
    // The rows are read through the scene, because the panel of the first builder went away when
    // that builder was replaced.
    QCOMPARE(rowTitles(scene.panelAt(0)).size(), 3);
}

void TstBuilders::projectDeletedBetweenTwoBuilds()
{
    SceneServices services;
    VlmModel model;
    vlmtest::ScriptedPrompter prompter;
    SceneDb db;
    ktTopic* p1 = db.addProject(QStringLiteral("P1"));
    ktTopic* p2 = db.addProject(QStringLiteral("P2"));
    QVERIFY(p1 && p2);
    ViewHost host;
    host.scene->setHoisted(db.root());
    auto* builder = new ProjectsMOutlineBuilder(host.scene);
    host.scene->setBuilder(builder);
    host.view->rebuild();
    QCOMPARE(rowTitles(host.panel()), (QStringList{QStringLiteral("P1"), QStringLiteral("P2")}));
    // (Nothing selected: the view holds no reference of its own on P1.)

    // Deleted from the tree while listed: the next builds go on without it
    // (under AddressSanitizer a destroyed topic read here fails the test).
    QVERIFY(p1->remove(true));
    host.view->rebuild();
    QCOMPARE(rowTitles(host.panel()), QStringList{QStringLiteral("P2")});
    // The builder's own list has to shrink from two to one. It is not enough that the deleted
    // project has no row.
    QCOMPARE(builder->projects().size(), 1);
    // One more build shows that the shortened list can be used again.
    host.view->rebuild();
    QCOMPARE(rowTitles(host.panel()), QStringList{QStringLiteral("P2")});
    // The builder's reference goes with the builder.
    const int refs = p2->refCount();
    host.scene->setBuilder(new PlainOutlineBuilder(host.scene));
    // No rebuild comes between the swap and this check, so rows of the new builder cannot add
    // references that would hide the drop. Only a decrease is asked for, whatever number of
    // references the old panel held.
    QVERIFY(p2->refCount() < refs);
}

void TstBuilders::locateInCollapsedTopic()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    // Enough rows above the target that it lies below the fold.
    for (int i = 0; i < 40; ++i)
        db.add(QStringLiteral("Filler %1").arg(i));
    ktTopic* outer = db.add(QStringLiteral("Outer"));
    ktTopic* inner = db.add(QStringLiteral("Inner"), outer);
    ktTopic* target = db.add(QStringLiteral("Target"), inner);
    // Both levels are closed before the scene is built, so the target has no row at first and can
    // only get one if locateItem() opens both.
    outer->setExpanded(false);
    inner->setExpanded(false);
    ViewHost host;
    host.showTopic(db.root());
    host.show();
    // The window must really be on screen, or the viewport and scroll bar values below would not
    // be those of a laid out view.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(!host.row(target));
    // Another row is selected first, so the later check proves that the selection moved to the
    // target.
    host.scene->selectGItem(host.row(outer));

    QVERIFY(host.scene->locateItem(target, true));
    QVERIFY(outer->isExpanded() && inner->isExpanded());
    ProtoGItem* row = host.row(target);
    QVERIFY(row);
    QCOMPARE(host.selected(), row);
    const QRect seen = host.view->mapFromScene(row->gItem()->sceneBoundingRect()).boundingRect();
    // Only the top left corner has to be in sight, so a row wider than the viewport passes too.
    QVERIFY(host.view->viewport()->rect().contains(seen.topLeft()));

    // Without select the row is only scrolled to, nothing selected.
    host.view->verticalScrollBar()->setValue(0);
    QVERIFY(host.scene->locateItem(target, false));
    QVERIFY(!host.selected());
    QVERIFY(host.view->verticalScrollBar()->value() > 0);
}

void TstBuilders::locateWhatTheSceneDoesNotShow()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* a = db.add(QStringLiteral("A"));
    ktTopic* b = db.add(QStringLiteral("B"));
    ktTopic* b1 = db.add(QStringLiteral("B1"), b);
    ViewHost host;
    host.showTopic(a);
    host.scene->selectGItem(host.row(a));
    vlmtest::MessageCapture log;
    // B1 lies under B, outside the hoisted A, so no expanding can bring it into this scene. The
    // call must fail, say so in the log and leave the selection on A. A null item fails as well.
    QVERIFY(!host.scene->locateItem(b1, true));
    QVERIFY(log.contains(QStringLiteral("failed to locate item ")));
    QCOMPARE(host.selectedItem(), a);
    QVERIFY(!host.scene->locateItem(nullptr, true));
}

void TstBuilders::policyChanges()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* a = db.add(QStringLiteral("A"));
    ViewHost host;
    host.showTopic(db.root());
    ProtoPanel* panel = host.panel();
    host.scene->selectGItem(host.row(a));
    // The same policy again: nothing changes.
    host.scene->setPolicy(op_CLASSIC);
    QCOMPARE(host.panel(), panel);
    QVERIFY(services.calls.isEmpty());
    // Another policy: the panels go; the main scene asks the outline window
    // to locate its selection afterwards, another scene does not.
    host.scene->setPolicy(op_FIT);
    QCOMPARE(host.scene->panelCount(), 0);
    QVERIFY(services.calls.isEmpty());
    host.scene->setPolicy(op_CLASSIC);
    // The policy changes removed the panels and the selection with them, so a fresh build and a
    // newly looked up row are needed before the main scene case.
    host.view->rebuild();
    host.scene->selectGItem(host.row(a));
    // Set only now, so that the earlier changes ran as those of a scene that is not the main one.
    services.mainScene = host.scene;
    host.scene->setPolicy(op_TODO);
    QCOMPARE(services.calls, QStringList{QStringLiteral("locateItem(A)")});
    // QCOMPARE wants the same type on both sides, hence the conversion of the enumerator to int.
    QCOMPARE(host.scene->policy(), int(op_TODO));
}

void TstBuilders::backgroundByPolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("contrast");
    QTest::newRow("classic") << 1 << false;
    QTest::newRow("i-card") << 9 << true;
    QTest::newRow("colours") << 3 << false;
    QTest::newRow("plan-WBS") << 13 << true;
    QTest::newRow("plan-CPM") << 14 << true;
    QTest::newRow("plan-gantt") << 12 << false;
}

void TstBuilders::backgroundByPolicy()
{
    QFETCH(int, policy);
    QFETCH(bool, contrast);
    SceneServices services;
    // No topic is hoisted and nothing is built here: setPolicy() alone has to set the background.
    OutlineSceneBase scene(nullptr);
    // Setting the policy a scene already has does nothing, so the scene first gets a different
    // one: op_FIT when op_CLASSIC is tested, op_CLASSIC for the others. The second call is then a
    // real change.
    scene.setPolicy(policy == op_CLASSIC ? op_FIT : op_CLASSIC);
    scene.setPolicy(policy);
    const QColor expected = contrast ? theme_contrast_color() : services.themeBackgroundColor();
    QCOMPARE(scene.backgroundBrush().color(), expected);
    QCOMPARE(scene.backgroundBrush().style(), Qt::SolidPattern);
    // If the two colours were equal, the comparison above would pass for either choice and prove
    // nothing.
    QVERIFY(theme_contrast_color() != services.themeBackgroundColor());
}

// QTEST_MAIN supplies main() with an application object. The moc output is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstBuilders)
#include "tst_builders.moc"
