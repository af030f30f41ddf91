#include "dialogs/item-views.h"

#include "model/ktfolder.h"

#include <QListWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

constexpr int kItemRole = Qt::UserRole + 1;

QVariant itemData(ktItem* item)
{
    return QVariant::fromValue(static_cast<void*>(item));
}

ktItem* itemOf(const QVariant& v)
{
    return static_cast<ktItem*>(v.value<void*>());
}

void addChildRows(QTreeWidgetItem* parentRow, QTreeWidget* tree, ktTopic* topic)
{
    for (snc::cit* c : topic->children()) {
        auto* item = dynamic_cast<ktItem*>(c);
        if (!item)
            continue;
        auto* row = parentRow ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(tree);
        row->setText(0, item->title());
        row->setData(0, kItemRole, itemData(item));
        if (auto* t = dynamic_cast<ktTopic*>(item)) {
            addChildRows(row, tree, t);
            row->setExpanded(t->isExpanded());
        }
    }
}

} // namespace

void fillItemList(QListWidget* list, const std::vector<ktItem*>& items)
{
    list->clear();
    for (ktItem* item : items) {
        auto* row = new QListWidgetItem(item->title(), list);
        row->setData(kItemRole, itemData(item));
    }
}

ktItem* selectedListItem(const QListWidget* list)
{
    const QList<QListWidgetItem*> rows = list->selectedItems();
    return rows.isEmpty() ? nullptr : itemOf(rows.first()->data(kItemRole));
}

void fillOutlineTree(QTreeWidget* tree, ktTopic* topic)
{
    tree->clear();
    if (topic)
        addChildRows(nullptr, tree, topic);
}

ktItem* treeRowItem(const QTreeWidgetItem* row)
{
    return row ? itemOf(row->data(0, kItemRole)) : nullptr;
}

ktItem* selectedTreeItem(const QTreeWidget* tree)
{
    const QList<QTreeWidgetItem*> rows = tree->selectedItems();
    return rows.isEmpty() ? nullptr : treeRowItem(rows.first());
}

QTreeWidgetItem* findTreeRow(const QTreeWidget* tree, const ktItem* item)
{
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        if (treeRowItem(*it) == item)
            return *it;
    return nullptr;
}
