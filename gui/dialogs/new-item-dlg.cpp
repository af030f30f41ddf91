/*
 * Runs a dialog that either places a caller's new item under a topic chosen in an outline, or
 * attaches image files to a chosen or newly made topic. Accept takes the image path when files
 * were set and the item path otherwise, so the files must be handed over before the dialog runs.
 * New items and new topics both go through plugIn, which climbs from the selection to the nearest
 * ancestor that takes them. m_ownsItem says whether the dialog still has to give back the caller's
 * reference; it is cleared once the tree holds the item.
 */
#include "dialogs/new-item-dlg.h"

#include "app/choice-boxes.h"
#include "app/main-services.h"
#include "app/image-drops.h"
#include "app/main-policy.h"
#include "app/title-plain-edit.h"
#include "app/vlm-model.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/project.h"
#include "model/restore-point.h"
#include "scene/outline-view.h"

#include <QButtonGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#define VLM_UNIT "TopicSelectDlg"

InsertNewItemDlg::InsertNewItemDlg(ktItem* item, ktTopic* parent, int index, int kind, bool imageMode,
                                   QWidget* parent_)
    : TopicSelectDlg(parent_)
    , m_insertParent(parent)
    , m_insertIndex(index)
{
    m_item = item;
    m_kind = kind;
    m_result = parent;
    VlmModel* model = mainModel();
    switch (kind) {
    case k_TOPICS:
        // No kind toggle is offered here: the projects outline never shows,
        // so no destination project is looked up (that could make one).
        m_topicPreset = parent;
        break;
    case k_PROJECTS:
        // The proposed parent serves as project preset only if it is itself a project topic;
        // anything else is reported and replaced by the main model's destination project, or null
        // without a model.
        if (parent && parent->folderType() == ktTopic::ft_PROJECT) {
            m_projectPreset = parent;
        } else {
            VLM_FAIL(QStringLiteral("expected project topic type"));
            m_projectPreset = model ? model->destinationProject() : nullptr;
        }
        m_topicPreset = model ? model->destinationTopic() : nullptr;
        break;
    default: VLM_FAIL(QStringLiteral("NA")); break;
    }
    m_showKindToggle = true;
    m_showAcceptButton = false;

    QHBoxLayout* titleRow = buildTitleRow();
    buildView();
    // Set for item mode; image mode turns it off again below, since there the item is only a
    // proposal and carries no reference for the dialog to release.
    m_ownsItem = true;

    auto* layout = new QVBoxLayout;
    if (imageMode) {
        if (!item) {
            VLM_FAIL(QStringLiteral("expected item object"));
            delete titleRow;
            delete layout;
            return;
        }
        m_result = item;
        m_topicPreset = item;
        m_ownsItem = false;
        m_attachChoice = new QButtonGroup(this);
        connect(m_attachChoice, SIGNAL(buttonClicked(int)), this, SLOT(selectImageAttachementType(int)));
        auto* existing = new QRadioButton(QStringLiteral("Attach image to existing topic"), this);
        // A topic already in a tree is offered as the target, one without a parent suggests a new
        // topic. The two tests are opposites, so exactly one button starts checked.
        existing->setChecked(item->parent() != nullptr);
        m_attachChoice->addButton(existing, ac_EXISTING_TOPIC);
        m_targetLabel = new QLabel(this);
        m_targetLabel->setTextFormat(Qt::RichText);
        auto* fresh = new QRadioButton(QStringLiteral("Create new topic for selected images"), this);
        fresh->setChecked(item->parent() == nullptr);
        m_attachChoice->addButton(fresh, ac_NEW_TOPIC);
        auto* column = new QVBoxLayout;
        column->addWidget(existing);
        column->addWidget(m_targetLabel);
        column->addWidget(fresh);
        layout->addLayout(column);
        // setChecked does not emit buttonClicked, so the slot is called by hand to bring the title
        // field and the label in line with the initial choice. It needs the buttons and the label
        // to exist; the argument is not read.
        selectImageAttachementType(0);
    }
    layout->addLayout(titleRow);
    layout->addWidget(m_view);
    setLayout(layout);
    finishSetup();
}

InsertNewItemDlg::~InsertNewItemDlg()
{
    // Covers each way of closing that left the item unplaced and did not pass through
    // cancelWindow.
    if (m_ownsItem && m_item)
        m_item->release();
}

void InsertNewItemDlg::acceptWindow()
{
    m_result = selectedTopic();
    // The file list picks the mode: item mode never fills it. A false answer keeps the dialog open
    // with its state intact for another try.
    const bool done = m_imageFiles.isEmpty() ? insertItem() : attachImages();
    if (done)
        accept();
}

void InsertNewItemDlg::cancelWindow()
{
    if (m_ownsItem && m_item) {
        m_item->release();
        // Cleared right after the release, or the destructor would release the same reference a
        // second time.
        m_ownsItem = false;
    }
    TopicSelectDlg::cancelWindow();
}

void InsertNewItemDlg::currentItemChanged()
{
    updateTargetLabel();
}

bool InsertNewItemDlg::insertItem()
{
    if (!m_item) {
        VLM_FAIL(QStringLiteral("expected item object"));
        return false;
    }
    // Trimming serves only the emptiness test: "   " is refused, while " Plan " is passed on with
    // its blanks. A missing title field counts as empty.
    const QString typed = m_titleEdit ? m_titleEdit->toPlainText() : QString();
    if (typed.trimmed().isEmpty()) {
        dbp::message_box(QStringLiteral("Please enter title and press OK button"));
        return false;
    }
    m_item->setTitle(typed);
    ktItem* placed = m_item;
    if (!plugInItem())
        return false;
    // Registration waits until the item is placed and stored, so a refused project is never
    // registered. The folder type is tested first because the cast to ktTopic relies on it.
    if (placed->folderType() == ktTopic::ft_PROJECT && dbp::isDataDBOpen())
        dbp::dataDB()->projectManager()->registerProject(static_cast<ktTopic*>(placed));
    mainServices().locateItemInOutline(placed);
    return true;
}

bool InsertNewItemDlg::plugInItem()
{
    if (!m_item) {
        VLM_FAIL(QStringLiteral("expected item object"));
        return false;
    }
    qCDebug(vlmLog).noquote() << "<<<=== plugInItem:" << m_item->title();
    // Asked here because plugIn answers false without a word when nothing is selected.
    if (!selectedTopic()) {
        dbp::message_box(QStringLiteral("Select destination topic to proceed"));
        return false;
    }
    if (!plugIn(m_item))
        return false;
    // The tree holds the item now.
    m_ownsItem = false;
    return true;
}

bool InsertNewItemDlg::plugIn(ktItem* item)
{
    ktTopic* destination = selectedTopic();
    if (!destination)
        return false;
    int index = 0;
    // The proposed index counts only under the proposed parent and is cut to its child count:
    // index 5 with 3 children becomes 3, the end. Under another topic the item goes last.
    if (destination == m_insertParent) {
        m_insertIndex = qMin(m_insertIndex, destination->childCount());
        index = m_insertIndex;
    } else {
        index = destination->childCount();
        m_insertIndex = index;
    }
    bool climbed = false;
    // Both sides must agree, the topic and the item. If the selected topic A refuses and its
    // parent B accepts, the item goes into B; running out of ancestors ends the search with
    // nothing changed.
    while (!(destination->canAcceptChild(item) && item->canMoveTo(destination))) {
        destination = destination->parentTopic();
        if (!destination)
            return false;
        climbed = true;
    }
    // The index was worked out for the selected topic and means nothing in an ancestor, so the
    // item goes last there.
    if (climbed)
        index = destination->childCount();
    // An item that could not be placed goes back to the dialog, which stays
    // open.
    const NewItemStore made = insertStored(destination, item, index, destination, -1, ktItem::pf_ALL, true);
    if (made == NewItemStore::Refused)
        return false;
    // Only a failed store is explained to the user here; a refusal is left to the caller.
    if (made == NewItemStore::Dropped) {
        dbp::message_box(QStringLiteral("Failed to store '%1'.").arg(item->title()));
        return false;
    }
    destination->setExpanded(true);
    if (item->isProjectMember())
        item->recalcProject();
    mainServices().updateMainView(op_UNKNOWN, false);
    return true;
}

bool InsertNewItemDlg::attachImages()
{
    if (!m_attachChoice) {
        VLM_FAIL(QStringLiteral("expected image group"));
        return false;
    }
    if (!m_item) {
        VLM_FAIL(QStringLiteral("expected note"));
        return false;
    }
    // An existing topic takes the images directly and nothing is placed; the code below the branch
    // first has to make and place a topic.
    if (m_attachChoice->checkedId() == ac_EXISTING_TOPIC) {
        ktTopic* destination = selectedTopic();
        if (!destination) {
            dbp::message_box(QStringLiteral("Select destination topic to proceed"));
            return false;
        }
        if (destination == m_item)
            VLM_FAIL(QStringLiteral("expected destination note"));
        // The dialog stays open when the import could not begin.
        return attach_dropped_images(destination, m_imageFiles, -1);
    }
    if (!selectedTopic()) {
        dbp::message_box(QStringLiteral("Select destination topic to proceed"));
        return false;
    }
    // The new topic is ours until it is placed; one that could not be
    // placed is released, so no topic outside the tree is left behind.
    ktTopic* topic = ktTopic::newTopicWithNote(QString(), QString(), QString());
    topic->setTitle(m_titleEdit ? m_titleEdit->toPlainText() : QString());
    if (!plugIn(topic)) {
        VLM_FAIL(QStringLiteral("failed to plug in note"));
        topic->release();
        return false;
    }
    // The topic is placed and stored; the dialog stays open when the
    // import could not begin.
    return attach_dropped_images(topic, m_imageFiles, -1);
}

void InsertNewItemDlg::selectImageAttachementType(int)
{
    qCDebug(vlmLog) << ".... selectImageAttachementType";
    if (m_titleEdit) {
        // The title matters only for a new topic, so the field is open only while that button is
        // checked. Without the button group it is disabled.
        QAbstractButton* fresh = m_attachChoice ? m_attachChoice->button(ac_NEW_TOPIC) : nullptr;
        m_titleEdit->setEnabled(fresh && fresh->isChecked());
    }
    updateTargetLabel();
}

void InsertNewItemDlg::updateTargetLabel()
{
    // With nothing selected the label falls back to m_result, which the constructor sets to the
    // proposed topic in image mode. In item mode there is no label and the method does nothing.
    ktItem* target = selectedTopic();
    if (!target)
        target = m_result;
    if (!target || !m_targetLabel || !m_attachChoice)
        return;
    if (m_attachChoice->checkedId() == ac_NEW_TOPIC)
        m_targetLabel->clear();
    else
        m_targetLabel->setText(QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(target->title().toHtmlEscaped()));
}

ktTopic* runInsertNewItemDialog(ktItem* item, ktTopic* parent, int index, int kind)
{
    InsertNewItemDlg dlg(item, parent, index, kind, false, boxParentWindow());
    dlg.exec();
    // result() yields the chosen item, not QDialog's integer code; a null item stays null through
    // the cast.
    return dynamic_cast<ktTopic*>(dlg.result());
}

ktTopic* runInsertImagesDialog(ktItem* item, ktTopic* parent, int index, int kind)
{
    if (!item) {
        VLM_FAIL(QStringLiteral("expected item object"));
        return nullptr;
    }
    InsertNewItemDlg dlg(item, parent, index, kind, true, boxParentWindow());
    const QStringList files = dbp::prompter().openFileNames(QStringLiteral("Select one or more image files"),
                                                            QDir::homePath(), dbp::imageFileFilter());
    // The dialog was built but never run; leaving here destroys it without touching the item,
    // which it does not own in image mode.
    if (files.isEmpty())
        return nullptr;
    // Must come before exec, since acceptWindow takes an empty list for item mode.
    dlg.setImageFiles(files);
    dlg.exec();
    return dynamic_cast<ktTopic*>(dlg.result());
}
