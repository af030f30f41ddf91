#pragma once
// The task table: a project topic and its descendants as rows of a table
// with typed columns (check box, outline number, task title, predecessors,
// duration, completion, cost). The label (title) column fills the visible
// width: columns before it keep their places from the panel's left edge,
// columns after it stay at the visible right edge. GUI thread only.
//
// Built here: the columns, their sizing and layout, the rows with their
// cells, hits and title editing, the separator lines. The table's column
// header and the main plan view come with the project views.

#include "scene/outline-gitem.h"
#include "scene/topic-panel.h"

#include <vector>

class QGraphicsLineItem;

struct TableColumn {
    int type = 0;
    // Scene units; 20 until the panel sizes it.
    double width = 20.0;
    // Left edge in the scene, set by the column layout.
    double x = 0.0;
    QString caption() const;
};

// The caption of a column type: the short form for headers, the long form
// for the list of columns; empty for the check column and unknown types.
QString columnCaption(int type, bool shortForm);

class TablePanel : public TopicPanel, public TaskColumns {
public:
    TablePanel(ProtoScene* scene, double x);
    ~TablePanel() override;

    // Appends a column of the type, sized for its sample text and caption.
    void addColumn(int type);
    const std::vector<TableColumn>& columns() const { return m_columns; }
    // The label column's width as laid out last (10 until then).
    double labelWidth() const { return m_labelWidth; }
    const std::vector<QGraphicsLineItem*>& separatorLines() const { return m_lines; }

    // TaskColumns
    int columnCount() const override { return int(m_columns.size()); }
    int columnType(int index) const override;

    // ProtoPanel
    QString panelTypeName() const override { return QStringLiteral("table-panel"); }
    void deleteGItems() override;
    void resetIndex() override;
    void relayout() override;
    void createDecorations() override;
    double contentWidth() const override { return m_labelWidth; }
    void build(double y) override;
    void refreshGItems() override;

    // TopicPanel
    ProtoGItem* createGItem(ktItem* item, double indent, double& y) override;

    // The column layout (run by refreshGItems): the label column takes
    // what the others leave of the visible width.
    void layoutColumns();

private:
    std::vector<TableColumn> m_columns;
    double m_labelWidth = 10.0;
    std::vector<QGraphicsLineItem*> m_lines;
};

// A row of the task table: the outline row's parts painted cell by cell.
class ktGTableItem : public ktGItem {
public:
    ktGTableItem(ktItem* item, TablePanel* panel, int indent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QRectF calcTitleRect() const override { return m_boundingRect; }
    int hitTest(const QPointF& local, ktItem** hitItem, int* column) override;
    bool getTitleEditParams(QRectF& rect, QString& text, QFont& font) override;
    QString typeName() const override { return QStringLiteral("t"); }
    void onToDoPrioClicked() override;

    // The cell of the column in row coordinates.
    QRectF cellRect(const TableColumn& column) const;

private:
    const TablePanel* table() const;
    // The square of the priority mark at the label cell's right end; empty
    // when the item shows none.
    QRectF priorityCell(const QRectF& labelCell) const;
};
