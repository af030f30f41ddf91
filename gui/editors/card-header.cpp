/*
 * Draws the strip on top of a workspace or popup card and turns mouse presses on it into card
 * commands. A press on an inactive card only activates it; on an active card the press goes
 * through hitZone to open the shown note or image elsewhere, open a popup, show a menu or close
 * the card. Painting uses the same isActive test, so the icons and the highlight appear only on
 * the active card. Beyond the card pointer the header keeps just the last mouse position, which
 * lets a popup card be dragged.
 */
#include "editors/card-header.h"

#include "app/gui-helpers.h"
#include "app/image-preview.h"
#include "app/mark-painters.h"
#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "app/vlm-application.h"
#include "editors/AlbumOfComments.h"
#include "editors/note-edit.h"
#include "editors/wspace-cards-layout.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/shared-pixmaps.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"
#include "scene/popup-menu.h"

#include <QMouseEvent>
#include <QPainter>

#define VLM_UNIT "CardHolder"

CardHolder::Header::Header(CardHolder* card) : QWidget(card), m_card(card)
{
    // Equal minimum and maximum fix the height at 30 pixels, which hitZone and paintEvent also use
    // as the side of the square icons.
    setMinimumHeight(kHeaderHeight);
    setMaximumHeight(kHeaderHeight);
}

bool CardHolder::Header::isActive() const
{
    // Popups have one current card for the whole process, workspace cards one per layout, so a
    // popup and a workspace card can be active together.
    if (m_card->kind() == ck_POPUP)
        return currentPopupCard() == m_card;
    return m_card->ownerLayout() && m_card->ownerLayout()->currentCardIfAny() == m_card;
}

int CardHolder::Header::hitZone(const QPoint& pos) const
{
    // The squares are as wide as the header is high, plus one pixel. At height 30 and width 200, x
    // up to 31 is the left square, 169 and above the right one, and 32 to 168 gives 4.
    const int h = height();
    if (pos.x() <= h + 1)
        return m_card->kind() == ck_POPUP ? 0 : 1;
    if (pos.x() >= width() - (h + 1))
        return 3;
    return 4;
}

QString CardHolder::Header::headerText() const
{
    ktItem* item = m_card->item();
    if (!item)
        return QStringLiteral("-----");
    // Three images and the title "Trip" give "[3]Trip". The title is filled in last, so a "%1"
    // typed into it stays as it is.
    const int images = int(item->images().size());
    if (images > 1)
        return QStringLiteral("[%1]%2").arg(images).arg(item->title());
    return item->title();
}

void CardHolder::Header::mousePressEvent(QMouseEvent* event)
{
    // Stored even when the press only activates the card, since a drag that follows measures its
    // first step from here.
    m_pos = event->globalPos();
    if (!isActive()) {
        m_card->activate();
        return;
    }
    const int zone = hitZone(event->pos());
    const bool popup = m_card->kind() == ck_POPUP;
    if (zone == 0) {
        if (m_card->viewMode() == vm_NOTE) {
            // The main window shows the same note: only the note and its
            // place go along (the title form is not part of this view).
            if (NoteEdit* edit = m_card->noteEdit())
                edit->saveScrollPos();
            AlbumOfComments::openCommentEditor(m_card->cardNote());
        } else if (m_card->viewMode() == vm_ALBUM) {
            if (ktImageAttachment* img = m_card->preview()->image())
                AlbumOfComments::openImageAlbum(img);
            else
                VLM_FAIL(QStringLiteral("expected image"));
        } else {
            VLM_FAIL(QStringLiteral("NA"));
        }
        // Reached from each branch above, so the popup closes even when nothing could be opened.
        // The card is deleted on close, but Qt leaves that to the event loop, so this handler can
        // still finish.
        m_card->close();
    } else if (zone == 1) {
        if (popup)
            VLM_FAIL(QStringLiteral("unsupported command to popup panel"));
        else
            CardHolder::openPopup(m_card->item());
    } else if (zone == 3) {
        if (popup)
            m_card->close();
        else
            showNotesLayoutMenu(last_mouse_press_pos());
    }
}

void CardHolder::Header::mouseMoveEvent(QMouseEvent* event)
{
    if (m_card->kind() != ck_POPUP)
        return;
    // The step since the last event: from (100,100) to (105,103) the card moves by (5,3), and
    // m_pos then takes the new point, or the steps would add up. Global positions are needed
    // because local ones shift with the moving card.
    const QPoint d = event->globalPos() - m_pos;
    m_card->move(m_card->pos() + d);
    m_pos = event->globalPos();
}

void CardHolder::Header::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (const QFont* f = dbp::title_font())
        p.setFont(*f);
    const QString filter = outline_filter_text();
    ktItem* item = m_card->item();
    if (!item) {
        draw_highlighted_text(filter, &p, QRectF(rect()), headerText(), Qt::AlignCenter);
        return;
    }
    // The card made the note when it took the item; a paint only looks.
    if (!item->firstComment()) {
        VLM_FAIL(QStringLiteral("expected comment"));
        return;
    }
    const int h = height();
    const bool popup = m_card->kind() == ck_POPUP;
    QRectF textRect(rect());
    if (isActive()) {
        p.fillRect(rect(), selection_color());
        p.setPen(Qt::black);
        dbp::drawPixmapFile(&p,
                            popup ? QStringLiteral(":vlm/images/unix/pen-lime.png")
                                  : QStringLiteral(":vlm/images/unix/pin_green.png"),
                            QRectF(0, 0, h, h));
        // Starts after the left icon and leaves one square free at the right on a popup, two
        // otherwise: at width 200 and height 30 the text is 138 or 108 wide.
        textRect = QRectF(h + 2, 0, width() - (h + 2) - (popup ? h : 2 * h), h);
        const QRectF right(width() - h - 1, popup ? 0 : -h / 3.0, h, h);
        dbp::drawPixmapFile(&p,
                            popup ? QStringLiteral(":vlm/images/unix/window-close.png")
                                  : QStringLiteral(":vlm/images/unix/dots.png"),
                            right);
    }
    // Wrapped while the whole title fits the header; otherwise one line that
    // runs to the end of the text area and ends in "…", never a line cut at
    // a word with the rest hidden below the header.
    const QString text = headerText();
    // Measured for the painter's own font and device, so the result matches what is drawn. The
    // width is tested too, because word wrap cannot break a single word longer than the line.
    const QFontMetricsF fm(p.font(), p.device());
    const QRectF wrapped = fm.boundingRect(textRect, Qt::TextWordWrap, text);
    if (wrapped.height() <= textRect.height() && wrapped.width() <= textRect.width())
        draw_highlighted_wrapped_text(filter, &p, textRect, text, QString(), false);
    else
        draw_highlighted_elided_text(filter, &p, textRect, text, Qt::AlignLeft | Qt::AlignVCenter);
}
