#pragma once
// The rich-text editor of a card's note. It shows the note's own text
// document, so typing lands in the note directly; it saves the note and
// remembers the scroll position when the note goes, and scrolls back there
// once the layout of a returning note has settled. Without a note it shows
// a scratch document whose edits are never saved. It takes drops and pastes
// of images, files, links and html into the note, opens web links on a
// click and marks the cursor with a short shrinking rectangle.
//
// A click on a link opens only http, https and "www." addresses directly;
// any other scheme (file, javascript, a custom handler) is shown to the user
// as plain text and opened only when confirmed. GUI thread only.

#include <QRect>
#include <QTextEdit>

class CardHolder;
class QTextDocument;
class QTimeLine;
class QTimer;
class ktComment;

class NoteEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kScrollRestoreMs = 100;
    static constexpr int kHighlightMs = 1000;
    static constexpr int kHighlightFrames = 10;

    explicit NoteEdit(CardHolder* card);
    ~NoteEdit() override;

    CardHolder* card() const { return m_card; }
    ktComment* note() const { return m_note; }
    bool isScrollRestorePending() const;
    QRect highlightRect() const { return m_highlight; }

    // Shows the note (null: "expected valid comment object"); the same note
    // again does nothing.
    void setNote(ktComment* note);
    // Lets the note go: saved (with its scroll position) while the database
    // is open; otherwise nothing is saved and the note forgets its document,
    // so that it cannot come back with edits that were never stored. The
    // scratch document is shown.
    void detachNote();
    // Lets go of the note without saving it: its item is being deleted,
    // and a note row written now would name a row the file no longer has.
    // The note forgets its document, edits included.
    void dropNote();
    // Saves a modified note and takes the scroll value and maximum into it.
    void saveScrollPos();
    void rehighlight();
    void startCursorAnimation();

    // The link under the viewport point: the anchor, else the web address
    // on the first line of the paragraph there.
    QString linkAt(const QPoint& viewportPos) const;
    // Opens a link of the note: http, https and "www." through the URL
    // opener; other schemes only after the user confirmed the address.
    static void openNoteLink(const QString& link);

    // Set when the word editor stored a word; the next focus refreshes all
    // note views once.
    static void setUpdateTextNotesFlag();
    static void clearUpdateTextNotesFlag();
    static bool updateTextNotesFlag();

    static QString scratchText();

signals:
    // The shown document's modified flag; also sent, with the new
    // document's flag, whenever another document is shown. (undoAvailable
    // and redoAvailable follow the shown document the same way.)
    void modificationChanged(bool modified);

public slots:
    void MyVScrollRangeChanged(int min, int max);
    void VscrolTimerTimeout();
    void nextCursorAnimationFrame(int frame);
    void delayedUpdateTextNotes();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void showScratch();
    // Shows the document and tells the listeners of the edit widget its
    // undo, redo and modified state.
    void showDocument(QTextDocument* doc);
    void computeHighlight(int frame);
    void repaintHighlight();
    void insertImageFile(const QString& path);

    CardHolder* m_card;
    ktComment* m_note = nullptr;
    QTextDocument* m_scratch = nullptr;
    QMetaObject::Connection m_modifiedLink;
    QTimer* m_scrollTimer;
    QTimeLine* m_timeLine;
    QRect m_highlight;
    int m_highlightScroll = 0;
};
