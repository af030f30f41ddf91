/*
 * Drives the program with random user input, replayable from a seed, and checks after each step
 * that its state still holds together. run() loops over step(), which picks a window and one kind
 * of input, then settle(), the quick checks on the open database and, at intervals, checkNow()
 * with its comparison of memory and file. A box opened by a step can block it in a nested event
 * loop, so a timer calls poll(), which finds the open popup or modal widget and has answerPopup()
 * or answerModal() deal with it. Steps draw from m_rng and the timer's answers from m_answers, so
 * the number of answers does not shift the steps' draws. The first failure text stays in
 * m_failure, and the latest events are kept for report().
 */
#include "monkey.h"

#include "../scene/dragsim.h"
#include "../window/windowfixture.h"
#include "db-dump.h"
#include "dialog-settle.h"
#include "outline-invariants.h"

#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "dialogs/code-sync-dlg.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "editors/wspace-cards-layout.h"
#include "model/ktprjext.h"
#include "scene/project-views.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <csignal>
#include <cstdio>

// Set by a sanitizer build only: run just before the process dies on a
// sanitizer report.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*)(void));

namespace mk {

namespace {

// With the list full, the 21st event pushes out the first.
constexpr int kKeptEvents = 20;
// A box still open this long after its answer is closed; far longer, the
// run is stuck and ends with its report.
constexpr int kForceCloseMs = 4000;
constexpr int kStuckMs = 20000;

// The death callback and the signal handlers are plain functions with no object passed in, so they
// find the report through this pointer. The constructor sets it and the destructor clears it; with
// two monkeys alive, the later one would be reported.
Monkey* g_running = nullptr;

// Only prints and flushes; ending the process is left to the caller: the sanitizer runtime, the
// raise in onFatalSignal() or the qFatal in poll(). Without a running monkey no report is written.
void printReportAndDie()
{
    if (g_running)
        std::fprintf(stderr, "\n%s\n", qUtf8Printable(g_running->report()));
    std::fflush(stderr);
}

void onFatalSignal(int sig)
{
    printReportAndDie();
    // The default handling must be back before the raise, or the signal would enter this handler
    // again. Raising the same signal lets the process end with the status of the original fault.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Commands that leave the data folder, reach the network or another
// program, or end the program.
bool isForbidden(QString text)
{
    // The mnemonic marker goes first, so "&Quit" is compared as "Quit". The comparison is for the
    // whole text and is case sensitive: a command that is renamed in the program must be renamed
    // in this list too, or the monkey will choose it.
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    static const QStringList exact{QStringLiteral("Open"),           QStringLiteral("Close"),
                                   QStringLiteral("Backup"),         QStringLiteral("Import Velmora Data"),
                                   QStringLiteral("Import Images Directory"), QStringLiteral("Import Text Files"),
                                   QStringLiteral("Import C-Project"), QStringLiteral("Export selected"),
                                   QStringLiteral("Resolve Images"), QStringLiteral("Quit"),
                                   QStringLiteral("Synchronize"),    QStringLiteral("Synchronize to Dropbox"),
                                   QStringLiteral("Sync Code")};
    return exact.contains(text);
}

template <class T>
QList<T*> shown(const QWidget* parent)
{
    // findChildren() also returns widgets inside dialogs that are children of the parent but
    // windows of their own. The test on window() drops those, so an action aimed at one window
    // stays in it. The parent itself is not part of the result.
    QList<T*> out;
    for (T* w : parent->findChildren<T*>())
        if (w->isVisible() && w->isEnabled() && w->window() == parent->window())
            out << w;
    return out;
}

QString describe(const QWidget* w)
{
    if (!w)
        return QStringLiteral("-");
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->windowTitle().isEmpty())
        text += QStringLiteral(" '%1'").arg(w->windowTitle());
    return text;
}

// An item as the report names it: its class and, for a row, its title.
QString describe(const QGraphicsItem* g)
{
    // The z value is the fallback for items that are neither a row with an item nor a simple text;
    // the two casts below replace it with something easier to recognise.
    QString text = QStringLiteral("item z%1").arg(g->zValue());
    if (auto* row = dynamic_cast<const ProtoGItem*>(g); row && row->item())
        text = QStringLiteral("row '%1'").arg(row->item()->title());
    else if (auto* t = dynamic_cast<const QGraphicsSimpleTextItem*>(g))
        text = QStringLiteral("text '%1'").arg(t->text());
    return text;
}

// A number from 0 to n - 1. For n of 0 or less the result is 0 and nothing is drawn, so callers
// may pass an empty size, but must not use the 0 as an index then.
int bounded(QRandomGenerator& rng, int n)
{
    return n <= 0 ? 0 : int(rng.bounded(quint32(n)));
}

// Null for an empty list, without a draw from the generator; callers test the result before using
// it.
template <class T>
T* pick(QRandomGenerator& rng, const QList<T*>& list)
{
    return list.isEmpty() ? nullptr : list.at(bounded(rng, list.size()));
}

// The topics of the outline below the root that match, breadth first.
template <class Pred>
QList<ktTopic*> topicsWhere(Pred pred)
{
    QList<ktTopic*> out;
    if (!dbp::isDataDBOpen())
        return out;
    // The root is only the starting point and is not tested itself. Children are queued before the
    // cast, so topics below an item that is no topic are found as well. A closed database gives an
    // empty list.
    QList<snc::cit*> todo{dbp::dataDB()->root()};
    while (!todo.isEmpty()) {
        snc::cit* n = todo.takeFirst();
        for (snc::cit* c : n->children()) {
            todo << c;
            if (auto* t = dynamic_cast<ktTopic*>(c); t && pred(t))
                out << t;
        }
    }
    return out;
}

// A copy of the data database opened on its own connection.
class FileCopy {
public:
    explicit FileCopy(const QString& path)
    {
        m_db = std::make_unique<VlmDB>();
        // The chain stops at the first call that fails, so ok() means that the copy was opened,
        // its metadata accepted and a tree with a root loaded. The connection name is fixed, so
        // only one such copy may exist at a time.
        m_ok = m_db->open(QStringLiteral("monkey-copy"), path, false) && m_db->verifyMetadata()
            && m_db->loadTree() && m_db->hasRoot();
    }
    ~FileCopy() { m_db->close(); }
    bool ok() const { return m_ok; }
    VlmDB* db() const { return m_db.get(); }

private:
    std::unique_ptr<VlmDB> m_db;
    bool m_ok = false;
};

} // namespace

// Both generators come from the one seed, so the seed in the report is enough to set up the same
// two streams again.
Monkey::Monkey(wt::Program& program, quint64 seed)
    : m_program(program), m_seed(seed), m_rng(seed), m_answers(seed ^ 0x9e3779b97f4a7c15ULL)
{
    g_running = this;
    // A weak symbol has a null address when no sanitizer runtime is linked in. Then the signal
    // handlers do the reporting; with a sanitizer the signals are left to it.
    if (__sanitizer_set_death_callback) {
        __sanitizer_set_death_callback(&printReportAndDie);
    } else {
        std::signal(SIGSEGV, &onFatalSignal);
        std::signal(SIGABRT, &onFatalSignal);
    }
    m_scratch = program.root.file(QStringLiteral("monkey-scratch"));
    // A short interval, because a box that blocks a step costs running time until the next tick.
    // The timer also fires inside the nested loop of a dialog or a menu, which is what lets such a
    // box be answered at all.
    m_poll.setInterval(3);
    connect(&m_poll, &QTimer::timeout, this, &Monkey::poll);
    m_poll.start();
}

Monkey::~Monkey()
{
    m_poll.stop();
    // Only the handlers set in the constructor are taken back. A sanitizer callback stays
    // registered, but with g_running cleared below it has no report to print.
    if (!__sanitizer_set_death_callback) {
        std::signal(SIGSEGV, SIG_DFL);
        std::signal(SIGABRT, SIG_DFL);
    }
    g_running = nullptr;
}

QString Monkey::report() const
{
    QStringList lines;
    // arg() replaces every place of the lowest marker, so one seed fills both: seed 7 at step 3
    // gives "monkey seed 7 (VLM_MONKEY_SEED=7), step 3, last events:".
    lines << QStringLiteral("monkey seed %1 (VLM_MONKEY_SEED=%1), step %2, last events:").arg(m_seed).arg(m_step);
    for (const QString& e : m_events)
        lines << QStringLiteral("  ") + e;
    return lines.join(QLatin1Char('\n'));
}

void Monkey::note(const QString& event)
{
    // The event is put in last, so a percent sign with a digit in a title is not taken for a
    // marker. Events are noted before the input is sent in the steps here, so a crash has its
    // cause at the end of the list.
    m_events.push_back(QStringLiteral("[%1] %2").arg(m_step).arg(event));
    while (int(m_events.size()) > kKeptEvents)
        m_events.pop_front();
    if (qEnvironmentVariableIsSet("VLM_MONKEY_VERBOSE"))
        std::fprintf(stderr, "%s\n", qUtf8Printable(m_events.back()));
}

// Returns false at the first failure, with m_step still at the step that failed. checkEvery must
// not be 0, as it divides the step number. With 25 steps and a check every 10, the full check runs
// after steps 10, 20 and 25.
bool Monkey::run(int steps, int checkEvery)
{
    for (m_step = 1; m_step <= steps; ++m_step) {
        if (m_hooks.beforeStep)
            m_hooks.beforeStep();
        step();
        settle();
        // Asked only when nothing has failed so far, so a failure found while stepping or settling
        // is not overwritten. An empty text from the hook means that all is well.
        if (m_hooks.afterStep && m_failure.isEmpty())
            m_failure = m_hooks.afterStep();
        if (!m_failure.isEmpty())
            return false;
        // Tested before the database, because steps and checks take the main window for granted
        // and without it the remaining input would have no target.
        if (!m_program.window || !m_program.window->isVisible()) {
            m_failure = QStringLiteral("the main window is gone");
            return false;
        }
        // After every step, cheap (memory only): an object that a delete or
        // a refused write left in the id index gives its id out again at the
        // next insert, long before a check of the file could tell.
        if (dbp::isDataDBOpen()) {
            const QStringList apart = vlmtest::idIndexFaults(*dbp::dataDB());
            if (!apart.isEmpty()) {
                m_failure = QStringLiteral("the id index and the tree disagree:\n") + apart.join(QLatin1Char('\n'));
                return false;
            }
            // A row left for an item the file lacks (a refused unit that
            // kept part of its work) is read back as a stray at every load.
            const QStringList orphans = vlmtest::orphanRowFaults(*dbp::dataDB());
            if (!orphans.isEmpty()) {
                m_failure = QStringLiteral("the file's rows and the items part:\n") + orphans.join(QLatin1Char('\n'));
                return false;
            }
        }
        if ((m_step % checkEvery == 0 || m_step == steps) && !checkNow())
            return false;
    }
    return true;
}

// Also called between the actions in a popup card. An earlier failure text is kept, but the model
// is settled in either case, since settleModel() stands first in the condition.
void Monkey::settle()
{
    // What the step queued runs now, the deferred calls included; a step
    // whose reactions keep queueing is a failure of its own.
    if (!vlmtest::settleModel() && m_failure.isEmpty())
        m_failure = QStringLiteral("the model did not settle: deferred calls kept coming");
}

// Must run after settle(), with no work pending. Unlike the quick checks in run(), it takes a
// closed database as a failure. It leaves the reason in m_failure when it returns false.
bool Monkey::checkNow()
{
    if (!dbp::isDataDBOpen()) {
        m_failure = QStringLiteral("the data database is closed");
        return false;
    }
    // Tested before the file is read, so that unfinished work is reported as such and not as a
    // difference between memory and file.
    if (dbp::inTransaction(dbp::dataDB()->connection())) {
        m_failure = QStringLiteral("a unit of work is open between events");
        return false;
    }
    // A checkpoint hook takes the place of the comparison with the file; the outline's invariants
    // below are checked in both cases.
    if (m_hooks.checkpoint) {
        m_failure = m_hooks.checkpoint();
        if (!m_failure.isEmpty())
            return false;
    } else if (const QString diff = compareWithFile(m_scratch); !diff.isEmpty()) {
        m_failure = QStringLiteral("memory and file differ:\n") + diff;
        return false;
    }
    const QStringList broken = vlmtest::outlineInvariantFaults(*dbp::dataDB());
    if (!broken.isEmpty()) {
        m_failure = QStringLiteral("the outline's invariants do not hold:\n") + broken.join(QLatin1Char('\n'));
        return false;
    }
    return true;
}

namespace {

// Memory and the file must agree on the content of the tree, its notes
// read as text, and the vocabulary.
QStringList facts(VlmDB* db)
{
    // Both sides go through this one function with the same options, so a difference comes from
    // the data and not from the way it was dumped.
    return vlmtest::dumpModel(*db, {vlmtest::ModelDumpOptions::Names::None, true});
}

} // namespace

QStringList Monkey::memoryFacts()
{
    return facts(dbp::dataDB());
}

// Loads the file anew from a copy and dumps it. A failure is returned as a single line starting
// with "<unreadable>", which compareWithFile() looks for; that marker must stay the same in both
// places.
QStringList Monkey::fileFacts(const QString& path, const QString& scratchDir)
{
    QDir().mkpath(scratchDir);
    const QString copy = QDir(scratchDir).filePath(QStringLiteral("copy.n8d"));
    // QFile::copy() does not overwrite, so a copy left by the check before would make this one
    // fail.
    QFile::remove(copy);
    if (!QFile::copy(path, copy))
        return {QStringLiteral("<unreadable> cannot copy ") + path};
    QStringList out;
    {
        // The inner block ends the copy's life, and with it its connection, before the connection
        // is removed below. Qt warns about removing a connection that is still in use, and the
        // next check needs the name again.
        FileCopy file(copy);
        out = file.ok() ? facts(file.db()) : QStringList{QStringLiteral("<unreadable> cannot load the copy of ") + path};
    }
    QSqlDatabase::removeDatabase(QStringLiteral("monkey-copy"));
    return out;
}

// Empty when the lists agree. Otherwise it shows up to two lines before the first difference and
// three after it: a difference at index 5 prints indexes 3 to 8, one at index 0 prints 0 to 3.
QString Monkey::firstDifference(const QStringList& a, const QStringList& b)
{
    if (a == b)
        return QString();
    int i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    QStringList out;
    for (int k = qMax(0, i - 2); k < i + 4; ++k) {
        // value() gives an empty string past the end, so when one list is merely longer, the other
        // side shows as blank instead of being read out of range.
        out << QStringLiteral("memory: ") + a.value(k);
        out << QStringLiteral("file:   ") + b.value(k);
    }
    return out.join(QLatin1Char('\n'));
}

QString Monkey::compareWithFile(const QString& scratchDir)
{
    const QStringList b = fileFacts(dbp::dataDB()->connection().databaseName(), scratchDir);
    // A file that could not be copied or loaded is reported by its own line; compared with memory
    // it would look as if the whole tree were different.
    if (!b.isEmpty() && b.first().startsWith(QLatin1String("<unreadable>")))
        return b.first();
    return firstDifference(memoryFacts(), b);
}

// --- steps ------------------------------------------------------------------------------

QWidget* Monkey::targetWindow()
{
    QWidget* main = m_program.window.get();
    // Modal windows and popups are left out because the timer answers those. Very small windows
    // are left out too, as there is little in them to hit.
    QList<QWidget*> others;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !w->isModal() && w->windowType() != Qt::Popup
            && w->windowType() != Qt::ToolTip && w->width() > 20 && w->height() > 20)
            others << w;
    // With another window open, eight steps in ten still go to the main window. Without one,
    // nothing is drawn.
    if (others.isEmpty() || bounded(m_rng, 10) < 8)
        return main;
    return pick(m_rng, others);
}

// The limits are running sums out of 100: 36 clicks in a view, 2 card edits, 22 keys and so on, so
// a kind of 37 types in a card and 38 presses a key. An action that finds no target does nothing,
// and the step still counts. Changing a limit or the order changes what an old seed replays.
void Monkey::step()
{
    QWidget* window = targetWindow();
    const int kind = bounded(m_rng, 100);
    if (kind < 36)
        clickInView(window);
    else if (kind < 38)
        typeInCardThenSelect();
    else if (kind < 60)
        pressKey();
    else if (kind < 72)
        clickToolButton(window);
    else if (kind < 80)
        chooseMenuBarEntry();
    else if (kind < 86)
        clickTabBar(window);
    else if (kind < 90)
        chooseCombo(window);
    else if (kind < 93)
        turnWheel(window);
    else if (kind < 95)
        closeTopLevel();
    else if (kind < 98)
        openRowDialog();
    else {
        note(QStringLiteral("pause"));
        // Runs the event loop for a moment, so that timers and delayed work of the program get a
        // turn without new input.
        QTest::qWait(30);
    }
}

// Leaves a workspace card right after typing in it, by key or by a click on a row, so that the
// selection changes while the note's text is fresh. There is no settling between the typing and
// the selection.
void Monkey::typeInCardThenSelect()
{
    MainWindow* w = m_program.window.get();
    OutlineMain* om = w ? w->outline() : nullptr;
    WspaceCardsLayout* cards = om ? om->cardsLayout() : nullptr;
    // Each link is taken only if the one before exists, so a missing window, outline, layout or
    // card ends in a null edit and the step is given up below.
    CardHolder* card = cards && cards->isVisible() ? cards->currentCardIfAny() : nullptr;
    NoteEdit* edit = card && card->item() ? card->noteEdit() : nullptr;
    OutlineSceneBase* scene = om ? om->mainScene() : nullptr;
    // The root's note has no row of its own to be stored in.
    if (!edit || !edit->isVisible() || !scene || !card->item()->parentTopic()) {
        note(QStringLiteral("no workspace card to type in"));
        return;
    }
    note(QStringLiteral("type into the workspace card of '%1'").arg(card->item()->title()));
    // The click puts the focus and the cursor into the note as a user would, before the keys
    // arrive.
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral(" monkey"));
    OutlineView* view = om->mainView();
    // Collected after the typing, so that the list holds the rows as they are now and not those
    // from before the edit. Hidden rows cannot be clicked and are left out.
    std::vector<ProtoGItem*> rows;
    for (int i = 0; i < scene->panelCount(); ++i)
        for (ProtoGItem* row : scene->panelAt(i)->rows())
            if (row->gItem()->isVisible())
                rows.push_back(row);
    // Without a row to click the key is the only choice; otherwise each way is taken half the
    // time.
    if (rows.empty() || bounded(m_rng, 2) == 0) {
        // The keys go back to the outline's focused row.
        note(QStringLiteral("key Down to the outline"));
        view->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(view, Qt::Key_Down);
        return;
    }
    ProtoGItem* row = rows[size_t(bounded(m_rng, int(rows.size())))];
    const QRectF r = row->gItem()->sceneBoundingRect();
    // The view must scroll before the point is mapped, because mapFromScene() depends on the
    // scroll position. The row's rectangle is in scene coordinates, so the scrolling does not make
    // it stale.
    view->ensureVisible(r);
    note(QStringLiteral("click the row of '%1'").arg(row->item()->title()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(QPointF(r.left() + 8, r.center().y())));
}

// The generator is a parameter because steps pass m_rng and work inside a dialog passes m_answers.
// Mixing them up would let the timing of boxes change the steps that follow.
bool Monkey::clickGraphicsItem(QGraphicsView* view, QRandomGenerator& rng, bool mayRightClick)
{
    QWidget* vp = view->viewport();
    const QRect area = vp->rect();
    QList<QGraphicsItem*> items;
    if (view->scene())
        for (QGraphicsItem* g : view->scene()->items())
            if (g->isVisible() && g->isEnabled()
                && view->mapFromScene(g->sceneBoundingRect()).boundingRect().intersects(area))
                items << g;
    QPoint at;
    QString what;
    // One click in ten is not aimed at an item even if there are some. The point is then anywhere
    // in the viewport, so it may still land on one.
    if (items.isEmpty() || bounded(rng, 10) == 0) {
        at = QPoint(bounded(rng, area.width()), bounded(rng, area.height()));
        what = QStringLiteral("empty place");
    } else {
        QGraphicsItem* g = pick(rng, items);
        // Cut down to the visible part, so the point lies inside the viewport: an item from x -50
        // to 30 is clicked between 0 and 30. An item lying on top may take the click instead.
        const QRect r = view->mapFromScene(g->sceneBoundingRect()).boundingRect().intersected(area);
        at = QPoint(r.x() + bounded(rng, qMax(1, r.width())), r.y() + bounded(rng, qMax(1, r.height())));
        // Described before the click, as the click may delete the item.
        what = describe(g);
    }
    // With right clicks allowed, 12 in 100 are right clicks, 12 double clicks and 76 single ones.
    // Without them, the first 12 become double clicks as well.
    const int how = bounded(rng, 100);
    const QString where = QStringLiteral("%1 at %2,%3 in %4").arg(what).arg(at.x()).arg(at.y()).arg(describe(view));
    if (mayRightClick && how < 12) {
        note(QStringLiteral("right click ") + where);
        QTest::mouseClick(vp, Qt::RightButton, {}, at);
    } else if (how < 24) {
        note(QStringLiteral("double click ") + where);
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
    } else {
        note(QStringLiteral("click ") + where);
        QTest::mouseClick(vp, Qt::LeftButton, {}, at);
    }
    return true;
}

void Monkey::clickInView(QWidget* window)
{
    QList<QGraphicsView*> views;
    for (QGraphicsView* v : shown<QGraphicsView>(window))
        if (v->viewport()->isVisible() && v->viewport()->width() > 4 && v->viewport()->height() > 4)
            views << v;
    // A window with no usable view gives null, and the step passes without input.
    if (QGraphicsView* v = pick(m_rng, views))
        clickGraphicsItem(v, m_rng, true);
}

void Monkey::pressKey()
{
    // Keys go where a user's would: to the focused widget, else to the active window, else to the
    // main window.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow() ? QApplication::activeWindow() : m_program.window.get();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* name;
    };
    static const Key keys[] = {
        {Qt::Key_Delete, Qt::NoModifier, "Delete"},      {Qt::Key_Insert, Qt::NoModifier, "Insert"},
        {Qt::Key_Return, Qt::NoModifier, "Return"},      {Qt::Key_Escape, Qt::NoModifier, "Escape"},
        {Qt::Key_Up, Qt::NoModifier, "Up"},              {Qt::Key_Down, Qt::NoModifier, "Down"},
        {Qt::Key_Left, Qt::NoModifier, "Left"},          {Qt::Key_Right, Qt::NoModifier, "Right"},
        {Qt::Key_Up, Qt::ControlModifier, "Ctrl+Up"},    {Qt::Key_Down, Qt::ControlModifier, "Ctrl+Down"},
        {Qt::Key_F2, Qt::NoModifier, "F2"},              {Qt::Key_Tab, Qt::NoModifier, "Tab"},
        {Qt::Key_Home, Qt::NoModifier, "Home"},          {Qt::Key_End, Qt::NoModifier, "End"},
        {Qt::Key_PageDown, Qt::NoModifier, "PageDown"},  {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
        {Qt::Key_B, Qt::ControlModifier, "Ctrl+B"},      {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
    };
    const int n = int(sizeof(keys) / sizeof(keys[0]));
    // Four extra values beyond the table stand for typing text. With its 18 keys, choices 0 to 17
    // press one and 18 to 21 type one to six letters.
    const int choice = bounded(m_rng, n + 4);
    if (choice >= n) {
        // A few letters, as typed, and sometimes Return after them.
        static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz XYZ0123456789");
        QString text;
        const int len = 1 + bounded(m_rng, 6);
        for (int i = 0; i < len; ++i)
            text += letters.at(bounded(m_rng, letters.size()));
        const bool enter = bounded(m_rng, 3) == 0;
        note(QStringLiteral("type '%1'%2 into %3").arg(text, enter ? QStringLiteral(" + Return") : QString(),
                                                        describe(target)));
        // The typed text may close or delete the target, for instance an editor in a row. The
        // guarded pointer then turns null and the Return is left out.
        QPointer<QWidget> guard(target);
        QTest::keyClicks(target, text);
        if (enter && guard)
            QTest::keyClick(guard, Qt::Key_Return);
        return;
    }
    const Key& k = keys[choice];
    note(QStringLiteral("key %1 to %2").arg(QLatin1String(k.name), describe(target)));
    QTest::keyClick(target, k.key, k.mods);
}

void Monkey::clickToolButton(QWidget* window)
{
    QList<QToolButton*> buttons;
    for (QToolButton* b : shown<QToolButton>(window)) {
        // A button that shows an action is judged by the action's text, since that names the
        // command; only a button without one is judged by its own text.
        const QAction* a = b->defaultAction();
        if (!isForbidden(a ? a->text() : b->text()))
            buttons << b;
    }
    QToolButton* b = pick(m_rng, buttons);
    if (!b)
        return;
    note(QStringLiteral("tool button '%1'").arg(b->defaultAction() ? b->defaultAction()->text() : b->text()));
    QTest::mouseClick(b, Qt::LeftButton);
}

void Monkey::chooseMenuBarEntry()
{
    QMenuBar* bar = m_program.window ? m_program.window->menuBar() : nullptr;
    if (!bar || !bar->isVisible())
        return;
    // Only entries with a menu are opened. The commands inside are screened later, when
    // answerPopup() picks one of them.
    QList<QAction*> tops;
    for (QAction* a : bar->actions())
        if (a->isVisible() && a->isEnabled() && a->menu())
            tops << a;
    QAction* top = pick(m_rng, tops);
    if (!top)
        return;
    // The menu opens without a loop of its own; the watcher picks from it.
    note(QStringLiteral("menu '%1'").arg(top->text()));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    // Until the watcher picked and the menu closed (or gave up on it).
    if (!QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 2000))
        note(QStringLiteral("menu still open"));
}

void Monkey::clickTabBar(QWidget* window)
{
    QTabBar* bar = pick(m_rng, shown<QTabBar>(window));
    if (!bar || bar->count() == 0)
        return;
    const int i = bounded(m_rng, bar->count());
    note(QStringLiteral("tab '%1' of %2").arg(bar->tabText(i), describe(bar)));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
}

void Monkey::chooseCombo(QWidget* window)
{
    QComboBox* box = pick(m_rng, shown<QComboBox>(window));
    if (!box || box->count() == 0)
        return;
    const bool down = bounded(m_rng, 2) == 0;
    note(QStringLiteral("combo %1 %2").arg(describe(box), down ? QStringLiteral("down") : QStringLiteral("up")));
    box->setFocus();
    QTest::keyClick(box, down ? Qt::Key_Down : Qt::Key_Up);
}

void Monkey::turnWheel(QWidget* window)
{
    QGraphicsView* view = pick(m_rng, shown<QGraphicsView>(window));
    if (!view)
        return;
    QWidget* vp = view->viewport();
    const QPoint at(bounded(m_rng, qMax(1, vp->width())), bounded(m_rng, qMax(1, vp->height())));
    // One notch of a common mouse wheel, as Qt counts in eighths of a degree: 120 is 15 degrees.
    const int delta = bounded(m_rng, 2) == 0 ? 120 : -120;
    note(QStringLiteral("wheel %1 in %2").arg(delta).arg(describe(view)));
    QWheelEvent wheel(at, vp->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
}

void Monkey::closeTopLevel()
{
    // The main window is left out because run() takes its disappearance for a failure. Modal
    // windows and popups are left to poll().
    QList<QWidget*> others;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != m_program.window.get() && w->isVisible() && !w->isModal() && w->windowType() != Qt::Popup
            && w->windowType() != Qt::ToolTip)
            others << w;
    QWidget* w = pick(m_rng, others);
    if (!w)
        return;
    note(QStringLiteral("close window ") + describe(w));
    w->close();
}

// --- boxes, menus and dialogs ------------------------------------------------------------------

void Monkey::poll()
{
    // A popup is looked for first, because one opened from a modal dialog lies above it and takes
    // the input until it closes.
    QWidget* open = QApplication::activePopupWidget();
    if (!open)
        open = QApplication::activeModalWidget();
    if (!open || !open->isVisible()) {
        // Forgotten as soon as nothing is open, so that a box opened later is taken as new and
        // gets its own answer.
        m_current = nullptr;
        return;
    }
    if (open == m_current) {
        const qint64 ms = m_since.elapsed();
        // The report is printed before qFatal() ends the process, as control does not come back to
        // run() from a loop that is stuck.
        if (ms > kStuckMs) {
            m_failure = QStringLiteral("stuck in ") + describe(open);
            printReportAndDie();
            qFatal("monkey: a box never closed");
        }
        // The timer ticks every few milliseconds; the remainder limits the attempts to about one
        // each second. At 5002 ms the remainder is 2 and the box is closed, at 5300 ms it is 300
        // and nothing happens.
        if (ms > kForceCloseMs && ms % 1000 < 5) {
            note(QStringLiteral("force close ") + describe(open));
            open->close();
        }
        return;
    }
    // Set before the answer runs, so later ticks do not queue a second one for the same box. If
    // another box opens above a dialog and closes again, the dialog no longer equals m_current and
    // is answered and timed anew.
    m_current = open;
    m_since.start();
    ++m_boxes;
    // Out of the poll: a timer does not fire again while its slot runs, and
    // the answer may open the next box.
    QPointer<QWidget> target = open;
    const bool popup = open == QApplication::activePopupWidget();
    // The box may close or be deleted before the delayed call, hence the guarded pointer and the
    // second look at its visibility. With this as the context object, the call is dropped if the
    // monkey is gone.
    QTimer::singleShot(bounded(m_answers, 4), this, [this, target, popup] {
        if (!target || !target->isVisible())
            return;
        if (popup)
            answerPopup(target);
        else
            answerModal(target);
    });
}

void Monkey::answerPopup(QWidget* popup)
{
    if (auto* menu = qobject_cast<QMenu*>(popup)) {
        QList<QAction*> entries;
        // The same list of forbidden commands applies here as for tool buttons, for context menus
        // as well as for those of the menu bar.
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible() && a->isEnabled() && !isForbidden(a->text()))
                entries << a;
        // Two in ten menus are dismissed, and so is one with no permitted entry; leaving it open
        // would hold up the step until poll() closes it by force.
        if (entries.isEmpty() || bounded(m_answers, 10) < 2) {
            note(QStringLiteral("menu dismissed"));
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        QAction* a = pick(m_answers, entries);
        note(QStringLiteral("menu entry '%1'").arg(a->text()));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
    }
    answerModal(popup);
}

// Gives one answer to one box. The order of the tests matters: file dialogs and message boxes are
// dealt with first and return, so they do not use up m_workInNext, which is meant for a dialog
// with content.
void Monkey::answerModal(QWidget* modal)
{
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        note(QStringLiteral("file dialog cancelled"));
        // Cancelled every time, because a chosen file could lie anywhere on the disk, outside the
        // run's own data folder.
        files->reject();
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        const QList<QAbstractButton*> buttons = box->buttons();
        const int how = bounded(m_answers, 10);
        // Seven in ten press a button, two send Escape and one closes the window. A box without
        // buttons gets Escape in the first seven cases too.
        if (how < 7 && !buttons.isEmpty()) {
            QAbstractButton* b = pick(m_answers, buttons);
            note(QStringLiteral("box '%1': %2").arg(box->text().left(50), b->text()));
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (how < 9) {
            note(QStringLiteral("box '%1': Escape").arg(box->text().left(50)));
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            note(QStringLiteral("box '%1': closed").arg(box->text().left(50)));
            box->close();
        }
        return;
    }
    QPointer<QWidget> guard(modal);
    // The dialog that openRowDialog() asked for gets 8 to 24 actions. Other dialogs get 1 to 4 in
    // half the cases and none in the rest. The flag is cleared before the work, since that work
    // may open further dialogs.
    if (m_workInNext) {
        m_workInNext = false;
        actInside(modal, 8 + bounded(m_answers, 17));
    } else if (bounded(m_answers, 10) < 5) {
        actInside(modal, 1 + bounded(m_answers, 4));
    }
    // The actions may have closed the dialog or opened another box above it. Input sent now would
    // miss its target; if the dialog is uncovered later, poll() answers it again.
    if (!guard || !guard->isVisible() || guard != QApplication::activeModalWidget())
        return;
    QList<QPushButton*> buttons = shown<QPushButton>(modal);
    QList<QPushButton*> named;
    for (QPushButton* b : buttons) {
        // Mnemonic markers are removed so that "&Yes" matches "Yes".
        const QString t = b->text().remove(QLatin1Char('&')).trimmed();
        if (t == QLatin1String("OK") || t == QLatin1String("Ok") || t == QLatin1String("Cancel")
            || t == QLatin1String("Yes") || t == QLatin1String("No") || t == QLatin1String("Close"))
            named << b;
    }
    // Half the answers go to a button with a usual closing name, two in ten to any button, two are
    // Escape and one closes the window. If no button has such a name, the first seven go to any
    // button; with no button at all, nine in ten are Escape.
    const int how = bounded(m_answers, 10);
    if (how < 5 && !named.isEmpty()) {
        QPushButton* b = pick(m_answers, named);
        note(QStringLiteral("%1: button '%2'").arg(describe(modal), b->text()));
        QTest::mouseClick(b, Qt::LeftButton);
    } else if (how < 7 && !buttons.isEmpty()) {
        QPushButton* b = pick(m_answers, buttons);
        note(QStringLiteral("%1: button '%2'").arg(describe(modal), b->text()));
        QTest::mouseClick(b, Qt::LeftButton);
    } else if (how < 9) {
        note(QStringLiteral("%1: Escape").arg(describe(modal)));
        QTest::keyClick(modal, Qt::Key_Escape);
    } else {
        note(QStringLiteral("%1: closed").arg(describe(modal)));
        modal->close();
    }
}

void Monkey::actInside(QWidget* dialog, int actions)
{
    QPointer<QWidget> guard(dialog);
    // Checked before each action, because the one before may have closed, deleted or covered the
    // dialog. The remaining actions are then dropped.
    for (int i = 0; i < actions && guard && guard->isVisible() && guard == QApplication::activeModalWidget(); ++i) {
        QList<QGraphicsView*> views;
        for (QGraphicsView* v : shown<QGraphicsView>(dialog))
            if (v->viewport()->width() > 4 && v->viewport()->height() > 4)
                views << v;
        // Of 20 values, 8 click in a view, 7 press a key, and one each types text, drags, drops,
        // clicks a tab and changes a combo or check box.
        const int kind = bounded(m_answers, 20);
        if (kind < 8) {
            if (QGraphicsView* v = pick(m_answers, views)) {
                note(QStringLiteral("inside %1:").arg(describe(dialog)));
                clickGraphicsItem(v, m_answers, true);
            }
        } else if (kind < 15) {
            struct Key {
                Qt::Key key;
                Qt::KeyboardModifiers mods;
            };
            static const Key keys[] = {
                {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Up, Qt::NoModifier},
                {Qt::Key_Left, Qt::NoModifier},   {Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier},
                {Qt::Key_A, Qt::NoModifier},      {Qt::Key_Tab, Qt::NoModifier},   {Qt::Key_Return, Qt::NoModifier},
                {Qt::Key_F2, Qt::NoModifier},     {Qt::Key_Up, Qt::ControlModifier},
                {Qt::Key_Down, Qt::ControlModifier}, {Qt::Key_Home, Qt::NoModifier},
                {Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_Insert, Qt::NoModifier},
            };
            const Key& k = keys[bounded(m_answers, int(sizeof(keys) / sizeof(keys[0])))];
            QWidget* focus = QApplication::focusWidget();
            // The focus may still be in another window; the keys then go to the dialog itself, so
            // that they do not act behind it.
            if (!focus || focus->window() != dialog)
                focus = dialog;
            note(QStringLiteral("inside %1: key %2%3 to %4")
                     .arg(describe(dialog))
                     .arg(k.mods & Qt::ControlModifier ? QStringLiteral("Ctrl+") : QString())
                     .arg(int(k.key))
                     .arg(describe(focus)));
            QTest::keyClick(focus, k.key, k.mods);
        } else if (kind < 16) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus || focus->window() != dialog)
                focus = dialog;
            const QString text = QStringLiteral("xyz %1").arg(bounded(m_answers, 100));
            note(QStringLiteral("inside %1: type '%2' to %3").arg(describe(dialog), text, describe(focus)));
            QTest::keyClicks(focus, text);
        } else if (kind < 17) {
            if (QGraphicsView* v = pick(m_answers, views))
                dragInView(v, m_answers);
        } else if (kind < 18) {
            if (QGraphicsView* v = pick(m_answers, views))
                dropOnView(v, m_answers);
        } else if (kind < 19) {
            if (QTabBar* bar = pick(m_answers, shown<QTabBar>(dialog))) {
                const int t = bounded(m_answers, bar->count());
                note(QStringLiteral("inside %1: tab '%2'").arg(describe(dialog), bar->tabText(t)));
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(t).center());
            }
        } else {
            if (QComboBox* box = pick(m_answers, shown<QComboBox>(dialog))) {
                note(QStringLiteral("inside %1: combo down").arg(describe(dialog)));
                box->setFocus();
                // A check box is tried only when the dialog has no usable combo box.
                QTest::keyClick(box, Qt::Key_Down);
            } else if (QCheckBox* check = pick(m_answers, shown<QCheckBox>(dialog))) {
                note(QStringLiteral("inside %1: tick '%2'").arg(describe(dialog), check->text()));
                // Near the left edge at mid height, where the mark is in a left-to-right layout.
                // The middle of a wide check box can lie beyond its label, where a click has no
                // effect.
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
            }
        }
    }
}

void Monkey::dragInView(QGraphicsView* view, QRandomGenerator& rng)
{
    // Guarded because any of the events below may delete the view; the rest of the drag is then
    // left out.
    QPointer<QWidget> vp = view->viewport();
    const QRect area = vp->rect();
    QPoint at(bounded(rng, area.width()), bounded(rng, area.height()));
    const QPoint to(bounded(rng, area.width()), bounded(rng, area.height()));
    note(QStringLiteral("drag %1,%2 to %3,%4 in %5").arg(at.x()).arg(at.y()).arg(to.x()).arg(to.y()).arg(describe(view)));
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    for (int i = 1; i <= 4 && vp; ++i) {
        // Four equal parts of the way: from 10,20 to 50,60 the moves go to 20,30, then 30,40,
        // 40,50 and 50,60. The last one is the place of the release.
        const QPoint p = at + (to - at) * i / 4;
        // Built by hand so that each move states the left button as held, which a drag needs. A
        // move is caused by no button itself, hence NoButton in front of it.
        QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    }
    if (vp)
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
}

void Monkey::dropOnView(QGraphicsView* view, QRandomGenerator& rng)
{
    QWidget* vp = view->viewport();
    const QRect area = vp->rect();
    const QPoint at(bounded(rng, area.width()), bounded(rng, area.height()));
    QMimeData mime;
    QString what;
    switch (bounded(rng, 3)) {
    case 0:
        mime.setText(QStringLiteral("dropped words"));
        what = QStringLiteral("text");
        break;
    case 1:
        mime.setHtml(QStringLiteral("<p>dropped <b>rich</b> text</p>"));
        what = QStringLiteral("rich text");
        break;
    default: {
        // The file is written under the run's own root just before the drop, so the dropped URL
        // points to something that exists.
        const QString file = m_program.root.file(QStringLiteral("monkey-drop.txt"));
        st::writeText(file, "a dropped file\n");
        mime.setUrls({QUrl::fromLocalFile(file)});
        what = QStringLiteral("a file");
        break;
    }
    }
    note(QStringLiteral("drop %1 at %2,%3 in %4").arg(what).arg(at.x()).arg(at.y()).arg(describe(view)));
    st::dragAndDrop(vp, &mime, at);
}

// --- the dialogs with rows and the cards ---------------------------------------------------

void Monkey::openRowDialog()
{
    MainWindow* window = m_program.window.get();
    OutlineMain* outline = window ? window->outline() : nullptr;
    if (!outline || !dbp::isDataDBOpen())
        return;
    // The flag is raised before the call, because a command with a modal dialog does not return
    // until poll() has answered it. It is lowered afterwards so that a command which opened no
    // such dialog does not pass the long treatment on to a later one. The slot is found by name at
    // run time, so a renamed slot is not noticed when compiling.
    const auto run = [this](QObject* receiver, const char* slot) {
        m_workInNext = true;
        note(QStringLiteral("command %1").arg(QLatin1String(slot)));
        QMetaObject::invokeMethod(receiver, slot);
        m_workInNext = false;
    };
    switch (bounded(m_rng, 10)) {
    case 0: run(outline, "toggleSelectFolder"); break;
    case 1: run(outline, "toggleMove"); break;
    case 2: run(outline, "toggleNewTopic"); break;
    case 3: run(outline, "toggleNewTask"); break;
    // Called directly and not by slot name, because the dialog needs a certain topic. If no topic
    // fits, the step does nothing.
    case 4: {
        const QList<ktTopic*> tasks =
            topicsWhere([](ktTopic* t) { return t->isProjectMember() && t->folderType() != ktTopic::ft_PROJECT; });
        if (ktTopic* task = pick(m_rng, tasks)) {
            m_workInNext = true;
            note(QStringLiteral("predecessors of '%1'").arg(task->title()));
            mainModel()->editTaskPredecessors(task);
            m_workInNext = false;
        }
        break;
    }
    case 5: {
        const QList<ktTopic*> projects =
            topicsWhere([](ktTopic* t) { return t->folderType() == ktTopic::ft_PROJECT && t->isInOutline(); });
        if (ktTopic* project = pick(m_rng, projects)) {
            m_workInNext = true;
            note(QStringLiteral("project dialog of '%1'").arg(project->title()));
            projectViewServices().editProjectRoot(project);
            m_workInNext = false;
        }
        break;
    }
    case 6: {
        // Only the code folders of the data folder are synced here.
        const QString inside = QDir(m_program.root.path()).canonicalPath() + QLatin1Char('/');
        const QList<ktTopic*> codes = topicsWhere([&inside](ktTopic* t) {
            return t->hasCodeRoot() && QDir(t->codeRoot()->path()).canonicalPath().startsWith(inside);
        });
        if (ktTopic* code = pick(m_rng, codes)) {
            m_workInNext = true;
            note(QStringLiteral("code sync of '%1'").arg(code->title()));
            if (CodeSyncDlg::execForItem(code))
                updateMainView(-1, false);
            m_workInNext = false;
        }
        break;
    }
    case 7: {
        const QString install = m_program.root.file(QStringLiteral("install"));
        if (!QFile::exists(install + QStringLiteral("/v6-templates.n8d")))
            break;
        // Holds for this one command only and is set back as soon as it returns, so later steps do
        // not run with it. Without the template file the case is skipped.
        dbp::setInstallDirOverride(install);
        run(outline, "toggleNewItemFromTemplate");
        dbp::setInstallDirOverride(QString());
        break;
    }
    case 8: run(window, "viewLog"); break;
    default: {
        const QList<ktTopic*> noted = topicsWhere([](ktTopic* t) { return !t->comments().empty() && t->isInOutline(); });
        if (ktTopic* t = pick(m_rng, noted)) {
            note(QStringLiteral("popup card of '%1'").arg(t->title()));
            // The card is no modal widget, so poll() does not answer it. It is looked up among the
            // open popup cards by its item and worked in right here, as part of the step.
            CardHolder::openPopup(t);
            for (CardHolder* card : CardHolder::popupCards())
                if (card->item() == static_cast<ktItem*>(t))
                    workInPopupCard(card);
        }
        break;
    }
    }
}

// Does 3 to 10 actions with draws from m_rng, since it runs within the step and not from the
// timer. It ends early if the card is closed or deleted; a card that survives stays open for later
// steps.
void Monkey::workInPopupCard(QWidget* card)
{
    QPointer<QWidget> guard(card);
    const int actions = 3 + bounded(m_rng, 8);
    for (int i = 0; i < actions && guard && guard->isVisible(); ++i) {
        const int kind = bounded(m_rng, 10);
        if (kind < 3) {
            if (QGraphicsView* v = pick(m_rng, shown<QGraphicsView>(card)))
                clickGraphicsItem(v, m_rng, true);
        } else if (kind < 7) {
            // Typing into the card's note (or whatever has the focus there).
            QList<QWidget*> editors;
            // StrongFocus and WheelFocus include the ClickFocus bit, so widgets with those
            // policies count as well.
            for (QWidget* w : shown<QWidget>(card))
                if (w->focusPolicy() & Qt::ClickFocus)
                    editors << w;
            if (QWidget* w = pick(m_rng, editors)) {
                // Ten pixels into the widget, or its last pixel if it is smaller: a width of 6
                // gives x = 5.
                QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(qMin(10, w->width() - 1), qMin(10, w->height() - 1)));
                // The click may have closed the card, and its editors with it; w must not be used
                // after that.
                if (!guard)
                    break;
                note(QStringLiteral("card: type into %1").arg(describe(w)));
                QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : w,
                                 QStringLiteral("card words "));
            }
        } else if (kind < 9) {
            // A drag from a place of the card: its header moves it, its grip
            // resizes it, elsewhere it selects.
            const QPoint from(bounded(m_rng, card->width()), bounded(m_rng, card->height()));
            // The deepest child under the point gets the events directly, so the point has to be
            // mapped into its coordinates. Where there is no child, the card itself is dragged.
            QWidget* target = card->childAt(from);
            if (!target)
                target = card;
            const QPoint local = target->mapFrom(card, from);
            note(QStringLiteral("card: drag in %1").arg(describe(target)));
            QPointer<QWidget> t(target);
            QTest::mousePress(target, Qt::LeftButton, {}, local);
            // The moves add 7,5 each time and end at 21,15, the offset of the release. The global
            // position is worked out anew for each, since the widget may move with the drag.
            for (int k = 1; k <= 3 && t; ++k) {
                const QPoint p = local + QPoint(7 * k, 5 * k);
                QMouseEvent move(QEvent::MouseMove, p, t->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(t, &move);
            }
            if (t)
                QTest::mouseRelease(t, Qt::LeftButton, {}, local + QPoint(21, 15));
        } else {
            static const Qt::Key keys[] = {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Z};
            const Qt::Key k = keys[bounded(m_rng, 4)];
            QWidget* focus = QApplication::focusWidget();
            // Keys are sent only while the focus is inside the card; otherwise a Delete could act
            // on the outline in another window.
            if (focus && focus->window() == card) {
                note(QStringLiteral("card: key %1 to %2").arg(int(k)).arg(describe(focus)));
                QTest::keyClick(focus, k, k == Qt::Key_Z ? Qt::ControlModifier : Qt::NoModifier);
            }
        }
        // Deferred work runs between the actions, as it would between a user's inputs, and may
        // delete the card; the loop condition looks at the guard again after it. A failure noted
        // here is picked up by run() once the step is over.
        settle();
    }
}

} // namespace mk
