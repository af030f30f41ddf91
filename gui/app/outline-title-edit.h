#pragma once
// The in-place editor the outline view lays over a row to edit its title.
// Return (or leaving the editor) applies the trimmed text when it differs
// from the title; Escape drops it; Up on the first line and Down on the last
// apply and move the editing to the row above or below. The editor keeps a
// reference on the item while it is attached.

#include <QTextEdit>

class QObject;
class ktItem;

// An editor of a title typed in place, holding the text until it is
// finished: the title editor of every outline view (outline, plan table,
// graph boxes, index cards, dialogs' outlines) and the title form of every
// card. Each applies its text when the focus leaves it. A toolbar button
// or a shortcut takes no focus from such an editor, so nothing else
// finishes it before a command reads the title or the database closes:
// finishTypedTitles() does, for every one of them, before every command,
// every shortcut (an application-wide watch, set up with the first
// editor), a view switch, the in-place editing of a title and the close.
class TypedTitleEditor {
public:
    TypedTitleEditor(const TypedTitleEditor&) = delete;
    TypedTitleEditor& operator=(const TypedTitleEditor&) = delete;
    // Applies the title typed and not applied yet, and closes the editor;
    // nothing when none waits. A refused write opens its box, whose loop
    // may rebuild the views.
    virtual void finishTypedTitle() = 0;
    // The editor types the item's title: it holds text typed and not
    // stored yet. A job's end marks no such title: the mark would replace
    // what the user types.
    virtual bool typesTitleOf(const ktItem* item) const = 0;
    // The item whose title the editor shows; null when none.
    virtual ktItem* titleItem() const = 0;
    // When the editor's text was last typed, or taken from its item, in one
    // order for every editor of the program: of two texts waiting for one
    // title, the later is the newer.
    quint64 titleTypedAt() const { return m_typedAt; }

protected:
    // self: the editor's own object, through which its end is noticed.
    explicit TypedTitleEditor(QObject* self);
    virtual ~TypedTitleEditor();
    // The text changed now (typed, or taken from the item).
    void noteTitleTyped();

private:
    quint64 m_typedAt = 0;
};

// Finishes every in-place title editor of the program, one after the
// other: before every command, at a view switch and before the database
// closes. An editor deleted meanwhile (a box's loop closed its dialog) is
// passed over.
void finishTypedTitles();

// Some editor of the program types the item's title (typesTitleOf).
bool titleBeingTyped(const ktItem* item);
// Another editor types the item's title from a text newer than the
// editor's: the editor's older text gives way to it, never the reverse.
bool newerTitleTypedElsewhere(const TypedTitleEditor* editor, const ktItem* item);
// Says in the status bar, for a while, that a text typed gave way to a
// newer one: nothing typed is dropped without a word.
void tellTypedTextGaveWay(const QString& text);

class OutlineTitleEdit : public QTextEdit, public TypedTitleEditor {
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
    // Nothing is applied to an item that has left the outline, nor over a
    // title renamed elsewhere since the editor took it: the newer title
    // stays, as in a card's title form, and the status bar says that the
    // text typed gave way to it.
    void finishEdit(bool apply);
    ktItem* item() const { return m_item; }
    ktItem* titleItem() const override { return m_item; }
    // With an item: finishEdit(true), the editor hides, and the focus it
    // had goes back to the view, as after Return.
    void finishTypedTitle() override;
    // Open on the item.
    bool typesTitleOf(const ktItem* item) const override;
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
    // The item's title when the editor took it.
    QString m_loadedTitle;
};
