/*
 * Shows one picture of the card's current item at a time and carries out the commands that add,
 * replace, move or delete its images. The preview holds the shown image and the card supplies the
 * item, so positions are looked up when needed and not stored. Commands that alter the album check
 * that no background job runs, make and store the change, then refresh tabs, main view or preview
 * as needed. Marked images are reached through a markup owner shared between albums, which lets
 * one album accept images marked in another. The toolbar class at the end binds its buttons to the
 * attached window by slot name.
 */
#include "editors/album-of-images.h"

#include "app/gui-helpers.h"
#include "app/main-services.h"
#include "app/image-preview.h"
#include "app/main-policy.h"
#include "app/markup-owner.h"
#include "app/vlm-application.h"
#include "db/app-settings.h"
#include "db/dbp-sql.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/restore-point.h"
#include "sync/bk-job.h"
#include "sync/image-import-start.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#define VLM_UNIT "AlbumOfImages"

namespace {

// Stores the item with its images, notes, links and extensions.
[[nodiscard]] bool storeItem(ktItem* item)
{
    return item->ensurePersistant(1, ktItem::pf_ALL);
}

void rebuildMainView()
{
    mainServices().updateMainView(op_UNKNOWN, false);
}

const QString kNoMarked = QStringLiteral("No marked images found in selected album");
const QString kMoveFailed = QStringLiteral("Failed to move %1 image(s) to '%2'.");

// False while a background job runs (the user is told); otherwise the
// markup owner's marked images.
bool collectWhenIdle(std::vector<ktImageAttachment*>& marked)
{
    if (!dbp::isBKJobIdle())
        return false;
    // The list may stay empty although true is returned, so a caller that needs images has to test
    // it.
    collect_marked_images(marked);
    return true;
}

} // namespace

// The preview is made here and lives as long as the album, so the methods use it without a null
// check. The toolbar stays null until showToolbar() is first called.
AlbumOfImages::AlbumOfImages(NoteCardView* card, QWidget* parent) : QMainWindow(parent), m_card(card)
{
    // A main window is a window of its own; the album lives inside a card.
    setWindowFlags(Qt::Widget);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* central = new QWidget(this);
    auto* box = new QVBoxLayout(central);
    zero_layout_margins(box);
    m_preview = new ImagePreview(card, central);
    // With the Ignored policy the picture's size hint has no say in the layout: the preview takes
    // the room the card gives it and a large picture does not push the card wider.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    policy.setHorizontalStretch(1);
    policy.setVerticalStretch(1);
    m_preview->setSizePolicy(policy);
    box->addWidget(m_preview);
    setCentralWidget(central);
}

// The central widget, the preview and the toolbar controller are children of this window, so Qt
// deletes them with it.
AlbumOfImages::~AlbumOfImages() = default;

ktItem* AlbumOfImages::item() const
{
    return m_card ? m_card->cardItem() : nullptr;
}

ktItem* AlbumOfImages::checkedItem() const
{
    ktItem* it = item();
    if (!it)
        VLM_FAIL(QStringLiteral("expected valid item pointer in imageview"));
    return it;
}

ktImageAttachment* AlbumOfImages::currentImage() const
{
    return m_preview->image();
}

void AlbumOfImages::showImage(ktImageAttachment* image)
{
    if (!image) {
        VLM_FAIL(QStringLiteral("expected image object"));
        return;
    }
    m_preview->setImage(image);
}

void AlbumOfImages::clearImage()
{
    m_preview->clearImage();
}

// Brings the preview in line after images may have moved. An image without an owner topic, or a
// card without an item, empties it quietly; an image that has a topic but is not in this item is
// also reported as a failed check. The repaint happens in each case.
void AlbumOfImages::validateCurrentImage()
{
    if (ktImageAttachment* img = currentImage()) {
        ktItem* it = item();
        if (!ownerTopicOf(img) || !it) {
            clearImage();
        } else if (it->indexOfImage(img) == -1) {
            VLM_FAIL(QStringLiteral("invalid image index"));
            clearImage();
        }
    }
    m_preview->update();
}

void AlbumOfImages::showToolbar()
{
    if (!m_card) {
        VLM_FAIL(QStringLiteral("expected card"));
        return;
    }
    if (!m_toolbar) {
        // Made on first use. attach() connects the buttons to this album's slots once; hiding and
        // showing later leave those connections alone.
        m_toolbar = new NoteImagesToolbar(this);
        addToolBar(m_toolbar->toolBar());
        m_toolbar->attach(this);
        return;
    }
    m_toolbar->toolBar()->setEnabled(true);
    m_toolbar->toolBar()->show();
}

void AlbumOfImages::hideToolbar()
{
    if (!m_toolbar)
        return;
    if (!m_card) {
        VLM_FAIL(QStringLiteral("expected card"));
        return;
    }
    // Undone by showToolbar(), which enables and shows the same toolbar again.
    m_toolbar->toolBar()->setEnabled(false);
    m_toolbar->toolBar()->hide();
}

int AlbumOfImages::currentIndex(const char* failure) const
{
    ktImageAttachment* img = currentImage();
    ktItem* it = item();
    // A missing image or item gives the same -1 as an image that is not in the album, and each is
    // reported. Callers for whom an empty preview is normal test currentImage() first.
    const int i = (img && it) ? it->indexOfImage(img) : -1;
    if (i == -1)
        VLM_FAIL(QString::fromLatin1(failure));
    return i;
}

void AlbumOfImages::rebuildTabs()
{
    if (m_card)
        m_card->updateTabs();
}

// --- toolbar commands -----------------------------------------------------------

void AlbumOfImages::changeImage()
{
    if (!dbp::isBKJobIdle())
        return;
    const QString path =
        dbp::prompter().fileDialog(QStringLiteral("open"), QString(), QDir::homePath(), dbp::imageFileFilter());
    if (!path.isEmpty())
        changeImageFile(path);
}

void AlbumOfImages::changeImageFile(const QString& path)
{
    // Asked again although changeImage() has asked already: a job may have begun while the file
    // dialog was open, and this method can also be called directly.
    if (!dbp::isBKJobIdle())
        return;
    ktItem* it = checkedItem();
    if (!it)
        return;
    if (!it->parentTopic()) {
        VLM_FAIL(QStringLiteral("expected valid parent"));
        return;
    }
    // With an image shown, the file replaces it and the method ends in this branch. Only an empty
    // preview leads on to adding a new image.
    if (ktImageAttachment* img = currentImage()) {
        // Refused, the album keeps the old picture, as the file does.
        if (!img->replaceImage(path))
            dbp::message_box(QStringLiteral("The image of '%1' was not changed to '%2'.")
                                 .arg(it->title(), QDir::toNativeSeparators(path)));
        rebuildMainView();
        rebuildTabs();
        m_preview->update();
        return;
    }
    // The first picture of an item makes its media folders (deleting its
    // files names, and so makes, the other two); refused, the picture's
    // files go and so do the folders made for them.
    const QStringList newFolders = dbp::missingOwnerMediaFolders(
        it->id(), {dbp::MediaImages, dbp::MediaThumbs, dbp::MediaPreviews, dbp::MediaSmall});
    // The list of missing folders has to be taken before this call, which may create them. Taken
    // afterwards, it would no longer tell which folders were made for this picture.
    ktImageAttachment* added = dbp::make_image_attachment(it, path, -1);
    if (!added) {
        dbp::removeEmptyMediaFolders(newFolders);
        m_preview->update();
        return;
    }
    // If storing fails, the new image is taken out of the item again. The folders are cleared only
    // when that removal worked, since the picture's files may otherwise still lie in them.
    if (!storeItem(it)) {
        VLM_FAIL(QStringLiteral("persistant error"));
        // An image without its row would be gone at the next start.
        if (!it->removeImage(added, true))
            VLM_FAIL(QStringLiteral("failed to drop the unstored image"));
        else
            dbp::removeEmptyMediaFolders(newFolders);
        dbp::message_box(QStringLiteral("Failed to store the new image of '%1'.").arg(it->title()));
        m_preview->update();
        return;
    }
    showImage(added);
    rebuildTabs();
    rebuildMainView();
    m_preview->update();
}

void AlbumOfImages::removeImage()
{
    ktImageAttachment* img = currentImage();
    if (!img)
        return;
    if (!dbp::isBKJobIdle())
        return;
    if (dbp::prompter().questionOver(this, QStringLiteral("Confirmation request"),
                                     QStringLiteral("Please confirm removing image."),
                                     dbp::Prompter::Yes | dbp::Prompter::No, dbp::Prompter::No)
        != dbp::Prompter::Yes)
        return;
    // Item and index are read after the question, so they describe the album as it is when the
    // answer comes.
    ktItem* it = item();
    int i = it ? it->indexOfImage(img) : -1;
    if (i == -1) {
        VLM_FAIL(QStringLiteral("invalid subimage index"));
        return;
    }
    // The preview lets the image go before the item deletes it.
    clearImage();
    if (!it->removeImage(img, true)) {
        // Its row stays, and so do its file and its place in the album.
        dbp::message_box(QStringLiteral("Failed to remove the image."));
        showImage(img);
        return;
    }
    dbp::refresh_image_views(it);
    const int n = int(it->images().size());
    // After the removal, i points at the image that followed. Removing index 0 of 3 keeps i at 0,
    // the former second image; removing index 2 of 3 leaves n = 2, so i becomes 1, the new last
    // one. For the only image i becomes -1, but the n == 0 branch returns before it is used.
    if (i >= n)
        i = i - 1;
    it->ensureImagesLoaded();
    if (n == 0) {
        if (m_card && m_card->kind() == 1 && m_card->viewMode() == 2)
            m_card->showComment(it->ensureComment());
        rebuildMainView();
        return;
    }
    if (ktImageAttachment* next = it->imageAt(i))
        showImage(next);
    else
        VLM_FAIL(QStringLiteral("incorrect subimage index %1").arg(i));
}

void AlbumOfImages::addSubImage()
{
    ktItem* it = checkedItem();
    if (!it)
        return;
    const QString answer = dbp::prompter().fileDialog(QStringLiteral("open-many"),
                                                      QStringLiteral("Select one or more files to import"),
                                                      QDir::homePath(), QStringLiteral("Images (*.png *.xpm *.jpg *.bmp)"));
    // The dialog returns its choice as one text with a path per line. "a.png" and "b.png" on two
    // lines give two entries; an empty answer gives an empty list, not a list with one empty path.
    QStringList files = answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // When the job cannot begin, the job slot tells the user why.
    if (!dbp::startImageAlbumsImport(it, files, -1))
        qCDebug(vlmLog) << "album import not begun for" << it->title();
}

void AlbumOfImages::addComment() {}

void AlbumOfImages::toggleCancel() {}

void AlbumOfImages::fillMoreMenu(QMenu* menu)
{
    const bool support = AppSettings::supportLevel() != 0;
    if (support) {
        menu->addAction(QStringLiteral("XR export"), this, &AlbumOfImages::xrExport);
        menu->addSeparator();
    }
    ktItem* it = item();
    // The test for an item comes first, because without it a null item would match a null markup
    // owner and count as the owner.
    const bool owner = it && markup_owner() == it;
    menu->addAction(owner ? QStringLiteral("Turn OFF Markup Mode") : QStringLiteral("Turn ON Markup Mode"), this,
                    &AlbumOfImages::toggleMarkupMode);
    std::vector<ktImageAttachment*> marked;
    collect_marked_images(marked);
    // The marked images are the markup owner's, whichever album is shown. The owner's album
    // therefore offers to move or delete them, while any other album offers only to accept them.
    const int n = int(marked.size());
    if (n > 0) {
        menu->addSeparator();
        if (owner) {
            menu->addAction(QStringLiteral("Move marked [%1] to New Position in same album").arg(n), this,
                            &AlbumOfImages::moveMarkedItemsToSameOwner);
            menu->addAction(QStringLiteral("Move marked [%1] to New Album").arg(n), this,
                            &AlbumOfImages::moveMarkedItems);
            menu->addAction(QStringLiteral("Move marked [%1] to existing Album or Note").arg(n), this,
                            &AlbumOfImages::moveMarkedItemsToExistingAlbum);
            menu->addAction(QStringLiteral("Delete marked items [%1]").arg(n), this,
                            &AlbumOfImages::deleteMarkedItems);
        } else {
            menu->addAction(QStringLiteral("Accept marked-up - [%1] images").arg(n), this, &AlbumOfImages::addMarked);
        }
    }
    if (support)
        menu->addAction(QStringLiteral("Image Sync info"), this, &AlbumOfImages::showImageSyncInfo);
}

void AlbumOfImages::moreOnBulb()
{
    // Built anew for each opening, so the marked count and the ON/OFF text are current. exec()
    // returns only when the menu closes, so a local object lives long enough.
    QMenu menu(this);
    fillMoreMenu(&menu);
    menu.exec(last_mouse_press_pos());
}

void AlbumOfImages::prevImg()
{
    if (!currentImage())
        return;
    const int i = currentIndex("invalid image index");
    // Both -1 (not found) and 0 (first image) fail this test, so going back stops at the first
    // image and does not wrap round.
    if (i > 0)
        showImage(item()->imageAt(i - 1));
}

void AlbumOfImages::nextImg()
{
    if (!currentImage())
        return;
    const int i = currentIndex("invalid image index");
    // Without this return, -1 would become index 0 below and the first image would be shown.
    if (i == -1)
        return;
    // On the last image, index 2 of 3, this asks for 3; a null answer leaves the preview as it is,
    // so there is no wrap here either.
    if (ktImageAttachment* next = item()->imageAt(i + 1)) {
        qCDebug(vlmLog) << "<<<<... next-image" << i + 1 << next->id();
        showImage(next);
    }
}

// --- markup mode ----------------------------------------------------------------

void AlbumOfImages::toggleMarkupMode()
{
    if (!dbp::isBKJobIdle())
        return;
    ktItem* it = item();
    // Only the album of the current owner turns the mode off. In another album the same command
    // makes that album's item the owner.
    if (it && markup_owner() == it)
        reset_markup_owner();
    else
        set_markup_owner(it);
    if (m_card)
        m_card->updateTabView();
}

void AlbumOfImages::addMarked()
{
    std::vector<ktImageAttachment*> marked;
    if (!collectWhenIdle(marked))
        return;
    if (marked.empty()) {
        const QString text = QStringLiteral(
            "No items in markup list.\nPlease select image album and mark-up desired images to proceed.");
        VLM_FAIL(text);
        dbp::showErrorBox(text);
        return;
    }
    ktItem* it = checkedItem();
    if (!it)
        return;
    ktItem* owner = markup_owner();
    // Changing the order inside one album is the work of moveMarkedItemsToSameOwner(), so moving
    // to the owner itself is refused.
    if (owner == it) {
        const QString text = QStringLiteral("Selected item is already owner of marked images. Can not move [%1] "
                                            "marked to the same object.")
                                 .arg(marked.size());
        VLM_FAIL(text);
        dbp::showErrorBox(text);
        return;
    }
    if (!dbp::confirm_box(QStringLiteral("Please comfirm moving %1 image(s) from '%2' to this album")
                              .arg(marked.size())
                              .arg(owner ? owner->title() : QString())))
        return;
    const int count = int(marked.size());
    // The item is stored only if the move succeeded. The tabs are rebuilt on failure too, so they
    // follow whatever the move left behind.
    const bool moved = move_markup_images(it) && storeItem(it);
    rebuildTabs();
    if (!moved)
        dbp::message_box(kMoveFailed.arg(count).arg(it->title()));
}

// Moves the marked images into a new topic placed beside this one: find a free title, let the user
// edit it, insert and store the topic, move the images, then store the parent. Nothing is created
// before the name is confirmed, so the early returns have nothing to undo.
void AlbumOfImages::moveMarkedItems()
{
    std::vector<ktImageAttachment*> marked;
    if (!collectWhenIdle(marked))
        return;
    ktItem* it = checkedItem();
    if (!it)
        return;
    ktTopic* parent = it->parentTopic();
    if (!parent) {
        VLM_FAIL(QStringLiteral("expected parent folder"));
        return;
    }
    if (marked.empty()) {
        dbp::message_box(kNoMarked);
        return;
    }
    QString proposed;
    // Tries numbered titles until no child of the parent has one: for "Trip" with "Trip[1]" taken,
    // "Trip[2]" is proposed. The loop needs no limit, as the parent has a finite number of
    // children.
    for (int k = 1;; ++k) {
        proposed = it->title() + QStringLiteral("[%1]").arg(k);
        if (!parent->childTopicByTitle(proposed))
            break;
    }
    const QString name =
        dbp::edit_box(proposed, QStringLiteral("Please give a name for a new album for selected %1 images").arg(marked.size()),
                      true);
    if (name.isEmpty())
        return;
    ktTopic* album = ktTopic::newTopicWithNote(name, QString(), QString());
    int position = parent->indexOfChild(it);
    if (position == -1)
        VLM_FAIL(QStringLiteral("expected valid index"));
    // The new album goes right after the current one: index 2 gives position 3. If the index was
    // not found, it goes to the front, position 0.
    position = position == -1 ? 0 : position + 1;
    const NewItemStore made = insertStored(parent, album, position, parent, 1, ktItem::pf_ALL);
    // Refused ends without a notice from here and Dropped with one, both without a rebuild. Of the
    // outcomes left, only Stored lets the images move.
    if (made == NewItemStore::Refused)
        return;
    if (made == NewItemStore::Dropped) {
        dbp::message_box(kMoveFailed.arg(marked.size()).arg(name));
        return;
    }
    const bool placed = made == NewItemStore::Stored;
    // The order matters: images move only into an album that is stored, and the parent is stored
    // only after they have moved. A failure at this point still rebuilds tabs and main view,
    // because the tree may already have changed.
    if (!placed || !move_markup_images(album) || !storeItem(parent)) {
        dbp::message_box(kMoveFailed.arg(marked.size()).arg(name));
        rebuildTabs();
        rebuildMainView();
        return;
    }
    rebuildTabs();
    // The shown image may be among those moved, so the preview is checked against the item again.
    validateCurrentImage();
    if (it->images().empty())
        rebuildMainView();
}

// Moves nothing itself. It tells the user what to do and switches the main view; the move happens
// when addMarked() is run in the album chosen there.
void AlbumOfImages::moveMarkedItemsToExistingAlbum()
{
    std::vector<ktImageAttachment*> marked;
    if (!collectWhenIdle(marked))
        return;
    dbp::message_box(QStringLiteral("Ready to move [%1] marked images. Press 'OK' ot activate Outline. You will have "
                                    "to select new note or album and apply 'Edit|Accept Marked' menu command there.")
                         .arg(marked.size()));
    mainServices().updateMainView(op_CLASSIC, false);
}

void AlbumOfImages::moveMarkedItemsToSameOwner()
{
    std::vector<ktImageAttachment*> marked;
    if (!collectWhenIdle(marked))
        return;
    if (marked.empty()) {
        dbp::message_box(kNoMarked);
        return;
    }
    ktImageAttachment* img = currentImage();
    if (!img)
        return;
    ktItem* owner = img->ownerItem();
    // The shown image marks the target: its index in its own owner is the position given to the
    // move. Without a shown image or a valid index nothing is moved.
    const int position = owner ? owner->indexOfImage(img) : -1;
    if (position == -1)
        return;
    if (!move_marked_images_in_owner(position))
        dbp::message_box(QStringLiteral("Failed to store the new order of the album."));
    rebuildTabs();
}

void AlbumOfImages::deleteMarkedItems()
{
    if (!dbp::isBKJobIdle())
        return;
    ktItem* it = checkedItem();
    if (!it)
        return;
    // The preview must not keep a deleted image alive.
    ktImageAttachment* shown = currentImage();
    // The mark is read before the deletion, because afterwards the pointer may refer to a deleted
    // image. Below, only this flag is used.
    const bool shownMarked = shown && shown->isMarked();
    if (!delete_marked_images(it))
        return;
    if (shownMarked)
        clearImage();
    rebuildTabs();
    // Loaded before the test, so that an empty list really means the album has no images left.
    it->ensureImagesLoaded();
    if (it->images().empty())
        rebuildMainView();
}

// --- information ------------------------------------------------------------------

void AlbumOfImages::showImageSyncInfo()
{
    ktImageAttachment* img = currentImage();
    if (!img)
        return;
    dbp::message_box(img->toDebugString(QString()) + QStringLiteral("\nfile-name:  ") + img->fileName()
                     + QStringLiteral("\nsource-ref: ") + img->sourceRef() + QStringLiteral("\nmp-path:    ")
                     + img->imageFilePath());
}

// Chooses which note to show: the item's own by default, or the first comment of the shown image
// if it has one of the right type. Without a shown image, or with an image that has no comments,
// the item's note stays the choice.
void AlbumOfImages::notesSelector()
{
    ktItem* it = item();
    if (!it)
        return;
    ktComment* note = it->ensureComment();
    if (ktImageAttachment* img = currentImage()) {
        if (!img->imageComments().empty())
            if (auto* own = dynamic_cast<ktComment*>(img->imageComments().front()))
                note = own;
    }
    // The note opens in the main window's card, which need not be the card this album belongs to.
    if (NoteCardView* main = mainServices().mainNoteCard())
        main->showComment(note);
}

// --- toolbar controller --------------------------------------------------------------

NoteImagesToolbar::NoteImagesToolbar(QWidget* window) : QObject(window)
{
    // The toolbar must exist before the first makeAction() call, which adds to it. The order of
    // these calls is the order of the buttons.
    m_toolbar = new QToolBar(tr("Image Actions"), window);
    m_prev = makeAction(QStringLiteral("go-previous"), tr("Previous"));
    m_next = makeAction(QStringLiteral("go-next"), tr("Next"));
    m_add = makeAction(QStringLiteral("insert-image"), tr("Add"));
    m_change = makeAction(QString(), tr("Change"));
    m_remove = makeAction(QStringLiteral("edit-delete"), tr("Remove"));
    m_more = makeAction(QStringLiteral("settings1"), tr("..."));
    // An action's icon text drops a trailing "..."; this button is named by it.
    m_more->setIconText(m_more->text());
}

QAction* NoteImagesToolbar::makeAction(const QString& icon, const QString& text)
{
    // An empty icon name gives a button with text only, as for "Change".
    QAction* a = icon.isEmpty() ? new QAction(text, this) : make_action(icon, text, this);
    m_toolbar->addAction(a);
    return a;
}

void NoteImagesToolbar::attach(QObject* window)
{
    // Earlier connections are dropped first; otherwise one click would act on the old window as
    // well as the new one. With a null window the method stops after this, leaving the buttons
    // unbound.
    disconnectAll();
    setTarget(window);
    if (!window)
        return;
    // The slots are found by name at run time, so any window that has them can be attached. A slot
    // renamed in the album must be renamed here too, as the compiler does not check these strings.
    // track() keeps each connection for the next disconnectAll().
    track(connect(m_prev, SIGNAL(triggered()), window, SLOT(prevImg())));
    track(connect(m_next, SIGNAL(triggered()), window, SLOT(nextImg())));
    track(connect(m_add, SIGNAL(triggered()), window, SLOT(addSubImage())));
    track(connect(m_change, SIGNAL(triggered()), window, SLOT(changeImage())));
    track(connect(m_remove, SIGNAL(triggered()), window, SLOT(removeImage())));
    if (m_more)
        track(connect(m_more, SIGNAL(triggered()), window, SLOT(moreOnBulb())));
}

AlbumOfImages* NoteImagesToolbar::currentAlbum() const
{
    // Gives null both when nothing is attached and when the attached window is of another class.
    return qobject_cast<AlbumOfImages*>(target());
}
