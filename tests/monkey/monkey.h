#pragma once
// Random real input over the whole main window, from a seeded generator:
// clicks (left, right, double) on whatever a graphics view shows (rows,
// marks, HUD buttons, tabs, bars, graph boxes), keys to the widget with the
// focus, toolbar buttons, menu-bar entries, tab bars, combo boxes, wheel
// turns and pauses. Every box, menu and dialog that opens is answered from
// inside its own loop, at random too: an entry or a button, Escape or the
// window's close, sometimes after a few actions inside it.
//
// The commands that leave the program's data folder are never given: open,
// close, backup, imports, exports, image resolution, the syncs, quit. File
// dialogs are always cancelled and web addresses only recorded.
//
// Now and then a step opens, by its own command, one of the dialogs that
// show outline rows (folder selection, move, new item, new task,
// predecessors, project, code sync, template, log viewer) or a popup card,
// and works inside it at length: clicks, keys (Delete, the move keys,
// Return, typing), mouse drags and drops of text or files onto its rows.
// The code folder it syncs lies in the data folder; the diff program is
// never started.
//
// Every step ends with the deferred calls drained; every checkEvery steps
// no unit of work may be open and the tree in memory must equal the tree
// read from a copy of the file. The last 20 events are kept and printed
// with the seed when a check fails or the process dies (a sanitizer
// report, a crash).

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class QGraphicsView;
class QWidget;

namespace wt {
class Program;
}

namespace mk {

class Monkey : public QObject {
    Q_OBJECT
public:
    Monkey(wt::Program& program, quint64 seed);
    ~Monkey() override;

    // Runs the steps; false when a check failed (failure() says which).
    bool run(int steps, int checkEvery);
    QString failure() const { return m_failure; }
    // The seed and the last events, one per line.
    QString report() const;
    int boxesAnswered() const { return m_boxes; }
    int currentStep() const { return m_step; }

    // What a run may add around its steps (all optional): before each step,
    // after it has settled (a text fails the run), and at the checks in
    // place of the comparison of memory with a copy of the file (a text
    // fails the run).
    struct Hooks {
        std::function<void()> beforeStep;
        std::function<QString()> afterStep;
        std::function<QString()> checkpoint;
    };
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // Notes an event of the run's own in the report.
    void noteEvent(const QString& event) { note(event); }

    // Compares the tree in memory with a copy of the file read back; empty
    // when they agree, else the first lines that differ.
    static QString compareWithFile(const QString& scratchDir);
    // What memory and the file must agree on: the content of the tree, its
    // notes read as text, and the vocabulary. The file is read from a copy
    // made in scratchDir; "<unreadable>" and the reason when it cannot be.
    static QStringList memoryFacts();
    static QStringList fileFacts(const QString& path, const QString& scratchDir);
    // The first lines where a and b part, with a few around them.
    static QString firstDifference(const QStringList& memory, const QStringList& file);

private:
    void step();
    void clickInView(QWidget* window);
    void pressKey();
    void clickToolButton(QWidget* window);
    void chooseMenuBarEntry();
    void clickTabBar(QWidget* window);
    void chooseCombo(QWidget* window);
    void closeTopLevel();
    void turnWheel(QWidget* window);
    // Text typed into the notes workspace's card, then another row of the
    // main outline selected by a click or the Down key: the card saves the
    // note as it shows that row (on a failing disk, a refused save).
    void typeInCardThenSelect();
    // Opens one of the dialogs with rows, or a popup card, by its command.
    void openRowDialog();
    void workInPopupCard(QWidget* card);
    // A press, a few moves and a release inside the view.
    void dragInView(QGraphicsView* view, QRandomGenerator& rng);
    // Text, rich text or a file of the data folder dropped onto the view.
    void dropOnView(QGraphicsView* view, QRandomGenerator& rng);

    // The box watcher: runs in every loop, nested ones included.
    void poll();
    void answerPopup(QWidget* popup);
    void answerModal(QWidget* modal);
    void actInside(QWidget* dialog, int actions);

    // The window the next step acts on: the main window mostly, another
    // shown window of the program sometimes.
    QWidget* targetWindow();
    bool clickGraphicsItem(QGraphicsView* view, QRandomGenerator& rng, bool mayRightClick);
    void note(const QString& event);
    void settle();
    bool checkNow();

    wt::Program& m_program;
    quint64 m_seed;
    QRandomGenerator m_rng;
    // Answers come from their own generator, so the steps stay the same
    // whatever the timing of the boxes.
    QRandomGenerator m_answers;
    std::deque<QString> m_events;
    QTimer m_poll;
    QPointer<QWidget> m_current;
    QElapsedTimer m_since;
    bool m_acting = false;
    // The next dialog was opened on purpose: the watcher works inside it at
    // length before it answers.
    bool m_workInNext = false;
    int m_step = 0;
    int m_boxes = 0;
    QString m_failure;
    QString m_scratch;
    Hooks m_hooks;
};

} // namespace mk
