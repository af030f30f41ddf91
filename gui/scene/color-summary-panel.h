#pragma once
// The left column of the colour view: one entry per item colour with the
// number of items of that colour (the colours in use first, then the other
// colours up to 14 with 0). Clicking an entry lists the items of its colour
// in the list panel beside it. GUI thread only.

#include "scene/hud-button.h"
#include "scene/proto-panel.h"

#include <QtGlobal>

class ColorSummaryPanel : public ProtoPanel {
public:
    // The colours always listed, used or not: 0 to 14.
    static constexpr int kListedColors = 15;

    // As wide as "Some colors.." in the main font; one guide line.
    explicit ColorSummaryPanel(ProtoScene* scene);

    QString panelTypeName() const override { return QStringLiteral("color-summary-panel"); }
    // The entries, from one row below y 0 (the y given is not used), from
    // the model's colour counts as they are (not refreshed).
    void build(double y) override;
};

class ColorSummaryPanelItem : public ProtoToolItem {
public:
    ColorSummaryPanelItem(ProtoPanel* panel, quint8 color, int count);

    quint8 color() const { return m_color; }
    int count() const { return m_count; }

    // Lists the items of this colour (the model switches the main view).
    void onClick() override;
    // The colour of the last colour list.
    bool isSelected() const override;
    QString extraText() const override { return QStringLiteral("%1").arg(m_count); }
    QString typeName() const override { return QStringLiteral("color-summary-item"); }

    // A gradient from the colour to the background (the selection colour
    // when selected) with the count at the right.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    quint8 m_color;
    int m_count;
};
