/*
 * Shows, in a modal dialog, how a topic's code in the outline and its code folder on disk differ,
 * and lets the user compare single items or synchronise both sides. One CodeSync object does the
 * scanning, comparing and syncing; the two lists and their counts are only views of its results.
 * The scan therefore has to run before the lists are filled, and the scenes have to go before the
 * CodeSync object does. The caller gets the topic back, or null after Cancel.
 */
#include "dialogs/code-sync-dlg.h"

#include "app/button-row.h"
#include "app/main-policy.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "model/ktsyncdb.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#define VLM_UNIT "CodeSyncDlg"

CodeModListBuilder::CodeModListBuilder(OutlineSceneBase* scene, Items items)
    : ItemListBuilder(scene, VLM_UNIT, kClearedFlags, 0, std::move(items))
{
    panel()->setWidth(0.0);
    panel()->setShowGroupPath(false);
}

LocalModBuilder::LocalModBuilder(OutlineSceneBase* scene, const dbp::CodeSync& sync)
    : CodeModListBuilder(scene, [&sync] {
          // Copies the item pointers each time it is called, so it picks up the current state of
          // the sync. It holds the sync by reference, so the sync must outlive the builder.
          return std::vector<ktItem*>(sync.localModified().begin(), sync.localModified().end());
      })
{
}

DiskModBuilder::DiskModBuilder(OutlineSceneBase* scene, const dbp::CodeSync& sync)
    : CodeModListBuilder(scene, [&sync] {
          // Same lifetime rule as for the local list; the sync also releases these items, so the
          // pointers are good only as long as it keeps them.
          return std::vector<ktItem*>(sync.diskItems().begin(), sync.diskItems().end());
      })
{
}

namespace {

QHBoxLayout* titledRow(QLabel* label, QPushButton* button)
{
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addStretch();
    row->addWidget(button);
    return row;
}

} // namespace

// Open notes are saved before the dialog is constructed, because the constructor scans for
// modifications and would otherwise compare without the text still in the editors.
ktTopic* CodeSyncDlg::execForItem(ktTopic* topic)
{
    dbp::save_open_notes();
    CodeSyncDlg dlg(topic);
    dlg.exec();
    return dlg.resultTopic();
}

CodeSyncDlg::CodeSyncDlg(ktTopic* topic) : m_result(topic), m_sync(topic)
{
    setModal(true);
    // Without a code root no widgets are made; the null tests in the destructor, rebuild() and
    // selectedItem() cover that case.
    if (!m_sync.hasCodeRoot())
        return;
    // Scan first: the builders and the counts below read its result.
    m_sync.collectModifications();
    auto* layout = new QVBoxLayout(this);
    pathLabel = new QLabel(m_sync.rootPath());
    // Keeps QLabel from reading markup characters in a path as rich text.
    pathLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(pathLabel);
    localLabel = new QLabel;
    localDiffButton = new QPushButton(QStringLiteral("Diff"));
    layout->addLayout(titledRow(localLabel, localDiffButton));
    localView = makeList(&localScene, [this](OutlineSceneBase* scene) { return new LocalModBuilder(scene, m_sync); });
    layout->addWidget(localView);
    diskLabel = new QLabel;
    diskDiffButton = new QPushButton(QStringLiteral("Diff"));
    layout->addLayout(titledRow(diskLabel, diskDiffButton));
    diskView = makeList(&diskScene, [this](OutlineSceneBase* scene) { return new DiskModBuilder(scene, m_sync); });
    layout->addWidget(diskView);
    layout->addLayout(
        button_row({{&syncButton, QStringLiteral("Sync Code")}, {&cancelButton, QStringLiteral("Cancel")}}));
    connect(syncButton, &QPushButton::released, this, &CodeSyncDlg::processSync);
    connect(cancelButton, &QPushButton::released, this, &CodeSyncDlg::cancelWindow);
    connect(localDiffButton, &QPushButton::released, this, &CodeSyncDlg::runDiff);
    connect(diskDiffButton, &QPushButton::released, this, &CodeSyncDlg::runDiskDiff);
    // Comes last because it needs both labels and both views to exist.
    showModifications();
}

// Left to Qt, the scenes would be deleted with their parent views in the base class destructor,
// after the member m_sync is gone, while their builders still refer to it.
CodeSyncDlg::~CodeSyncDlg()
{
    // The scenes go before the disk items the sync releases; each before
    // the view it draws in.
    for (auto [view, scene] : {std::make_pair(localView, localScene), std::make_pair(diskView, diskScene)}) {
        if (!scene)
            continue;
        scene->clear();
        view->setScene(nullptr);
        // Deleting the scene also takes it off its parent view's child list, so the view does not
        // delete it a second time.
        delete scene;
    }
}

// Makes a view with its own scene, hands the scene out through the pointer argument and returns
// the view. The list is not filled here; that happens on the first rebuild of the view.
OutlineView* CodeSyncDlg::makeList(OutlineSceneBase** scene,
                                   const std::function<OutlineSceneBase::Builder*(OutlineSceneBase*)>& builder)
{
    auto* view = new OutlineView(this);
    auto* s = new OutlineSceneBase(view);
    s->setPolicy(op_CLASSIC);
    // The lists show what the sync will do; an edit here would leave them
    // behind the outline.
    s->setRowsReadOnly(true);
    // The database root is asked for only while the database is open; otherwise nothing is
    // hoisted.
    s->setHoisted(dbp::isDataDBOpen() ? dbp::rootTopic() : nullptr);
    // Old panels go before the builder is made, since the builder's constructor already sets up
    // its panel.
    s->deletePanels();
    s->setBuilder(builder(s));
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setMinimumHeight(kListMinimumHeight);
    *scene = s;
    return view;
}

// Renews counts and rows together; call it after a new scan, when the numbers may have changed.
void CodeSyncDlg::showModifications()
{
    localLabel->setText(QStringLiteral("Local modifications [%1]").arg(m_sync.localModified().size()));
    diskLabel->setText(QStringLiteral("Disk modifications [%1]").arg(m_sync.diskItems().size()));
    localView->rebuild();
    diskView->rebuild();
}

// Redraws the rows only and leaves the counts in the labels alone.
void CodeSyncDlg::rebuild()
{
    if (localView)
        localView->rebuild();
    if (diskView)
        diskView->rebuild();
}

// Null when the scene was not made or no row is selected, so callers must test the result.
ktItem* CodeSyncDlg::selectedItem(OutlineSceneBase* scene)
{
    ProtoGItem* row = scene ? scene->selectedGItem(true) : nullptr;
    return row ? row->item() : nullptr;
}

// Only a completed sync closes the dialog, leaving m_result as the topic; the other results keep
// it open so the user can try again or cancel.
void CodeSyncDlg::processSync()
{
    switch (m_sync.sync()) {
    case dbp::CodeSync::SyncResult::Done:
        accept();
        return;
    case dbp::CodeSync::SyncResult::Failed:
        // The sync rescanned both sides: the lists show what is left to do.
        showModifications();
        return;
    case dbp::CodeSync::SyncResult::NothingToDo:
    case dbp::CodeSync::SyncResult::Declined:
        // The sync left out what went from the code folder since the scan:
        // the lists show what is still there.
        rebuild();
        return;
    }
}

void CodeSyncDlg::cancelWindow()
{
    // The null result is how the caller of execForItem() recognises a cancelled dialog.
    m_result = nullptr;
    close();
}

// Looks only at the selection in the local list; a row selected in the disk list does not count
// and brings up the message.
void CodeSyncDlg::runDiff()
{
    ktItem* item = selectedItem(localScene);
    if (!item) {
        dbp::message_box(QStringLiteral("Select item in local list to proceed"));
        return;
    }
    m_sync.diffLocalItem(item);
}

void CodeSyncDlg::runDiskDiff()
{
    ktItem* item = selectedItem(diskScene);
    if (!item) {
        dbp::message_box(QStringLiteral("Select item in disk list to proceed"));
        return;
    }
    m_sync.diffDiskItem(item);
}
