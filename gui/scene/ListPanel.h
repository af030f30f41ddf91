#pragma once
// A panel of outline rows, one per item of a given list, in the list's
// order: the to-do, by-date, by-type, search and colour views of the
// outline window and the lists of dialogs. The global filter keeps only
// the items whose titles contain its text; each row may be annotated with
// where its item lives in the outline (its group path). GUI thread only.

#include "scene/proto-panel.h"

#include <QString>

#include <vector>

class ktItem;

class ListPanel : public ProtoPanel {
public:
    // The width a panel outside the width limits gets at its first fill.
    static constexpr int kDefaultWidth = 700;

    // Rows show their annotation and, when selected, the current marks.
    ListPanel(ProtoScene* scene, double x);

    QString panelTypeName() const override { return QStringLiteral("item-list-panel"); }
    // Not used: the list is filled by produceItems ("NA").
    void build(double y) override;

    // One row per listed item that passes the filter, stacked from y 0,
    // then the decorations.
    void produceItems(const std::vector<ktItem*>& items);

    // Whether each row is annotated with its item's group path (on at
    // construction).
    bool showGroupPath() const { return m_showGroupPath; }
    void setShowGroupPath(bool on) { m_showGroupPath = on; }

private:
    bool m_showGroupPath = true;
};

// Where an item lives: "--" without a parent topic; the parent's short
// title when the parent is the top; "grandparent/parent" below a top
// topic; "../grandparent/parent" deeper down.
QString groupPathText(const ktItem* item);
// A title of at most 10 characters as it is, a longer one cut to 8
// followed by "..".
QString shortPathName(const QString& title);
