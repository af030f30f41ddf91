#include "dialogs/move-dlg.h"

#include "app/choice-boxes.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/restore-point.h"
#include "scene/outline-view.h"

#include <QPushButton>
#include <QVBoxLayout>

#define VLM_UNIT "TopicSelectDlg"

MoveItemDlg::MoveItemDlg(ktItem* item, QWidget* parent) : TopicSelectDlg(parent)
{
    m_item = item;
    VlmModel* model = mainModel();
    m_topicPreset = model ? model->destinationTopic() : nullptr;
    m_result = m_topicPreset;
    // The projects outline is never offered here: no destination project
    // is looked up (that could make a sample project).
    m_showKindToggle = true;
    m_showAcceptButton = true;
    m_hintId = 12;
    buildView();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    finishSetup();
}

void MoveItemDlg::acceptWindow()
{
    m_result = selectedTopic();
    if (moveItem())
        accept();
}

bool MoveItemDlg::moveItem()
{
    ktTopic* parent = m_item ? m_item->parentTopic() : nullptr;
    if (!parent) {
        VLM_FAIL(QStringLiteral("expected original parent"));
        return false;
    }
    ktTopic* destination = selectedTopic();
    if (!destination) {
        dbp::message_box(QStringLiteral("Select destination topic to proceed"));
        return false;
    }
    if (destination == parent) {
        dbp::message_box(QStringLiteral("The %1 is already member of selected folder. Please select different folder "
                                        "to proceed.")
                             .arg(m_item->typeName()));
        return false;
    }
    if (parent->indexOfChild(m_item) == -1)
        VLM_FAIL(QStringLiteral("invalid index inside the parent"));
    // Asked before the item leaves its parent: a refused move changes
    // nothing, not even the item's place among its siblings. The move
    // reaches the file whole or not at all.
    const bool fits = destination->canAcceptChild(m_item) && m_item->canMoveTo(destination);
    bool refusedByFile = false;
    if (!fits || !moveStored(m_item, destination, -1, refusedByFile)) {
        if (refusedByFile) {
            // Memory is as the file holds it; the dialog stays open.
            dbp::message_box(QStringLiteral("Failed to store the move of '%1'.").arg(m_item->title()));
            mainServices().updateMainView(op_UNKNOWN, false);
        } else {
            dbp::message_box(QStringLiteral("The selected parent/child combination are not compatible. The item "
                                            "will be placed under previous topic"));
        }
        return false;
    }
    mainServices().updateMainView(op_UNKNOWN, false);
    if (VlmModel* model = mainModel())
        model->addMoveDestination(destination);
    m_result = destination;
    return true;
}

ktTopic* runMoveItemDialog(ktItem* item)
{
    MoveItemDlg dlg(item, boxParentWindow());
    dlg.exec();
    return dynamic_cast<ktTopic*>(dlg.result());
}
