/*
 * Fills the main card with a note, an album or a title form and keeps the two edit toolbars bound
 * to the editor on show. openItem settles the mode and passes on to one of the three show methods,
 * which first ask the host for the note policy, then fill the card and set the window title. A
 * switch of policy hides the edit toolbars, so they are attached only after it. openSelectedInNote
 * finds the item to open, or makes one.
 */
#include "window/main-note-view.h"

#include "app/image-preview.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/AlbumOfComments.h"
#include "editors/album-of-images.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "model/restore-point.h"

#include <QMainWindow>
#include <QToolBar>

#define VLM_UNIT "MainWindow"

MainNoteView::MainNoteView(QMainWindow* window, MainNoteHost* host)
    : QObject(window), m_window(window), m_host(host)
{
    m_card = new CardHolder(static_cast<QWidget*>(window));
    m_card->setOptionsTabVisible(true);
    m_noteBar = new NoteTextToolbar(window);
    window->addToolBar(Qt::TopToolBarArea, m_noteBar->toolbar());
    // The host is one pointer shared by the cards, so a view made later takes the place of an
    // earlier one.
    CardHolder::setToolbarHost(this);
}

MainNoteView::~MainNoteView()
{
    // Only its own registration is cleared: a host set since then stays, and the cards are not
    // left pointing at a destroyed view.
    if (CardHolder::toolbarHost() == this)
        CardHolder::setToolbarHost(nullptr);
}

QToolBar* MainNoteView::noteToolbar() const
{
    return m_noteBar->toolbar();
}

// Only stores the pointers; nothing is bound until the next attachImagesToolbar, which does
// nothing while either is null.
void MainNoteView::setImagesToolbar(QToolBar* toolbar, TBarController* controller)
{
    m_imagesBar = toolbar;
    m_imagesController = controller;
}

void MainNoteView::openItem(ktItem* item, int mode)
{
    if (!item)
        return;
    ktImageAttachment* image = nullptr;
    if (mode == -1) {
        auto* card = dynamic_cast<CardHolder*>(current_note_editor());
        if (card) {
            mode = card->viewMode();
            // The album's image, when it belongs to the item opened.
            ktImageAttachment* shown = card->preview()->image();
            if (shown && shown->ownerItem() == item)
                image = shown;
        }
        // Without a card, or with one that has no mode yet, the item decides: an album if it has
        // images, else its note. The images are loaded before the list is tested.
        if (!card || mode == -1) {
            item->ensureImagesLoaded();
            mode = item->images().empty() ? CardHolder::vm_NOTE : CardHolder::vm_ALBUM;
        }
    }
    switch (mode) {
    case CardHolder::vm_NOTE: showComment(item->ensureComment()); break;
    case CardHolder::vm_ALBUM: showImage(item, image); break;
    case CardHolder::vm_TITLE: showTopic(item); break;
    default: VLM_FAIL(QStringLiteral("bad choice %1").arg(mode)); break;
    }
}

// A null note, or one without an owner, fails the check only after the card and toolbar are
// handled; the window title then stays as it was.
void MainNoteView::showComment(ktComment* note)
{
    m_host->showNotePolicy();
    m_card->showComment(note);
    attachNoteToolbar(m_card->noteEditor());
    ktItem* owner = note ? note->ownerItem() : nullptr;
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected comment owner"));
        return;
    }
    m_window->setWindowTitle(owner->title());
}

void MainNoteView::showImage(ktItem* item, ktImageAttachment* image)
{
    m_host->showNotePolicy();
    m_card->showImage(item, image);
    attachImagesToolbar(m_card->album());
    if (item)
        m_window->setWindowTitle(item->title());
}

void MainNoteView::showTopic(ktItem* topic)
{
    m_host->showNotePolicy();
    m_card->showTopic(topic);
    if (topic)
        m_window->setWindowTitle(topic->title());
}

// Tries the selected topic, then the one the outline remembers, and last makes a "New Topic" under
// the root.
void MainNoteView::openSelectedInNote()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    ktItem* item = selected_topic();
    if (!item)
        item = m_host->rememberedTopic();
    if (!item) {
        VlmDB* db = dbp::dataDB();
        if (!db->hasRoot()) {
            VLM_FAIL(QStringLiteral("expected hoisted topic"));
            return;
        }
        ktTopic* root = mainModel()->rootTopic();
        if (!root) {
            VLM_FAIL(QStringLiteral("expected hoisted topic"));
            return;
        }
        // A new topic is made only while the model shows the database's own root; with another
        // topic as root nothing is created.
        if (root != static_cast<ktTopic*>(db->root())) {
            VLM_FAIL(QStringLiteral("expected selected item"));
            return;
        }
        auto* topic = new ktTopic(QStringLiteral("New Topic"));
        const NewItemStore made = insertStored(root, topic, -1, topic, 0, ktItem::pf_ALL);
        // A refusal ends quietly, any other failure is told in a box; neither opens an item.
        if (made == NewItemStore::Refused)
            return;
        if (made != NewItemStore::Stored) {
            dbp::message_box(QStringLiteral("Failed to store the new topic."));
            return;
        }
        item = topic;
    }
    openItem(item, -1);
}

namespace {
// Binds and shows the toolbar when "main-edit-tbar" is on and there is a
// target; otherwise unbinds and hides it.
void bindToolbar(QToolBar* bar, TBarController* controller, QObject* target)
{
    if (AppSettings::mainEditToolbar() && target) {
        if (!bar->isEnabled()) {
            bar->setEnabled(true);
            bar->show();
        }
        // Attaching is skipped for the target already bound, so repeated calls with one editor do
        // not bind it twice.
        if (controller->target() != target)
            controller->attach(target);
        return;
    }
    if (controller->target())
        controller->disconnectAll();
    if (bar->isEnabled()) {
        bar->setEnabled(false);
        bar->hide();
    }
}
} // namespace

void MainNoteView::attachNoteToolbar(AlbumOfComments* editor)
{
    bindToolbar(m_noteBar->toolbar(), m_noteBar, editor);
}

void MainNoteView::attachImagesToolbar(QWidget* album)
{
    if (m_imagesBar && m_imagesController)
        bindToolbar(m_imagesBar, m_imagesController, album);
}

void MainNoteView::hideEditToolbars()
{
    if (m_noteBar->target())
        m_noteBar->disconnectAll();
    // Disabling matters as well as hiding: bindToolbar shows a bar again only if it finds it
    // disabled.
    m_noteBar->toolbar()->setEnabled(false);
    m_noteBar->toolbar()->hide();
    if (m_imagesBar) {
        if (m_imagesController && m_imagesController->target())
            m_imagesController->disconnectAll();
        m_imagesBar->setEnabled(false);
        m_imagesBar->hide();
    }
    m_host->hidePolicyToolbars();
}
