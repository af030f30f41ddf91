/*
 * Builds the cards that show an outline item through three exchangeable parts, the note editor,
 * the image album and the title form, and keeps the process-wide list of popup cards. The show
 * methods first bring in the fitting part with showPart, which commits pending edits when the view
 * changes, and then let loadItem take over the item and fill the parts. switchView can therefore
 * change the view later without loading again. Clicks on tabs and thumbnails arrive as signals and
 * lead back to these same methods. The popup list, the current popup, the toolbar host and the
 * new-word dialog are shared by the cards.
 */
#include "editors/card-holder.h"

#include "app/outline-services.h"
#include "editors/album-of-images.h"
#include "editors/card-header.h"
#include "editors/card-resize-grip.h"

#include "app/gui-helpers.h"
#include "app/image-preview.h"
#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/window-services.h"
#include "editors/AlbumOfComments.h"
#include "editors/album-of-images.h"
#include "editors/note-edit.h"
#include "editors/title-form.h"
#include "editors/wspace-cards-layout.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"
#include "scene/popup-menu.h"
#include "scene/tab-control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#define VLM_UNIT "CardHolder"

namespace {
// A popup card enters this list in its constructor and leaves it in its destructor, or when
// savePopupCards empties the list.
QList<CardHolder*> g_popups;
// Set by activate() and reset when that card is destroyed; null until a popup is first activated.
CardHolder* g_currentPopup = nullptr;
// Null while no main window is bound, so each use tests it first.
CardToolbarHost* g_toolbarHost = nullptr;
CardHolder::NewWordDialog g_newWordDialog;

// Accepts only letters and underscores: "deep_sea" passes, while "x2", "don't" and an empty string
// do not.
bool isWordText(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (!c.isLetter() && c != QLatin1Char('_'))
            return false;
    return true;
}
} // namespace

// --- construction ---

CardHolder::CardHolder(QWidget* parent) : QWidget(parent), m_kind(ck_MAIN)
{
    // buildLayout reads m_kind to choose the header, the tabs and their place, so the kind must
    // already be set by the initializer list.
    buildLayout();
}

CardHolder::CardHolder(WspaceCardsLayout* layout) : QWidget(layout), m_layout(layout), m_kind(ck_WORKSPACE)
{
    buildLayout();
}

CardHolder::CardHolder(ktItem* item, QWidget* parent) : QWidget(parent), m_kind(ck_POPUP)
{
    buildLayout();
    // Done before the first part is shown; showPart then puts the option frame back behind the
    // note. The item must not be null here, which openPopup checks.
    setOptionsTabVisible(true);
    showComment(item->ensureComment());
    g_popups << this;
    // Changing the window flags of a widget hides it, so show() has to come after this.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    const QRect g = item->cardGeometry();
    // The geometry was stored by the destructor of an earlier popup of the item; without a valid
    // one Qt's default placement stays.
    if (g.isValid() && !g.isEmpty())
        setGeometry(g);
    show();
}

CardHolder::~CardHolder()
{
    if (m_kind == ck_POPUP) {
        g_popups.removeAll(this);
        if (g_currentPopup == this)
            g_currentPopup = nullptr;
        // Must run before releaseItem, which clears m_item. With the database closed the geometry
        // is dropped.
        if (m_item && dbp::isDataDBOpen())
            m_item->setCardGeometry(geometry());
    }
    releaseItem();
    // The editor's widget lets its note go before the card's parts go.
    delete m_noteEditor;
    // From here on noteEdit() answers null and commitEdits() skips the note.
    m_noteEditor = nullptr;
}

void CardHolder::buildLayout()
{
    m_content = new QHBoxLayout;
    zero_layout_margins(m_content);
    // The album sits in a wrapper widget, so that tabs placed below it are shown and hidden with
    // it. The code that swaps parts therefore handles m_album->parentWidget(), not the album
    // itself.
    auto* albumPart = new QWidget(this);
    auto* albumColumn = new QVBoxLayout(albumPart);
    zero_layout_margins(albumColumn);
    m_album = new AlbumOfImages(this, albumPart);
    albumColumn->addWidget(m_album, 1);
    m_noteEditor = new AlbumOfComments(this);
    m_noteEditor->setParent(this);
    m_titleForm = new TitleForm(this);

    auto* column = new QVBoxLayout;
    zero_layout_margins(column);
    if (m_kind != ck_MAIN) {
        m_header = new Header(this);
        column->addWidget(m_header);
    }
    column->addLayout(m_content, 1);

    m_tabFrame = new QWidget(this);
    auto* tabRow = new QHBoxLayout(m_tabFrame);
    zero_layout_margins(tabRow);
    m_imageTabs = new TabControl(m_kind == ck_MAIN ? TabControl::st_THUMBS_LARGE : TabControl::st_THUMBS_SMALL, 0,
                                 m_tabFrame);
    connect(m_imageTabs, &TabControl::tabSelected, this, &CardHolder::thumbChanged);
    if (m_kind == ck_WORKSPACE) {
        m_noteSelect = new QPushButton(m_tabFrame);
        m_noteSelect->setIcon(QIcon(QStringLiteral(":vlm/images/unix/qnote.png")));
        const int gap = dbp::item_gap();
        // The icon grows with the item gap: a gap of 4 gives 57 by 49 pixels.
        m_noteSelect->setIconSize(QSize(6 * gap + 33, 6 * gap + 25));
        set_minimum_size_policy(m_noteSelect);
        connect(m_noteSelect, &QPushButton::released, this, &CardHolder::toggleSelectNoteView);
        m_noteSelect->setFlat(true);
        m_noteSelect->setMaximumWidth(m_imageTabs->maximumWidth());
        tabRow->addWidget(m_noteSelect);
    }
    tabRow->addWidget(m_imageTabs, 1);
    // A workspace card keeps the thumbnails under whichever part is shown; in the other kinds they
    // belong to the album column and appear only in the album view.
    if (m_kind == ck_WORKSPACE)
        column->addWidget(m_tabFrame);
    else
        albumColumn->addWidget(m_tabFrame);
    // Stays off until updateTabs finds images. The enabled flag is what updateTabs and
    // syncTabsToView read to tell whether the row is in use.
    m_tabFrame->setEnabled(false);
    m_tabFrame->hide();
    hideParts();
    setLayout(column);
}

NoteEdit* CardHolder::noteEdit() const
{
    return m_noteEditor ? m_noteEditor->noteEdit() : nullptr;
}

QTextEdit* CardHolder::textEditor()
{
    return noteEdit();
}

ktComment* CardHolder::cardNote() const
{
    NoteEdit* e = noteEdit();
    return e ? e->note() : nullptr;
}

// The widget placed in the content row for the current view; for the album that is its wrapper.
// Null in vm_NONE.
QWidget* CardHolder::currentPart() const
{
    switch (m_viewMode) {
    case vm_NOTE: return m_noteEditor;
    case vm_ALBUM: return m_album->parentWidget();
    case vm_TITLE: return m_titleForm;
    default: return nullptr;
    }
}

// --- parts ---

void CardHolder::hideParts()
{
    // Edits are stored while the parts still hold their old item; the loadItem that may follow
    // makes them let go of it.
    commitEdits();
    QList<QWidget*> parts{m_noteEditor, m_album->parentWidget(), m_titleForm};
    // Only taken out, not switched off: m_optionsVisible stays set, and showPart uses it to bring
    // the frame back.
    if (m_optionFrame && m_optionFrame->isEnabled())
        parts << m_optionFrame;
    for (QWidget* part : parts) {
        m_content->removeWidget(part);
        part->hide();
        part->setEnabled(false);
    }
    m_viewMode = vm_NONE;
}

void CardHolder::showPart(QWidget* part, int mode)
{
    // A change of mode clears the row first. With the same mode the part stays in place, and the
    // test below skips the work when it is already shown.
    if (m_viewMode != mode)
        hideParts();
    if (m_content->indexOf(part) < 0 || !part->isEnabled() || part->isHidden()) {
        if (m_content->indexOf(part) < 0)
            m_content->addWidget(part, 1);
        part->setEnabled(true);
        part->show();
        // Removing and adding the frame again moves it behind the part just added, so the options
        // stay last in the row.
        if (m_optionsVisible && m_optionFrame) {
            m_content->removeWidget(m_optionFrame);
            m_content->addWidget(m_optionFrame);
            m_optionFrame->setEnabled(true);
            m_optionFrame->show();
        }
    }
    // Set at the end because hideParts resets the mode to vm_NONE.
    m_viewMode = mode;
}

void CardHolder::loadItem(ktItem* item, ktComment* note, ktImageAttachment* image)
{
    m_noteEditor->clearNote();
    m_titleForm->releaseItem();
    ktItem* old = m_item;
    // The new reference is taken before the old one is given back at the end. When the same item
    // is loaded again, its count goes from 1 to 2 and back to 1 instead of passing through zero.
    if (item)
        item->addRef();
    m_item = item;
    if (item) {
        // Loading the same item again leaves its thumbnails alone. updateTabs reads m_item, so it
        // can only run after the assignment above.
        if (item != old) {
            m_album->clearImage();
            updateTabs();
        }
        // showImage and showTopic pass no note. The editor is filled all the same, so a later
        // switch to the note view finds it ready.
        if (!note)
            note = item->ensureComment();
        m_noteEditor->setComment(item, note);
        m_titleForm->setItem(item);
        // An image chosen by the caller wins; otherwise the album starts with the item's first
        // image, or empty if there is none.
        if (image) {
            m_album->showImage(image);
        } else {
            item->ensureImagesLoaded();
            if (!item->images().empty())
                m_album->showImage(item->imageAt(0));
            else
                m_album->clearImage();
        }
    }
    if (old)
        old->release();
    repaintHeader();
}

void CardHolder::syncTabsToView()
{
    // View modes double as tab ids. tabChanged ignores an id equal to the current mode, so a
    // selection signal raised here would change nothing.
    if (m_optionTabs)
        m_optionTabs->selectTabById(m_viewMode);
    // While the thumbnail row is in use, the note button is offered in each view but the note
    // view, where it would lead nowhere new.
    if (m_noteSelect && m_tabFrame->isEnabledTo(m_tabFrame->parentWidget())) {
        const bool on = m_viewMode != vm_NOTE;
        m_noteSelect->setVisible(on);
        m_noteSelect->setEnabled(on);
    }
}

void CardHolder::showComment(ktComment* note)
{
    if (!note) {
        VLM_FAIL(QStringLiteral("expected comment"));
        return;
    }
    // The part comes first and the item second: if the view changes, showPart commits what was
    // typed while the old item is still loaded.
    showPart(m_noteEditor, vm_NOTE);
    ktTopic* owner = ownerTopicOf(note);
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    loadItem(owner, note, nullptr);
    syncTabsToView();
}

void CardHolder::showImage(ktItem* item, ktImageAttachment* image)
{
    if (!item) {
        VLM_FAIL(QStringLiteral("expected note"));
        return;
    }
    showPart(m_album->parentWidget(), vm_ALBUM);
    loadItem(item, nullptr, image);
    syncTabsToView();
}

void CardHolder::showTopic(ktItem* topic)
{
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    showPart(m_titleForm, vm_TITLE);
    loadItem(topic, nullptr, nullptr);
    syncTabsToView();
}

// An item with text in its first note opens as a note. With an empty or absent first note, it
// opens in the album if it has images, else on a note made when needed.
void CardHolder::setItem(ktItem* item)
{
    if (!item) {
        releaseItem();
        return;
    }
    // The same item keeps its current view; the call only makes sure that the part is in place and
    // visible.
    if (item == m_item) {
        switch (m_viewMode) {
        case vm_NOTE: showPart(m_noteEditor, vm_NOTE); break;
        case vm_ALBUM: showPart(m_album->parentWidget(), vm_ALBUM); break;
        case vm_TITLE: showPart(m_titleForm, vm_TITLE); break;
        case vm_NONE:
        case 0: VLM_FAIL(QStringLiteral("NA")); break;
        default: break;
        }
        return;
    }
    ktComment* first = item->firstComment();
    if (first && !first->html().isEmpty()) {
        showComment(first);
        return;
    }
    item->ensureImagesLoaded();
    if (!item->images().empty())
        showImage(item, nullptr);
    else
        showComment(item->ensureComment());
}

void CardHolder::releaseItem()
{
    m_noteEditor->clearNote();
    m_album->clearImage();
    m_titleForm->releaseItem();
    m_titleForm->load();
    if (m_imageTabs)
        m_imageTabs->clear();
    if (m_item) {
        ktItem* old = m_item;
        // Cleared before the release, which may destroy the item, so the card does not point at it
        // meanwhile.
        m_item = nullptr;
        old->release();
    }
    repaintHeader();
}

void CardHolder::commitEdits()
{
    if (m_noteEditor)
        m_noteEditor->saveNote();
    if (m_titleForm)
        m_titleForm->store();
}

// Goes through commitEdits, so a title typed into the form is stored along with the note.
void CardHolder::saveScrollPos()
{
    commitEdits();
}

void CardHolder::refreshView()
{
    if (NoteEdit* e = noteEdit())
        e->rehighlight();
    m_noteEditor->rebuildTags();
    updateTabs();
}

void CardHolder::refreshAlbum()
{
    m_album->preview()->update();
}

void CardHolder::startCursorAnimation()
{
    if (NoteEdit* e = noteEdit())
        e->startCursorAnimation();
}

void CardHolder::updateTabs()
{
    if (m_tabFrame && m_imageTabs) {
        // The cast gives null both for an empty card and for an item that is not a ktTopic.
        m_imageTabs->showTopicThumbs(dynamic_cast<ktTopic*>(m_item));
        bool hasImages = false;
        if (m_item) {
            m_item->ensureImagesLoaded();
            hasImages = !m_item->images().empty();
        }
        // The frame's own state: inside the album it is also disabled with
        // the album.
        if (hasImages != m_tabFrame->isEnabledTo(m_tabFrame->parentWidget())) {
            m_tabFrame->setEnabled(hasImages);
            m_tabFrame->setVisible(hasImages);
        }
    }
    if (m_viewMode == vm_ALBUM && m_item) {
        // The album's image must still be one of the item's.
        ktImageAttachment* shown = m_album->currentImage();
        // A negative index means that the shown image has left the item; the first remaining one
        // takes its place, or the album is emptied.
        if (shown && m_item->indexOfImage(shown) < 0) {
            if (!m_item->images().empty())
                m_album->showImage(m_item->imageAt(0));
            else
                m_album->clearImage();
        }
    }
}

void CardHolder::updateTabView()
{
    if (m_imageTabs && m_imageTabs->view())
        m_imageTabs->view()->viewport()->update();
}

// Exchanges the visible part for the item already loaded; loadItem has filled the parts before.
void CardHolder::switchView(int mode)
{
    const bool hasNotes = m_item && !m_item->comments().empty();
    // With no item, or with the note view asked for an item without notes, only the mode is
    // recorded and no part or toolbar changes.
    if (!m_item || (mode == vm_NOTE && !hasNotes)) {
        m_viewMode = mode;
        return;
    }
    switch (mode) {
    case vm_NOTE: showPart(m_noteEditor, vm_NOTE); break;
    case vm_ALBUM: showPart(m_album->parentWidget(), vm_ALBUM); break;
    case vm_TITLE: showPart(m_titleForm, vm_TITLE); break;
    default:
        VLM_FAIL(QStringLiteral("NA"));
        m_viewMode = mode;
        return;
    }
    // Popups leave the main window's toolbars alone. For the other kinds one call binds and the
    // other unbinds, and the title view unbinds both.
    if (m_kind != ck_POPUP && g_toolbarHost) {
        g_toolbarHost->attachNoteToolbar(mode == vm_NOTE ? m_noteEditor : nullptr);
        g_toolbarHost->attachImagesToolbar(mode == vm_ALBUM ? m_album : nullptr);
    }
    m_viewMode = mode;
}

// --- options ---

void CardHolder::setOptionsTabVisible(bool visible)
{
    // Hiding options that were never built ends here, so no frame is made just to be hidden.
    if (visible == m_optionsVisible && !m_optionFrame)
        return;
    m_optionsVisible = visible;
    if (!visible) {
        // The frame is kept rather than deleted, so showing it again reuses the same tabs and
        // connections.
        if (m_optionFrame) {
            m_content->removeWidget(m_optionFrame);
            m_optionFrame->hide();
            m_optionFrame->setEnabled(false);
        }
        return;
    }
    // Built on first use and connected once. Only a popup gets the resize grip at the foot of the
    // column; other kinds take a plain widget there.
    if (!m_optionTabs) {
        m_optionTabs = createPageTabs();
        connect(m_optionTabs, &TabControl::tabSelected, this, &CardHolder::tabChanged);
        connect(m_optionTabs, &TabControl::optTabSelected, this, &CardHolder::optTabChanged);
        m_optionFrame = new QWidget(this);
        auto* col = new QVBoxLayout(m_optionFrame);
        zero_layout_margins(col);
        col->addWidget(m_optionTabs, 1);
        if (m_kind == ck_POPUP)
            col->addWidget(new ResizeButton(this));
        else
            col->addWidget(new QWidget(m_optionFrame));
    }
    m_content->removeWidget(m_optionFrame);
    m_content->addWidget(m_optionFrame);
    m_optionFrame->show();
    m_optionFrame->setEnabled(true);
    syncTabsToView();
}

void CardHolder::tabChanged(int newIdx)
{
    if (newIdx != m_viewMode)
        switchView(newIdx);
}

// Handles the extra tabs that are commands instead of views: 1 toggles the tags, 2 starts the
// new-word dialog. The slot is named by a string, so the compiler does not notice if it is
// renamed.
void CardHolder::optTabChanged(int d)
{
    if (d == 1)
        outlineServices().invokeSlot("toggleNotesTags");
    else if (d == 2)
        addWordUnderCursor();
}

// The id is looked up in the database, and the owner comes from the image itself. An unknown id or
// a closed database leaves the card as it is. For the item already shown, loadItem does not
// rebuild the thumbnails, so the row that sent the signal stays intact.
void CardHolder::thumbChanged(int imageId)
{
    if (!dbp::isDataDBOpen())
        return;
    ktImageAttachment* image = dbp::dataDB()->findImage(imageId);
    if (!image)
        return;
    if (ktTopic* owner = ownerTopicOf(image))
        showImage(owner, image);
}

void CardHolder::toggleSelectNoteView()
{
    if (!m_item)
        return;
    showComment(m_item->ensureComment());
}

// --- activation ---

void CardHolder::repaintHeader()
{
    if (m_header)
        m_header->update();
}

// Order matters for the form only: its refresh replaces typed text, so unsaved title input does
// not survive this call.
void CardHolder::refreshTitle()
{
    repaintHeader();
    // The title form shows the new title, which wins over a text typed
    // into the form before.
    if (m_titleForm)
        m_titleForm->refreshTitle();
}

void CardHolder::activate()
{
    if (m_kind == ck_POPUP) {
        g_currentPopup = this;
        // Each popup is repainted, because the one that was current must lose its highlight and
        // icons.
        for (CardHolder* c : g_popups)
            c->repaintHeader();
    }
    if (m_kind == ck_WORKSPACE && m_layout) {
        m_layout->setCurrent(this);
        // The same holds for the cards of a layout. The others also hide their toolbars before
        // this card shows its own at the end.
        for (CardHolder* c : m_layout->cards()) {
            if (c->isEnabled())
                c->repaintHeader();
            if (c != this)
                c->activateToolbars(false);
        }
    }
    activateToolbars(true);
}

// The main card has its toolbars bound through the host and remembers the state in the settings;
// workspace and popup cards show or hide the toolbars of their own editor and album. The main card
// needs a view before this is called, since vm_NONE ends in the failure branch.
void CardHolder::activateToolbars(bool on)
{
    if (m_kind == ck_MAIN) {
        AppSettings::setMainEditToolbar(on);
        switch (m_viewMode) {
        case vm_NOTE:
            if (g_toolbarHost)
                g_toolbarHost->attachNoteToolbar(on ? m_noteEditor : nullptr);
            break;
        case vm_ALBUM:
            if (g_toolbarHost)
                g_toolbarHost->attachImagesToolbar(on ? m_album : nullptr);
            break;
        case vm_TITLE: break;
        default: VLM_FAIL(QStringLiteral("NA")); break;
        }
        return;
    }
    if (on) {
        m_noteEditor->showToolbars();
        m_album->showToolbar();
    } else {
        m_noteEditor->hideToolbars();
        m_album->hideToolbar();
    }
}

ImagePreview* CardHolder::preview() const
{
    return m_album->preview();
}

// --- words ---

void CardHolder::wordProposal(QString& word, QString& proposal) const
{
    word.clear();
    proposal.clear();
    NoteEdit* e = noteEdit();
    if (!e)
        return;
    // textCursor() returns a copy, so the selections made here do not disturb the user's cursor.
    QTextCursor c = e->textCursor();
    c.select(QTextCursor::WordUnderCursor);
    word = c.selectedText();
    // Looks at no more than the next five words for one made of letters. In "the 12 red foxes"
    // with the cursor in "the", "12" is rejected and "red" is taken. The search ends early at the
    // end of the text, leaving the proposal empty.
    for (int i = 0; i < 5; ++i) {
        if (!c.movePosition(QTextCursor::NextWord))
            break;
        c.select(QTextCursor::WordUnderCursor);
        const QString w = c.selectedText();
        if (isWordText(w)) {
            proposal = w;
            break;
        }
        qCDebug(vlmLog) << "non-letter" << w;
        c.clearSelection();
    }
    if (!proposal.isEmpty()) {
        c.setPosition(c.selectionStart());
        if (c.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor))
            proposal = proposal + QLatin1Char(' ') + c.selectedText();
    }
    qCDebug(vlmLog) << "[k]" << word << proposal;
}

void CardHolder::addWordUnderCursor()
{
    QString word, proposal;
    wordProposal(word, proposal);
    if (!g_newWordDialog) {
        VLM_FAIL(QStringLiteral("NA"));
        return;
    }
    const int answer = g_newWordDialog(word, proposal);
    // A stored word changes the tags only when a document parser is set; with 0 nothing is
    // rebuilt. The tags are rebuilt before the text is highlighted again.
    if (answer == 1 && AppSettings::documentParser() != 0) {
        m_noteEditor->rebuildTags();
        if (NoteEdit* e = noteEdit())
            e->rehighlight();
    } else if (answer == 2) {
        outlineServices().invokeSlot("toggleKeywords");
    }
}

void CardHolder::setNewWordDialog(NewWordDialog dialog)
{
    g_newWordDialog = std::move(dialog);
}

// --- popup cards ---

QList<CardHolder*> CardHolder::popupCards()
{
    return g_popups;
}

CardHolder* CardHolder::currentPopupCard()
{
    return g_currentPopup;
}

void CardHolder::openPopup(ktItem* item)
{
    if (!item)
        return;
    // An item that already has a popup gets that one raised to current instead of a second card.
    for (CardHolder* c : g_popups) {
        if (c->item() == item) {
            c->show();
            c->activate();
            return;
        }
    }
    // The pointer is not kept: the constructor lists the card in g_popups, and the card deletes
    // itself when closed.
    new CardHolder(item, qobject_cast<QWidget*>(dbp::mainWindow()));
}

void CardHolder::closeCardsOfItem(ktItem* item)
{
    // The item is being deleted: the note typed into its cards goes with
    // it, unsaved (saved as the cards let go of it, a new note would get a
    // row for an item whose row is gone).
    QList<CardHolder*> showing;
    for (CardHolder* c : g_popups)
        if (c->item() == item)
            showing << c;
    for (WspaceCardsLayout* l : WspaceCardsLayout::layouts())
        for (CardHolder* c : l->cards())
            if (c->item() == item)
                showing << c;
    // Dropped in all the cards first, because closing or clearing a card goes on to let go of its
    // note.
    for (CardHolder* c : showing)
        if (NoteEdit* edit = c->noteEdit())
            edit->dropNote();
    for (CardHolder* c : g_popups) {
        if (c->item() == item) {
            c->close();
            break;
        }
    }
    for (WspaceCardsLayout* l : WspaceCardsLayout::layouts())
        l->clearItem(item);
}

void CardHolder::savePopupCards()
{
    int slot = 0;
    // Popups without an item take no slot, so the ids stay packed. Cards with ids 5, none and 9
    // fill slots 0 and 1 with 5 and 9, and the loop below writes -1 to the other six.
    for (int i = 0; i < g_popups.size() && i < kPopupIdSlots; ++i)
        if (ktItem* it = g_popups.at(i)->item())
            DbConfig::setPopupId(slot++, it->id());
    while (slot < kPopupIdSlots)
        DbConfig::setPopupId(slot++, -1);
    // The loop runs over a copy, since each card's destructor removes the card from g_popups.
    // Deleting a closed card directly also cancels the deletion that Qt had queued for it.
    const QList<CardHolder*> cards = g_popups;
    g_popups.clear();
    for (CardHolder* c : cards) {
        c->close();
        // Closed cards go at once: their geometry must reach the items
        // while the database is still open.
        delete c;
    }
}

void CardHolder::checkNoPopups()
{
    if (!g_popups.isEmpty())
        VLM_FAIL(QStringLiteral("no popup cards expected"));
}

void CardHolder::updatePopupTabsOfItem(ktItem* item)
{
    for (CardHolder* c : g_popups)
        if (c->item() == item)
            c->updateTabs();
}

void CardHolder::setToolbarHost(CardToolbarHost* host)
{
    g_toolbarHost = host;
}

CardToolbarHost* CardHolder::toolbarHost()
{
    return g_toolbarHost;
}
