// The menu bar: database and file commands, the outline's and the note
// editor's edit commands, view, cloud and help. Every command is bound by
// name to its receiver's slot; a name that does not resolve is a failed
// check ("No such slot"), never a silent entry that does nothing.
#include "app/gui-helpers.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "dialogs/about-box.h"
#include "dialogs/db-dialogs.h"
#include "dialogs/import-dir.h"
#include "dialogs/log-viewer.h"
#include "dialogs/support-console.h"
#include "app/outline-title-edit.h"
#include "editors/card-holder.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "scene/outline-view.h"
#include "sync/bk-job.h"
#include "sync/sync-controller.h"
#include "sync/sync-state.h"
#include "window/color-themes.h"
#include "window/main-window.h"
#include "window/outline-main.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTextEdit>

#define VLM_UNIT "MainWindow"

void applyTypedTitleFirst(QAction* action)
{
    // Connected before the command: slots run in the order they were
    // connected.
    QObject::connect(action, &QAction::triggered, action, [] { finishTypedTitles(); });
}

void bindCommand(QAction* action, OutlineMain* receiver, void (OutlineMain::*slot)())
{
    applyTypedTitleFirst(action);
    QObject::connect(action, &QAction::triggered, receiver, slot);
}

bool bindCommand(QAction* action, QObject* receiver, const char* slot)
{
    const QByteArray normalized = QMetaObject::normalizedSignature(slot);
    if (!receiver || receiver->metaObject()->indexOfSlot(normalized.constData()) < 0) {
        VLM_FAIL(QStringLiteral("No such slot %1::%2 for the command \"%3\"")
                     .arg(QLatin1String(receiver ? receiver->metaObject()->className() : "(none)"),
                          QLatin1String(normalized), action->text()));
        return false;
    }
    applyTypedTitleFirst(action);
    return QObject::connect(action, SIGNAL(triggered()), receiver, QByteArray("1" + normalized).constData());
}

namespace {

QAction* addCommand(QMenu* menu, const QString& text, QObject* receiver, const char* slot)
{
    QAction* a = menu->addAction(text);
    bindCommand(a, receiver, slot);
    return a;
}

QAction* addIconCommand(QMenu* menu, const char* icon, const char* text, QObject* receiver, const char* slot)
{
    QAction* a = make_action(QString::fromLatin1(icon), MainWindow::tr(text), menu);
    menu->addAction(a);
    bindCommand(a, receiver, slot);
    return a;
}

// Commands that close or replace the data database wait until neither a
// sync nor a job runs: isSyncIdle and isBKJobIdle each tell the user which
// one is running, in a box (the self-test's silent sync in the run log only;
// it runs under the modal support window, so the user cannot give these
// commands meanwhile).
bool databaseMayChange()
{
    return dbp::isSyncIdle() && dbp::isBKJobIdle();
}

} // namespace

void MainWindow::createMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    QMenu* cloud = bar->addMenu(QStringLiteral("&Cloud"));
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    setDefaultThemeStyleSheet(file->styleSheet());

    const bool support = AppSettings::supportLevel() != 0;
    QList<QAction*>& needsDb = m_databaseActions;
    if (support) {
        addCommand(file, QStringLiteral("Open"), this, "fileOpen()");
        needsDb << addCommand(file, QStringLiteral("Close"), this, "fileClose()");
        needsDb << addCommand(file, QStringLiteral("Password"), this, "filePassword()");
    }
    needsDb << addCommand(file, QStringLiteral("Backup"), this, "fileBackup()");
    file->addSeparator();
    needsDb << addCommand(file, QStringLiteral("Import Velmora Data"), this, "importDB()");
    needsDb << addCommand(file, QStringLiteral("Import Images Directory"), this, "importImages()");
    needsDb << addCommand(file, QStringLiteral("Import Text Files"), this, "importTextFiles()");
    needsDb << addCommand(file, QStringLiteral("Import C-Project"), this, "importCProject()");
    file->addSeparator();
    needsDb << addCommand(file, QStringLiteral("Export selected"), this, "exportDB()");
    if (support)
        needsDb << addCommand(file, QStringLiteral("Resolve Images"), this, "resolveImages()");
    // Through the window's close: the open edits are saved, a running job
    // stopped and the database closed, and a running sync keeps it open.
    addCommand(file, QStringLiteral("&Quit"), this, "quitProgram()");

    QObject* om = m_outlineWindow;
    needsDb << addCommand(edit, QStringLiteral("Find"), om, "toggleGlobalSearch()");
    needsDb << addCommand(edit, QStringLiteral("Replace"), om, "toggleGlobalReplace()");
    // The item actions, then the note actions.
    m_acceptMarkedAction = addCommand(edit, QStringLiteral("Accept marked-up"), om, "toggleAddMarked()");
    m_itemActions << m_acceptMarkedAction;
    m_itemActions << addCommand(edit, QStringLiteral("Clone"), om, "toggleClone()");
    m_itemActions << addCommand(edit, QStringLiteral("Convert"), om, "toggleConvert()");
    m_itemActions << addIconCommand(edit, "vlm-todo", "&ToDo", om, "toggleToDo()");
    m_itemActions << addIconCommand(edit, "format-text-underline", "Format Notes", om, "toggleNotesFontFormat()");
    m_itemActions << addIconCommand(edit, "outline-label", "Outline label", om, "toggleLabelFormat()");
    m_itemActions << addIconCommand(edit, "vlm-hotspot", "Hotspot", om, "toggleHotspot()");
    edit->addSeparator();
    m_itemActions << addIconCommand(edit, "vlm-erase", "Remove", om, "toggleRemoveItem()");
    QTextEdit* ch = m_mainCard->noteEdit();
    m_noteActions << addIconCommand(edit, "edit-undo", "&Undo", ch, "undo()");
    m_noteActions << addIconCommand(edit, "edit-redo", "&Redo", ch, "redo()");
    m_noteActions << edit->addSeparator();
    m_noteActions << addIconCommand(edit, "edit-copy", "&Copy", ch, "copy()");
    m_noteActions << addIconCommand(edit, "edit-paste", "&Paste", ch, "paste()");
    m_noteActions << edit->addSeparator();

    needsDb << addCommand(view, QStringLiteral("Refresh"), om, "refreshView()");
    view->addSeparator();
    needsDb << addCommand(view, QStringLiteral("Tags"), om, "toggleKeywords()");
    addCommand(view, QStringLiteral("&Log"), this, "viewLog()");

    needsDb << addCommand(cloud, QStringLiteral("Synchronize to Dropbox"), this, "synchronizeData()");
    addCommand(cloud, QStringLiteral("&Delete Dropbox Token"), this, "clearDropboxToken()");

    addCommand(help, QStringLiteral("&About"), this, "helpAbout()");
    addCommand(help, QStringLiteral("&Support Window"), this, "supportWindow()");

    updateActionsForPolicy();
    updateActionsForDatabase();

    auto* search = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
    search->setContext(Qt::WindowShortcut);
    connect(search, &QShortcut::activated, this, &MainWindow::toggledSearchShortcutKey);
}

void MainWindow::quitProgram()
{
    // Other windows left open (the log viewer) do not keep the program up,
    // also when the close is carried out later (a job runs).
    m_quitOnClose = true;
    if (close())
        QCoreApplication::quit();
}

void MainWindow::toggledSearchShortcutKey()
{
    m_outlineWindow->toggleNotesUpdateAfterSearch();
}

void MainWindow::viewLog()
{
    openLogView(-1, QString());
}

void MainWindow::importTextFiles()
{
    showImportTextFiles();
}

void MainWindow::importCProject()
{
    showImportCProject();
}

void MainWindow::synchronizeData()
{
    dbp::startDBoxSync(false);
}

void MainWindow::fileOpen()
{
    if (databaseMayChange())
        openDatabaseDialog();
}

void MainWindow::updateActionsForDatabase()
{
    const bool open = dbp::isDataDBOpen();
    for (QAction* a : m_databaseActions)
        a->setEnabled(open);
    // The item and note actions follow the policy while a database is open.
    if (!open) {
        for (QAction* a : m_itemActions + m_noteActions)
            a->setEnabled(false);
    }
}

void MainWindow::reopenDatabase()
{
    if (!databaseMayChange())
        return;
    const QString name = dbp::lastDBName().isEmpty() ? AppSettings::lastDbName() : dbp::lastDBName();
    const int asked = dbp::boxesAsked();
    if (dbp::lastDBName().isEmpty())
        dbp::switchToDB(name);
    else
        dbp::reopenLastDB();
    // The user pressed a button and is left with no database: a failure
    // that said nothing on its way (nor asked, as the password prompt
    // does) says why here.
    if (dbp::isDataDBOpen() || dbp::boxesAsked() != asked)
        return;
    QString why = dbp::lastOpenFailure();
    if (why.isEmpty())
        why = QStringLiteral("Failed to open %1. The run log tells why.").arg(dbp::shownDbName(name));
    qWarning("%s", qUtf8Printable(why));
    dbp::showErrorBox(why);
}

void MainWindow::fileClose()
{
    if (databaseMayChange())
        dbp::closeDataDB(false);
}

void MainWindow::filePassword()
{
    assignPasswordDialog();
}

void MainWindow::helpAbout()
{
    showAboutBox();
}

void MainWindow::supportWindow()
{
    showSupportWindow();
}
