#pragma once
// Plain list and tree widgets that show outline items for the dialogs whose
// outline views (list panels, outline scenes) are not built yet: a row per
// item with its title, the item kept in the row. The rows do not hold
// references; the dialog keeps the items alive while they are shown.

#include <vector>

class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;
class ktItem;
class ktTopic;

// One row per item, in order.
void fillItemList(QListWidget* list, const std::vector<ktItem*>& items);
// The item of the first selected row; null when none is selected.
ktItem* selectedListItem(const QListWidget* list);

// The topic's children and their descendants, without a row for the topic
// itself; topics open as their expanded flag says.
void fillOutlineTree(QTreeWidget* tree, ktTopic* topic);
ktItem* treeRowItem(const QTreeWidgetItem* row);
// The item of the current row; null when none.
ktItem* selectedTreeItem(const QTreeWidget* tree);
// The row that shows the item; null when none.
QTreeWidgetItem* findTreeRow(const QTreeWidget* tree, const ktItem* item);
