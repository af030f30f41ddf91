#pragma once
// Placing a new item made by the caller under a topic chosen in the outline
// (item mode), or attaching image files chosen beforehand to an existing
// topic or to a new topic made for them (image mode). A refused placement
// leaves the dialog open; nothing unplaced is ever left behind.

#include "dialogs/topic-select-dlg.h"

#include <QStringList>

class QButtonGroup;
class QLabel;

class InsertNewItemDlg : public TopicSelectDlg {
    Q_OBJECT
public:
    // Image-mode choices.
    enum AttachChoice { ac_NEW_TOPIC = 1, ac_EXISTING_TOPIC = 2 };

    // Item mode: the dialog holds the caller's reference on the item until
    // it is placed. Image mode: item is the topic proposed for the images
    // (not referenced). parent and index: the place the caller proposes.
    InsertNewItemDlg(ktItem* item, ktTopic* parent, int index, int kind, bool imageMode,
                     QWidget* parent_ = nullptr);
    ~InsertNewItemDlg() override;

    void setImageFiles(const QStringList& files) { m_imageFiles = files; }
    const QStringList& imageFiles() const { return m_imageFiles; }
    QButtonGroup* attachChoice() const { return m_attachChoice; }
    QLabel* targetLabel() const { return m_targetLabel; }
    int insertIndex() const { return m_insertIndex; }

    // Item mode: the titled item goes under the selected topic.
    bool insertItem();
    // Places the item under the selected topic, or the nearest ancestor
    // that takes it.
    bool plugInItem();
    bool attachImages();
    void updateTargetLabel();

public slots:
    void acceptWindow() override;
    void cancelWindow() override;
    void selectImageAttachementType(int);
    void currentItemChanged() override;

private:
    // Places item under the selected topic or an ancestor; no message.
    bool plugIn(ktItem* item);

    ktTopic* m_insertParent;
    int m_insertIndex;
    QStringList m_imageFiles;
    QButtonGroup* m_attachChoice = nullptr;
    bool m_ownsItem = false;
    QLabel* m_targetLabel = nullptr;
};

// Item mode: the caller hands over one reference on the new item. The
// topic it went under, null after Cancel (the item is released then).
ktTopic* runInsertNewItemDialog(ktItem* item, ktTopic* parent, int index, int kind);
// Image mode: asks for the image files first; none chosen shows no dialog
// and answers null.
ktTopic* runInsertImagesDialog(ktItem* item, ktTopic* parent, int index, int kind);
