#pragma once
// The note cards as the frame sees them: one card (NoteCardView, which the
// card classes implement) and what the note editors keep process-wide (the
// popup cards and the flag that asks for a reload of note texts,
// NoteCardServices). The editors provide the services; the main window
// registers them at start-up (setNoteCardServices) and tests register a
// recorder. Until something is registered the defaults answer: no popup
// cards, and the flag is not kept. GUI thread only.

#include <QList>

class QTextEdit;
class ktComment;
class ktImageAttachment;
class ktItem;

// A note card of the windows: the main window's note card, a card of the
// outline window's workspace or a popup card. The card classes implement
// it.
class NoteCardView {
public:
    virtual ~NoteCardView() = default;
    // The item the card shows; null when none.
    virtual ktItem* cardItem() const = 0;
    // The note being edited in the card; null when none.
    virtual ktComment* cardNote() const = 0;
    virtual bool isCardEnabledAndVisible() const = 0;
    // Saves the note when its document was modified and stores the
    // editor's vertical scroll value and maximum in the note.
    virtual void saveScrollPos() = 0;
    // Rebuilds the card's album view.
    virtual void refreshAlbum() = 0;
    // Repaints the card's tab strip.
    virtual void updateTabView() = 0;
    // The card's rich-text editor of the note; null when none.
    virtual QTextEdit* textEditor() { return nullptr; }
    // Restarts the editor's cursor highlight.
    virtual void startCursorAnimation() {}
    // Makes the card the current popup or workspace card.
    virtual void activate() {}
    // Refills the tab strip from the item's images (shown only when there
    // are images).
    virtual void updateTabs() {}
    // What the card shows: 2 is the album.
    virtual int viewMode() const { return 0; }
    // Shows the owner's album at the image.
    virtual void showImage(ktItem* owner, ktImageAttachment* image)
    {
        (void)owner;
        (void)image;
    }
    // 0 the main card, 1 a workspace card, 2 a popup card.
    virtual int kind() const { return 0; }
    // Shows the note in the card's note view (view mode 1).
    virtual void showComment(ktComment* note) { (void)note; }
    // The item's title changed (named or renamed in place): the card shows
    // the new one.
    virtual void refreshTitle() {}
};

class NoteCardServices {
public:
    virtual ~NoteCardServices() = default;
    // The open popup cards, oldest first.
    virtual QList<NoteCardView*> popupCards() { return {}; }
    // Clears the note editors' flag that asks for a reload of note texts.
    virtual void clearUpdateTextNotesFlag() {}
    // Sets it: the next focus of a note editor re-tags the open notes (the
    // word editor after a word changed).
    virtual void setUpdateTextNotesFlag() {}
};

// Registers the services (not owned); null restores the defaults.
void setNoteCardServices(NoteCardServices* services);
NoteCardServices& noteCardServices();
