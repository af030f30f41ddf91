#pragma once
// TopicPanel shows a topic and its visible descendants, one row each, the
// children of expanded topics one row height further right. It is the base
// of the outline panel and of the project views' panels (task table, Gantt
// chart, graphs).
//
// OutlinePanel is the classic outline's panel: its rows are outline rows
// (ktGItem); it can also show an explicit list of items. As the main
// outline panel it stores its width in the settings and inserts new items
// into the selected expanded topic. GUI thread only.

#include "scene/proto-panel.h"

#include <QList>

class ProtoScene;
class ktItem;
class ktTopic;

class TopicPanel : public ProtoPanel {
public:
    TopicPanel(ProtoScene* scene, double x);
    // Releases the root topic.
    ~TopicPanel() override;

    // A different topic replaces the root (the rows are forgotten); then
    // the panel builds at y.
    virtual void attachTopic(ktTopic* topic, double y);
    // Makes the item's row at the indentation and at y, registers it and
    // moves y down by its height.
    virtual ProtoGItem* createGItem(ktItem* item, double indent, double& y) = 0;
    // The rows of the topic's children, and below each expanded child its
    // own, in outline order (walked without recursion).
    virtual void addTopicRows(ktTopic* topic, double indent);

    QString panelTypeName() const override { return QStringLiteral("generic-topic-panel"); }
    // New items go into the selected expanded topic (main outline) or after
    // the selected item.
    void getNewItemInsertParam(ktTopic** parent, int* index, int* extra) override;

    // Replaces the root topic like attachTopic but builds nothing.
    void setTopic(ktTopic* topic);
    ktTopic* topic() const { return m_topic; }
    // The panel of the main outline or of a project view: its rows record
    // their height in their item; the task cells open the task editors.
    bool isMainView() const { return m_mainView; }
    void setMainView(bool on) { m_mainView = on; }
    bool topicAsRow() const { return m_topicAsRow; }
    void setTopicAsRow(bool on) { m_topicAsRow = on; }
    // Restacks the rows under the first one, refreshing each.
    void layoutItems();

protected:
    // Where the next row goes while building.
    double m_nextY = 0.0;

private:
    void replaceTopic(ktTopic* topic);

    ktTopic* m_topic = nullptr;
    bool m_mainView = false;
    bool m_topicAsRow = true;
};

class OutlinePanel : public TopicPanel {
public:
    // What the panel shows.
    enum ContentMode { cm_NONE = -1, cm_OUTLINE = 0, cm_LIST = 2 };
    // Flags of a new outline panel.
    static constexpr quint32 kDefaultFlags = pf_DOUBLE_GUIDE | pf_ROW_SECONDARIES | pf_ITEM_FONTS
        | pf_MARKED_CHILDREN | pf_DROPS | pf_THUMBNAILS | pf_FILTER | pf_HOTSPOT_BULLET | pf_TODO_BOX
        | pf_CURRENT_MARKS | pf_WRAPPED_TITLES | pf_BULLETS | pf_EDITABLE_TITLES | pf_URL_MARK;
    // The width a stored width outside 150..1200 becomes.
    static constexpr int kDefaultWidth = 700;

    OutlinePanel(ProtoScene* scene, double x);
    // Releases the listed items.
    ~OutlinePanel() override;

    QString panelTypeName() const override { return QStringLiteral("outline-panel"); }
    void attachTopic(ktTopic* topic, double y) override;
    ProtoGItem* createGItem(ktItem* item, double indent, double& y) override;
    void resetIndex() override;
    void build(double y) override;
    void refreshGItems() override;
    // The main outline panel stores its width ("outline0-width").
    void onResized() override;

    // Shows the items one row each, without filter. The panel keeps one
    // reference on each listed item until the list is replaced, so a build
    // after an item left the tree never meets a destroyed item.
    void attachItems(const QList<ktItem*>& items, double y);
    // The list of attachItems without a build.
    void setItems(const QList<ktItem*>& items);
    int contentMode() const { return m_contentMode; }
    const QList<ktItem*>& items() const { return m_items; }

private:
    void replaceItems(const QList<ktItem*>& items);

    int m_contentMode = cm_NONE;
    QList<ktItem*> m_items;
};

// An outline row for the item in the panel at (panel x, y); y moves down by
// the row's height. The list panel makes its rows with it too.
ProtoGItem* makeOutlineRow(ProtoPanel* panel, ktItem* item, double indent, double& y);
