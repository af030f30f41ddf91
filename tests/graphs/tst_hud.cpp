// The HUD commands of the graph views and the graph options popup: the
// menus' entries and checks, zoom and path-count choices, graph types,
// and the popup's stored choices (reopened and compared).
#include "graphfixture.h"
#include "../window/outlinefixture.h"
#include "vlm-resources.h"

#include "db/db-config.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "plan/graph-options.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

using namespace gt;

namespace {

// Collects the texts in menu order. The tests compare the whole list with a single text, so a
// second checked entry or a missing check fails as well as a wrong one.
QStringList checkedEntries(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        if (a->isChecked())
            texts << a->text();
    return texts;
}

// The match is on the full text, case included, and gives nullptr when nothing fits. The callers
// use the result at once, so the text they pass must be that of an entry in the menu.
QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Runs the action on the popup that opens next (checked every 10 ms).
void onNextPopup(std::function<void(QWidget*)> action)
{
    // The timer lives on the heap because it has to outlast this call: the caller arranges the
    // action first and opens the popup afterwards, and the timer then fires from the event loop
    // that runs while the popup is open.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Timer and action are captured by value, since both parameters are gone by the time the
    // lambda runs.
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* w = QApplication::activePopupWidget();
        // Menus are found as the active popup; a dialog is not a popup, so the active modal widget
        // is tried next.
        if (!w)
            w = QApplication::activeModalWidget();
        // Nothing has opened yet, or it is not on screen: return and let the next tick look again.
        if (!w || !w->isVisible())
            return;
        // Stopping comes before the action, which sends input and may let events run; a timer
        // still running could then start the action a second time. Deletion is deferred because
        // this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        action(w);
    });
    timer->start();
}

// The program's main window on the sample with the project's plan view of
// the type beside the plan-table; its view.
OutlineView* showPlanView(ot::Started& s, int type)
{
    // Gives nullptr if the project is missing or its row cannot be selected, so the callers check
    // the result before they go on.
    ktTopic* project = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    if (!project || !ot::selectRow(s.p, project))
        return nullptr;
    // The project is selected first, then the window takes the plan-table policy, then the
    // workspace changes to the wanted type. The explicit updateLayout() makes the scene lay itself
    // out now, before a caller looks for its HUD buttons.
    s.w->setMainPolicy(op_PLAN_TABLE);
    s.p.outline()->workspace()->switchWspaceType(type);
    OutlineView* view = s.p.outline()->projectView();
    s.p.outline()->projectScene()->updateLayout();
    // The window must still be in the plan-table policy after the switch; otherwise the caller
    // gets nullptr although a view exists.
    return s.w->policy() == op_PLAN_TABLE ? view : nullptr;
}

// Searches the scene of the project view, so showPlanView() has to come first. The result is
// nullptr if that scene has no button with this id.
HudButton* hudButton(ot::Started& s, int id)
{
    for (HudButton* b : s.p.outline()->projectScene()->hudButtons())
        if (b->id() == id)
            return b;
    return nullptr;
}

// A real click in the middle of the HUD button.
void clickHud(OutlineView* view, HudButton* b)
{
    // deviceTransform() gives the item's place on the viewport even for items that ignore the
    // view's scaling, where mapping through the scene would miss. The click goes to the viewport
    // because that is the widget receiving a graphics view's mouse input.
    const QRect r = b->deviceTransform(view->viewportTransform()).mapRect(b->boundingRect()).toAlignedRect();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

// Two kinds of tests share this class. Some build GraphHudCommands on a small fixture and trigger
// menu entries directly; others start the main window on the sample and use real clicks and keys,
// which also covers the way from the button to the menu. Settings such as the path limit are set
// by the tests that depend on their earlier value.
class TestHud : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the resources are registered before a view
    // or menu is made.
    void initTestCase() { vlm::initResources(); }
    void zoomMenuChecksOneEntry()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        db.add(QStringLiteral("a"), root);
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        GraphHudCommands hud(&host, host.view);
        // The caller owns the menu that makeHudMenu() returns, hence the unique_ptr here and in
        // the other tests.
        std::unique_ptr<QMenu> menu(hud.makeHudMenu(GraphHudCommands::hud_ZOOM));
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        QCOMPARE(texts, (QStringList{"Auto Zoom", "100% Zoom", "10%", "20%", "50%", "80%", "120%", "150%", "200%"}));
        QCOMPARE(checkedEntries(menu.get()), QStringList{"Auto Zoom"});
        entry(menu.get(), QStringLiteral("150%"))->trigger();
        QVERIFY(!host.view->autoZoom());
        QCOMPARE(host.view->zoom(), 150);
        // The zoom value and the painted scale are checked separately: 150 % must arrive in the
        // view's transform as 150 / 100 = 1.5.
        QCOMPARE(host.view->transform().m11(), 1.5);
        // A new menu is made after each choice, so the check marks compared belong to the view's
        // present state and not to the moment the first menu was built.
        menu.reset(hud.makeHudMenu(GraphHudCommands::hud_ZOOM));
        QCOMPARE(checkedEntries(menu.get()), QStringList{"150%"});
        // Auto zoom wins over any percentage.
        entry(menu.get(), QStringLiteral("Auto Zoom"))->trigger();
        QVERIFY(host.view->autoZoom());
        menu.reset(hud.makeHudMenu(GraphHudCommands::hud_ZOOM));
        QCOMPARE(checkedEntries(menu.get()), QStringList{"Auto Zoom"});
    }

    // Auto zoom fits the graph below the HUD buttons and a row height clear
    // of the viewport's edges, never larger than 100 % and never smaller
    // than 75 % (the labels stay readable): a graph that would need less
    // scrolls instead, its boxes still clear of the buttons.
    void autoZoomKeepsTheGraphClearOfTheButtons_data()
    {
        // The same two sizes are used for both policies: 260 pixels of width force the graph below
        // 100 %, 1400 leave it at full size.
        QTest::addColumn<int>("policy");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shrunk");
        QTest::newRow("wbs-narrow") << int(op_PLAN_WBS) << QSize(260, 700) << true;
        QTest::newRow("wbs-wide") << int(op_PLAN_WBS) << QSize(1400, 900) << false;
        QTest::newRow("cpm-narrow") << int(op_PLAN_CPM) << QSize(260, 700) << true;
        QTest::newRow("cpm-wide") << int(op_PLAN_CPM) << QSize(1400, 900) << false;
    }
    void autoZoomKeepsTheGraphClearOfTheButtons()
    {
        QFETCH(int, policy);
        QFETCH(QSize, size);
        QFETCH(bool, shrunk);
        st::SceneDb db;
        GraphServices services;
        ktTopic* project = addProject(db, QStringLiteral("Kitchen renovation"));
        ktTopic* plan = addTask(db, project, QStringLiteral("Plan the layout"), 3);
        ktTopic* order = addTask(db, project, QStringLiteral("Order the cabinets"), 1);
        ktTopic* paint = addTask(db, project, QStringLiteral("Paint the walls"), 2);
        ktTopic* fit = addTask(db, project, QStringLiteral("Fit the cabinets"), 4);
        // The links form a diamond: two tasks stand between "Plan the layout" and "Fit the
        // cabinets", so the critical-path view has parallel boxes and not just a chain.
        QVERIFY(link(order, plan) && link(paint, plan) && link(fit, order) && link(fit, paint));
        GraphHost host(policy);
        host.resize(size);
        host.show();
        // The fit depends on the viewport's size, so the window must really be on screen before
        // the graph is shown.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.showRoot(project);
        QVERIFY(host.view->autoZoom());
        const double scale = host.view->transform().m11();
        QVERIFY(scale <= 1.0);
        QVERIFY(scale >= 0.75);
        // Both bounds were checked above; this one tells whether the graph had to shrink at all,
        // so a wide window that scales down needlessly fails too.
        QCOMPARE(scale < 1.0, shrunk);
        // At the smallest scale the graph is wider than the narrow view.
        const bool scrolls = qFuzzyCompare(scale, 0.75);
        if (scrolls)
            QVERIFY(host.view->horizontalScrollBar()->maximum() > 0);
        const int rh = dbp::row_height();
        const QRect viewport = host.view->viewport()->rect();
        std::vector<QRect> buttons;
        for (HudButton* b : host.scene->hudButtons())
            if (b->isVisible())
                buttons.push_back(
                    b->deviceTransform(host.view->viewportTransform()).mapRect(b->boundingRect()).toAlignedRect());
        // Without a visible button the overlap checks below would pass without having compared
        // anything.
        QVERIFY(!buttons.empty());
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the first
        // free row: a button at top 10 with height 20 has bottom 29 and leaves row 30 free.
        int hudBottom = 0;
        for (const QRect& b : buttons)
            hudBottom = qMax(hudBottom, b.bottom() + 1);
        ProtoPanel* panel = host.scene->panelAt(0);
        QVERIFY(panel && panel->rowCount() >= 4);
        // Rounding of the scaled edges: a pixel.
        const QRect room = viewport.adjusted(rh - 1, hudBottom + rh - 1, -(rh - 1), -(rh - 1));
        // A scrolling graph may run past the other edges, so there just the top margin is
        // required; a graph that fits must lie in the room on all sides. Overlap with a button is
        // ruled out in both cases.
        for (ProtoGItem* row : panel->rows()) {
            const QRect box = host.view->mapFromScene(row->gItem()->sceneBoundingRect()).boundingRect();
            if (scrolls)
                QVERIFY2(box.top() >= room.top(), qPrintable(row->item()->title()));
            else
                QVERIFY2(room.contains(box), qPrintable(row->item()->title()));
            for (const QRect& b : buttons)
                QVERIFY2(!b.intersects(box), qPrintable(row->item()->title()));
        }
    }

    void zoomOutsideTheGraphsChangesNothing()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        st::ViewHost host;
        // The table policy has no zoom, yet the menu can still be built and its entry triggered.
        // The request must end in a message, with zoom value and transform left as they were.
        host.scene->setPolicy(op_PLAN_TABLE);
        host.show();
        GraphHudCommands hud(&host, host.view);
        std::unique_ptr<QMenu> menu(hud.makeHudMenu(GraphHudCommands::hud_ZOOM));
        vlmtest::MessageCapture capture;
        entry(menu.get(), QStringLiteral("50%"))->trigger();
        QVERIFY(capture.contains(QStringLiteral("policy doesn't support zoom")));
        QCOMPARE(host.view->zoom(), 100);
        QCOMPARE(host.view->transform().m11(), 1.0);
        (void)root;
    }

    // A press on the critical-path view's HUD button, in the main window
    // started on the sample, opens the path menu of the outline window;
    // "Shows All" chosen with the keyboard stores 0.
    void pathButtonStoresTheLimit()
    {
        ot::Started s(op_CLASSIC);
        QVERIFY(s.ok);
        // 5 is one of the menu's choices and differs from the 0 chosen later, so both the checked
        // entry and the stored change can be told apart.
        AppSettings::setCpmLimit(5);
        OutlineView* view = showPlanView(s, op_PLAN_CPM);
        QVERIFY(view);
        HudButton* paths = hudButton(s, GraphHudCommands::hud_PATHS);
        QVERIFY(paths && paths->isVisible());
        // The press is delivered to the outline window, which is why the menu is later taken from
        // its graphHud().
        QCOMPARE(paths->receiver(), static_cast<QObject*>(s.p.outline()));
        QStringList checked;
        QStringList texts;
        // A failing QVERIFY in here leaves just the lambda, not the test. The menu's state is
        // copied into the outer lists before a key is sent, because Return closes the menu.
        onNextPopup([&](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            QVERIFY(menu);
            checked = checkedEntries(menu);
            for (QAction* a : menu->actions())
                texts << a->text();
            // The last entry, from the top going up.
            QTest::keyClick(menu, Qt::Key_Up);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        clickHud(view, paths);
        // Waits for the value that the last key press stores; once it is there, the lists filled
        // by the callback are complete.
        QTRY_COMPARE(AppSettings::cpmLimit(), 0);
        QCOMPARE(texts, (QStringList{"Shows critical paths", "Shows 2 longest paths", "Shows 5 longest paths",
                                     "Shows 10 longest paths", "Shows All"}));
        QCOMPARE(checked, QStringList{"Shows 5 longest paths"});
        std::unique_ptr<QMenu> menu(s.p.outline()->graphHud()->makeHudMenu(GraphHudCommands::hud_PATHS));
        QCOMPARE(checkedEntries(menu.get()), QStringList{"Shows All"});
    }

    void pathLimitOutsideTheCriticalPathLogsButStores()
    {
        st::SceneDb db;
        GraphServices services;
        services.wspace = 13;
        GraphHost host(op_PLAN_WBS);
        GraphHudCommands hud(&host, host.view);
        std::unique_ptr<QMenu> menu(hud.makeHudMenu(GraphHudCommands::hud_PATHS));
        vlmtest::MessageCapture capture;
        // The capture starts after the menu was built, so both messages come from this one
        // trigger. They do not stop the choice: the limit 2 is stored all the same.
        entry(menu.get(), QStringLiteral("Shows 2 longest paths"))->trigger();
        QCOMPARE(capture.count(QStringLiteral("expected graph policy")), 2);
        QCOMPARE(AppSettings::cpmLimit(), 2);
    }

    void otherIdsOpenNothing()
    {
        // With null for host and view, an unknown id has to be turned away before either is used.
        // The same holds for the button press with id 10 below.
        GraphHudCommands hud(nullptr, nullptr);
        for (int id : {0, 10, 13, 99})
            QVERIFY(!hud.makeHudMenu(id));
        hud.outlineHudButtonPressed(10, 0);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // The graph-type menu of the work-breakdown view in the main window:
    // every configuration in the manager's order, the project's own one
    // checked, then "Options.."; one chosen with the keyboard becomes the
    // project's and is stored.
    void graphTypeMenuListsTheConfigurations()
    {
        ot::Started s(op_CLASSIC);
        QVERIFY(s.ok);
        OutlineView* view = showPlanView(s, op_PLAN_WBS);
        QVERIFY(view);
        ktTopic* project = wt::topicTitled(QStringLiteral("Kitchen renovation"));
        // Set before the click, since the menu takes its check mark from the project when it
        // opens.
        project->setGConfig(2);
        HudButton* types = hudButton(s, GraphHudCommands::hud_GRAPH_TYPE);
        QVERIFY(types && types->isVisible());
        dbp::GraphConfigManager* manager = dbp::dataDB()->graphConfigManager();
        QStringList expected;
        // The expected titles are read from the manager, so the test follows changes to the list
        // of configurations; what it fixes is their order and the closing options entry.
        for (int i = 0; i < manager->configCount(); ++i)
            expected << manager->configAt(i)->title();
        expected << QStringLiteral("Options..");
        const QString current = manager->findConfig(2)->title();
        QStringList texts;
        QStringList checked;
        onNextPopup([&](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            QVERIFY(menu);
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    texts << a->text();
            checked = checkedEntries(menu);
            // The entry is found by its title and made active, so Return picks configuration 6
            // wherever it stands in the menu.
            QAction* six = entry(menu, manager->findConfig(6)->title());
            menu->setActiveAction(six);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        clickHud(view, types);
        QTRY_COMPARE(project->gconfig(), 6);
        QCOMPARE(texts, expected);
        QCOMPARE(checked, QStringList{current});
        // The id is noted while the program still runs. After the stop the value is read from the
        // file, so it is the stored row that must hold 6, not the topic in memory.
        const int id = project->id();
        s.p.stop();
        QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT gconfig FROM vlm_tree WHERE oid = %1").arg(id)).toInt(),
                 6);
    }

    // Without a configuration manager: the failed check, no entries.
    void graphTypeMenuWithoutConfigurations()
    {
        st::SceneDb db;
        GraphServices services;
        GraphHost host(op_PLAN_WBS);
        GraphHudCommands hud(&host, host.view);
        // The menu is asked for while the manager is null: it must log the failed check and still
        // return a usable menu.
        dbp::dataDB()->setGraphConfigManager(nullptr);
        vlmtest::MessageCapture capture;
        std::unique_ptr<QMenu> menu(hud.makeHudMenu(GraphHudCommands::hud_GRAPH_TYPE));
        QVERIFY(capture.contains(QStringLiteral("expected config manager")));
        // The size counts separators as well, unlike the list of texts in the test above.
        QCOMPARE(menu->actions().size(), 2);
        // A manager is put back before the fixture goes away and another test starts.
        dbp::dataDB()->setGraphConfigManager(new dbp::GraphConfigManager);
    }

    void optionsPopupStoresItsChoices_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("limitAfter");
        QTest::addColumn<int>("configAfter");
        QTest::newRow("default 20, OK") << 20 << "20" << true << 20 << 6;
        // The popup shows 5 for a stored 25, and OK writes what is shown. Confirming without
        // touching that combo therefore changes the setting from 25 to 5, whereas Cancel in the
        // next row leaves the stored 50 alone.
        QTest::newRow("25 shows 5, OK stores 5") << 25 << "5" << true << 5 << 6;
        QTest::newRow("Cancel keeps both") << 50 << "50" << false << 50 << 3;
    }
    void optionsPopupStoresItsChoices()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(bool, ok);
        QFETCH(int, limitAfter);
        QFETCH(int, configAfter);
        st::SceneDb db;
        GraphServices services;
        VlmModel model;
        ktTopic* hoisted = db.add(QStringLiteral("hoisted"));
        ktTopic* other = db.add(QStringLiteral("other"));
        // Both topics start with configuration 3, but just the hoisted one is the model's root.
        // The other shows that the choice does not spread.
        hoisted->setGConfig(3);
        other->setGConfig(3);
        model.setRootTopic(hoisted);
        AppSettings::setGraphNodesLimit(stored);
        QString current;
        QString currentType;
        // Arranged before showGraphOptions(), because that call does not return until the popup
        // has been closed; the values are compared right after it.
        onNextPopup([&](QWidget* w) {
            auto* popup = qobject_cast<GraphOptionsPopup*>(w);
            QVERIFY(popup);
            current = popup->nodeLimitCombo()->currentText();
            QComboBox* types = popup->graphTypeCombo();
            currentType = types->currentText();
            // Pick "Radiant (circo)" (id 6) with the keyboard.
            types->setFocus();
            // The keys move one entry at a time, so one of the two loops runs, depending on which
            // side of the target the current entry lies. Id 6 must be in the list for them to
            // arrive.
            const int target = types->findData(6);
            while (types->currentIndex() < target)
                QTest::keyClick(types, Qt::Key_Down);
            while (types->currentIndex() > target)
                QTest::keyClick(types, Qt::Key_Up);
            for (QPushButton* b : popup->findChildren<QPushButton*>())
                if (b->text() == (ok ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                    QTest::mouseClick(b, Qt::LeftButton);
        });
        showGraphOptions();
        QCOMPARE(current, shown);
        QCOMPARE(currentType, dbp::dataDB()->graphConfigManager()->findConfig(3)->title());
        QCOMPARE(AppSettings::graphNodesLimit(), limitAfter);
        // OK refreshes the main view exactly once; Cancel must not refresh it.
        QCOMPARE(services.count(QStringLiteral("updateMainView(-1,0)")), ok ? 1 : 0);
        const int hoistedId = hoisted->id();
        const int otherId = other->id();
        // The model lets go of its root and the ids are noted before the database is reopened. The
        // topics are then looked up again by id, so the configurations compared are the stored
        // ones.
        model.setRootTopic(nullptr);
        QVERIFY(db.reopen());
        QCOMPARE(dbp::topicByOid(hoistedId)->gconfig(), configAfter);
        QCOMPARE(dbp::topicByOid(otherId)->gconfig(), 3);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestHud)
#include "tst_hud.moc"
