#include "dialogs/code-sync-dlg.h"

#include "dialogs/item-views.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kListMinimumHeight = 150;

QListWidget* makeList()
{
    auto* list = new QListWidget;
    list->setMinimumHeight(kListMinimumHeight);
    return list;
}

QHBoxLayout* titledRow(QLabel* label, QPushButton* button)
{
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addStretch();
    row->addWidget(button);
    return row;
}

} // namespace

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
    if (!m_sync.hasCodeRoot())
        return;
    m_sync.collectModifications();
    auto* layout = new QVBoxLayout(this);
    pathLabel = new QLabel(m_sync.rootPath());
    pathLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(pathLabel);
    localLabel = new QLabel;
    localDiffButton = new QPushButton(QStringLiteral("Diff"));
    layout->addLayout(titledRow(localLabel, localDiffButton));
    localList = makeList();
    layout->addWidget(localList);
    diskLabel = new QLabel;
    diskDiffButton = new QPushButton(QStringLiteral("Diff"));
    layout->addLayout(titledRow(diskLabel, diskDiffButton));
    diskList = makeList();
    layout->addWidget(diskList);
    auto* buttons = new QHBoxLayout;
    syncButton = new QPushButton(QStringLiteral("Sync Code"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(syncButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(syncButton, &QPushButton::released, this, &CodeSyncDlg::processSync);
    connect(cancelButton, &QPushButton::released, this, &CodeSyncDlg::cancelWindow);
    connect(localDiffButton, &QPushButton::released, this, &CodeSyncDlg::runDiff);
    connect(diskDiffButton, &QPushButton::released, this, &CodeSyncDlg::runDiskDiff);
    showModifications();
}

CodeSyncDlg::~CodeSyncDlg()
{
    // The rows point at the disk items the sync is about to release.
    if (localList)
        localList->clear();
    if (diskList)
        diskList->clear();
}

void CodeSyncDlg::showModifications()
{
    localLabel->setText(QStringLiteral("Local modifications [%1]").arg(m_sync.localModified().size()));
    diskLabel->setText(QStringLiteral("Disk modifications [%1]").arg(m_sync.diskItems().size()));
    fillItemList(localList, m_sync.localModified());
    fillItemList(diskList, std::vector<ktItem*>(m_sync.diskItems().begin(), m_sync.diskItems().end()));
}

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
        return;
    }
}

void CodeSyncDlg::cancelWindow()
{
    m_result = nullptr;
    close();
}

void CodeSyncDlg::runDiff()
{
    ktItem* item = selectedListItem(localList);
    if (!item) {
        dbp::message_box(QStringLiteral("Select item in local list to proceed"));
        return;
    }
    m_sync.diffLocalItem(item);
}

void CodeSyncDlg::runDiskDiff()
{
    ktItem* item = selectedListItem(diskList);
    if (!item) {
        dbp::message_box(QStringLiteral("Select item in disk list to proceed"));
        return;
    }
    m_sync.diffDiskItem(item);
}
