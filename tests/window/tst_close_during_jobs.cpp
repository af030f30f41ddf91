// A close of the main window during each kind of job, sent as the window
// system sends it: asked once and at once, whatever runs; the answer
// recorded and the window closed later, from the top-level loop, once the
// job's end has run; and the file then holds what the answer said. Yes
// before the job's point of no return leaves the file, the data folder and
// the target folder as they were; Yes after it, and No, keep the whole work.
#include "app/global-text.h"
#include "db-dump.h"
#include "db/db-paths.h"
#include "dialog-settle.h"
#include "sync/import-job.h"
#include "db/staged-store.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/search-box.h"
#include "faults.h"
#include "modal-driver.h"
#include "outline-invariants.h"
#include "outlinefixture.h"
#include "popup-entries.h"
#include "sync/bk-job.h"
#include "sync/gui-steps.h"
#include "windowfixture.h"
#include "../scene/dragsim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStatusBar>
#include <QThread>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <memory>

namespace {

const QString kDiscards = QStringLiteral("Stopped, its work is thrown away: nothing of it is kept.");
const QString kKept = QStringLiteral("Its work is already done and is kept either way.");

bool inGuiThread()
{
    return QThread::currentThread() == qApp->thread();
}

// What held where the window's close was carried out (its hide): no job's
// wait or step under it, the top-level loop, no job left, the file closed.
class CloseWitness : public QObject {
public:
    explicit CloseWitness(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide && !seen) {
            seen = true;
            inWait = dbp::isInJobWait();
            inStep = dbp::GuiSteps::running();
            loopLevel = QThread::currentThread()->loopLevel();
            jobActive = dbp::isBKJobActive();
            dbOpen = dbp::isDataDBOpen();
        }
        return false;
    }
    bool seen = false;
    bool inWait = true;
    bool inStep = true;
    bool jobActive = true;
    bool dbOpen = true;
    int loopLevel = -1;
};

// Shared with the hooks, which a job thread may still hold.
struct State {
    std::atomic<bool> sent{false};
    std::atomic<bool> asked{false};
    bool waitForHold = false;
    bool heldAtQuestion = false;
    bool runningAtQuestion = false;
    QString status;
};

QString questionText(const QString& job, const QString& stopped)
{
    return QStringLiteral("Background job '%1' is running. Stop it now? %2\n\nWith No the window closes once the job "
                          "has finished.")
        .arg(job, stopped);
}

QStringList closeQuestions(const vlmtest::ScriptedPrompter& prompter)
{
    QStringList out;
    for (const auto& a : prompter.asked())
        if (a.kind == QLatin1String("question") && a.text.startsWith(QLatin1String("Background job")))
            out << a.text;
    return out;
}

int count(const QString& file, const QString& sql)
{
    return wt::fileValue(file, sql).toInt();
}

// The one folder of the directory whose name starts with the prefix.
QString datedFolder(const QString& directory, const QString& prefix)
{
    const QStringList found = QDir(directory).entryList({prefix + QStringLiteral("-*")}, QDir::Dirs);
    return found.size() == 1 ? directory + QLatin1Char('/') + found.first() : QString();
}

// The fixture of every row: T-B with 11 topics of 8 notes each (99 topics
// below it, 88 notes "alpha ..."), a database file to import, a folder of
// pictures, a text file to drop, and a folder to export into.
struct Jobs {
    ot::Started s{op_CLASSIC};
    ktTopic* top = nullptr;
    QString other;
    QString pictures;
    QString dropped;
    QString out;
    bool ok = false;

    Jobs()
    {
        if (!s.ok)
            return;
        top = wt::topicTitled(QStringLiteral("T-B"));
        if (!top || !top->removeAllChildren())
            return;
        for (int i = 0; i < 11; ++i) {
            auto* t = new ktTopic(QStringLiteral("job %1").arg(i), ktTopic::ft_TOPIC);
            if (!top->appendChild(t))
                return;
            for (int k = 0; k < 8; ++k)
                if (!t->appendChild(ktTopic::newTopicWithNote(QStringLiteral("job %1.%2").arg(i).arg(k),
                                                              QStringLiteral("<p>alpha %1.%2</p>").arg(i).arg(k),
                                                              QStringLiteral("alpha %1.%2").arg(i).arg(k))))
                    return;
        }
        if (!top->ensurePersistant(-1, ktItem::pf_ALL))
            return;
        other = s.p.root.file(QStringLiteral("other/v6-velmora.n8d"));
        QDir().mkpath(QFileInfo(other).path());
        if (!QFile::copy(dbp::sample_db_path(), other))
            return;
        QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner);
        pictures = wt::pictureFolder(s.p.root, QStringLiteral("pics"), 2);
        dropped = s.p.root.file(QStringLiteral("dropped.txt"));
        out = s.p.root.file(QStringLiteral("out"));
        // Large enough to be read by a job, not at the drop.
        QByteArray text("the dropped text\n");
        while (text.size() < 520 * 1024)
            text += "a line of the dropped text, as a file of notes has many of them\n";
        ok = !pictures.isEmpty() && st::writeText(dropped, text)
            && QDir().mkpath(out)
            && ot::selectRow(s.p, top) && vlmtest::waitForJobEnd() && vlmtest::settleModel();
    }

    QString file() const { return s.file(); }

    // What the file holds of the outline (the close stores settings of
    // its own).
    QStringList outline() const
    {
        QStringList rows;
        for (const QString& row : vlmtest::dumpFile(file()))
            if (!row.startsWith(QLatin1String("vlm_config:")))
                rows << row;
        return rows;
    }
    // The files of the data folder, the export folder included.
    QStringList files() const
    {
        QStringList kept;
        for (const QString& f : vlmtest::filesBelow(s.p.root.path()))
            if (!f.endsWith(QLatin1String(".log")) && !f.endsWith(QLatin1String(".lock")))
                kept << f;
        return kept;
    }
    QStringList outFolder() const { return QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // Starts the job as the user does; the answers of its own boxes are
    // queued first, then the close's.
    bool start(const QString& job, dbp::Prompter::Button closeAnswer)
    {
        MainWindow* w = s.w;
        vlmtest::ScriptedPrompter& prompter = s.p.prompter;
        if (job == QLatin1String("import")) {
            s.p.scene()->clearSelection();
            prompter.answerText(other).answer(closeAnswer);
            return wt::clickMenuEntry(w, QStringLiteral("&File"), QStringLiteral("Import Velmora Data"));
        }
        if (job == QLatin1String("clone")) {
            prompter.answer(closeAnswer);
            return wt::clickMenuEntry(w, QStringLiteral("&Edit"), QStringLiteral("Clone"));
        }
        if (job == QLatin1String("delete")) {
            prompter.answer(dbp::Prompter::Yes).answer(closeAnswer);
            return ot::clickTool(w->outlineToolbar, QStringLiteral("Delete"));
        }
        if (job == QLatin1String("backup") || job == QLatin1String("export")) {
            prompter.answerText(out).answer(closeAnswer);
            return wt::clickMenuEntry(w, QStringLiteral("&File"),
                                      job == QLatin1String("backup") ? QStringLiteral("Backup")
                                                                     : QStringLiteral("Export selected"));
        }
        if (job == QLatin1String("replace")) {
            prompter.answer(closeAnswer);
            vlmtest::whenModal<ReplaceBox>([](ReplaceBox* box) {
                box->fromEdit->setText(QStringLiteral("alpha"));
                box->toEdit->setText(QStringLiteral("omega"));
                box->scopeCombo->setCurrentIndex(box->scopeCombo->findData(3));
                QTest::mouseClick(box->okButton, Qt::LeftButton);
            });
            return wt::clickMenuEntry(w, QStringLiteral("&Edit"), QStringLiteral("Replace"));
        }
        if (job == QLatin1String("format")) {
            prompter.answer(closeAnswer);
            vlmtest::whenModal<FormatFontDlg>([](FormatFontDlg* dlg) {
                dlg->sizeCheck->setChecked(true);
                dlg->sizeCombo->setCurrentIndex(dlg->sizeCombo->findText(QStringLiteral("20")));
                dlg->scopeCombo->setCurrentIndex(dlg->scopeCombo->findData(3));
                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            });
            return wt::clickMenuEntry(w, QStringLiteral("&Edit"), QStringLiteral("Format Notes"));
        }
        if (job == QLatin1String("drop")) {
            prompter.answer(closeAnswer);
            ktTopic* target = wt::topicTitled(QStringLiteral("T-C"));
            ProtoGItem* row = target ? s.p.scene()->findGItem(target) : nullptr;
            if (!row)
                return false;
            OutlineView* view = s.p.outline()->mainView();
            const QRectF r = row->gItem()->sceneBoundingRect();
            const QPoint at = view->mapFromScene(QPointF(r.center().x(), r.center().y() - r.height() / 4));
            std::unique_ptr<QMimeData> mime(st::fileMime({dropped}));
            return st::dragAndDrop(view->viewport(), mime.get(), at);
        }
        prompter.answerText(pictures).answer(closeAnswer);
        return wt::clickMenuEntry(w, QStringLiteral("&File"), QStringLiteral("Import Images Directory"));
    }

    // Whether the closed file (and the export folder) holds the job's whole
    // work; the first thing missing otherwise.
    QString missingWork(const QString& job) const
    {
        const QString f = file();
        if (job == QLatin1String("import"))
            return count(f, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title LIKE '`Imported from%'")) == 1
                ? QString()
                : QStringLiteral("no imported topic");
        if (job == QLatin1String("clone"))
            return count(f, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'T-B [cloned]'")) == 1
                    && count(f, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'job 10.7'")) == 2
                ? QString()
                : QStringLiteral("no whole clone beside its marked original");
        if (job == QLatin1String("delete"))
            return count(f, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'T-B' OR title LIKE 'job %'"))
                    == 0
                ? QString()
                : QStringLiteral("rows of the deleted topic");
        if (job == QLatin1String("replace"))
            return count(f, QStringLiteral("SELECT count(*) FROM vlm_notes WHERE note_plain_text LIKE 'omega %'")) == 88
                ? QString()
                : QStringLiteral("notes not replaced");
        if (job == QLatin1String("format"))
            return count(f, QStringLiteral("SELECT count(*) FROM vlm_notes WHERE note_plain_text LIKE 'alpha %' AND "
                                           "note_text LIKE '%font-size:20pt%'"))
                    == 88
                ? QString()
                : QStringLiteral("notes not formatted");
        if (job == QLatin1String("backup") || job == QLatin1String("export")) {
            const QString folder =
                datedFolder(out, job == QLatin1String("backup") ? QStringLiteral("velmora-backup")
                                                                : QStringLiteral("velmora-export"));
            const QString copy = folder + QStringLiteral("/v6-velmora.n8d");
            if (folder.isEmpty() || !QFileInfo::exists(copy))
                return QStringLiteral("no file in the dated folder");
            return count(copy, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title LIKE 'job %'")) == 99
                ? QString()
                : QStringLiteral("the copy misses rows");
        }
        if (job == QLatin1String("drop"))
            return count(f, QStringLiteral("SELECT count(*) FROM vlm_notes WHERE note_plain_text LIKE 'the dropped text%'"))
                    == 1
                ? QString()
                : QStringLiteral("no dropped note");
        return count(f, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'pics'")) == 1
            ? QString()
            : QStringLiteral("no topic of the folder");
    }
};

} // namespace

class TstCloseDuringJobs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A large delete and the notes of many topics are written by jobs,
        // as the program has them.
        dbp::installJobStarters();
    }
    void cleanupTestCase() { dbp::setJobStarters({}, {}); }
    void init()
    {
        // Between a copy's steps events meet it (the menu and the box, the
        // close inside a step): an item a step. Where a copy is held at its
        // place or its end instead, steps of the usual size.
        const QByteArray function = QTest::currentTestFunction();
        if (function != "closeDuringEveryJob")
            dbp::setStagedStepBudgetMs(0);
    }
    void cleanup()
    {
        dbp::setStagedStepBudgetMs(-1);
        dbp::GuiSteps::setHoldForTests(nullptr);
        dbp::setBKJobGateHook(nullptr);
        dbp::setBKJobCheckHook(nullptr);
    }
    void closeDuringEveryJob_data();
    void closeDuringEveryJob();
    void closeInsideAMenuOrABox_data();
    void closeInsideAMenuOrABox();
    void closeSentInsideAStepIsAskedInIt();
};

// Each job, with the close sent just before its point of no return (held
// there until the question is answered) and answered Yes or No, or just
// after it and answered Yes. A second close sent while the question is
// open is that question's: asked once.
void TstCloseDuringJobs::closeDuringEveryJob_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("caption"); // the start of the job's name
    QTest::addColumn<QString>("when");    // "before" (Yes), "No" (before), "after" (Yes)
    QTest::addColumn<QString>("how");     // "window system", "event queue", "quit"
    const QList<QPair<QString, QString>> jobs{
        {"import", "Import file '"},         {"clone", "Clone 'T-B'"},
        {"delete", "Deleting 100 item(s)"},  {"replace", "Running replace on "},
        {"format", "Running format on "},    {"backup", "Backup of the database into '"},
        {"export", "Export of 'T-B' into '"}, {"drop", "Import of 1 dropped files"},
        {"folder", "Import images folder '"}};
    for (const auto& j : jobs)
        for (const char* when : {"before", "No", "after"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(j.first, QLatin1String(when))))
                << j.first << j.second << QString::fromLatin1(when) << "window system";
    // As a logout sends it, and File / Quit between a clone's steps.
    QTest::newRow("clone, before, from the event queue") << "clone" << "Clone 'T-B'" << "before" << "event queue";
    QTest::newRow("delete, before, from the event queue")
        << "delete" << "Deleting 100 item(s)" << "before" << "event queue";
    QTest::newRow("clone, No, File / Quit") << "clone" << "Clone 'T-B'" << "No" << "quit";
}

void TstCloseDuringJobs::closeDuringEveryJob()
{
    QFETCH(QString, job);
    QFETCH(QString, caption);
    QFETCH(QString, when);
    QFETCH(QString, how);
    const bool after = when == QLatin1String("after");
    const bool yes = when != QLatin1String("No");
    const bool guiGate = job == QLatin1String("import") || job == QLatin1String("clone");
    Jobs f;
    QVERIFY(f.ok);
    MainWindow* w = f.s.w;
    vlmtest::ScriptedPrompter& prompter = f.s.p.prompter;
    const QStringList rowsBefore = f.outline();
    const QStringList filesBefore = f.files();
    const CloseWitness witness(w);

    auto st = std::make_shared<State>();
    st->waitForHold = !after && !guiGate;
    // In the GUI thread: the close sent as the window system (or the event
    // queue, or the File menu) sends it; what holds when its question is
    // asked is noted, and a second close comes while it is open.
    const auto sendClose = [st, w, &prompter, how] {
        prompter.duringNextBox([st, w] {
            st->runningAtQuestion = dbp::isBKJobRunning();
            st->status = w->statusBar()->currentMessage();
            st->asked = true;
            if (st->waitForHold)
                st->heldAtQuestion =
                    QTest::qWaitFor([] { return dbp::isBKJobHeldForAQuestion(); }, vlmtest::kWaitCapMs);
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(w->windowHandle());
        });
        if (how == QLatin1String("event queue"))
            QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
        else if (how == QLatin1String("quit"))
            QMetaObject::invokeMethod(w, "quitProgram", Qt::QueuedConnection);
        else
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(w->windowHandle());
    };
    // A job thread at its gate sends the close through the GUI thread and
    // waits there until the question is asked; before the gate it then
    // waits for the answer at the gate itself.
    const auto fromJobThread = [st, sendClose] {
        if (st->sent.exchange(true))
            return;
        QMetaObject::invokeMethod(qApp, sendClose, Qt::QueuedConnection);
        QDeadlineTimer cap(vlmtest::kWaitCapMs);
        while (!st->asked && !cap.hasExpired())
            QThread::msleep(1);
    };
    if (guiGate && !after) {
        // The GUI thread's place step waits until the question is asked.
        dbp::GuiSteps::setHoldForTests([st, sendClose](dbp::StepPoint point) {
            if (point != dbp::StepPoint::Place)
                return false;
            if (!st->sent.exchange(true))
                sendClose();
            return !st->asked;
        });
    } else if (guiGate) {
        dbp::setBKJobGateHook([st, sendClose](bool passed) {
            if (passed && !st->sent.exchange(true))
                sendClose();
        });
        dbp::GuiSteps::setHoldForTests([st](dbp::StepPoint point) { return point == dbp::StepPoint::End && !st->asked; });
    } else {
        dbp::setBKJobGateHook([fromJobThread, after](bool passed) {
            if (passed == after && !inGuiThread())
                fromJobThread();
        });
    }
    const auto unhook = qScopeGuard([] {
        dbp::setBKJobGateHook(nullptr);
        dbp::GuiSteps::setHoldForTests(nullptr);
    });

    // File / Quit ends the loops of the program: a test that runs none has
    // the next loops it starts run again.
    const auto loopsRunAgain = qScopeGuard([how] {
        if (how != QLatin1String("quit"))
            return;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    });
    QVERIFY(f.start(job, yes ? dbp::Prompter::Yes : dbp::Prompter::No));
    // The window goes once the job and its end are done.
    VLM_TRY_VERIFY(!w->isVisible());
    QVERIFY(vlmtest::waitForJobEnd());
    dbp::setBKJobGateHook(nullptr);

    QVERIFY2(st->asked, "no question while the job ran");
    QVERIFY(st->runningAtQuestion);
    if (st->waitForHold)
        QVERIFY2(st->heldAtQuestion, "the job did not wait at its point of no return for the answer");
    QVERIFY2(st->status.startsWith(caption), qPrintable(st->status));
    // Asked once, naming the job the status bar showed, saying what the
    // answer does to its work then.
    const QStringList asked = closeQuestions(prompter);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), questionText(st->status, after ? kKept : kDiscards));
    QCOMPARE(prompter.count(QStringLiteral("error")), 0);
    QCOMPARE(prompter.problems(), QStringList());
    // Carried out from the top-level loop, once the job's end had run.
    QVERIFY(witness.seen);
    QVERIFY(!witness.inWait);
    QVERIFY(!witness.inStep);
    QVERIFY(witness.loopLevel <= 0);
    QVERIFY(!witness.jobActive);
    QVERIFY(!witness.dbOpen);
    QVERIFY(!dbp::isDataDBOpen());

    {
        ot::FreshLoad fresh(f.file());
        QVERIFY(fresh.ok);
        QCOMPARE(vlmtest::orphanRowFaults(fresh.db), QStringList());
    }
    if (yes && !after) {
        // Nothing of the job: the outline's rows, the files of the data
        // folder and the target folder as they were.
        const QStringList rowsAfter = f.outline();
        QVERIFY2(rowsAfter == rowsBefore, qPrintable(vlmtest::firstDifference(rowsBefore, rowsAfter)));
        VLM_TRY_COMPARE(f.files(), filesBefore);
        QCOMPARE(f.outFolder(), QStringList());
        return;
    }
    // The whole work, in the reopened file.
    const QString missing = f.missingWork(job);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// While a clone's or an import's copy is stored in steps, the user has a
// row's context menu or a box open; the window system's close reaches the
// window in that menu's or box's loop. It is asked there and returns; the
// menu and the box close, and the window closes once the job has ended:
// with Yes nothing of it is kept, with No all of it.
void TstCloseDuringJobs::closeInsideAMenuOrABox_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("inside"); // "menu" or "box"
    QTest::addColumn<bool>("yes");
    for (const char* job : {"clone", "import"})
        for (const char* inside : {"menu", "box"})
            for (const bool yes : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(QLatin1String(job), QLatin1String(inside),
                                                                          yes ? QStringLiteral("Yes")
                                                                              : QStringLiteral("No"))))
                    << QString::fromLatin1(job) << QString::fromLatin1(inside) << yes;
}

void TstCloseDuringJobs::closeInsideAMenuOrABox()
{
    QFETCH(QString, job);
    QFETCH(QString, inside);
    QFETCH(bool, yes);
    Jobs f;
    QVERIFY(f.ok);
    MainWindow* w = f.s.w;
    vlmtest::ScriptedPrompter& prompter = f.s.p.prompter;
    const QStringList rowsBefore = f.outline();
    const CloseWitness witness(w);
    struct Seen {
        bool opened = false;
        bool asked = false;
        int levelAtQuestion = -1;
    };
    auto seen = std::make_shared<Seen>();
    // The store waits after its first step until the menu or the box is
    // open and the question has been asked in it.
    auto stored = std::make_shared<int>(0);
    dbp::GuiSteps::setHoldForTests([seen, stored](dbp::StepPoint point) {
        if (point != dbp::StepPoint::Store)
            return false;
        return ++*stored > 1 && !seen->asked;
    });
    const auto unhold = qScopeGuard([] { dbp::GuiSteps::setHoldForTests(nullptr); });
    QVERIFY(f.start(job, yes ? dbp::Prompter::Yes : dbp::Prompter::No));
    VLM_TRY_VERIFY(*stored > 1);
    QVERIFY(dbp::isBKJobRunning());

    const auto closeHere = [seen, w, &prompter] {
        seen->opened = true;
        prompter.duringNextBox([seen] {
            seen->asked = true;
            seen->levelAtQuestion = QThread::currentThread()->loopLevel();
        });
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(w->windowHandle());
    };
    if (inside == QLatin1String("menu")) {
        vlmtest::onPopupMenu([closeHere](QMenu*) { closeHere(); });
        ktTopic* row = wt::topicTitled(QStringLiteral("T-C"));
        ProtoGItem* item = row ? f.s.p.scene()->findGItem(row) : nullptr;
        QVERIFY(item);
        OutlineView* view = f.s.p.outline()->mainView();
        const QRectF r = item->gItem()->sceneBoundingRect();
        QTest::mouseClick(view->viewport(), Qt::RightButton, {},
                          view->mapFromScene(QPointF(r.left() + 4, r.center().y())));
    } else {
        vlmtest::onNextModal([closeHere](QWidget*) { closeHere(); });
        QVERIFY(wt::clickMenuEntry(w, QStringLiteral("&Help"), QStringLiteral("&About")));
    }
    VLM_TRY_VERIFY(!w->isVisible());
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(seen->opened);
    QVERIFY(seen->asked);
    // Asked inside the menu's or the box's loop, once.
    QVERIFY(seen->levelAtQuestion >= 2);
    QCOMPARE(closeQuestions(prompter).size(), 1);
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(witness.seen && !witness.inWait && !witness.inStep && witness.loopLevel <= 0 && !witness.jobActive);
    QCOMPARE(prompter.problems(), QStringList());
    {
        ot::FreshLoad fresh(f.file());
        QVERIFY(fresh.ok);
        QCOMPARE(vlmtest::orphanRowFaults(fresh.db), QStringList());
    }
    if (yes) {
        const QStringList rowsAfter = f.outline();
        QVERIFY2(rowsAfter == rowsBefore, qPrintable(vlmtest::firstDifference(rowsBefore, rowsAfter)));
        return;
    }
    const QString missing = f.missingWork(job);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// A close the window system sends while a step of a clone's store runs is
// asked inside that very step (its progress serves the closes queued), not
// only after it.
void TstCloseDuringJobs::closeSentInsideAStepIsAskedInIt()
{
    Jobs f;
    QVERIFY(f.ok);
    MainWindow* w = f.s.w;
    vlmtest::ScriptedPrompter& prompter = f.s.p.prompter;
    struct Seen {
        int reads = 0;
        int sentInStep = -1;
        int askedInStep = -1;
        bool askedInsideAStep = false;
    };
    auto seen = std::make_shared<Seen>();
    // The close is sent from inside a step of the store, as it reads the
    // cancel request.
    dbp::setBKJobCheckHook([seen, w, &prompter] {
        if (!inGuiThread() || !dbp::GuiSteps::running() || ++seen->reads != 5)
            return;
        seen->sentInStep = dbp::GuiSteps::stepsBegun();
        prompter.duringNextBox([seen] {
            seen->askedInStep = dbp::GuiSteps::stepsBegun();
            seen->askedInsideAStep = dbp::GuiSteps::running();
        });
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(w->windowHandle());
    });
    const auto unhook = qScopeGuard([] { dbp::setBKJobCheckHook(nullptr); });
    QVERIFY(f.start(QStringLiteral("clone"), dbp::Prompter::Yes));
    VLM_TRY_VERIFY(!w->isVisible());
    dbp::setBKJobCheckHook(nullptr);
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(seen->sentInStep > 0);
    QVERIFY(seen->askedInsideAStep);
    QCOMPARE(seen->askedInStep, seen->sentInStep);
}

QTEST_MAIN(TstCloseDuringJobs)
#include "tst_close_during_jobs.moc"
