#pragma once
// A card: one outline item shown as its first note (view mode 1), its
// image album (2) or its title (3). So far only the main card exists: the
// one the main window shows in the note policy. It edits the note's own
// document in a rich-text editor, shows the album's image in the image
// preview, and shows the title; the workspace and popup cards, the option
// and image tab strips and the full note, album and title editors join
// later behind the same operations.
//
// The card holds one reference on the item it shows. GUI thread only.

#include "app/gui-services.h"

#include <QList>
#include <QWidget>

class ImagePreview;
class TabControl;
class QHBoxLayout;
class QLabel;
class QTextEdit;
class ktComment;
class ktImageAttachment;
class ktItem;

class CardHolder : public QWidget, public NoteCardView {
    Q_OBJECT
public:
    enum Kind { ck_MAIN = 0, ck_WORKSPACE = 1, ck_POPUP = 2 };
    enum ViewMode { vm_NONE = -1, vm_NOTE = 1, vm_ALBUM = 2, vm_TITLE = 3 };

    // The main card.
    explicit CardHolder(QWidget* parent);
    // Saves the note and releases the item.
    ~CardHolder() override;

    int kind() const { return m_kind; }
    ktItem* item() const { return m_item; }

    // View mode 1: the note in the editor, its owner as the card's item.
    // Null: "expected comment".
    void showComment(ktComment* note);
    // View mode 2: the image, or the item's first one when none is given.
    void showImage(ktItem* item, ktImageAttachment* image) override;
    // View mode 3: the item's title.
    void showTopic(ktItem* topic);
    // Saves the note being edited, then empties the views and releases the
    // item.
    void releaseItem();
    // Saves the note being edited.
    void commitEdits();
    // The option tab strip beside the views (made on first demand).
    void setOptionsTabVisible(bool visible);
    bool optionsTabVisible() const { return m_optionsVisible; }

    QTextEdit* noteEdit() const { return m_noteEdit; }
    ImagePreview* preview() const { return m_preview; }
    QLabel* titleView() const { return m_titleView; }
    // The part of the current view mode; null for none.
    QWidget* currentPart() const;

    // The popup cards open in the process (none so far).
    static QList<CardHolder*> popupCards();
    // Stores "popup-id-%1" for the open popup cards (-1 for none) and
    // closes them.
    static void savePopupCards();
    // "no popup cards expected" when one is open.
    static void checkNoPopups();

    // NoteCardView
    ktItem* cardItem() const override { return m_item; }
    ktComment* cardNote() const override { return m_note; }
    bool isCardEnabledAndVisible() const override { return isEnabled() && isVisible(); }
    void saveScrollPos() override;
    void refreshAlbum() override {}
    void updateTabView() override {}
    QTextEdit* textEditor() override { return m_noteEdit; }
    int viewMode() const override { return m_viewMode; }

public slots:
    // The option strip's choice of a view mode.
    void tabChanged(int newIdx);

private:
    void hideParts();
    void showPart(QWidget* part, int mode);
    // Holds the new item (releasing the old one) and loads the views.
    void loadItem(ktItem* item, ktComment* note, ktImageAttachment* image);
    void clearNote();

    int m_kind = ck_MAIN;
    int m_viewMode = vm_NONE;
    ktItem* m_item = nullptr;
    ktComment* m_note = nullptr;
    QHBoxLayout* m_content;
    QTextEdit* m_noteEdit;
    ImagePreview* m_preview;
    QLabel* m_titleView;
    QWidget* m_optionFrame = nullptr;
    TabControl* m_optionTabs = nullptr;
    bool m_optionsVisible = false;
};
