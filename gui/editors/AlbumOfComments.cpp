/*
 * Runs a rich text editor window and the toolbar that drives it. NoteTextToolbar::attach ties the
 * toolbar's actions to one window's slots; those slots change the text through m_edit, and format
 * changes in the edit widget come back through fontChanged and colorChanged to set the buttons.
 * The format slots that read or set the toolbar ask boundToolbar first, so a window the toolbar
 * has left does not touch it. setComment puts a note into the editor and, with the tag pane
 * visible, rebuilds the tags. splitIntoTopics stores a note's lines as topics, or takes them all
 * back.
 */
#include "editors/AlbumOfComments.h"

#include "app/gui-helpers.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/text-insert-image.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"
#include "model/restore-point.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QGraphicsScene>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>

#define VLM_UNIT "AlbumOfComments"

namespace {
constexpr int kViewAlbum = 2;

QPixmap colorPixmap(const QColor& c)
{
    QPixmap pix(16, 16);
    pix.fill(c);
    return pix;
}
} // namespace

// --- the toolbar controller ---

NoteTextToolbar::NoteTextToolbar(QWidget* window) : QObject(window)
{
    m_toolbar = new QToolBar(window);
    m_toolbar->setWindowTitle(tr("Edit Actions"));
    auto act = [this](const char* icon, const QString& text) {
        QAction* a = make_action(QString::fromLatin1(icon), text, this, QAction::LowPriority);
        m_toolbar->addAction(a);
        return a;
    };
    // A checkable style action that shows its text in the style it sets.
    auto styleAct = [&act](const char* icon, const QString& text, int key, void (QFont::*style)(bool)) {
        QAction* a = act(icon, text);
        a->setShortcut(Qt::CTRL + key);
        QFont styled;
        (styled.*style)(true);
        a->setFont(styled);
        a->setCheckable(true);
        return a;
    };
    actionTextBold = styleAct("format-text-bold", tr("&Bold"), Qt::Key_B, &QFont::setBold);
    actionTextItalic = styleAct("format-text-italic", tr("&Italic"), Qt::Key_I, &QFont::setItalic);
    actionTextUnderline = styleAct("format-text-underline", tr("&Underline"), Qt::Key_U, &QFont::setUnderline);

    alignGroup = new QActionGroup(this);
    auto alignAct = [this](const char* icon, const QString& text, int key) {
        QAction* a = make_action(QString::fromLatin1(icon), text, alignGroup, QAction::LowPriority);
        a->setShortcut(Qt::CTRL + key);
        a->setCheckable(true);
        return a;
    };
    if (QApplication::isLeftToRight()) {
        actionAlignLeft = alignAct("format-justify-left", tr("&Left"), Qt::Key_L);
        actionAlignCenter = alignAct("format-justify-center", tr("C&enter"), Qt::Key_E);
        actionAlignRight = alignAct("format-justify-right", tr("&Right"), Qt::Key_R);
    } else {
        actionAlignRight = alignAct("format-justify-right", tr("&Right"), Qt::Key_R);
        actionAlignCenter = alignAct("format-justify-center", tr("C&enter"), Qt::Key_E);
        actionAlignLeft = alignAct("format-justify-left", tr("&Left"), Qt::Key_L);
    }
    actionAlignJustify = alignAct("format-justify-fill", tr("&Justify"), Qt::Key_J);
    for (QAction* a : {actionAlignLeft, actionAlignRight, actionAlignCenter, actionAlignJustify})
        m_toolbar->addAction(a);

    actionTextColor = new QAction(QIcon(colorPixmap(Qt::black)), tr("&Color..."), this);
    m_toolbar->addAction(actionTextColor);

    // textStyle uses the item's index as the style number, so the order here must match its table:
    // 0 is no list, 4 is decimal.
    comboStyle = new QComboBox(m_toolbar);
    comboStyle->addItems({tr("Standard"), tr("Bullet List (Disc)"), tr("Bullet List (Circle)"),
                          tr("Bullet List (Square)"), tr("Ordered List (Decimal)"), tr("Ordered List (Alpha lower)"),
                          tr("Ordered List (Alpha upper)"), tr("Ordered List (Roman lower)"),
                          tr("Ordered List (Roman upper)")});
    m_toolbar->addWidget(comboStyle);
    comboFont = new QFontComboBox(m_toolbar);
    m_toolbar->addWidget(comboFont);
    comboSize = new QComboBox(m_toolbar);
    comboSize->setObjectName(QStringLiteral("comboSize"));
    comboSize->setEditable(true);
    for (int size : QFontDatabase::standardSizes())
        comboSize->addItem(QString::number(size));
    // findText gives -1 when the application font's size is not a standard one or is set in
    // pixels; the box then starts with nothing chosen.
    comboSize->setCurrentIndex(comboSize->findText(QString::number(QApplication::font().pointSize())));
    m_toolbar->addWidget(comboSize);

    actionUndo = act("edit-undo", tr("&Undo"));
    actionUndo->setShortcut(QKeySequence::Undo);
    actionRedo = act("edit-redo", tr("&Redo"));
    actionRedo->setShortcut(QKeySequence::Redo);
    actionCut = act("edit-cut", tr("Cu&t"));
    actionCut->setShortcut(QKeySequence::Cut);
    actionCopy = act("edit-copy", tr("&Copy"));
    actionCopy->setShortcut(QKeySequence::Copy);
    actionPaste = act("edit-paste", tr("&Paste"));
    actionPaste->setShortcut(QKeySequence::Paste);
    actionTable = act("add-table", tr("&Table"));
    actionImage = act("insert-image", tr("&Image"));
    // The speak action waits for the first binding: asking whether speech
    // is available starts the speech service, which a start that shows no
    // note need not wait for.
}

AlbumOfComments* NoteTextToolbar::currentEditor() const
{
    return qobject_cast<AlbumOfComments*>(target());
}

// Moves the toolbar to another editor. Each connection below goes through track so that
// disconnectAll can drop it at the next binding; with a plain connect the old editor would go on
// answering the buttons too.
void NoteTextToolbar::attach(QObject* target)
{
    disconnectAll();
    auto* w = qobject_cast<AlbumOfComments*>(target);
    setTarget(target);
    if (!w) {
        VLM_FAIL(QStringLiteral("expected AlbumOfComments"));
        return;
    }
    if (!m_speakDecided) {
        // Last of the editing actions, before the filter controls.
        m_speakDecided = true;
        if (speech_available()) {
            actionSpeak = make_action(QStringLiteral("speaker"), QString(), this, QAction::LowPriority);
            m_toolbar->addAction(actionSpeak);
        }
    }
    // Runs once for this toolbar, at its first binding to a main card's editor. The expanding
    // spacer pushes the filter controls to the far end.
    if (w->card() && w->card()->kind() == CardHolder::ck_MAIN && !m_filterControlsAdded) {
        auto* spacer = new QWidget(m_toolbar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_toolbar->addWidget(spacer);
        if (CardToolbarHost* host = CardHolder::toolbarHost())
            host->addFilterControls(m_toolbar);
        m_filterControlsAdded = true;
    }
    w->setTextToolbar(this);
    NoteEdit* e = w->noteEdit();
    // Through the edit widget, whose signals follow the document it shows
    // now (another note in the same editor keeps the binding).
    const QTextDocument* doc = e->document();
    // The signals report only later changes, so the present state is set by hand first.
    actionUndo->setEnabled(doc->isUndoAvailable());
    actionRedo->setEnabled(doc->isRedoAvailable());
    track(connect(e, &QTextEdit::undoAvailable, actionUndo, &QAction::setEnabled));
    track(connect(e, &QTextEdit::redoAvailable, actionRedo, &QAction::setEnabled));
    track(connect(actionUndo, &QAction::triggered, e, &QTextEdit::undo));
    track(connect(actionRedo, &QAction::triggered, e, &QTextEdit::redo));
    actionCut->setEnabled(false);
    actionCopy->setEnabled(false);
    track(connect(e, &QTextEdit::copyAvailable, actionCut, &QAction::setEnabled));
    track(connect(e, &QTextEdit::copyAvailable, actionCopy, &QAction::setEnabled));
    track(connect(actionCut, &QAction::triggered, e, &QTextEdit::cut));
    track(connect(actionCopy, &QAction::triggered, e, &QTextEdit::copy));
    track(connect(actionPaste, &QAction::triggered, e, &QTextEdit::paste));
    if (const QMimeData* md = QApplication::clipboard()->mimeData())
        actionPaste->setEnabled(md->hasText());
    track(connect(actionTextBold, &QAction::triggered, w, &AlbumOfComments::textBold));
    track(connect(actionTextItalic, &QAction::triggered, w, &AlbumOfComments::textItalic));
    track(connect(actionTextUnderline, &QAction::triggered, w, &AlbumOfComments::textUnderline));
    track(connect(alignGroup, &QActionGroup::triggered, w, &AlbumOfComments::textAlign));
    track(connect(actionTextColor, &QAction::triggered, w, &AlbumOfComments::textColor));
    track(connect(actionTable, &QAction::triggered, w, &AlbumOfComments::toggleTable));
    track(connect(actionImage, &QAction::triggered, w, &AlbumOfComments::toggleImage));
    track(connect(comboStyle, QOverload<int>::of(&QComboBox::activated), w, &AlbumOfComments::textStyle));
    track(connect(comboFont, &QComboBox::textActivated, w, &AlbumOfComments::textFamily));
    track(connect(comboSize, &QComboBox::textActivated, w, &AlbumOfComments::textSize));
    if (actionSpeak)
        track(connect(actionSpeak, &QAction::triggered, w, &AlbumOfComments::toggleSpeak));
}

// --- the window ---

AlbumOfComments::AlbumOfComments(CardHolder* card) : QMainWindow(nullptr), m_card(card)
{
    // A QMainWindow is a top-level window by default; as a plain widget it can sit inside another
    // one and still have its toolbar areas.
    setWindowFlags(Qt::Widget);
    m_edit = new NoteEdit(card);
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    zero_layout_margins(row);
    row->addWidget(m_edit);
    if (card && card->kind() == CardHolder::ck_MAIN) {
        m_tagView = new OutlineView(this);
        m_tagView->setParent(central);
        m_tagView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_tagView->setFixedWidth(kTagViewWidth);
        m_tagView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_tagScene = new OutlineSceneBase(m_tagView);
        row->addWidget(m_tagView);
        connect(m_tagScene, &QGraphicsScene::selectionChanged, this, &AlbumOfComments::textTagSelected);
    }
    setCentralWidget(central);
    connect(m_edit, &QTextEdit::currentCharFormatChanged, this, &AlbumOfComments::currentCharFormatChanged);
    connect(m_edit, &NoteEdit::modificationChanged, this, &QWidget::setWindowModified);
    connect(m_edit, &QTextEdit::cursorPositionChanged, this, &AlbumOfComments::cursorPositionChanged);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &AlbumOfComments::clipboardDataChanged);
    m_edit->setFocus();
    conditionallyEnableTagsView();
}

// Takes things down in the order they depend on each other. The selection signal is cut first,
// because removing rows would call textTagSelected; clearTags still needs the scene, so the scene
// is deleted after it.
AlbumOfComments::~AlbumOfComments()
{
    // The rows go before the editor stops being one.
    if (m_tagScene)
        disconnect(m_tagScene, nullptr, this, nullptr);
    clearTags();
    // The view does not own its scene.
    delete m_tagScene;
    m_tagScene = nullptr;
    // A toolbar made by showToolbars is this window's child and goes with it. One from outside
    // lives on, so it must let go of this window, unless it has already moved to another.
    if (m_toolbar && !m_ownToolbar && m_toolbar->target() == this)
        m_toolbar->disconnectAll();
    // The edit widget lets its note go while the window still stands.
    delete m_edit;
    m_edit = nullptr;
}

// A null note stands for the item's first one. With neither, the editor keeps the note it shows.
void AlbumOfComments::setComment(ktItem* item, ktComment* note)
{
    // Done before setNote, while the widget still holds the note that this scroll position belongs
    // to.
    m_edit->saveScrollPos();
    if (!note && item)
        note = item->firstComment();
    if (!note) {
        VLM_FAIL(QStringLiteral("has to create a new comment.."));
        return;
    }
    m_edit->setNote(note);
    if (AppSettings::documentParser() != 0 && m_tagView && m_tagView->isEnabled() && m_tagView->isVisible())
        rebuildTags();
}

void AlbumOfComments::clearNote()
{
    m_edit->detachNote();
    clearTags();
}

void AlbumOfComments::saveNote()
{
    m_edit->saveScrollPos();
}

void AlbumOfComments::refresh()
{
    conditionallyEnableTagsView();
    rebuildTags();
    m_edit->rehighlight();
}

// A toolbar already given through setTextToolbar is reused. Otherwise one is made here, and its
// attach call stores it in m_toolbar through that same setter.
void AlbumOfComments::showToolbars()
{
    if (!m_card) {
        VLM_FAIL(QStringLiteral("expected card"));
        return;
    }
    if (m_toolbar) {
        m_toolbar->toolbar()->setEnabled(true);
        m_toolbar->toolbar()->show();
        return;
    }
    auto* tb = new NoteTextToolbar(this);
    m_ownToolbar = true;
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, tb->toolbar());
    tb->attach(this);
}

void AlbumOfComments::hideToolbars()
{
    if (!m_toolbar)
        return;
    if (!m_card) {
        VLM_FAIL(QStringLiteral("expected card"));
        return;
    }
    m_toolbar->toolbar()->setEnabled(false);
    m_toolbar->toolbar()->hide();
}

void AlbumOfComments::openCommentEditor(ktComment* note)
{
    if (!note) {
        VLM_FAIL(QStringLiteral("expected valid comment object"));
        return;
    }
    mainServices().showComment(note);
}

void AlbumOfComments::openImageAlbum(ktImageAttachment* image)
{
    if (!image) {
        VLM_FAIL(QStringLiteral("expected valid image object"));
        return;
    }
    ktTopic* owner = ownerTopicOf(image);
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected valid owner for the image object"));
        return;
    }
    mainServices().openItem(owner, kViewAlbum);
}

// Prefers the text: html of 10 or more characters after trimming opens the editor. With 9, the
// album opens at the first image if the topic has one; if it has none, the editor opens after all,
// so an empty topic still leads to a place to write.
void AlbumOfComments::openNoteOrAlbum(ktTopic* topic)
{
    ktComment* note = topic ? topic->ensureComment() : nullptr;
    if (!note) {
        VLM_FAIL(QStringLiteral("expected note"));
        return;
    }
    if (note->html().trimmed().length() >= 10) {
        openCommentEditor(note);
        return;
    }
    topic->ensureImagesLoaded();
    if (!topic->images().empty())
        openImageAlbum(topic->imageAt(0));
    else
        openCommentEditor(note);
}

// --- character formats ---

void AlbumOfComments::mergeFormatOnWordOrSelection(const QTextCharFormat& format)
{
    // textCursor gives a copy, so selecting the word here does not change the selection on screen.
    // The merge changes only the properties set in the format: making text bold keeps its font and
    // colour.
    QTextCursor cursor = m_edit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    // Sets the format at the insertion point as well, so text typed next follows the choice.
    m_edit->mergeCurrentCharFormat(format);
}

// m_toolbar can outlast the binding: attaching the toolbar to another editor changes its target
// but leaves this pointer as it was.
NoteTextToolbar* AlbumOfComments::boundToolbar() const
{
    return m_toolbar && m_toolbar->target() == this ? m_toolbar.data() : nullptr;
}

void AlbumOfComments::textBold()
{
    NoteTextToolbar* bar = boundToolbar();
    if (!bar)
        return;
    QTextCharFormat fmt;
    // The triggered signal comes after the action has flipped its check mark, so isChecked is
    // already the wanted state.
    fmt.setFontWeight(bar->actionTextBold->isChecked() ? QFont::Bold : QFont::Normal);
    mergeFormatOnWordOrSelection(fmt);
}

void AlbumOfComments::textUnderline()
{
    NoteTextToolbar* bar = boundToolbar();
    if (!bar)
        return;
    QTextCharFormat fmt;
    fmt.setFontUnderline(bar->actionTextUnderline->isChecked());
    mergeFormatOnWordOrSelection(fmt);
}

void AlbumOfComments::textItalic()
{
    NoteTextToolbar* bar = boundToolbar();
    if (!bar)
        return;
    QTextCharFormat fmt;
    fmt.setFontItalic(bar->actionTextItalic->isChecked());
    mergeFormatOnWordOrSelection(fmt);
}

void AlbumOfComments::textFamily(const QString& f)
{
    QTextCharFormat fmt;
    fmt.setFontFamily(f);
    mergeFormatOnWordOrSelection(fmt);
}

void AlbumOfComments::textSize(const QString& p)
{
    bool ok = false;
    const qreal size = p.toDouble(&ok);
    // The size box can be typed in: "abc", "0" and "-3" are ignored, while "10.5" is taken.
    if (!ok || size <= 0)
        return;
    QTextCharFormat fmt;
    fmt.setFontPointSize(size);
    mergeFormatOnWordOrSelection(fmt);
}

// The index is the place in comboStyle: 0 takes the paragraph out of its list, 1 to 8 make a new
// list of that style. Each path is one edit block, so a single undo reverts it.
void AlbumOfComments::textStyle(int styleIndex)
{
    QTextCursor cursor = m_edit->textCursor();
    if (styleIndex == 0) {
        // A block format's object index of -1 is no value at all to a
        // merge, so the block leaves its list through the list itself.
        if (QTextList* list = cursor.currentList()) {
            cursor.beginEditBlock();
            list->remove(cursor.block());
            // Read after the removal: a format read earlier would still name the list, and setting
            // it would put the block back. The removal also moves the list's indent onto the
            // block, hence the 0 that follows.
            QTextBlockFormat bfmt = cursor.blockFormat();
            bfmt.setIndent(0);
            cursor.setBlockFormat(bfmt);
            cursor.endEditBlock();
        }
        return;
    }
    static const QTextListFormat::Style styles[] = {
        QTextListFormat::ListDisc,       QTextListFormat::ListDisc,       QTextListFormat::ListCircle,
        QTextListFormat::ListSquare,     QTextListFormat::ListDecimal,    QTextListFormat::ListLowerAlpha,
        QTextListFormat::ListUpperAlpha, QTextListFormat::ListLowerRoman, QTextListFormat::ListUpperRoman};
    // The table's first entry only pads it, so that index 4 gives decimal; index 0 has returned
    // above. Numbers outside 1 to 8 fall back to the disc.
    const QTextListFormat::Style style = styleIndex > 0 && styleIndex <= 8 ? styles[styleIndex] : QTextListFormat::ListDisc;
    cursor.beginEditBlock();
    QTextBlockFormat blockFmt = cursor.blockFormat();
    QTextListFormat listFmt;
    if (cursor.currentList()) {
        listFmt = cursor.currentList()->format();
    } else {
        // The list takes over the block's indent plus one level and the block goes to 0, or the
        // two would add up. A block at indent 2 gives a list at 3.
        listFmt.setIndent(blockFmt.indent() + 1);
        blockFmt.setIndent(0);
        cursor.setBlockFormat(blockFmt);
    }
    listFmt.setStyle(style);
    cursor.createList(listFmt);
    cursor.endEditBlock();
}

void AlbumOfComments::textColor()
{
    const QColor col = QColorDialog::getColor(m_edit->textColor(), this, QString());
    if (!col.isValid())
        return;
    QTextCharFormat fmt;
    fmt.setForeground(QBrush(col, Qt::SolidPattern));
    mergeFormatOnWordOrSelection(fmt);
    colorChanged(col);
}

void AlbumOfComments::textAlign(QAction* a)
{
    NoteTextToolbar* bar = boundToolbar();
    if (!bar || !a)
        return;
    // AlignAbsolute keeps left and right as they are on screen; without it Qt swaps them in
    // right-to-left text.
    if (a == bar->actionAlignLeft)
        m_edit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    else if (a == bar->actionAlignCenter)
        m_edit->setAlignment(Qt::AlignHCenter);
    else if (a == bar->actionAlignRight)
        m_edit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    else if (a == bar->actionAlignJustify)
        m_edit->setAlignment(Qt::AlignJustify);
}

void AlbumOfComments::currentCharFormatChanged(const QTextCharFormat& format)
{
    fontChanged(format.font());
    // A format without a foreground yields Qt's default brush, whose colour is black, so plain
    // text gives a black icon.
    colorChanged(format.foreground().color());
}

void AlbumOfComments::cursorPositionChanged() {}

void AlbumOfComments::clipboardDataChanged() {}

void AlbumOfComments::editHtml() {}

void AlbumOfComments::fontChanged(const QFont& font)
{
    NoteTextToolbar* bar = boundToolbar();
    if (!bar)
        return;
    if (!bar->comboFont) {
        VLM_FAIL(QStringLiteral("Invalid comboFont widget"));
        return;
    }
    // QFontInfo names the family really in use, which may stand in for the one asked for. A size
    // that is not in the box, such as 13, gives -1 and clears the choice. Setting an index from
    // code does not send textActivated, so the text is not formatted again.
    bar->comboFont->setCurrentIndex(bar->comboFont->findText(QFontInfo(font).family()));
    bar->comboSize->setCurrentIndex(bar->comboSize->findText(QString::number(font.pointSize())));
    // setChecked sends toggled, not triggered, so these lines do not call back into textBold and
    // its fellows. Any weight above normal counts as bold, and oblique counts as italic.
    bar->actionTextBold->setChecked(font.weight() > QFont::Normal);
    bar->actionTextItalic->setChecked(font.style() != QFont::StyleNormal);
    bar->actionTextUnderline->setChecked(font.underline());
}

void AlbumOfComments::colorChanged(const QColor& color)
{
    if (NoteTextToolbar* bar = boundToolbar())
        bar->actionTextColor->setIcon(QIcon(colorPixmap(color)));
}

// --- tables and images ---

void AlbumOfComments::toggleTable()
{
    qCDebug(vlmLog) << "AlbumOfComments::toggleTable";
    QTextTable* table = m_edit->textCursor().currentTable();
    QStringList entries;
    // The two lists run in step, so the chosen entry's index picks the command; a separator holds
    // a null one. In a table of 4 rows and 2 columns, 2 and 5 are separators and 4 is Remove
    // Column.
    QList<void (AlbumOfComments::*)()> commands;
    auto add = [&entries, &commands](const QString& text, void (AlbumOfComments::*command)()) {
        entries << text;
        commands << command;
    };
    // An empty entry is a separator.
    auto separator = [&add] { add(QString(), nullptr); };
    if (table) {
        add(tr("Insert Row"), &AlbumOfComments::toggleInsertTableRow);
        add(tr("Insert Column"), &AlbumOfComments::toggleInsertTableColumn);
        separator();
        // Qt deletes the whole table when its last row or column goes, so removal is offered only
        // while another remains.
        if (table->rows() > 1)
            add(tr("Remove Row"), &AlbumOfComments::toggleRemoveTableRow);
        if (table->columns() > 1)
            add(tr("Remove Column"), &AlbumOfComments::toggleRemoveTableColumn);
        separator();
        add(tr("Insert Sub Table"), &AlbumOfComments::toggleInsertTable);
    } else {
        add(tr("Insert Table"), &AlbumOfComments::toggleInsertTable);
    }
    const int chosen = dbp::prompter().popupMenuAt(this, last_mouse_press_pos(), entries);
    if (chosen >= 0 && chosen < commands.size() && commands[chosen])
        (this->*commands[chosen])();
}

// Also serves Insert Sub Table: with the cursor in a cell, Qt nests the new table there. It gets 4
// rows and 2 columns and the full width of the space it stands in.
void AlbumOfComments::toggleInsertTable()
{
    QTextTableFormat fmt;
    fmt.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    fmt.setCellPadding(0);
    fmt.setCellSpacing(0);
    fmt.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    fmt.setAlignment(Qt::AlignLeft);
    QTextCursor c = m_edit->textCursor();
    c.insertTable(4, 2, fmt);
    // The cursor c is a copy that now stands in the new table; the editor's own cursor follows
    // only when it is given c.
    m_edit->setTextCursor(c);
}

namespace {
// The table under the cursor and the cursor's cell; null with
// "expected current table" when there is none.
QTextTable* tableAtCursor(QTextEdit* edit, QTextTableCell& cell)
{
    const QTextCursor c = edit->textCursor();
    QTextTable* t = c.currentTable();
    if (!t) {
        VLM_FAIL(QStringLiteral("expected current table"));
        return nullptr;
    }
    cell = t->cellAt(c);
    return t;
}
} // namespace

// The new row goes below the cursor's: from row 1 it gets index 2. From the last of 4 rows, index
// 3, the position 4 equals the row count and Qt appends.
void AlbumOfComments::toggleInsertTableRow()
{
    QTextTableCell cell;
    if (QTextTable* t = tableAtCursor(m_edit, cell))
        t->insertRows(cell.row() + 1, 1);
}

void AlbumOfComments::toggleInsertTableColumn()
{
    QTextTableCell cell;
    if (QTextTable* t = tableAtCursor(m_edit, cell))
        t->insertColumns(cell.column() + 1, 1);
}

// Relies on toggleTable to offer this only when the table has more than one row.
void AlbumOfComments::toggleRemoveTableRow()
{
    QTextTableCell cell;
    if (QTextTable* t = tableAtCursor(m_edit, cell))
        t->removeRows(cell.row(), 1);
}

void AlbumOfComments::toggleRemoveTableColumn()
{
    QTextTableCell cell;
    if (QTextTable* t = tableAtCursor(m_edit, cell))
        t->removeColumns(cell.column(), 1);
}

void AlbumOfComments::toggleImage()
{
    const int chosen = dbp::prompter().popupMenuAt(this, last_mouse_press_pos(), {tr("Insert Image")});
    if (chosen == 0)
        toggleInsertImage();
}

void AlbumOfComments::toggleInsertImage()
{
    const QString answer = dbp::prompter().fileDialog(QStringLiteral("open-many"), tr("Select one or more image files"),
                                                      QDir::homePath(), dbp::imageFileFilter());
    // The answer is one string with a path on each line; an empty one gives an empty list, and
    // nothing is inserted.
    const QStringList files = answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ktComment* note = m_edit->note();
    if (files.isEmpty() || !note)
        return;
    QTextCursor c = m_edit->textCursor();
    note->insertImageFiles(files, c);
    m_edit->setTextCursor(c);
}

void AlbumOfComments::insertPicture()
{
    // The small window shows itself and goes when closed.
    new TextInsertImage(m_edit);
}

void AlbumOfComments::toggleSpeak()
{
    if (!speech_available())
        return;
    QTextCursor c = m_edit->textCursor();
    // With nothing selected, the word under the cursor is spoken. It is selected on a copy, so the
    // screen does not change.
    if (!c.hasSelection())
        c.select(QTextCursor::WordUnderCursor);
    speak_text(c.selectedText());
}

// --- splitting ---

void AlbumOfComments::splitIntoTopics()
{
    // Puts a new folder right after the note's owner, with one topic for each non-empty line. The
    // note keeps its text. The checks come first: no topic is made until the note, its owner, the
    // parent and the place are known.
    m_edit->saveScrollPos();
    ktComment* note = m_edit->note();
    if (!note) {
        VLM_FAIL(QStringLiteral("expected comment"));
        return;
    }
    ktTopic* owner = ownerTopicOf(note);
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return;
    }
    ktTopic* parent = owner->parentTopic();
    if (!parent) {
        VLM_FAIL(QStringLiteral("expected parent"));
        return;
    }
    const int index = parent->indexOfChild(owner);
    if (index < 0) {
        VLM_FAIL(QStringLiteral("expected index"));
        return;
    }
    auto* folder = new ktTopic(QStringLiteral("SPLIT:") + owner->title());
    // Only wholly empty lines are dropped: "a", "", "b" gives two topics, but a line holding one
    // space still gives one. A note without text gives a folder with no children.
    const QStringList lines = note->plainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        auto* child = new ktTopic(line);
        // A refused child still belongs to this code and is released here; an accepted one is left
        // to the folder.
        if (!folder->appendChild(child))
            child->release();
        qCDebug(vlmLog) << "split" << line << "END";
    }
    folder->setExpanded(true);
    // The keys of the parent's children may be renumbered for the new one.
    OutlineRestorePoint before;
    // Taken before insertChild, or the kept state would already include the new folder.
    before.keepChildren(parent);
    // Declared outside the block because the transaction must end, rollback included, before the
    // outline is put back.
    bool stored = false;
    {
        // The new topics reach the file together or not at all.
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        // An owner at index 3 puts the folder at 4. On refusal the folder has not entered the
        // outline, so releasing it is enough.
        if (!parent->insertChild(folder, index + 1)) {
            folder->release();
            return;
        }
        // The order matters: without an active transaction nothing is written, and commit runs
        // only after the parent reports success. One false step leaves stored false.
        stored = unit.isActive() && parent->ensurePersistant(-1, ktItem::pf_ALL) && unit.commit();
    }
    if (!stored) {
        // The rows were rolled back (the topics lost their ids): the
        // topics leave the outline too.
        OutlineRestorePoint::dropNew(folder);
        before.restore();
        dbp::message_box(QStringLiteral("Failed to store the topics split from '%1'.").arg(owner->title()));
        return;
    }
    mainServices().updateMainView(op_CLASSIC, false);
}
