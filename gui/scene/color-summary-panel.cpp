/*
 * Builds a column of colour entries from the model's counts and lets a click on one ask the model
 * for that colour's list. Each entry keeps the count it was built with, so a changed count shows
 * only after another build. Selection is not stored: isSelected compares the entry's colour with
 * the model's filter whenever it is asked, painting included. Without a model the colours are
 * still listed, with 0, and clicks do nothing.
 */
#include "scene/color-summary-panel.h"

#include "app/vlm-model.h"
#include "frame/fonts.h"
#include "frame/item-look.h"

#include <QLinearGradient>
#include <QPainter>
#include <QSet>

namespace {
const char* const kWidthSample = "Some colors..";
constexpr int kMinPanelWidth = 10;
} // namespace

ColorSummaryPanel::ColorSummaryPanel(ProtoScene* scene) : ProtoPanel(scene)
{
    setWidth(qMax(kMinPanelWidth, dbp::text_width(QString::fromLatin1(kWidthSample), dbp::main_font())));
    setFlag(pf_SINGLE_GUIDE);
}

void ColorSummaryPanel::build(double)
{
    VlmModel* model = mainModel();
    const QMap<quint8, int> counts = model ? model->colorCounts(false) : QMap<quint8, int>();
    const int step = dbp::row_height() + 1;
    double y = 0;
    QSet<int> shown;
    auto addEntry = [this, &y, step](quint8 color, int count) {
        auto* entry = new ColorSummaryPanelItem(this, color, count);
        // y moves before the entry is placed: with a row height of 20 the entries sit at 21, 42,
        // 63.
        y += step;
        addGItem(entry->item(), entry);
        entry->setPos(x(), y);
    };
    // QMap runs in ascending key order, and a used colour above 14 is listed too. Counts for 3 and
    // 20 give 3, 20, then 0, 1, 2, 4 to 14: 16 entries.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        shown.insert(it.key());
        addEntry(it.key(), it.value());
    }
    for (int c = 0; c < kListedColors; ++c)
        if (!shown.contains(c))
            addEntry(quint8(c), 0);
    createDecorations();
}

ColorSummaryPanelItem::ColorSummaryPanelItem(ProtoPanel* panel, quint8 color, int count)
    : ProtoToolItem(panel), m_color(color), m_count(count)
{
}

void ColorSummaryPanelItem::onClick()
{
    if (VlmModel* model = mainModel())
        model->showColorList(m_color);
}

bool ColorSummaryPanelItem::isSelected() const
{
    VlmModel* model = mainModel();
    return model && model->colorFilter() == m_color;
}

void ColorSummaryPanelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF r = rect();
    const bool selected = isSelected();
    painter->save();
    if (selected)
        painter->setPen(Qt::black);
    painter->setFont(*dbp::main_font());
    // Both gradient points share this y, so the colour changes only from left to right.
    const double m = int(r.center().y());
    QLinearGradient gradient(QPointF(r.x(), m), QPointF(r.x() + r.width(), m));
    gradient.setColorAt(0, dbp::paletteColor(m_color));
    VlmModel* model = mainModel();
    gradient.setColorAt(1, selected && model ? model->selectionBrush.color() : painter->background().color());
    painter->fillRect(r, gradient);
    painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, extraText());
    painter->restore();
}
