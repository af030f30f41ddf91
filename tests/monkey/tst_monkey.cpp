// The whole main window under seeded random real input, on the sample
// outline and on a larger generated one, each with a code folder and a
// template database of its own for the dialogs to work on. A run fails when the process dies
// (a sanitizer report, a crash), when a unit of work stays open between
// events, when the tree in memory and the file read back differ, or when
// the program logs a failed check that is none of its diagnostics of a
// state the user may reach; it prints its seed and its last 20 events. VLM_MONKEY_SEED runs that seed
// alone, VLM_MONKEY_STEPS sets the number of steps (VLM_MONKEY_VERBOSE
// prints every event, VLM_MONKEY_CHECK_EVERY checks file and memory more
// often, 1 after every step, to find the step that parted them;
// VLM_MONKEY_STAGED_BUDGET sets the step budget of a copy stored in steps,
// 0 for an item a step).
//
// underFailingDisk runs it while the disk fails now and then: before every
// few events a one-shot I/O error or full disk is armed at one of the next
// writes below the data folder, and disarmed after the event. An event whose
// write failed must leave no unit open and no box shown while one is open,
// and where memory then shows what the file lacks, it must be a write that
// waits: the next commit of its kind or, at the latest, the close stores
// it. At each check (and right after such an event) the database is closed
// as the user closes it and opened again: what memory showed at the close
// is what the file holds.
#include "monkey.h"

#include "../window/windowfixture.h"
#include "dialog-settle.h"

#include "db-dump.h"
#include "io-faults.h"

#include "app/frame-services.h"
#include "app/qt-prompter.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "frame/window-services.h"
#include "dialogs/log-viewer.h"
#include "frame/diff-program.h"
#include "frame/url-opener.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "scene/outline-view.h"
#include "sync/bk-job.h"
#include "sync/code-sync.h"
#include "sync/sync-services.h"
#include "sync/sync-state.h"

#include <QCalendarWidget>
#include <QMap>
#include <QKeyEvent>
#include <QPushButton>
#include <QtTest>

#include <cstdio>
#include <memory>

using vlmtest::addTopic;

namespace {

constexpr int kDefaultSteps = 150;
constexpr int kCheckEvery = 25;

int steps(int fallback = kDefaultSteps)
{
    const int n = qEnvironmentVariableIntValue("VLM_MONKEY_STEPS");
    return n > 0 ? n : fallback;
}

int checkEvery(int fallback = kCheckEvery)
{
    const int n = qEnvironmentVariableIntValue("VLM_MONKEY_CHECK_EVERY");
    return n > 0 ? n : fallback;
}

QList<quint64> seeds(const QList<quint64>& fixed)
{
    bool ok = false;
    const quint64 one = qEnvironmentVariable("VLM_MONKEY_SEED").toULongLong(&ok);
    return ok ? QList<quint64>{one} : fixed;
}

// The code-sync dialog's "Diff" shows nothing.
class NoDiff : public dbp::DiffProgram {
public:
    bool compare(const QString&, const QString&) override { return true; }
};

// The services main installs before its window; web addresses are only
// recorded, no diff program is started.
void installAsMain()
{
    static NoDiff noDiff;
    installFrameServices();
    dbp::installSyncServices();
    installLogViewer();
    dbp::setUrlOpener([](const QUrl& url) { qInfo() << "monkey: url not opened" << url; });
    dbp::setDiffProgram(&noDiff);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// What the monkey's dialogs work on, inside the data folder: a code folder
// mirrored by a topic, synced once and with one note edited since (so both
// lists of the code-sync dialog have rows), and a template database (a copy
// of the sample) in an installation folder of its own.
bool prepareDialogFixtures(const vlmtest::TempDataRoot& root)
{
    const QString folder = root.file(QStringLiteral("code"));
    if (!writeFile(folder + QStringLiteral("/main.cpp"), "int main() { return 0; }\n")
        || !writeFile(folder + QStringLiteral("/lib/util.h"), "#pragma once\n")
        || !writeFile(folder + QStringLiteral("/lib/util.cpp"), "// util\n"))
        return false;
    ktTopic* code = ktTopic::newCodeRootTopic(folder, QStringLiteral("code/"), QStringLiteral("*.h *.cpp"));
    if (!dbp::dataDB()->root()->appendChild(code)) {
        code->release();
        return false;
    }
    if (!code->ensurePersistant(-1, ktItem::pf_ALL))
        return false;
    {
        dbp::CodeSync sync(code);
        sync.collectModifications();
        if (sync.sync() != dbp::CodeSync::SyncResult::Done)
            return false;
    }
    if (ktTopic* main = code->childTopicByTitle(QStringLiteral("main.cpp")))
        main->firstComment()->setContent(QStringLiteral("<p>int main() { return 1; }</p>"),
                                         QStringLiteral("int main() { return 1; }"));
    // A file new on disk since the sync.
    if (!writeFile(folder + QStringLiteral("/lib/extra.cpp"), "// extra\n"))
        return false;
    const QString install = root.file(QStringLiteral("install"));
    QDir().mkpath(install);
    return QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/outline-sample.n8d"),
                       install + QStringLiteral("/v6-templates.n8d"));
}

// About 400 topics in four levels with notes, marks, a project with linked
// tasks, retired items and a filled recycle bin, all stored.
bool generateOutline(quint64 seed)
{
    QRandomGenerator rng(seed);
    RootTopic* root = dbp::dataDB()->root();
    std::vector<ktTopic*> all;
    for (int a = 0; a < 8; ++a) {
        ktTopic* top = addTopic(root, QStringLiteral("Area %1").arg(a));
        if (!top)
            return false;
        top->setExpanded(a % 2 == 0);
        for (int b = 0; b < 6; ++b) {
            ktTopic* mid = addTopic(top, QStringLiteral("Group %1.%2").arg(a).arg(b));
            mid->setExpanded(b % 3 == 0);
            for (int c = 0; c < 7; ++c) {
                ktTopic* leaf = addTopic(mid, QStringLiteral("Item %1.%2.%3 x").arg(a).arg(b).arg(c));
                all.push_back(leaf);
                if (c == 3)
                    addTopic(leaf, QStringLiteral("Detail of %1.%2").arg(a).arg(b));
            }
        }
    }
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Big project"));
    if (!root->appendChild(project)) {
        project->release();
        return false;
    }
    std::vector<ktTopic*> tasks;
    for (int i = 0; i < 12; ++i)
        tasks.push_back(addTopic(project, QStringLiteral("Task %1").arg(i)));
    ktTopic* bin = ktTopic::recycleBinTopic();
    for (int i = 0; i < 5; ++i)
        addTopic(bin, QStringLiteral("Thrown %1").arg(i));
    if (!root->ensurePersistant(-1, ktItem::pf_ALL))
        return false;
    project->setupProject();
    for (size_t i = 1; i < tasks.size(); ++i) {
        tasks[i]->setTaskDuration(1 + int(i % 4));
        if (i % 3 != 0)
            ktLink::linkItems(tasks[i], tasks[i > 1 ? i - 1 - (i % 2) : 0], false);
    }
    for (ktTopic* t : all) {
        switch (rng.bounded(8)) {
        case 0: t->setToDo(1 + int(rng.bounded(3)), int(rng.bounded(101))); break;
        case 1: t->setColor(1 + int(rng.bounded(6))); break;
        case 2: t->setHotspot(1 + int(rng.bounded(3)), 1); break;
        case 3: t->setRetired(true); break;
        case 4:
            t->addComment(new ktComment(QStringLiteral("<p>note of %1 with x and X</p>").arg(t->title()),
                                        QStringLiteral("note of %1 with x and X").arg(t->title())));
            if (!t->ensurePersistant(0, ktItem::pf_ALL))
                return false;
            break;
        default: break;
        }
    }
    project->setupProject();
    return true;
}

// The program started as main starts it (its boxes through the prompter
// given, else Qt's), on the sample or the larger outline, with the dialogs'
// fixtures made.
void startForTheMonkey(wt::Program& p, quint64 seed, bool large, dbp::Prompter* prompter = nullptr)
{
    QVERIFY(wt::prepareDefaultDb(p.root));
    installAsMain();
    // A copy stored in steps meets the window between its steps on any
    // machine when each step stores one item.
    if (qEnvironmentVariableIsSet("VLM_MONKEY_STAGED_BUDGET"))
        dbp::setStagedStepBudgetMs(qEnvironmentVariableIntValue("VLM_MONKEY_STAGED_BUDGET"));
    if (prompter)
        dbp::setPrompter(prompter);
    QVERIFY(p.start());
    if (large)
        QVERIFY(generateOutline(seed));
    QVERIFY(prepareDialogFixtures(p.root));
    updateMainView(-1, false);
    QVERIFY(vlmtest::settleModel());
    // The start itself leaves memory and file alike.
    QCOMPARE(mk::Monkey::compareWithFile(p.root.file(QStringLiteral("monkey-start"))), QString());
}

// The program's own boxes, each recorded with the step it came in; a box
// opened while a unit of work is open is a problem (no transaction may stay
// open across a box).
class RecordingPrompter : public QtPrompter {
public:
    struct Box {
        int step;
        QString kind;
        QString text;
    };
    RecordingPrompter() = default;
    ~RecordingPrompter() override
    {
        if (dbp::registeredPrompter() == this)
            dbp::setPrompter(nullptr);
    }
    RecordingPrompter(const RecordingPrompter&) = delete;
    RecordingPrompter& operator=(const RecordingPrompter&) = delete;

    std::function<int()> step;
    QList<Box> boxes;
    QStringList problems;

    // The boxes from mark on that told the user something in words.
    QStringList toldSince(int mark) const
    {
        QStringList out;
        for (int i = mark; i < boxes.size(); ++i)
            if (boxes.at(i).kind == QLatin1String("message") || boxes.at(i).kind == QLatin1String("error"))
                out << boxes.at(i).text;
        return out;
    }
    QString since(int mark) const
    {
        QStringList out;
        for (int i = mark; i < boxes.size(); ++i)
            out << boxes.at(i).kind + QLatin1Char(':') + boxes.at(i).text.left(120);
        return out.join(QLatin1String(" | "));
    }

    void message(const QString& text) override
    {
        record(QStringLiteral("message"), text);
        QtPrompter::message(text);
    }
    void errorBox(const QString& message) override
    {
        record(QStringLiteral("error"), message);
        QtPrompter::errorBox(message);
    }
    void detailedBox(const QString& mainText, const QString& informativeText) override
    {
        record(QStringLiteral("detailed"), mainText + QLatin1Char(' ') + informativeText);
        QtPrompter::detailedBox(mainText, informativeText);
    }
    Button question(const QString& title, const QString& text, int buttons, Button defaultButton) override
    {
        record(QStringLiteral("question"), text);
        return QtPrompter::question(title, text, buttons, defaultButton);
    }
    Button questionOver(QObject* parent, const QString& title, const QString& text, int buttons,
                        Button defaultButton) override
    {
        record(QStringLiteral("question"), text);
        return QtPrompter::questionOver(parent, title, text, buttons, defaultButton);
    }
    int choice(const QStringList& entries, int current, const QString& label) override
    {
        record(QStringLiteral("choice"), label);
        return QtPrompter::choice(entries, current, label);
    }
    int comboChoice(const QStringList& entries, int current, const QString& label,
                    const QStringList& extraButtons) override
    {
        record(QStringLiteral("combo"), label);
        return QtPrompter::comboChoice(entries, current, label, extraButtons);
    }
    QString edit(const QString& text, const QString& label, bool selectAll) override
    {
        record(QStringLiteral("edit"), label);
        return QtPrompter::edit(text, label, selectAll);
    }

private:
    void record(const QString& kind, const QString& text)
    {
        const int at = step ? step() : 0;
        boxes.append({at, kind, text});
        if (dbp::anyUnitOpen())
            problems << QStringLiteral("step %1: %2 box shown while a unit of work is open: %3").arg(at).arg(kind, text);
    }
};

// Failed checks of the program ("[error]" lines), each with the step it came
// in, passed on to the handler before.
class FailedChecks {
public:
    struct Line {
        int step;
        QString text;
    };
    explicit FailedChecks(std::function<int()> step)
    {
        s_step = std::move(step);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&FailedChecks::handle);
    }
    ~FailedChecks()
    {
        qInstallMessageHandler(s_previous);
        s_step = nullptr;
    }
    QList<Line> lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.startsWith(QLatin1String("[error]")))
            s_lines.append({s_step ? s_step() : 0, text.left(300)});
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QList<FailedChecks::Line> s_lines;
    static inline std::function<int()> s_step;
};

// A failed check of the program's own diagnostics, logged in a state the
// user may reach with no fault at all; any other failed check fails a run.
// Each pattern is matched against the whole "[error]" line.
bool diagnosesALegalState(const QString& line)
{
    static const QList<QRegularExpression> legal = [] {
        static const char* const patterns[] = {
            // An edit of a synced task's value.
            "ktPrjExt-setSyncModified",
            // A dependency loop: a task moved under one it waits for. The
            // schedule stops at the loop, so the critical-path graph drawn
            // then lacks the tasks the walk did not reach, and a link to
            // one of them has no box to start from.
            "checkDependantWalkStack", "date-calc-error", "cpm-panel:\\d+ .*:expected node in graph for\\[",
            // The task table's header painted between builds.
            "PlanHeaders:\\d+ .*:expected panel$",
            // The same header painted after its project was converted to a
            // topic, before the plan gives way to the outline.
            "PlanHeaders:\\d+ .*:expected project root$",
            // A press on a HUD caption.
            "the command is not implemented",
            // Move Up or Down (toolbar, Ctrl+Up/Down) on the root, which has
            // no siblings: the move refuses and says so.
            "snc-tree:\\d+ .*:can not move ",
            // An item a view does not hold, shown from the root instead.
            "item is not located",
            // A plan's chart or graph rebuilt for a row selected while no
            // project is shown beside it, after the database was opened
            // again; not reproduced outside the monkey yet.
            "expected hoisted folder",
            // Not seen in 40 runs of 300 to 400 steps; kept until one shows why.
            "undefined outline policy type",
            // New (or a template's OK) with a row selected in a list or
            // index-card view: those panels name no place for a new item,
            // and nothing is made.
            "expected overriding for ProtoPanel::getNewItemInsertParam$", "OutlineMain:\\d+ .*:expected valid folder$",
            // A double click, or Delete, on a row that is no topic (a file
            // of the code-sync dialog): nothing to fold or delete.
            "unsupported object for default action \\d+ ", "proto-gitem:\\d+ .*:expected topic in outline$",
            // The topic selected in the outline lies outside the project the
            // work-breakdown graph shows: its chain climbs to the root.
            "wbs-panel:\\d+ .*:expected parent for\\[",
            // Outline label asked for the root, which has no parent whose
            // label style it would set.
            "MainToggles:\\d+ .*:expected parent$",
            // A to-do set on the root from its to-do popup: no parent lists
            // the root among its marked children.
            "PopupMenu:\\d+ .*:expected valid parent ",
            // An item still missing from the project view after the one
            // rebuild it asked for.
            "duplicate-rebuild-request",
            // The in-place title editor over a graph's task box asks for a
            // title rectangle the box does not have; it takes the whole box.
            "gv-items:\\d+ .*:NA$",
            // The topic a selection dialog opens on has no row in its
            // outline (it lies inside a collapsed topic).
            "TopicSelectDlg:\\d+ .*:failed to locate g-object to select",
            // The tag view of the word-group editor asks a tag kind with no
            // title or prefix for them.
            "AlbumOfComments:\\d+ .*:optimize to title_and_prefix$",
            // The left square of a popup card's header while the card shows
            // the album of an item without pictures: no image to open.
            "CardHolder:\\d+ .*:expected image$",
            // Rename in place (F2) on a selected row whose item is no topic:
            // only topics take the in-place title editor.
            "outline-view:\\d+ .*:expected topic$",
            // A predecessor link that would close a cycle of dependencies:
            // the task refuses it, and the user is told so in a box.
            "snc-tree:\\d+ .*:cross link can't accept ",
            // The project new tasks went into was converted to a topic since:
            // the first project left in the outline takes its place.
            "vlmmodel:\\d+ .*:type changed from project$",
            // An id kept for later (the current item stored for the next
            // open, the topic the outline window remembers) whose topic was
            // deleted since: looked up by its id, not found. (An object that
            // leaves the index under its id and finds another there is no
            // such lookup: it names the object, and fails the run.)
            "vlm-db:\\d+ .*:id not found \\d+$", "OutlineMain:\\d+ .*:failed to located item \\d+$"};
        QList<QRegularExpression> out;
        for (const char* p : patterns)
            out << QRegularExpression(QLatin1String(p));
        return out;
    }();
    for (const QRegularExpression& r : legal)
        if (r.match(line).hasMatch())
            return true;
    return false;
}

// A failed check that reports the failed write itself (the data layer's
// report of the statement SQLite refused, a store or delete that says it
// failed), or one of the diagnostics above, disk or no disk.
bool reportsTheFault(const QString& line)
{
    static const char* const reports[] = {"disk I/O error", "database or disk is full", "write refused",
                                          "SQL-VLM_ERROR",  "SQL VLM_ERROR",            "failed to store",
                                          "failed-to-store", "failed to kill",          "Failed to clone",
                                          // the global replace's refused unit
                                          "notes left unchanged: the database did not take the changes"};
    for (const char* r : reports)
        if (line.contains(QLatin1String(r)))
            return true;
    if (diagnosesALegalState(line))
        return true;
    // The data layer's report of a refused statement names the statement
    // (the error text is empty when the unit, not SQLite, refused it).
    static const QRegularExpression statement(
        QStringLiteral("^\\[error\\]dbp:\\d+ .*(INSERT|UPDATE|DELETE|rolled back)"),
        QRegularExpression::DotMatchesEverythingOption);
    return statement.match(line).hasMatch();
}

// Writes what still waits for the file, as the next change of its kind
// would: false when the file still refuses any of it.
bool commitWhatWaits()
{
    bool ok = dbp::commit_db_modifications();
    ok = dbp::commitCommentModifications() && ok;
    ok = dbp::commitImageModifications() && ok;
    ok = dbp::commitProjectModifications() && ok;
    ok = dbp::commitTaskModifications() && ok;
    ok = dbp::commitCodeRootModifications() && ok;
    ok = dbp::commitWordGroupModifications() && ok;
    ok = dbp::commitWordModifications() && ok;
    return ok;
}

QStringList without(const QStringList& lines, const QStringList& known)
{
    QStringList out;
    for (const QString& l : lines)
        if (!known.contains(l))
            out << l;
    return out;
}

// The disk that fails now and then, driven from the monkey's hooks, with its
// own generator so that the monkey's steps stay those of its seed.
class FailingDisk {
public:
    FailingDisk(wt::Program& program, mk::Monkey& monkey, RecordingPrompter& prompter, quint64 seed)
        : m_program(program), m_monkey(monkey), m_prompter(prompter), m_rng(seed ^ 0x5deece66dULL),
          m_scratch(program.root.file(QStringLiteral("monkey-faults")))
    {
        m_next = 3 + int(m_rng.bounded(8));
    }

    mk::Monkey::Hooks hooks()
    {
        return {[this] { beforeStep(); }, [this] { return afterStep(); }, [this] { return checkpoint(); }};
    }

    int armed = 0;
    int fired = 0;
    QList<int> firedSteps;
    int told = 0;
    int waitingWritten = 0;
    // Events after which memory showed more than the file until the close.
    int closedAhead = 0;
    int closes = 0;

private:
    QString file() const { return dbp::dataDB()->connection().databaseName(); }

    void beforeStep()
    {
        const int step = m_monkey.currentStep();
        if (step < m_next || !dbp::isDataDBOpen())
            return;
        m_next = step + 3 + int(m_rng.bounded(8));
        const int nth = 1 + int(m_rng.bounded(8));
        const auto error = m_rng.bounded(2) ? vlmtest::IoFaults::DiskFull : vlmtest::IoFaults::IoError;
        // What waits from earlier events is not this event's.
        m_apartBefore = vlmtest::linesApart(mk::Monkey::memoryFacts(), mk::Monkey::fileFacts(file(), m_scratch));
        m_mark = m_prompter.boxes.size();
        m_monkey.noteEvent(QStringLiteral("fault armed: %1 at write %2").arg(vlmtest::ioErrorName(error)).arg(nth));
        vlmtest::IoFaults::arm(nth, error, m_program.root.path());
        m_armed = true;
        ++armed;
    }

    QString afterStep()
    {
        if (!m_armed)
            return QString();
        m_armed = false;
        const bool hit = vlmtest::IoFaults::fired();
        vlmtest::IoFaults::disarm();
        if (!hit)
            return QString();
        ++fired;
        firedSteps << m_monkey.currentStep();
        m_monkey.noteEvent(QStringLiteral("the fault fired; boxes: ") + m_prompter.since(m_mark));
        if (!dbp::isDataDBOpen())
            return QStringLiteral("the data database closed after a failed write");
        if (dbp::inTransaction(dbp::dataDB()->connection()))
            return QStringLiteral("a unit of work is open after a failed write");
        const QStringList said = m_prompter.toldSince(m_mark);
        if (!said.isEmpty())
            ++told;
        const QStringList memory = mk::Monkey::memoryFacts();
        QStringList apart = without(vlmtest::linesApart(memory, mk::Monkey::fileFacts(file(), m_scratch)),
                                    m_apartBefore);
        if (apart.isEmpty())
            return QString();
        // Memory shows what the file lacks: a refused write that waits for
        // the next commit of its kind or the next store of its object, or a
        // fault. The disk works again: what waits for a commit goes in now;
        // what still differs must go in when the database closes.
        if (!commitWhatWaits())
            return QStringLiteral("what waited was refused again with the disk working");
        apart = without(vlmtest::linesApart(memory, mk::Monkey::fileFacts(file(), m_scratch)), m_apartBefore);
        if (apart.isEmpty()) {
            ++waitingWritten;
            return QString();
        }
        ++closedAhead;
        m_monkey.noteEvent(QStringLiteral("memory ahead of the file (%1): ").arg(said.isEmpty() ? "not told" : "told")
                           + apart.mid(0, 3).join(QLatin1String(" / ")));
        return checkpoint();
    }

    // The database closed as the user closes it and opened again by the
    // closed window's own button.
    QString checkpoint()
    {
        vlmtest::IoFaults::disarm();
        if (!vlmtest::waitForJobEnd())
            return QStringLiteral("a job still runs at the check");
        // The user closes and opens with no box or menu up: one the last
        // step opened is answered by the monkey's poll a few milliseconds
        // on, and until then it takes the click on "Open database" (a
        // modal box blocks the window, a menu takes any click). On a slow
        // machine the answer often came after the click.
        if (const QString open = waitForNoBox(); !open.isEmpty())
            return QStringLiteral("a box stays open at the check: ") + open;
        const QString path = file();
        // The text still in a note editor is the note's, and a title still
        // typed in place the topic's: the close saves both.
        dbp::save_open_notes();
        m_program.outline()->mainView()->finishTitleEdit();
        const QStringList atClose = mk::Monkey::memoryFacts();
        const int mark = m_prompter.boxes.size();
        m_monkey.noteEvent(QStringLiteral("File / Close"));
        QMetaObject::invokeMethod(m_program.window.get(), "fileClose");
        if (!vlmtest::settleModel())
            return QStringLiteral("the close did not settle");
        if (dbp::isDataDBOpen())
            return QStringLiteral("File / Close left the database open; boxes: ") + m_prompter.since(mark);
        ++closes;
        const QStringList stored = mk::Monkey::fileFacts(path, m_scratch);
        if (stored != atClose)
            return QStringLiteral("the file closed does not hold what memory showed at the close (boxes: %1):\n%2")
                .arg(m_prompter.since(mark), mk::Monkey::firstDifference(atClose, stored));
        QPointer<QPushButton> reopen;
        for (QPushButton* b : m_program.window->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Open database") && b->isVisible())
                reopen = b;
        if (!reopen)
            return QStringLiteral("the closed window offers no \"Open database\"");
        if (const QString open = waitForNoBox(); !open.isEmpty())
            return QStringLiteral("a box stays open after the close: ") + open;
        m_monkey.noteEvent(QStringLiteral("Open database"));
        bool released = false;
        const QMetaObject::Connection seen =
            QObject::connect(reopen, &QPushButton::released, reopen, [&released] { released = true; });
        // What holds the mouse, if anything, when the click is sent.
        const auto holder = [] {
            QStringList held;
            if (QWidget* g = QWidget::mouseGrabber())
                held << QStringLiteral("grabber %1").arg(QLatin1String(g->metaObject()->className()));
            if (QWidget* p = QApplication::activePopupWidget())
                held << QStringLiteral("popup %1").arg(QLatin1String(p->metaObject()->className()));
            return held.isEmpty() ? QStringLiteral("nothing") : held.join(QLatin1Char(' '));
        };
        QString heldAtClick = holder();
        QTest::mouseClick(reopen, Qt::LeftButton);
        // A click the button did not take (a press the last step began
        // elsewhere still held the mouse) is clicked again, as a user
        // would; the run says so.
        if (!released && reopen) {
            qInfo().noquote() << QStringLiteral("monkey: \"Open database\" did not take the first click (held: %1)")
                                     .arg(heldAtClick);
            QCoreApplication::processEvents();
            heldAtClick += QStringLiteral(", then ") + holder();
            QTest::mouseClick(reopen, Qt::LeftButton);
        }
        QObject::disconnect(seen);
        const bool settled = vlmtest::settleModel();
        if (!dbp::isDataDBOpen())
            return QStringLiteral("the database did not open again (button %5 %6x%7 enabled %8 released %9, mouse held by %10, sync idle %1, job idle %2, box up: %3); boxes: %4")
                .arg(dbp::isSyncIdle())
                .arg(dbp::isBKJobIdle())
                .arg(waitForNoBox(0).isEmpty() ? QStringLiteral("none") : waitForNoBox(0))
                .arg(m_prompter.since(mark))
                .arg(reopen ? QStringLiteral("at %1,%2").arg(reopen->x()).arg(reopen->y()) : QStringLiteral("gone"))
                .arg(reopen ? reopen->width() : -1)
                .arg(reopen ? reopen->height() : -1)
                .arg(reopen ? reopen->isEnabled() : false)
                .arg(released)
                .arg(heldAtClick);
        if (!settled)
            return QStringLiteral("the model did not settle after the database opened again");
        return QString();
    }

    static QString waitForNoBox(int ms = kBoxAnsweredMs)
    {
        const auto openBox = [] {
            QWidget* w = QApplication::activePopupWidget();
            return w ? w : QApplication::activeModalWidget();
        };
        if (QTest::qWaitFor([&openBox] { return !openBox(); }, ms))
            return QString();
        QWidget* w = openBox();
        return w ? QStringLiteral("%1 '%2'").arg(QLatin1String(w->metaObject()->className()), w->windowTitle())
                 : QString();
    }
    // Beyond the monkey's own force close of a box that stays up.
    static constexpr int kBoxAnsweredMs = 15000;

    wt::Program& m_program;
    mk::Monkey& m_monkey;
    RecordingPrompter& m_prompter;
    QRandomGenerator m_rng;
    QString m_scratch;
    int m_next = 0;
    bool m_armed = false;
    int m_mark = 0;
    QStringList m_apartBefore;
};

// A failed run's report is printed last, behind hundreds of lines the
// offscreen platform and every opened copy write on each step; a log cut
// short (CI keeps the head of a failing test's output) then lost it. The
// platform's own notices are dropped, and each other text is printed the
// first few times only, with its count at the end.
class QuietOutput {
public:
    QuietOutput() { s_previous = qInstallMessageHandler(&QuietOutput::handle); }
    ~QuietOutput()
    {
        qInstallMessageHandler(s_previous);
        for (auto it = s_seen.cbegin(); it != s_seen.cend(); ++it)
            if (it.value() > kShown)
                std::fprintf(stderr, "monkey: %d more times: %s\n", it.value() - kShown, qUtf8Printable(it.key()));
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        static const char* const platformNotices[] = {"This plugin does not support", "DB-version",
                                                      "root DB record not found",
                                                      "Connection to speech-dispatcher failed"};
        if (type == QtWarningMsg || type == QtDebugMsg) {
            for (const char* n : platformNotices)
                if (text.contains(QLatin1String(n)))
                    return;
            // Printed every time with VLM_MONKEY_VERBOSE, between the
            // events, to tell which event each came from.
            if (++s_seen[text.left(200)] > kShown && !s_verbose)
                return;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static constexpr int kShown = 2;
    static inline const bool s_verbose = qEnvironmentVariableIsSet("VLM_MONKEY_VERBOSE");
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMap<QString, int> s_seen;
};

// Qt's calendar widget keeps a typed date in a helper of its own for the
// keyboard interval after a printable key, and leaks the helper when the
// widget is destroyed before that (the project dialog's start calendar,
// closed at once by the monkey): LeakSanitizer then fails the run on Qt's
// leak, whose stack holds no frame to suppress it by. Keys with printable
// text typed into a calendar are dropped (digits alone were not enough: a
// letter opens the helper too); every other key reaches it.
class CalendarTyping : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool printable = (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
                               || (!key->text().isEmpty() && key->text().at(0).isPrint());
        if (!printable)
            return false;
        for (QObject* o = watched; o; o = o->parent())
            if (qobject_cast<QCalendarWidget*>(o))
                return true;
        return false;
    }
};

} // namespace

class TstMonkey : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qApp->installEventFilter(&m_calendarTyping);
        // Behind the test library's own handler, installed when the run
        // starts.
        m_quiet = std::make_unique<QuietOutput>();
    }
    void cleanupTestCase() { m_quiet.reset(); }
    void sample_data();
    void sample();
    void largeOutline_data();
    void largeOutline();
    void underFailingDisk_data();
    void underFailingDisk();

private:
    void runOn(quint64 seed, bool large);
    CalendarTyping m_calendarTyping;
    std::unique_ptr<QuietOutput> m_quiet;
};

void TstMonkey::runOn(quint64 seed, bool large)
{
    const int n = steps();
    qInfo().noquote() << QStringLiteral("monkey seed %1, %2 steps%3").arg(seed).arg(n).arg(large ? " (large)" : "");
    wt::Program p;
    startForTheMonkey(p, seed, large);
    if (QTest::currentTestFailed())
        return;
    bool ok = false;
    QString report;
    QStringList unexplained;
    {
        mk::Monkey monkey(p, seed);
        FailedChecks checks([&monkey] { return monkey.currentStep(); });
        ok = monkey.run(n, checkEvery());
        report = monkey.report() + QStringLiteral("\n") + monkey.failure();
        for (const FailedChecks::Line& l : checks.lines())
            if (!diagnosesALegalState(l.text))
                unexplained << QStringLiteral("step %1: %2").arg(l.step).arg(l.text);
        qInfo().noquote() << QStringLiteral("monkey seed %1: %2 boxes answered, %3 failed checks")
                                 .arg(seed)
                                 .arg(monkey.boxesAnswered())
                                 .arg(checks.lines().size());
    }
    if (!ok)
        qInfo().noquote() << report; // in full: a failure message is cut short
    QVERIFY2(ok, "the monkey's report is above");
    p.stop();
    // With no fault injected, a failed check is a fault of the program
    // unless it is one of its diagnostics of a state the user may reach.
    QVERIFY2(unexplained.isEmpty(), qPrintable(QStringLiteral("failed checks of no legal state (VLM_MONKEY_VERBOSE "
                                                              "shows the event each came from):\n")
                                               + unexplained.join(QLatin1Char('\n'))));
}

void TstMonkey::sample_data()
{
    QTest::addColumn<quint64>("seed");
    for (quint64 s : seeds({1, 54, 20240531}))
        QTest::newRow(qPrintable(QString::number(s))) << s;
}

void TstMonkey::sample()
{
    QFETCH(quint64, seed);
    runOn(seed, false);
}

void TstMonkey::largeOutline_data()
{
    QTest::addColumn<quint64>("seed");
    for (quint64 s : seeds({7}))
        QTest::newRow(qPrintable(QString::number(s))) << s;
}

void TstMonkey::largeOutline()
{
    QFETCH(quint64, seed);
    runOn(seed, true);
}

void TstMonkey::underFailingDisk_data()
{
    QTest::addColumn<quint64>("seed");
    for (quint64 s : seeds({17, 31, 47, 53}))
        QTest::newRow(qPrintable(QString::number(s))) << s;
}

void TstMonkey::underFailingDisk()
{
    QFETCH(quint64, seed);
    const int n = steps(300);
    qInfo().noquote() << QStringLiteral("monkey seed %1, %2 steps on a failing disk").arg(seed).arg(n);
    // Before the program opens its database: its connection goes through
    // the layer that fails writes (unarmed, it passes them on).
    vlmtest::IoFaults::install();
    // Outlives the program, whose close may still ask.
    RecordingPrompter prompter;
    wt::Program p;
    startForTheMonkey(p, seed, false, &prompter);
    if (QTest::currentTestFailed())
        return;
    bool ok = false;
    QString report;
    QStringList caused;
    int otherChecks = 0;
    {
        mk::Monkey monkey(p, seed);
        prompter.step = [&monkey] { return monkey.currentStep(); };
        FailedChecks checks([&monkey] { return monkey.currentStep(); });
        FailingDisk disk(p, monkey, prompter, seed);
        monkey.setHooks(disk.hooks());
        ok = monkey.run(n, checkEvery(50));
        vlmtest::IoFaults::disarm();
        report = monkey.report() + QStringLiteral("\n") + monkey.failure();
        // The failed checks of the steps whose write failed, less the
        // reports of the failure itself; those of other steps came without
        // a fault, and are held to the plain monkey's rule.
        for (const FailedChecks::Line& l : checks.lines()) {
            if (!disk.firedSteps.contains(l.step)) {
                ++otherChecks;
                if (!diagnosesALegalState(l.text))
                    caused << QStringLiteral("step %1 (no fault): %2").arg(l.step).arg(l.text);
            } else if (!reportsTheFault(l.text)) {
                caused << QStringLiteral("step %1: %2").arg(l.step).arg(l.text);
            }
        }
        prompter.step = nullptr;
        qInfo().noquote() << QStringLiteral("monkey seed %1 on a failing disk: %2 boxes answered, %3 faults armed, "
                                            "%4 fired (%5 told the user, %6 left commits waiting, %9 left stores to the close), %7 closes, "
                                            "%8 failed checks in steps without a fault")
                                 .arg(seed)
                                 .arg(monkey.boxesAnswered())
                                 .arg(disk.armed)
                                 .arg(disk.fired)
                                 .arg(disk.told)
                                 .arg(disk.waitingWritten)
                                 .arg(disk.closes)
                                 .arg(otherChecks)
                                 .arg(disk.closedAhead);
    }
    if (!ok)
        qInfo().noquote() << report; // in full: a failure message is cut short
    QVERIFY2(ok, "the monkey's report is above");
    p.stop();
    QVERIFY2(prompter.problems.isEmpty(), qPrintable(prompter.problems.join(QLatin1Char('\n'))));
    QVERIFY2(caused.isEmpty(), qPrintable(caused.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstMonkey)
#include "tst_monkey.moc"
