// Binding the windows to the data database: the attach after an open, the
// detach after a close, and the final save before it. The data layer runs
// them through its window seam (dbp::requestAttachGui, requestDetachGui,
// requestFinalSave), in the GUI thread; a call from another thread waits
// there until the GUI thread has run it.
#include "app/markup-owner.h"
#include "app/outline-title-edit.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/card-holder.h"
#include "editors/wspace-cards-layout.h"
#include "frame/diag.h"
#include "frame/stored-names.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "sync/export-job.h"
#include "sync/image-files-job.h"
#include "window/image-download.h"
#include "window/main-window.h"
#include "window/outline-main.h"

#define VLM_UNIT "MainWindow"

// --- main window ----------------------------------------------------------------------

void MainWindow::attachGui()
{
    if (!dbp::dataDB()->hasRoot())
        VLM_FAIL(QStringLiteral("expected valid root folder"));
    m_outlineWindow->restoreLastView();
    if (VlmModel* model = mainModel())
        model->loadMoveDestinations();
    refreshMainView();
    updateActionsForDatabase();
    // What exports killed with the program left in the data folder.
    dbp::removeStaleJobFolders();
    // Image files an earlier job left to be made, when their images are
    // still of the attached database.
    dbp::resumePendingImageFiles();
}

void MainWindow::detachGui()
{
    // Nothing of the closed database's downloads arrives afterwards.
    m_downloads->abort();
    showPolicyWidget(nullptr, op_UNKNOWN);
    m_outlineWindow->clearViews();
    // The request holds an item of the closed database.
    clearRebuildRequests();
    m_mainCard->releaseItem();
    // Notes of the closed database left unstored (no final save, the
    // connection broke) are let go.
    ktComment::storeRefusedNewNotes();
    if (VlmModel* model = mainModel())
        model->clearDBState();
    reset_markup_owner();
    showClosedState();
}

void MainWindow::finalSaveCall()
{
    if (!dbp::isDataDBOpen())
        return;
    // The edits still open in the editors reach the file first: the file
    // closes right after this.
    saveOpenNotes();
    m_mainCard->commitEdits();
    // A new note typed into a card whose store the file refused, and which
    // no card shows now.
    ktComment::storeRefusedNewNotes();
    // A title typed in place too, in any view or card: closing the window
    // takes no focus from the editor before the database closes.
    finishTypedTitles();

    if (ktTopic* topic = selected_item_topic()) {
        if (topic->id() != -1)
            DbConfig::setCurrOid(topic->id());
    }
    VlmModel* model = mainModel();
    if (model && model->outlineRoot())
        DbConfig::setCurrHoisted(model->outlineRoot()->id());
    qCDebug(vlmLog) << "finalSaveCall mainPolicy" << m_policy << dbp::viewKindName(m_policy);
    if (model)
        model->saveMoveDestinations();
    m_outlineWindow->saveState();
    DbConfig::setMainPolicy(m_policy);
}

// --- outline window --------------------------------------------------------------------

#undef VLM_UNIT
#define VLM_UNIT "OutlineMain"

void OutlineMain::restoreLastView()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached GUI"));
        return;
    }
    m_searchText = AppSettings::lastSearch();

    // The outline opens at its left edge, whatever the closed window's
    // view was scrolled to (the picture of the closed state lies elsewhere).
    m_mainView->scrollHomeOnNextReset();

    VlmDB* db = dbp::dataDB();
    const int hoistedId = DbConfig::currHoisted();
    ktItem* hoisted = hoistedId == -1 ? nullptr : db->itemById(hoistedId);
    if (auto* topic = dynamic_cast<ktTopic*>(hoisted)) {
        showItemInPolicy(topic, op_CLASSIC);
    } else if (hoisted) {
        VLM_FAIL(QStringLiteral("expected topic ") + hoisted->toDebugString());
    } else {
        // A database that never stored its outline root (a new one) opens
        // at its root without a word.
        if (hoistedId != -1)
            VLM_FAIL(QStringLiteral("failed to located hoisted %1").arg(hoistedId));
        showItemInPolicy(nullptr, op_UNKNOWN);
        showItemInPolicy(db->root(), op_CLASSIC);
    }

    const int oid = DbConfig::currOid();
    if (oid != -1) {
        if (ktItem* item = db->itemById(oid))
            locateItemInOutline(item);
        else
            VLM_FAIL(QStringLiteral("failed to located item %1").arg(oid));
    }
    m_cardsLayout->restoreCards();
    createToolbars();
}

void OutlineMain::clearViews()
{
    m_mainScene->showTitleFrame(false);
    if (m_notePanelWidth != -1)
        AppSettings::setNotePanelWidth(m_notePanelWidth);
    m_cardsLayout->clearCards();
    CardHolder::checkNoPopups();
    workspacePane()->setEnabled(false);
    workspacePane()->hide();
    projectScene()->clear();
    m_mainScene->clear();
    // An id remembered in the database going away names another item, or
    // none, in the next one.
    m_rememberedId = -1;
    m_selectionShownId = -1;
    rebuild();
}

void OutlineMain::saveState()
{
    AppSettings::setLastSearch(m_searchText);
    if (dbp::isDataDBOpen()) {
        m_cardsLayout->saveCards();
        CardHolder::savePopupCards();
    }
}
