#include "scene/current-marks.h"

#include "app/gui-services.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "frame/a-db-utils-look.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "scene/outline-gitem.h"
#include "scene/proto-gitem.h"
#include "scene/proto-view.h"

#include <QGraphicsSceneMouseEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>

#define VLM_UNIT "current-marks"

namespace {
constexpr double kMarkZ = 0.05;
} // namespace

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

double CurrentMarkButton::place(ProtoGItem* row, double x)
{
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
    if (isVisible())
        update();
    else
        show();
    return right - W;
}

bool CurrentMarkButton::onPressed()
{
    if (!m_target)
        return true;
    if (m_context == 0 && m_kind == cm_EMPTY_BIN) {
        ktItem* item = m_target->item();
        auto* topic = dynamic_cast<ktTopic*>(item);
        if (topic && topic->folderType() == ktTopic::ft_RECYCLE)
            guiServices().emptyRecycleBin(topic);
        else
            VLM_FAIL(QStringLiteral("expected Recycle ") + (item ? item->title() : QString()));
    }
    ProtoView* view = m_target->protoView();
    QObject* owner = view ? view->owner() : nullptr;
    // Only the project-root dialog has the slot; other owners ignore it.
    if (owner && owner->metaObject()->indexOfSlot("currentMarkPressed(int)") >= 0)
        QMetaObject::invokeMethod(owner, "currentMarkPressed", Qt::QueuedConnection, Q_ARG(int, m_kind));
    return true;
}

void CurrentMarkButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const int gap = dbp::item_gap();
    const QRectF b = boundingRect();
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

// --- the title frame --------------------------------------------------------------

void TitleEditFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(0x31, 0x6a, 0xc5).darker(200), 4));
    painter->drawRect(boundingRect());
    painter->restore();
}

void TitleEditFrame::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsRectItem::mousePressEvent(event);
    event->ignore();
}

void TitleEditFrame::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsRectItem::mouseReleaseEvent(event);
    event->ignore();
}
