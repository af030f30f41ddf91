#pragma once
// The in-place editor the outline view lays over a row to edit its title.
// Return (or leaving the editor) applies the trimmed text when it differs
// from the title; Escape drops it; Up on the first line and Down on the last
// apply and move the editing to the row above or below. The editor keeps a
// reference on the item while it is attached.

#include <QTextEdit>

class ktItem;

class OutlineTitleEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit OutlineTitleEdit(QWidget* parent);
    ~OutlineTitleEdit() override;

    // Takes the theme's style sheet and the item's title; the view places,
    // sizes, shows and focuses the editor.
    void attachItem(ktItem* item);
    // With apply and an item: a trimmed text that differs from the title
    // (case-sensitive) first has the main view updated, then becomes the
    // title. In every case the item is released and onEditDetached emitted.
    // Nothing is applied to an item that has left the outline.
    void finishEdit(bool apply);
    ktItem* item() const { return m_item; }
    // The item was deleted from its database while its title was typed
    // (the toolbar's buttons take no focus from the editor): its text is no
    // title of any row, and its id may be a new row's by now.
    bool itemLeftTheOutline() const;

signals:
    void onEditDetached();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void detach();
    void closeAndFocusParent();

    ktItem* m_item = nullptr;
};
