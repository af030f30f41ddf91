#pragma once
// Fixtures of the outline window's toolbar and command tests: a small tree
// of our own under the root of the started program, rows selected in the
// main scene, toolbar buttons clicked as the user clicks them, modal menus
// answered while they run, and the tree compared with a fresh load of the
// database file by sync identity.

#include "windowfixture.h"
#include "popup-entries.h"

#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "scene/hud-button.h"
#include "scene/outline-scene.h"
#include "sync/bk-job.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace ot {

// Under the root, after its own children:
//   "T-A" (expanded): "A1", "A2", "A3"
//   "T-B" (collapsed): "B1"
//   "T-C"
// all stored.
inline bool addFixtureTree()
{
    RootTopic* root = dbp::dataDB()->root();
    auto add = [](ktTopic* parent, const char* title) {
        auto* t = new ktTopic(QLatin1String(title));
        if (!parent->appendChild(t)) {
            t->release();
            return static_cast<ktTopic*>(nullptr);
        }
        return t;
    };
    ktTopic* a = add(root, "T-A");
    ktTopic* b = add(root, "T-B");
    ktTopic* c = add(root, "T-C");
    if (!a || !b || !c)
        return false;
    for (const char* t : {"A1", "A2", "A3"})
        if (!add(a, t))
            return false;
    if (!add(b, "B1"))
        return false;
    a->setExpanded(true);
    b->setExpanded(false);
    // The sample has no sync record yet: made here, so that every item of
    // the tree gets its sync identity, by which trees are compared.
    if (!root->ensurePersistant(-1, 31) || !root->ensureRootRecord())
        return false;
    std::vector<snc::cit*> todo(root->children().begin(), root->children().end());
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        n->ensureValidSyid();
        todo.insert(todo.end(), n->children().begin(), n->children().end());
    }
    return root->ensurePersistant(-1, 31);
}

// Shows the policy with the whole outline (the root hoisted). The toolbars
// show icons only, so that every button fits the offscreen screen.
inline void showWholeOutline(MainWindow* w, int policy)
{
    w->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mainModel()->setRootTopic(dbp::dataDB()->root());
    w->setMainPolicy(policy);
    updateMainView(-1, false);
}

// Selects the item's row in the main scene; false when it has none.
inline bool selectRow(wt::Program& p, ktItem* item)
{
    ProtoGItem* row = p.scene()->findGItem(item);
    if (!row)
        return false;
    p.scene()->selectGItem(row);
    return p.outline()->selectedGItem() == row;
}

// A click on the title of the item's row in the view (scrolled into view
// first: some panels lay their rows out again as the view scrolls), where
// no floating button of the scene lies over the row.
inline bool clickTitle(OutlineView* view, OutlineSceneBase* scene, ktItem* item)
{
    ProtoGItem* row = scene->findGItem(item);
    if (!row)
        return false;
    view->ensureVisible(row->gItem()->sceneBoundingRect(), 10, 10);
    row = scene->findGItem(item);
    if (!row)
        return false;
    QRectF rect;
    QString text;
    QFont font;
    QPointF at = row->gItem()->sceneBoundingRect().center();
    if (row->getTitleEditParams(rect, text, font))
        at = QPointF(rect.left() + 6, rect.center().y());
    const double right = row->gItem()->sceneBoundingRect().right();
    for (; at.x() < right; at.rx() += 8) {
        const QPoint pos = view->mapFromScene(at);
        const QList<QGraphicsItem*> under = view->items(pos);
        const auto top = std::find_if(under.begin(), under.end(), [](QGraphicsItem* g) {
            return bool(g->acceptedMouseButtons() & Qt::LeftButton);
        });
        if (top == under.end() || dynamic_cast<HudButton*>(*top))
            continue;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos);
        return true;
    }
    return false;
}

inline QAction* toolAction(QToolBar* bar, const QString& text)
{
    for (QAction* a : bar->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// A click on the toolbar's button of the action with that text.
inline bool clickTool(QToolBar* bar, const QString& text)
{
    QAction* a = toolAction(bar, text);
    QWidget* button = a ? bar->widgetForAction(a) : nullptr;
    // A button just added is shown at the toolbar's next layout.
    if (!button || !QTest::qWaitFor([button] { return button->isVisible(); }, 1000)) {
        qWarning() << "tool not shown" << text << bar->width() << (button ? button->geometry() : QRect());
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

using vlmtest::onPopupMenu;

// The texts of the menu's entries, "-" for a separator.
inline QStringList menuEntries(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

inline QStringList checkedEntries(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        if (a->isChecked())
            out << a->text();
    return out;
}

// Chooses the entry with the keyboard, as the user does: down to it, Return.
inline void chooseEntry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text) {
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    menu->close();
}

// The tree below the topic in order, one line per item: depth, sync
// identity and title.
inline QStringList treeLines(const ktTopic* top)
{
    QStringList out;
    std::function<void(const ktTopic*, int)> walk = [&](const ktTopic* t, int depth) {
        for (snc::cit* c : t->children()) {
            auto* item = dynamic_cast<ktItem*>(c);
            if (!item)
                continue;
            out << QStringLiteral("%1|%2|%3").arg(depth).arg(item->syid(), item->title());
            if (auto* sub = dynamic_cast<ktTopic*>(item))
                walk(sub, depth + 1);
        }
    };
    walk(top, 0);
    return out;
}

// The same lines from a fresh load of the database file, on a connection
// of its own.
inline QStringList fileTreeLines(const QString& path)
{
    QStringList out;
    {
        VlmDB db;
        if (db.open(QStringLiteral("outline-fresh-load"), path, false) && db.loadTree())
            out = treeLines(db.root());
        else
            out << QStringLiteral("<load failed>");
        db.close();
    }
    return out;
}

// The program started on the sample with the fixture tree, showing the
// whole outline in the policy. prepare runs on the database file before
// the start; make makes the main window (a MainWindow when empty).
struct Started {
    wt::Program p;
    MainWindow* w = nullptr;
    bool ok = false;

    explicit Started(int policy = op_CLASSIC, const std::function<bool(const QString&)>& prepare = {},
                     const std::function<MainWindow*()>& make = {})
    {
        p.make = make;
        if (!wt::prepareDefaultDb(p.root) || (prepare && !prepare(file())))
            return;
        w = p.start();
        if (!w || !addFixtureTree())
            return;
        showWholeOutline(w, policy);
        ok = true;
    }
    QString file() const { return wt::defaultDbPath(p.root); }
};

// Holds the job slot for the scope, as a running job does.
struct HeldJobSlot {
    bool held = dbp::beginBKJob(QStringLiteral("Test job"));
    ~HeldJobSlot()
    {
        if (held)
            dbp::abandonBKJob();
    }
};

// The file loaded afresh on a connection of its own, for a look at what it
// keeps.
struct FreshLoad {
    VlmDB db;
    bool ok = false;
    explicit FreshLoad(const QString& path)
    {
        ok = db.open(QStringLiteral("outline-fixture-fresh"), path, false) && db.loadTree();
    }
    ~FreshLoad() { db.close(); }
    ktTopic* topic(const QString& title)
    {
        std::vector<snc::cit*> todo{db.root()};
        while (!todo.empty()) {
            snc::cit* n = todo.front();
            todo.erase(todo.begin());
            if (auto* t = dynamic_cast<ktTopic*>(n); t && n != db.root() && t->title() == title)
                return t;
            todo.insert(todo.end(), n->children().begin(), n->children().end());
        }
        return nullptr;
    }
};

// A project as the plan shows it: its root's values, then per task its
// title, duration, cost, the titles it depends on and its notes.
inline QStringList planOf(ktTopic* project)
{
    QStringList out;
    if (!project || project->folderType() != ktTopic::ft_PROJECT || !project->hasPrjRoot())
        return {QStringLiteral("<not a project>")};
    const ktPrjRoot* root = project->prjRoot();
    out << QStringLiteral("start %1 budget %2").arg(root->startTime().toSecsSinceEpoch()).arg(root->budget());
    for (snc::cit* c : project->children()) {
        auto* task = dynamic_cast<ktItem*>(c);
        QStringList before;
        for (snc::dlink* l : task->links())
            before << (l->target() ? l->target()->title() : QStringLiteral("<none>"));
        before.sort();
        task->ensureCommentsLoaded();
        QStringList notes;
        for (snc::comment* n : task->comments())
            notes << static_cast<ktComment*>(n)->plainText();
        out << QStringLiteral("%1: %2 days %3 after %4, notes: %5")
                   .arg(task->title())
                   .arg(task->taskDuration())
                   .arg(task->taskCost())
                   .arg(before.join(QLatin1Char(',')), notes.join(QLatin1Char('|')));
    }
    return out;
}

} // namespace ot
