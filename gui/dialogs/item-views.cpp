#include "dialogs/item-views.h"

#include "model/ktfolder.h"

#include <QListWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <vector>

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

// The rows of the topic's subtree under parentRow (the tree's top level
// when null), in outline order. A topic row is expanded or collapsed once
// its own rows are in, as the topic is. One frame per open topic on the
// heap, not on the call stack, so a chain of any depth fits.
void addChildRows(QTreeWidgetItem* parentRow, QTreeWidget* tree, ktTopic* topic)
{
    struct Frame {
        ktTopic* topic;
        QTreeWidgetItem* row; // null: the tree's top level
        size_t next;
    };
    std::vector<Frame> open{{topic, parentRow, 0}};
    while (!open.empty()) {
        Frame& f = open.back();
        const std::vector<snc::cit*>& children = f.topic->children();
        if (f.next >= children.size()) {
            QTreeWidgetItem* done = f.row;
            ktTopic* doneTopic = f.topic;
            open.pop_back();
            if (!open.empty())
                done->setExpanded(doneTopic->isExpanded());
            continue;
        }
        auto* item = dynamic_cast<ktItem*>(children[f.next++]);
        if (!item)
            continue;
        auto* row = f.row ? new QTreeWidgetItem(f.row) : new QTreeWidgetItem(tree);
        row->setText(0, item->title());
        row->setData(0, kItemRole, itemData(item));
        if (auto* t = dynamic_cast<ktTopic*>(item))
            open.push_back({t, row, 0}); // f is not used past this point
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
