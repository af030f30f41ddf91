/*
 * Draws a list of text tags as rows in one panel and lets a vocabulary row open the word editor.
 * The builder joins the scene, clears its items and sets the panel's width, then hands the tags to
 * fill, which makes a row for each tag passing the outline filter. A row starts with a provisional
 * size and gets its real one from update. Painting splits the tag's text into a bold lead and a
 * body in which filter matches are marked.
 */
#include "editors/text-tag-panel.h"

#include "app/main-services.h"
#include "app/outline-filter.h"
#include "app/vlm-model.h"
#include "app/mark-painters.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/words.h"
#include "scene/outline-scene-base.h"
#include "scene/proto-view.h"
#include "frame/item-look.h"

#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#define VLM_UNIT "AlbumOfComments"

namespace {
const QColor kLineColor(128, 128, 128);
const QColor kMatchColor(255, 235, 120);
} // namespace

// --- panel ---------------------------------------------------------------------------------------

TextTagPanel::TextTagPanel(ProtoScene* scene) : OutlinePanel(scene, 0.0)
{
    setWidth(0.0);
    setFlag(pf_WRAPPED_TITLES | pf_ITEM_FONTS | pf_FILTER);
    clearFlag(pf_HOTSPOT_BULLET | pf_TODO_BOX | pf_CURRENT_MARKS);
}

void TextTagPanel::build(double)
{
    VLM_FAIL(QStringLiteral("NA"));
}

void TextTagPanel::fill(const TextTagList& tags)
{
    const double x = dbp::item_gap();
    double y = 0;
    const QString filter = outline_filter_text();
    for (TextTag* tag : tags) {
        if (!filter.isEmpty() && !tag->displayText().contains(filter, Qt::CaseInsensitive))
            continue;
        auto* row = new TextTagGItem(tag, this);
        addGItem(tag, row);
        // update replaces the constructor's provisional height, so it must run before that height
        // is added to y. Rows 21 and 41 high put the third at y 62.
        row->update();
        row->setPos(x, y);
        y += row->boundingRect().height();
    }
    createDecorations();
}

// --- rows ----------------------------------------------------------------------------------------

TextTagGItem::TextTagGItem(TextTag* tag, TextTagPanel* panel) : ProtoGItem(tag, panel), m_tag(tag)
{
    m_rect = QRectF(0, 0, kStartWidth, dbp::item_row_height(panel, tag, kStartWidth) + 1);
    setFlag(QGraphicsItem::ItemIsSelectable);
    setFlag(QGraphicsItem::ItemIsFocusable);
    setAcceptHoverEvents(true);
    setOpacity(1.0);
    if (panel && panel->scene() && panel->scene()->qScene())
        panel->scene()->qScene()->addItem(this);
}

QString TextTagGItem::shownText(int* prefixLength) const
{
    QString title, prefix, extra;
    m_tag->parts(title, prefix, extra);
    // With prefix run, extra laufen and title verb the line reads run, two blanks, laufen verb,
    // and the lead counts 5, blanks included. paint splits the line at that length.
    const QString lead = prefix.isEmpty() ? QString() : prefix + QStringLiteral("  ");
    if (prefixLength)
        *prefixLength = lead.size();
    return lead + (extra.isEmpty() ? title : extra + QLatin1Char(' ') + title);
}

QRectF TextTagGItem::editSquare() const
{
    const double side = dbp::row_height();
    // In a row 200 wide and 41 high, a side of 20 puts the square at x 180 and y 10.5.
    return QRectF(m_rect.right() - side, m_rect.center().y() - side / 2, side, side);
}

void TextTagGItem::update()
{
    ProtoPanel* p = ProtoGItem::panel();
    if (!p)
        return;
    const int width = int(p->contentWidth());
    // Must come before the rectangle changes, as the scene still knows the row by its old bounds.
    // The height is measured with contentWidth, while the rectangle spans the full panel width.
    prepareGeometryChange();
    m_rect = QRectF(0, 0, p->width(), dbp::item_row_height(p, m_tag, width) + 1);
    QGraphicsItem::update();
}

void TextTagGItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(kLineColor);
    const bool selected = isSelected();
    QColor background = mainServices().themeBaseColor();
    if (selected) {
        background = selection_color();
        painter->fillRect(m_rect, background);
    }
    painter->drawLine(m_rect.bottomLeft(), m_rect.bottomRight());

    const QColor textColor = selected ? QColor(Qt::black) : dbp::contrastColor(background);
    int leadLength = 0;
    const QString line = shownText(&leadLength);
    const QString body = line.mid(leadLength);
    QRectF r = m_rect.adjusted(1, 1, -2, -2);
    painter->setPen(textColor);
    if (leadLength > 0) {
        QFont bold = *dbp::main_font();
        bold.setBold(true);
        painter->setFont(bold);
        // The lead may take the full width. The body gets what is left, which can be nothing,
        // hence the qMax below.
        const QString lead = QFontMetrics(bold).elidedText(line.left(leadLength), Qt::ElideRight, int(r.width()));
        painter->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lead);
        r.setLeft(r.left() + QFontMetrics(bold).horizontalAdvance(lead));
    }
    const QFont font = *dbp::main_font();
    painter->setFont(font);
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(body, Qt::ElideRight, qMax(0, int(r.width())));
    const QString filter = outline_filter_text();
    // Matches are looked for in the elided text, since their places are measured in what is drawn.
    // An empty filter must stay out: it would be found at the same position again and the loop
    // would not end. Marks go down before the text and do not overlap: aa in aaaa is marked at 0
    // and 2.
    if (!filter.isEmpty()) {
        for (int at = shown.indexOf(filter, 0, Qt::CaseInsensitive); at >= 0;
             at = shown.indexOf(filter, at + filter.size(), Qt::CaseInsensitive)) {
            const double left = r.left() + fm.horizontalAdvance(shown.left(at));
            painter->fillRect(QRectF(left, r.top(), fm.horizontalAdvance(shown.mid(at, filter.size())), fm.height()),
                              kMatchColor);
        }
    }
    painter->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    if (selected && m_tag->isEditable())
        painter->drawPixmap(editSquare().toRect(), QPixmap(QStringLiteral(":vlm/images/unix/pencil.png")));
    painter->restore();
}

bool TextTagGItem::editWord()
{
    // True means the request was handed to the model, not that the word has changed. The word
    // travels as its id.
    auto* wordTag = dynamic_cast<KWordTag*>(m_tag);
    if (!m_tag->isEditable() || !wordTag || !wordTag->word() || !mainModel())
        return false;
    ProtoView* view = protoView();
    mainModel()->asyncCall(VlmModel::ac_EDIT_WORD, wordTag->word()->id(), view ? view->owner() : nullptr);
    return true;
}

void TextTagGItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    qCDebug(vlmLog) << "<<<<<<< TextTagGItem::mousePressEvent";
    if (editSquare().contains(event->pos()))
        editWord();
    // Row selection belongs to the scene.
    event->accept();
}

void TextTagGItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mouseReleaseEvent(event);
    qCDebug(vlmLog) << "<<<<<<<--- TextTagGItem::mouseReleaseEvent";
}

void TextTagGItem::keyPressEvent(QKeyEvent* event)
{
    ProtoPanel* p = ProtoGItem::panel();
    ProtoScene* s = protoScene();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!p || !s)
            break;
        const std::vector<ProtoGItem*>& rows = p->rows();
        // The rows are kept as ProtoGItem pointers and this class has two bases, so the cast picks
        // the matching one for the comparison.
        const auto at = std::find(rows.begin(), rows.end(), static_cast<ProtoGItem*>(this));
        if (at == rows.end())
            break;
        // Signed, so that Up on the first row gives -1 and fails the range test. At either end the
        // key is still accepted and the selection stays.
        const ptrdiff_t i = (at - rows.begin()) + (event->key() == Qt::Key_Up ? -1 : 1);
        if (i >= 0 && i < ptrdiff_t(rows.size())) {
            ProtoGItem* next = rows[size_t(i)];
            // Focus moves along with the selection; otherwise the next arrow key would still
            // arrive at this row.
            s->selectGItem(next);
            next->gItem()->setFocus();
            next->gItem()->ensureVisible();
        }
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (editWord()) {
            event->accept();
            return;
        }
        break;
    default: break;
    }
    QGraphicsItem::keyPressEvent(event);
}

// --- builder -------------------------------------------------------------------------------------

TextTagBuilder::TextTagBuilder(OutlineSceneBase* scene, const TextTagList& tags)
    : SingletonPanelBuilder<TextTagPanel>(scene, new TextTagPanel(scene), false, 0), m_tags(tags)
{
}

void TextTagBuilder::build(double y)
{
    (void)y;
    // Not the base build: it would run the panel's own build, which a tag
    // panel refuses.
    if (!joinScene())
        return;
    OutlineSceneBase* s = scene();
    s->clearItems();
    auto* p = dynamic_cast<TextTagPanel*>(s->panelAt(0));
    if (!p) {
        VLM_FAIL(QStringLiteral("expected list panel"));
        return;
    }
    p->clearFlag(ProtoPanel::pf_THUMBNAILS | ProtoPanel::pf_HOTSPOT_BULLET | ProtoPanel::pf_TODO_BOX
                 | ProtoPanel::pf_CURRENT_MARKS | ProtoPanel::pf_DOUBLE_GUIDE);
    // The rows take the width of the pane.
    if (!s->views().isEmpty())
        p->setWidth(qMax(0, s->views().first()->viewport()->width() - 2 * dbp::item_gap()));
    // Comes after setWidth, because the rows measure themselves against the panel's width. A
    // viewport 300 wide with a gap of 5 gives 290; without a view the width stays as it was.
    p->fill(m_tags);
}
