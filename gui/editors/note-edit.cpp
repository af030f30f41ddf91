/*
 * Connects a text editor widget to the document of one note at a time. setNote takes a reference,
 * colours a new document and shows it; detachNote and dropNote put a scratch document in its place
 * before they give the reference back, and of the two only detachNote may save. A single-shot
 * timer brings back the scroll position once the layout has been quiet for a while, and a time
 * line drives the shrinking cursor marker. The refresh flag is shared by the editors, so whichever
 * gets the focus next acts on it.
 */
#include "editors/note-edit.h"

#include "app/main-services.h"
#include "app/image-drops.h"
#include "app/outline-filter.h"
#include "db/persistence.h"
#include "editors/card-holder.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/highlighter.h"
#include "frame/prompter.h"
#include "frame/url-opener.h"
#include "model/ktimage.h"
#include "model/ktnote-doc.h"
#include "model/ktnote.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimeLine>
#include <QTimer>
#include <QUrl>

#define VLM_UNIT "NoteEdit"

namespace {
bool g_updateTextNotes = false;

bool isWebLink(const QString& link)
{
    const QString s = link.trimmed();
    if (s.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return true;
    const QString scheme = QUrl(s, QUrl::TolerantMode).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
} // namespace

NoteEdit::NoteEdit(CardHolder* card) : QTextEdit(nullptr), m_card(card)
{
    if (const QFont* f = dbp::main_font())
        setCurrentFont(*f);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setSingleShot(true);
    connect(m_scrollTimer, &QTimer::timeout, this, &NoteEdit::VscrolTimerTimeout);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &NoteEdit::MyVScrollRangeChanged);
    m_timeLine = new QTimeLine(kHighlightMs, this);
    m_timeLine->setFrameRange(0, kHighlightFrames);
    connect(m_timeLine, &QTimeLine::frameChanged, this, &NoteEdit::nextCursorAnimationFrame);
    showScratch();
}

NoteEdit::~NoteEdit()
{
    detachNote();
}

QString NoteEdit::scratchText()
{
    return QStringLiteral("- This buffer is for notes you don't want to save\n"
                          "- If you want to save text select existing or create a new note");
}

void NoteEdit::showScratch()
{
    // The old scratch document is deleted only after the widget shows the new one, so the editor
    // is never left on a deleted document.
    QTextDocument* old = m_scratch;
    m_scratch = new QTextDocument(this);
    m_scratch->setPlainText(scratchText());
    m_scratch->setModified(false);
    showDocument(m_scratch);
    delete old;
}

void NoteEdit::showDocument(QTextDocument* doc)
{
    // Without this the document shown before would go on reporting its modified state here. The
    // signals below are sent by hand, because switching documents changes no state inside either
    // of them.
    disconnect(m_modifiedLink);
    setDocument(doc);
    m_modifiedLink = connect(doc, &QTextDocument::modificationChanged, this, &NoteEdit::modificationChanged);
    emit undoAvailable(doc->isUndoAvailable());
    emit redoAvailable(doc->isRedoAvailable());
    emit copyAvailable(textCursor().hasSelection());
    emit modificationChanged(doc->isModified());
}

bool NoteEdit::isScrollRestorePending() const
{
    return m_scrollTimer->isActive();
}

void NoteEdit::setNote(ktComment* note)
{
    if (!note) {
        VLM_FAIL(QStringLiteral("expected valid comment object"));
        return;
    }
    if (note == m_note)
        return;
    // The old note goes first: its scroll position is read from the scroll bar, which must still
    // belong to its document. The new reference is held until detachNote or dropNote releases it.
    detachNote();
    note->addRef();
    m_note = note;
    NoteDocument* doc = note->document();
    // A new document's highlighter colours it on its next turn of the event
    // loop. Done while the editor shows the document, every block would be
    // laid out again (a minute for a note of a megabyte), so it is done now,
    // before the document has a layout. The document keeps the range those
    // colours changed until an edit ends with a layout present, and then
    // the first keystroke would colour the whole text again; an empty edit
    // hands it to the new layout now, unseen by the highlighter.
    if (Highlighter* h = note->highlighter()) {
        // The mark sits on the document, not the editor, so a note shown again skips this step
        // while a rebuilt document gets it.
        if (!doc->property("vlm-coloured").toBool()) {
            QCoreApplication::sendPostedEvents(h, QEvent::MetaCall);
            doc->documentLayout();
            const bool blocked = doc->blockSignals(true);
            QTextCursor flush(doc);
            flush.beginEditBlock();
            flush.endEditBlock();
            doc->blockSignals(blocked);
            doc->setProperty("vlm-coloured", true);
        }
    }
    showDocument(doc);
    const QString filter = outline_filter_text();
    if (!filter.isEmpty()) {
        // find searches onward from the cursor, so it starts at the top to select the first match.
        // The view follows the match, hence no scroll restore is started.
        moveCursor(QTextCursor::Start);
        find(filter);
    } else {
        m_scrollTimer->start(kScrollRestoreMs);
    }
}

void NoteEdit::detachNote()
{
    if (!m_note)
        return;
    m_scrollTimer->stop();
    ktComment* note = m_note;
    // Cleared before the note is saved, so a nested detachNote or saveScrollPos returns at once;
    // the local pointer keeps the reference until the release at the end.
    m_note = nullptr;
    if (dbp::isDataDBOpen()) {
        note->saveIfModified();
        note->setScroll(verticalScrollBar()->value(), verticalScrollBar()->maximum());
    } else {
        // Its edits were never stored: the next editor rebuilds the
        // document from the note's text. The document is left to its
        // parent, as another editor may still show it.
        note->forgetDocument();
    }
    // The widget must not keep a document whose note may go with the release.
    showScratch();
    note->release();
}

void NoteEdit::dropNote()
{
    if (!m_note)
        return;
    m_scrollTimer->stop();
    ktComment* note = m_note;
    m_note = nullptr;
    note->forgetDocument();
    showScratch();
    note->release();
}

void NoteEdit::saveScrollPos()
{
    if (!m_note)
        return;
    m_note->saveIfModified();
    m_note->setScroll(verticalScrollBar()->value(), verticalScrollBar()->maximum());
}

void NoteEdit::rehighlight()
{
    if (m_note && m_note->isDocumentOpen()) {
        if (Highlighter* h = m_note->highlighter()) {
            h->rehighlight();
            qCDebug(vlmLog) << "[rehighlight] on" << m_note->toDebugString(QString());
        }
    }
    viewport()->update();
}

void NoteEdit::MyVScrollRangeChanged(int min, int max)
{
    (void)min;
    (void)max;
    // A change of range means the layout is still settling, so the wait starts over. With no
    // restore pending, as when the user types, the view is left alone.
    if (m_note && m_scrollTimer->isActive())
        m_scrollTimer->start(kScrollRestoreMs);
}

void NoteEdit::VscrolTimerTimeout()
{
    m_scrollTimer->stop();
    if (!m_note)
        return;
    const int v = m_note->scrollValue();
    const int m = m_note->scrollMaximum();
    // There is no position to return to, and m is the divisor below.
    if (v <= 0 || m <= 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    // The layout may differ from when the position was saved, so the value is scaled: 300 of 1000
    // becomes 150 when the maximum is now 500.
    if (bar->maximum() == m)
        bar->setValue(v);
    else
        bar->setValue(int(double(bar->maximum()) * double(v) / double(m)));
}

// --- cursor highlight ---

void NoteEdit::computeHighlight(int frame)
{
    // The margin shrinks with the frame: at frame 0 the rectangle reaches 10 pixels beyond the
    // cursor at the left and top and 20 at the right and bottom, at frame 10 none.
    const int d = kHighlightFrames - frame;
    m_highlight = cursorRect().adjusted(-d, -d, 2 * d, 2 * d);
    m_highlightScroll = verticalScrollBar()->value();
}

void NoteEdit::repaintHighlight()
{
    if (!m_highlight.isValid())
        return;
    // Larger than the rectangle, so that the 3 pixel pen is covered. The shift follows text
    // scrolled since the rectangle was computed: from scroll value 100 to 140 it moves up by 40.
    QRect r = m_highlight.adjusted(-5, -5, 10, 10);
    r.translate(0, m_highlightScroll - verticalScrollBar()->value());
    viewport()->update(r);
}

void NoteEdit::startCursorAnimation()
{
    if (m_timeLine->state() == QTimeLine::Running)
        m_timeLine->stop();
    repaintHighlight();
    computeHighlight(0);
    m_timeLine->start();
}

void NoteEdit::nextCursorAnimationFrame(int frame)
{
    repaintHighlight();
    computeHighlight(frame);
    // The previous frame's area was marked for repainting above; with the rectangle now invalid,
    // that paint draws no marker and so erases it.
    if (frame >= kHighlightFrames) {
        m_highlight = QRect();
        m_timeLine->stop();
    }
}

void NoteEdit::paintEvent(QPaintEvent* event)
{
    // Painted before the base class so that the text lies over the yellow. The block ends this
    // painter before the base class opens its own on the same viewport.
    if (m_highlight.isValid()) {
        QPainter p(viewport());
        p.setBrush(QBrush(Qt::yellow, Qt::SolidPattern));
        p.setPen(QPen(Qt::gray, 3));
        p.drawRect(m_highlight);
    }
    QTextEdit::paintEvent(event);
}

// --- links ---

QString NoteEdit::linkAt(const QPoint& viewportPos) const
{
    const QString anchor = anchorAt(viewportPos);
    if (!anchor.isEmpty())
        return anchor;
    // For an address typed as plain text the paragraph nearest the point is searched, so the
    // pointer need not be on the address itself.
    const QTextCursor c = cursorForPosition(viewportPos);
    return dbp::extractUrl(c.block().text());
}

void NoteEdit::openNoteLink(const QString& link)
{
    if (link.isEmpty())
        return;
    if (isWebLink(link)) {
        dbp::openUrl(link);
        return;
    }
    // The first line holds no markup, so the box shows the address as plain
    // text whatever it contains.
    const QString text = QStringLiteral("This link is not a web address. Open it anyway?\n\n") + link;
    if (dbp::confirm_box(text))
        dbp::openDesktopUrl(QUrl(link, QUrl::TolerantMode));
}

void NoteEdit::mouseMoveEvent(QMouseEvent* event)
{
    viewport()->setCursor(linkAt(event->pos()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QTextEdit::mouseMoveEvent(event);
}

void NoteEdit::mousePressEvent(QMouseEvent* event)
{
    // Looked up before the base class handles the press, which may move the cursor and scroll.
    // Opening comes last, as a confirmation box runs its own event loop.
    const QString link = linkAt(event->pos());
    QTextEdit::mousePressEvent(event);
    if (!link.isEmpty())
        openNoteLink(link);
}

// --- focus ---

void NoteEdit::setUpdateTextNotesFlag()
{
    g_updateTextNotes = true;
}

void NoteEdit::clearUpdateTextNotesFlag()
{
    g_updateTextNotes = false;
}

bool NoteEdit::updateTextNotesFlag()
{
    return g_updateTextNotes;
}

void NoteEdit::delayedUpdateTextNotes()
{
    dbp::refresh_album_views(true, true);
    // The refresh clears the flag through the window services; without a
    // window that does, it would refresh again on every focus.
    clearUpdateTextNotesFlag();
}

void NoteEdit::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    if (g_updateTextNotes) {
        qCDebug(vlmLog) << "<<<< NoteEdit::focusInEvent";
        // Put off to the event loop so that the refresh does not run inside focus handling; the
        // call lapses if the editor goes first.
        QTimer::singleShot(0, this, &NoteEdit::delayedUpdateTextNotes);
    }
    if (m_card)
        m_card->activate();
}

// --- drops and pastes ---

bool NoteEdit::canInsertFromMimeData(const QMimeData* source) const
{
    if (qobject_cast<const ImageMimeData*>(source))
        return true;
    if (source->hasImage() || source->hasUrls() || source->hasHtml())
        return true;
    return QTextEdit::canInsertFromMimeData(source);
}

void NoteEdit::insertImageFile(const QString& path)
{
    if (!m_note)
        return;
    // textCursor returns a copy, so the cursor the note was given must be set back for the caret
    // to follow the insertion.
    QTextCursor c = textCursor();
    m_note->insertImageFiles(QStringList{path}, c);
    setTextCursor(c);
}

void NoteEdit::insertFromMimeData(const QMimeData* source)
{
    if (const auto* dragged = qobject_cast<const ImageMimeData*>(source)) {
        if (dragged->image())
            insertImageFile(dragged->image()->imageFilePath());
        return;
    }
    // Html is tested before images and addresses because one drag can carry several forms; local
    // files named beside it go to the note along with the html.
    if (source->hasHtml()) {
        if (!m_note) {
            QTextEdit::insertFromMimeData(source);
            return;
        }
        QStringList localFiles;
        for (const QUrl& u : source->urls())
            if (u.isLocalFile())
                localFiles << u.toLocalFile();
        QTextCursor c = textCursor();
        m_note->insertHtml(source->html(), c, localFiles);
        setTextCursor(c);
        return;
    }
    if (source->hasImage()) {
        VLM_FAIL(QStringLiteral("NA"));
        return;
    }
    if (source->hasUrls()) {
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        // Refused text files are told once the drop is done: a box runs an
        // event loop, in which this editor may go.
        QStringList refusals;
        for (const QUrl& u : source->urls()) {
            if (u.isLocalFile()) {
                const QString path = u.toLocalFile();
                // Qt lists its image formats in lower case, so PHOTO.JPG must be compared as jpg.
                const QByteArray suffix = QFileInfo(path).suffix().toLower().toUtf8();
                if (formats.contains(suffix)) {
                    insertImageFile(path);
                } else if (m_note) {
                    QTextCursor c = textCursor();
                    QString refusal;
                    if (m_note->insertTextFile(u, c, &refusal))
                        setTextCursor(c);
                    else
                        refusals << refusal;
                }
            } else {
                textCursor().insertText(u.toString());
                document()->setModified(true);
            }
        }
        for (const QString& text : refusals)
            dbp::message_box(text);
        return;
    }
    QTextEdit::insertFromMimeData(source);
}
