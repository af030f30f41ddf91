#pragma once
// Moving an item under another topic chosen in the plain outline of the
// whole database. The move happens on Accept; a refused move changes
// nothing and leaves the dialog open for another choice.

#include "dialogs/topic-select-dlg.h"

class MoveItemDlg : public TopicSelectDlg {
    Q_OBJECT
public:
    explicit MoveItemDlg(ktItem* item, QWidget* parent = nullptr);

    // The item goes last under the selected topic, which becomes the first
    // move destination; false (with the reason shown) when it cannot.
    bool moveItem();

public slots:
    void acceptWindow() override;
};

// Runs the dialog for the item; the new parent after a move, null after
// Cancel.
ktTopic* runMoveItemDialog(ktItem* item);
