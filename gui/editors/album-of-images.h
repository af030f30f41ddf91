#pragma once
// The image album of a card: the card's item's images, one at a time, in an
// image preview, with the toolbar "Image Actions" (previous, next, add,
// change, remove and the "..." menu). The "..." menu turns markup mode on
// and off and acts on the marked images: moves them to a new album, to
// another album or note, to another place in the same album, deletes them,
// or accepts the images marked in another album.
//
// The album keeps no item of its own: it always works on the card's current
// item. The card (not owned) drives it: it shows images as tabs are chosen
// and shows or hides the toolbar as the card becomes active.
//
// Entry point for the cards: new AlbumOfImages(card, parent), then
// showImage / clearImage / validateCurrentImage and showToolbar /
// hideToolbar. GUI thread only.

#include "app/tbar-controller.h"

#include <QMainWindow>
#include <QObject>

#include <vector>

class ImagePreview;
class NoteCardView;
class QAction;
class QMenu;
class QToolBar;
class ktImageAttachment;
class ktItem;

class AlbumOfImages : public QMainWindow {
    Q_OBJECT
public:
    explicit AlbumOfImages(NoteCardView* card, QWidget* parent = nullptr);
    ~AlbumOfImages() override;

    NoteCardView* card() const { return m_card; }
    // The card's current item; null without card or item.
    ktItem* item() const;
    ImagePreview* preview() const { return m_preview; }
    class NoteImagesToolbar* toolbar() const { return m_toolbar; }

    // The image the preview shows, or null.
    ktImageAttachment* currentImage() const;
    // Null: "expected image object", nothing changes.
    void showImage(ktImageAttachment* image);
    void clearImage();
    // Empties the preview when its image left the card's item.
    void validateCurrentImage();
    // The first call makes the toolbar; later ones enable and show it.
    void showToolbar();
    void hideToolbar();

    // Replaces the image shown by the file, or appends the file as a new
    // image when none is shown.
    void changeImageFile(const QString& path);
    // The entries of the "..." menu, in order, bound to their slots.
    void fillMoreMenu(QMenu* menu);

public slots:
    void changeImage();
    void removeImage();
    void addSubImage();
    void addComment();
    void toggleCancel();
    void moreOnBulb();
    void prevImg();
    void nextImg();
    void xrExport();
    void toggleMarkupMode();
    void moveMarkedItemsToSameOwner();
    void moveMarkedItems();
    void moveMarkedItemsToExistingAlbum();
    void addMarked();
    void deleteMarkedItems();
    void showImageSyncInfo();
    void notesSelector();

private:
    // item(), or null with the failed check the album's commands report.
    ktItem* checkedItem() const;
    // The shown image's position in the item's album; -1 (logged with the
    // text given) when it is not there.
    int currentIndex(const char* failure) const;
    void rebuildTabs();

    NoteCardView* m_card;
    ImagePreview* m_preview;
    class NoteImagesToolbar* m_toolbar = nullptr;
};

// The toolbar "Image Actions" bound to one album at a time: the main window
// keeps one for its main card and attaches it as the view changes; an album
// of another card makes its own.
class NoteImagesToolbar : public QObject, public TBarController {
    Q_OBJECT
public:
    // The toolbar is made with the window as parent.
    explicit NoteImagesToolbar(QWidget* window);

    void attach(QObject* window) override;
    // The attached window when it is an album; null otherwise.
    AlbumOfImages* currentAlbum() const;

    QToolBar* toolBar() const { return m_toolbar; }
    QAction* previousAction() const { return m_prev; }
    QAction* nextAction() const { return m_next; }
    QAction* addAction() const { return m_add; }
    QAction* changeAction() const { return m_change; }
    QAction* removeAction() const { return m_remove; }
    QAction* moreAction() const { return m_more; }

private:
    QAction* makeAction(const QString& icon, const QString& text);

    QToolBar* m_toolbar;
    QAction* m_prev;
    QAction* m_next;
    QAction* m_add;
    QAction* m_change;
    QAction* m_remove;
    QAction* m_more;
};
