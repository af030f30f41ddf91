// Shows each dialog of this area in turn over a small project and saves a
// screenshot of the whole screen for each (not part of the test run: build
// the target vlm_dialog_shots and start it under xvfb-run with an output
// folder; it needs ImageMagick's "import").
#include "dialogsfixture.h"
#include "testsupport.h"
#include "app/choice-boxes.h"
#include "app/qt-prompter.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/db-dialogs.h"
#include "dialogs/import-dir.h"
#include "frame/prompter.h"
#include "app/vlm-model.h"
#include "dialogs/move-dlg.h"
#include "dialogs/new-item-dlg.h"
#include "dialogs/predecessor-dlg.h"
#include "dialogs/task-dlg.h"
#include "dialogs/task-value-dlg.h"
#include "dialogs/topic-select-dlg.h"
#include "scripted-prompter.h"
#include "editors/title-form.h"
#include "frame/fonts.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

// Set at the start of main(), before the first shot; each picture's path is built from it.
QString g_outDir;

// Saves the screen as <name>.png once the dialog shows, then closes it.
void shootNextModal(const QString& name)
{
    // The timer fires inside the dialog's own event loop, 600 ms after this call rather than after
    // the dialog shows. execute() waits for the screenshot command to end, so the picture is taken
    // before the window closes. Closing it ends the modal loop and lets main() go on to the next
    // dialog.
    QTimer::singleShot(600, [name] {
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), g_outDir + "/" + name + ".png"});
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    dbp::setup_fonts();
    at::AppDb db;
    // The angle brackets make the title look like a tag, so the pictures show whether it is drawn
    // literally.
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Garden <Plan>"));
    db.root()->appendChild(project);
    VLM_STORED(project->ensurePersistant(0, ktItem::pf_ALL));
    project->prjRoot()->setBudget(1500);
    ktTopic* a = db.add(QStringLiteral("Dig the beds"), project);
    ktTopic* b = db.add(QStringLiteral("Buy seeds"), project);
    a->setTaskDuration(3);
    a->setTaskCost(120.5);
    a->setToDo(2, 40);
    a->setColor(5);
    a->setHotspot(6, 1);
    b->setTaskCost(80);
    ktLink::linkItems(a, b, false);
    // Runs after the duration and the link are set, so the schedule is computed from both.
    project->prjRoot()->recalcSchedule();

    // The dialogs get this window as parent, so it has to live as long as they are shown; it stays
    // until main() returns.
    QWidget main;
    main.resize(900, 600);
    main.setWindowTitle(QStringLiteral("main window"));
    main.show();
    setBoxParentWindow(&main);

    // Each shot is armed before its dialog is started, because the run call blocks until the
    // dialog closes. Armed afterwards, the timer would come too late to close it.
    shootNextModal("task-duration");
    runEditTaskDuration(a);
    shootNextModal("task-complete");
    runEditTaskComplete(a, true);
    shootNextModal("task-cost");
    runEditTaskCost(a);

    VlmModel model;
    ktTopic* garden = db.add(QStringLiteral("Garden"));
    db.add(QStringLiteral("Beds"), garden);
    db.add(QStringLiteral("Tools"), garden);
    garden->setExpanded(true);
    db.add(QStringLiteral("Kitchen"));
    shootNextModal("select-folder");
    runSelectFolderDialog();
    shootNextModal("move");
    runMoveItemDialog(b);
    shootNextModal("new-item");
    runInsertNewItemDialog(new ktTopic(QStringLiteral("new")), garden, 0, 0);
    {
        // Supplies a prepared path in place of a file choice. The block ends the scripted
        // prompter's life before the next dialog.
        vlmtest::ScriptedPrompter files;
        files.answerText(QStringLiteral("/tmp/a.png"));
        shootNextModal("new-images");
        runInsertImagesDialog(garden, garden, 0, 0);
    }
    shootNextModal("new-task");
    runCreateTaskDialog();
    shootNextModal("predecessors");
    runSelectPredecessorDialog(a);

    {
        TitleForm form;
        form.setItem(a);
        // The form has no modal loop of its own. Made application-modal before it is shown, it can
        // be found by activeModalWidget() in the shot's timer.
        form.setWindowModality(Qt::ApplicationModal);
        form.resize(700, 260);
        form.show();
        shootNextModal("title-form");
        QEventLoop loop;
        // The loop outlasts the 600 ms of the shot by 300 ms, so the picture is taken while the
        // form is still shown.
        QTimer::singleShot(900, &loop, &QEventLoop::quit);
        loop.exec();
        form.releaseItem();
    }

    // Text from the data with markup in it, shown as it is.
    const QString markup = QStringLiteral("<b>x</b><img src=x>");
    shootNextModal("password-hint-markup");
    EnterPassword::ask(markup, QStringLiteral("Login to 'default'"));
    ktTopic* odd = db.add(QStringLiteral("Topic ") + markup);
    shootNextModal("convert-title-markup");
    runConvertDialog(odd);
    // From here on choice_box() and message_box() open real windows, which the shots need. The
    // prompter is taken out again at the end of main().
    installQtPrompter();
    shootNextModal("choice-label-markup");
    dbp::choice_box({QStringLiteral("one"), QStringLiteral("two")}, 0, QStringLiteral("Group ") + markup);
    shootNextModal("refused-file-message");
    dbp::message_box(QStringLiteral("The file '/tmp/%1.txt' is too large (200.0 MB; the limit for text files is "
                                    "4.0 MB) and was not read.")
                         .arg(markup));

    // The folder import while its job runs.
    {
        QTemporaryDir folder;
        // 400 files of 40,000 bytes make 16 MB, enough work to catch the import still running. The
        // letters repeat after 26 files: f0 holds a, f25 holds z, f26 holds a again.
        for (int i = 0; i < 400; ++i) {
            QFile f(folder.filePath(QStringLiteral("f%1.txt").arg(i)));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(40000, char('a' + i % 26)));
        }
        dt::DialogServices services;
        // Tells the import where new items go, the first place under the root, and is set before
        // the import window is opened.
        services.insertParent = db.root();
        services.insertIndex = 0;
        ImportDir* w = showImportTextFiles();
        w->pathEdit->setText(folder.path());
        w->processButton->click();
        QEventLoop loop;
        // Lets the job run for 300 ms before the picture. shootNextModal() is not used because it
        // would also close the window, which is still needed for the cancel below.
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                     g_outDir + QStringLiteral("/import-running.png")});
        w->calcelImport();
        // Gives the cancelled job 500 ms of event processing to wind down before the services and
        // the folder it reads are destroyed at the end of the block.
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    dbp::setPrompter(nullptr);
    return 0;
}
