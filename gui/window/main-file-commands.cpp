// The file commands the main window carries out itself: backup and export
// into a dated folder, import of another database file and of an image
// folder, the Dropbox token's deletion, and the small commands no menu
// binds. Every refusal ends the command without a change.
#include "app/main-services.h"
#include "app/job-end.h"
#include "app/image-drops.h"
#include "app/outline-services.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/AlbumOfComments.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/cloud/dbox-sync-point.h"
#include "sync/export-job.h"
#include "sync/import-job.h"
#include "window/main-window.h"
#include "window/outline-main.h"
#include "scene/proto-gitem.h"
#include "model/graph-config.h"
#include "db/db-paths.h"
#include "frame/wait-cursor.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <vector>

#define VLM_UNIT "MainWindow"

namespace {

// Where a new item would go: the outline's insertion point for a probe
// topic. False when there is none.
bool newItemPlace(ktTopic*& parent, int& index)
{
    parent = nullptr;
    index = -1;
    return outlineServices().newItemPlace(parent, index) && parent;
}

QString chooseDirectory()
{
    return dbp::prompter().fileDialog(QStringLiteral("dir"), MainWindow::tr("Open Directory"), QDir::homePath(),
                                      QString());
}

} // namespace

QString MainWindow::datedFolderName(const QString& directory, const QString& prefix)
{
    const QString base =
        prefix + QLatin1Char('-') + dbp::currentDateTimeUtc().toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy"));
    QString name = base;
    const QDir dir(directory);
    for (int n = 1; dir.exists(name); ++n)
        name = base + QLatin1Char('_') + QString::number(n);
    return name;
}

void MainWindow::fileBackup()
{
    // Tells the user why not while a job or a sync runs.
    if (!dbp::canStartBKJob())
        return;
    ktTopic* root = dbp::isDataDBOpen() ? dbp::dataDB()->root() : nullptr;
    if (!root) {
        const QString text = QStringLiteral("Data root not found. Probably DB is closed. Please restart application.");
        VLM_FAIL(text);
        dbp::showErrorBox(text);
        return;
    }
    // The whole database: its items, vocabulary, settings and card places.
    exportItemsToFolder({root}, QStringLiteral("velmora-backup"), true);
}

void MainWindow::exportDB()
{
    if (!dbp::canStartBKJob())
        return;
    ProtoGItem* row = m_outlineWindow->selectedGItem();
    if (!row || !row->item()) {
        dbp::message_box(QStringLiteral("Select an item to proceed"));
        return;
    }
    exportItemsToFolder({row->item()}, QStringLiteral("velmora-export"));
}

bool MainWindow::exportItemsToFolder(const std::vector<ktItem*>& items, const QString& prefix, bool wholeDatabase)
{
    if (!dbp::canStartBKJob())
        return false;
    const QString directory = chooseDirectory();
    if (directory.isEmpty())
        return false;
    // The job makes the folder once it has recorded it, so that a stop, a
    // failure or a kill of the program takes it back with the rest of the
    // job's work (the folder failing: the user is told, nothing starts).
    const QString folder = QDir(directory).filePath(datedFolderName(directory, prefix));
    dbp::WaitCursor wait;
    const QString file = folder + QStringLiteral("/v6-velmora.n8d");
    auto* root = wholeDatabase && items.size() == 1 ? dynamic_cast<RootTopic*>(items.front()) : nullptr;
    return wholeDatabase ? dbp::startBackupIntoNewFolder(file, root) : dbp::startExportIntoNewFolder(file, items);
}

void MainWindow::importDB()
{
    if (!dbp::canStartBKJob())
        return;
    ktTopic* parent = nullptr;
    int index = -1;
    if (!newItemPlace(parent, index))
        return;
    const QString path = dbp::prompter().fileDialog(QStringLiteral("open"), tr("Import Velmora Data"),
                                                    QDir::homePath(), tr("Velmora DB (*.n8d)"));
    if (path.isEmpty())
        return;
    // The open file under any of its names (a link included), known
    // without opening it.
    if (dbp::isHeldDatabaseFile(path)) {
        dbp::message_box(QStringLiteral("You selected file for import that is the same as currently opened. Aborted."));
        return;
    }
    // The job reads the file and the copy is placed in steps: the window
    // goes on meanwhile (progress, Cancel, its close asked), and shows the
    // new topic once it stands, selected unless the user worked meanwhile.
    const QPointer<MainWindow> window(this);
    dbp::startImportInBackground(path, parent, index, QString(), [window](ktTopic* imported) {
        if (!imported || !window || !JobEnd().maySelect(imported, QStringLiteral("Imported")))
            return;
        window->m_outlineWindow->rebuild();
        window->locateItemInOutline(imported);
    });
}

void MainWindow::importImages()
{
    if (!dbp::isBKJobIdle())
        return;
    ktTopic* parent = nullptr;
    int index = -1;
    if (!newItemPlace(parent, index))
        return;
    const QString folder = chooseDirectory();
    if (folder.isEmpty())
        return;
    import_images_from_folder(parent, index, folder);
}

void MainWindow::clearDropboxToken()
{
    if (!dbp::confirm_box(QStringLiteral("Please confirm deleting local token to the Dropbox.\n"
                                         "You will have to sign in again into Dropbox.")))
        return;
    const QString path = DBoxSyncPoint::tokenFilePath();
    QFile token(path);
    if (!token.exists()) {
        dbp::message_box(QStringLiteral("Token file not found."));
    } else if (token.remove()) {
        dbp::message_box(QStringLiteral("Dropbox Token file delete."));
    } else {
        VLM_FAIL(QStringLiteral("failed to delete token file"));
        dbp::message_box(QStringLiteral("Failed to remove Dropbox Token %1. You might have to reboot your computer to "
                                        "make sure it is not used by any program.")
                             .arg(path));
    }
}

void MainWindow::clickedSubcomment(QAction* action)
{
    if (!action)
        return;
    const int id = action->data().toInt();
    ktComment* note = dbp::isDataDBOpen() ? dbp::dataDB()->commentById(id) : nullptr;
    if (!note) {
        VLM_FAIL(QStringLiteral("currentChanged (%1) - failed to locate loaded note: %2").arg(id).arg(id));
        return;
    }
    AlbumOfComments::openCommentEditor(note);
}

void MainWindow::clearSyncCache()
{
    VLM_FAIL(QStringLiteral("NA"));
}

void MainWindow::graphTypeChanged()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QString engine = action->text();
    if (!dbp::isGraphLayoutAvailable(engine))
        return;
    AppSettings::setGraphType(engine);
    refreshMainView();
}
