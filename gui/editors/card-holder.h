#pragma once
// A card: one outline item shown as its first note (view mode 1), its
// images (2) or its title form (3). Three kinds: the main card of the main
// window's note policy (no header), up to four workspace cards in the
// outline window's notes workspace (WspaceCardsLayout), and popup cards,
// free tool windows one per item, listed process-wide.
//
// The main window hosts the main card and binds its edit toolbars through
// CardToolbarHost; nothing here builds or knows the main window itself.
// The card holds one reference on the item it shows. GUI thread only.

#include "app/note-cards.h"
#include "editors/note-edit.h"

#include <QList>
#include <QPoint>
#include <QWidget>

#include <functional>

class AlbumOfComments;
class CardHolder;
class AlbumOfImages;
class ImagePreview;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QToolBar;
class QVBoxLayout;
class TabControl;
class TitleForm;
class WspaceCardsLayout;
class ktComment;
class ktImageAttachment;
class ktItem;
class ktTopic;

// What the main window does for the cards: binding its note and album
// toolbars to the editors of the main and workspace cards (null unbinds).
class CardToolbarHost {
public:
    virtual ~CardToolbarHost() = default;
    virtual void attachNoteToolbar(AlbumOfComments* editor) = 0;
    virtual void attachImagesToolbar(QWidget* album) = 0;
    // Appends the outline window's filter controls to a toolbar (the main
    // card's note toolbar, once).
    virtual void addFilterControls(QToolBar* toolbar) { (void)toolbar; }
};

class CardHolder : public QWidget, public NoteCardView {
    Q_OBJECT
public:
    enum Kind { ck_MAIN = 0, ck_WORKSPACE = 1, ck_POPUP = 2 };
    enum ViewMode { vm_NONE = -1, vm_NOTE = 1, vm_ALBUM = 2, vm_TITLE = 3 };
    static constexpr int kPopupIdSlots = 8;
    static constexpr int kHeaderHeight = 30;

    // The header of workspace and popup cards (editors/card-header.h) and
    // the grip of popup cards (editors/card-resize-grip.h).
    class Header;
    class ResizeButton;

    // The main card.
    explicit CardHolder(QWidget* parent);
    // A workspace card of the layout (its parent).
    explicit CardHolder(WspaceCardsLayout* layout);
    // Releases the item; a popup card leaves the list and stores its
    // geometry in its item while the database is open.
    ~CardHolder() override;

    int kind() const override { return m_kind; }
    ktItem* item() const { return m_item; }
    WspaceCardsLayout* ownerLayout() const { return m_layout; }

    void showComment(ktComment* note) override;
    void showImage(ktItem* item, ktImageAttachment* image) override;
    void showTopic(ktItem* topic);
    // Shows another item in the view its content suggests; null releases.
    void setItem(ktItem* item);
    void releaseItem();
    void commitEdits();
    void refreshView();
    void updateTabs() override;
    void updateTabView() override;
    void refreshTitle() override;
    void activate() override;
    void activateToolbars(bool on);
    void setOptionsTabVisible(bool visible);
    bool optionsTabVisible() const { return m_optionsVisible; }
    void addWordUnderCursor();
    // The word under the cursor and the proposed context (see
    // addWordUnderCursor).
    void wordProposal(QString& word, QString& proposal) const;
    void switchView(int mode);

    AlbumOfComments* noteEditor() const { return m_noteEditor; }
    NoteEdit* noteEdit() const;
    AlbumOfImages* album() const { return m_album; }
    // The album's preview.
    ImagePreview* preview() const;
    TitleForm* titleForm() const { return m_titleForm; }
    TabControl* optionTabs() const { return m_optionTabs; }
    TabControl* imageTabs() const { return m_imageTabs; }
    QWidget* tabFrame() const { return m_tabFrame; }
    QPushButton* noteSelectButton() const { return m_noteSelect; }
    Header* header() const { return m_header; }
    QWidget* optionFrame() const { return m_optionFrame; }
    QWidget* currentPart() const;

    // --- popup cards ---
    static QList<CardHolder*> popupCards();
    static CardHolder* currentPopupCard();
    static void openPopup(ktItem* item);
    static void closeCardsOfItem(ktItem* item);
    static void savePopupCards();
    static void checkNoPopups();
    static void updatePopupTabsOfItem(ktItem* item);

    // The main window's toolbars (null: none bound).
    static void setToolbarHost(CardToolbarHost* host);
    static CardToolbarHost* toolbarHost();
    // The new-word dialog: given the word and the proposed context, answers
    // 1 when a word was stored, 2 for its "View Tags" choice, 0 otherwise.
    using NewWordDialog = std::function<int(const QString& word, const QString& context)>;
    static void setNewWordDialog(NewWordDialog dialog);

    // NoteCardView
    ktItem* cardItem() const override { return m_item; }
    ktComment* cardNote() const override;
    bool isCardEnabledAndVisible() const override { return isEnabled() && isVisible(); }
    void saveScrollPos() override;
    void refreshAlbum() override;
    QTextEdit* textEditor() override;
    void startCursorAnimation() override;
    int viewMode() const override { return m_viewMode; }

public slots:
    void tabChanged(int newIdx);
    void optTabChanged(int d);
    void thumbChanged(int imageId);
    void toggleSelectNoteView();

private:
    // A popup card of the item.
    CardHolder(ktItem* item, QWidget* parent);
    void buildLayout();
    void hideParts();
    void showPart(QWidget* part, int mode);
    void loadItem(ktItem* item, ktComment* note, ktImageAttachment* image);
    void syncTabsToView();
    void repaintHeader();

    ktItem* m_item = nullptr;
    WspaceCardsLayout* m_layout = nullptr;
    int m_viewMode = vm_NONE;
    AlbumOfComments* m_noteEditor = nullptr;
    AlbumOfImages* m_album = nullptr;
    TitleForm* m_titleForm = nullptr;
    QHBoxLayout* m_content = nullptr;
    TabControl* m_optionTabs = nullptr;
    QWidget* m_optionFrame = nullptr;
    Header* m_header = nullptr;
    bool m_optionsVisible = false;
    TabControl* m_imageTabs = nullptr;
    QPushButton* m_noteSelect = nullptr;
    QWidget* m_tabFrame = nullptr;
    int m_kind = ck_MAIN;
};
