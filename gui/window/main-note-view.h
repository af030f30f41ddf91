#pragma once
// The main window's note view: the main card in the note policy, what it
// opens (a note, an album or a title form) and the note and album edit
// toolbars bound to the editor shown. The main window makes one
// MainNoteView, hosts its card and toolbar, and answers MainNoteHost; the
// view registers itself as the cards' toolbar host. GUI thread only.

#include "editors/card-holder.h"

#include <QObject>

class NoteTextToolbar;
class QMainWindow;
class QToolBar;
class TBarController;
class ktComment;
class ktImageAttachment;
class ktItem;
class ktTopic;

class MainNoteHost {
public:
    virtual ~MainNoteHost() = default;
    // Switches the main window to the note policy (8).
    virtual void showNotePolicy() = 0;
    // The topic the outline window remembers; null when none.
    virtual ktTopic* rememberedTopic() { return nullptr; }
    // Hides every policy toolbar.
    virtual void hidePolicyToolbars() {}
    // Appends the outline window's filter controls to the toolbar.
    virtual void addFilterControls(QToolBar* toolbar) { (void)toolbar; }
};

class MainNoteView : public QObject, public CardToolbarHost {
    Q_OBJECT
public:
    MainNoteView(QMainWindow* window, MainNoteHost* host);
    ~MainNoteView() override;

    CardHolder* mainCard() const { return m_card; }
    NoteTextToolbar* noteTextToolbar() const { return m_noteBar; }
    QToolBar* noteToolbar() const;
    // The album toolbar and its controller (the album window's); none until
    // set.
    void setImagesToolbar(QToolBar* toolbar, TBarController* controller);
    QToolBar* imagesToolbar() const { return m_imagesBar; }
    TBarController* imagesController() const { return m_imagesController; }

    // Mode -1 chooses by the current card, else by the item's images.
    void openItem(ktItem* item, int mode);
    void showComment(ktComment* note);
    void showImage(ktItem* item, ktImageAttachment* image);
    void showTopic(ktItem* topic);
    void openSelectedInNote();
    void hideEditToolbars();

    // CardToolbarHost
    void attachNoteToolbar(AlbumOfComments* editor) override;
    void attachImagesToolbar(QWidget* album) override;
    void addFilterControls(QToolBar* toolbar) override { m_host->addFilterControls(toolbar); }

private:
    QMainWindow* m_window;
    MainNoteHost* m_host;
    CardHolder* m_card;
    NoteTextToolbar* m_noteBar;
    QToolBar* m_imagesBar = nullptr;
    TBarController* m_imagesController = nullptr;
};
