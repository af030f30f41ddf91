/*
 * Places and paints the overlays that point out a selected row, a graph node or the title being
 * edited. A place call measures the row or node, sizes and moves the mark, then shows it. The
 * button remembers its row until hide, and onPressed works from that row; its returned left edge
 * lets the next mark line up to its left. The cloud keeps no row and returns 0. A press may empty
 * the bin and is then passed to the view's owner through a queued call, which runs after onPressed
 * has returned.
 */
#include "scene/current-marks.h"

#include "app/main-services.h"
#include "app/outline-services.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "app/mark-painters.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "scene/outline-gitem.h"
#include "scene/proto-gitem.h"
#include "scene/proto-view.h"
#include "frame/item-look.h"

#include <QGraphicsSceneMouseEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>

#define VLM_UNIT "current-marks"

namespace {
constexpr double kMarkZ = 0.05;
// Qt draws siblings with a higher z on top, and items start at 0. Clouds therefore lie behind
// ordinary nodes, while the button's small positive z puts it just above the rows.
constexpr double kCloudZ = -1.0;
constexpr double kCloudOpacity = 0.5;
// Kinds 1 and 2 reach a tenth beyond the node on every side together.
constexpr double kCloudGrowth = 1.1;
const QColor kRootCloudColor(0xC0, 0xC0, 0x80);
const QColor kCurrentFrameColor(0xFF, 0xFF, 0xC0);

// Shows the item, or repaints it when it shows already.
void showOrUpdate(QGraphicsItem* item)
{
    if (item->isVisible())
        item->update();
    else
        item->show();
}
} // namespace

// The row is forgotten even when there is no graphics item to hide. A button press that arrives
// afterwards finds no target and does nothing.
void CurrentMark::hide()
{
    if (QGraphicsItem* g = graphicsItem())
        g->hide();
    m_target = nullptr;
}

// --- the button -----------------------------------------------------------------

CurrentMarkButton::CurrentMarkButton(int kind) : m_kind(kind)
{
    setZValue(kMarkZ);
}

QString CurrentMarkButton::label() const
{
    return m_kind == cm_EMPTY_BIN ? QStringLiteral("empty Bin") : QString();
}

// With a row height of 20, a gap of 4 and a label 60 wide, the button is 68 by 30. For a row
// ending at x 500 its right edge is at 440 and it returns 372, where a following mark would end.
// It starts 5 above the row and ends 5 below it.
double CurrentMarkButton::place(ProtoGItem* row, double x)
{
    // Context starts at -1 and becomes 0 once the button is placed at an outline row. onPressed
    // empties the bin only in context 0.
    if (dynamic_cast<ktGItem*>(row))
        m_context = 0;
    const int gap = dbp::item_gap();
    const int R = dbp::row_height();
    const int h = R / 2;
    const double W = dbp::text_width(label(), dbp::bold_font()) + 2 * gap;
    const double H = h + R;
    setRect(0, 0, W, H);
    const QGraphicsItem* g = row->gItem();
    const QPointF corner = g->mapToScene(g->boundingRect().topRight());
    const double right = x > 0 ? x : corner.x() - 3 * R;
    setPos(right - W, corner.y() - h / 2.0);
    m_target = row;
    showOrUpdate(this);
    return right - W;
}

bool CurrentMarkButton::onPressed()
{
    if (!m_target)
        return true;
    // Emptying the bin rebuilds the outline, which deletes this button and
    // its row: everything used after it is taken before.
    const int kind = m_kind;
    const bool emptyBin = m_context == 0 && kind == cm_EMPTY_BIN;
    const HeldItem item(m_target->item());
    ProtoView* view = m_target->protoView();
    // Emptying the bin can run a lot of code. The QPointer turns null if the owner is destroyed
    // meanwhile, so the test before the queued call still holds.
    const QPointer<QObject> owner = view ? view->owner() : nullptr;
    if (emptyBin) {
        // The item must really be a topic of the recycle type before anything is emptied; any
        // other item is reported and left alone.
        auto* topic = dynamic_cast<ktTopic*>(item.get());
        if (topic && topic->folderType() == ktTopic::ft_RECYCLE)
            outlineServices().emptyRecycleBin(topic);
        else
            VLM_FAIL(QStringLiteral("expected Recycle ") + (item ? item->title() : QString()));
    }
    // Only the project-root dialog has the slot; other owners ignore it.
    if (owner && owner->metaObject()->indexOfSlot("currentMarkPressed(int)") >= 0)
        QMetaObject::invokeMethod(owner, "currentMarkPressed", Qt::QueuedConnection, Q_ARG(int, kind));
    return true;
}

void CurrentMarkButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const int gap = dbp::item_gap();
    const QRectF b = boundingRect();
    // The drawn shape is one gap narrower on each side than the item, so adjacent buttons look
    // separate though their rectangles touch. What remains is exactly the label's width.
    const QRectF r(b.x() + gap, b.y(), b.width() - 2 * gap, b.height());
    QPainterPath path;
    path.addRoundedRect(r, 5, 5);
    const QColor fill = defaultPalette.color(QPalette::Button);
    if (VlmModel* model = mainModel())
        painter->setPen(model->neutralPen);
    painter->setBrush(QBrush(fill));
    painter->drawPath(path);
    painter->setFont(*dbp::bold_font());
    painter->setPen(dbp::contrastColor(fill));
    painter->drawText(r, Qt::AlignCenter, label());
    painter->restore();
}

// --- the cloud --------------------------------------------------------------------

CurrentMarkCloud::CurrentMarkCloud(int kind) : m_kind(kind)
{
    setOpacity(kCloudOpacity);
    setZValue(kCloudZ);
}

double CurrentMarkCloud::place(ProtoGItem* node, double)
{
    const QGraphicsItem* g = node ? node->gItem() : nullptr;
    if (!g)
        return 0;
    const QRectF b = g->boundingRect();
    // This position is in the coordinates of the node's parent. The cloud lines up with the node
    // only if its own parent coordinates are the same.
    const QPointF p = g->pos();
    double W = 0;
    double H = 0;
    QPointF pos;
    // For a node of 100 by 40 with its bounds at 0,0 and a row height of 20, the frame is 120 by
    // 60 and starts 10 left of and above the node. The halo is 110 by 44 and starts 5 left and 2
    // above.
    if (m_kind == cc_CURRENT) {
        const double R = dbp::row_height();
        W = b.width() + R - b.x();
        H = b.height() + R - b.y();
        pos = QPointF(p.x() - R / 2, p.y() - R / 2);
    } else {
        W = kCloudGrowth * b.width() - b.x();
        H = kCloudGrowth * b.height() - b.y();
        pos = QPointF(p.x() - (W - b.width()) / 2, p.y() - (H - b.height()) / 2);
    }
    // setRect announces the geometry change itself.
    setRect(b.x(), b.y(), W, H);
    setPos(pos);
    showOrUpdate(this);
    return 0;
}

void CurrentMarkCloud::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF b = boundingRect();
    if (m_kind == cc_CURRENT) {
        const int gap = dbp::item_gap();
        const QRectF r(b.x() + gap, b.y() + gap, b.width() - 3 * gap, b.height() - 3 * gap);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(kCurrentFrameColor, 3, Qt::DotLine));
        painter->drawRoundedRect(r, 5, 5);
    } else {
        const QPointF c = b.center();
        // The radius is half the shorter side. For a halo of 110 by 44 that is 22: background
        // colour up to 6.6 from the centre, then a fade to the kind's colour at 22, which
        // continues beyond.
        QRadialGradient gradient(c, qMin(b.width(), b.height()) / 2);
        gradient.setColorAt(0.3, painter->background().color());
        gradient.setColorAt(1.0, m_kind == cc_ROOT ? kRootCloudColor : selection_color());
        painter->setPen(Qt::NoPen);
        painter->setBrush(gradient);
        painter->drawEllipse(c, b.width(), b.height());
    }
    painter->restore();
}

// --- the title frame --------------------------------------------------------------

void TitleEditFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Without a brush only the outline is drawn, and the title editor inside it stays visible.
    painter->setBrush(Qt::NoBrush);
    // darker(200) halves the brightness of the blue.
    painter->setPen(QPen(QColor(0x31, 0x6a, 0xc5).darker(200), 4));
    painter->drawRect(boundingRect());
    painter->restore();
}
