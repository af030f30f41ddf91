#pragma once
// The task table: a project topic and its visible descendants as rows of a
// table with typed columns (check box, outline number, task title,
// predecessors, duration, completion, cost). The label ("Task") column fills
// the visible width: the columns left of it keep their places from the
// panel's left edge, the columns right of it stay glued to the view's right
// edge. Orange lines separate the columns.
//
// A row is an outline row (ktGItem) painted and hit-tested cell by cell; a
// press on a cell goes through the outline row's table-cell handler, which
// asks the panel for the column type (TaskColumns). GUI thread only.

#include "scene/outline-gitem.h"
#include "scene/topic-panel.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsLineItem;

// The caption of a column type: the short form heads the table, the long
// form names the optional columns in the project dialog. Empty for a type
// outside 1..7.
QString columnCaption(int type, bool shortForm);

// One column of the table, left to right.
struct TableColumn {
    explicit TableColumn(int columnType) : type(columnType) {}
    // The short caption.
    QString caption() const { return columnCaption(type, true); }

    int type;
    double width = 20.0;
    double x = 0.0; // left edge in the scene
};

class TablePanel : public TopicPanel, public TaskColumns {
public:
    // The flags of a new table: editable, variable heights, drops, images,
    // filter, current marks, wrapped titles; no web-address mark.
    static constexpr quint32 kTableFlags = pf_EDITABLE_TITLES | pf_ITEM_FONTS | pf_DROPS | pf_THUMBNAILS | pf_FILTER
        | pf_CURRENT_MARKS | pf_WRAPPED_TITLES;

    TablePanel(ProtoScene* scene, double x);
    ~TablePanel() override;

    // Appends a column sized to the larger of its sample and its caption
    // (small bold font, caption plus three item gaps). Columns are added
    // before the panel is built.
    void addColumn(int type);

    // ProtoPanel
    QString panelTypeName() const override { return QStringLiteral("table-panel"); }
    void deleteGItems() override;
    void resetIndex() override;
    void relayout() override;
    void createDecorations() override;
    // The label column's width: titles wrap to it.
    double contentWidth() const override { return m_labelWidth; }
    void build(double y) override;
    // The column layout, then the rows stacked.
    void refreshGItems() override;
    // TopicPanel
    ProtoGItem* createGItem(ktItem* item, double indent, double& y) override;
    // TaskColumns
    int columnCount() const override { return int(m_columns.size()); }
    int columnType(int index) const override;
    bool isCheckable(const ktItem* item) const override { return !m_checkable || m_checkable(item); }
    // Which rows offer a check box (all without a rule).
    void setCheckable(std::function<bool(const ktItem*)> rule) { m_checkable = std::move(rule); }

    const std::vector<std::unique_ptr<TableColumn>>& columns() const { return m_columns; }
    // The first column of the type; null when none.
    const TableColumn* findColumn(int type) const;
    double labelWidth() const { return m_labelWidth; }
    const std::vector<QGraphicsLineItem*>& separatorLines() const { return m_lines; }
    // The right edge of the last column; 100 without columns.
    double tableRight() const;

private:
    // The columns placed for a visible right edge at rightX.
    void layoutColumns(double rightX);

    std::vector<std::unique_ptr<TableColumn>> m_columns;
    double m_labelWidth = 10.0;
    std::vector<QGraphicsLineItem*> m_lines;
    std::function<bool(const ktItem*)> m_checkable;
};

// A row of the task table: the outline row painted and hit-tested in the
// table's cells.
class ktGTableItem : public ktGItem {
public:
    ktGTableItem(ktItem* item, TablePanel* panel, int indent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // ProtoGItem
    void onSelected() override { ProtoGItem::onSelected(); }
    QRectF calcTitleRect() const override { return m_boundingRect; }
    int hitTest(const QPointF& local, ktItem** hitItem, int* column) override;
    QPointF geniePos() const override { return QPointF(0, 0); }
    bool getTitleEditParams(QRectF& rect, QString& text, QFont& font) override;
    void createSecondaryItems() override {}
    // The completion editor with the priority choice.
    void onToDoPrioClicked() override;
    QString typeName() const override { return QStringLiteral("t"); }

    TablePanel* tablePanel() const;
    // The cell of a column in row coordinates.
    QRectF cellRect(const TableColumn& column) const;
    // The priority square at the right end of a label cell; empty when the
    // item shows no priority mark.
    QRectF prioritySquare(const QRectF& labelCell) const;

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    void paintLabelCell(QRectF cell, QPainter* painter, const QStyleOptionGraphicsItem* option);
};
