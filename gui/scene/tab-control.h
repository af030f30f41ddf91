#pragma once
// The narrow tab strips the windows switch views with, drawn in a graphics
// view instead of a tab bar: vertical strips of text tabs (workspaces, list
// views, index letters, project views, note pages) and horizontal strips of
// image thumbnails (a card's album). Pressing a main tab makes it current
// and emits its id; option tabs belong to a main tab, sit at the bottom of
// the strip and are shown only while their main tab was the last pressed.
// Thumbnail strips take image files dropped from the desktop into the
// shown topic's album. GUI thread only.

#include "app/vlm-graphics-view.h"
#include "scene/dnd-helper.h"

#include <QGraphicsRectItem>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <map>

class QGraphicsScene;
class TabControl;
class TabG;
class ktImageAttachment;
class ktTopic;

// The strip's view: one scroll direction only, drops of image files on
// the empty part of a thumbnail strip.
class TabView : public VlmGraphicsView {
    Q_OBJECT
public:
    TabView(QGraphicsScene* scene, TabControl* control);
    TabControl* control() const { return m_control; }

public slots:
    // The scene rectangle from the main tabs, then the option tabs to the
    // bottom of the view.
    void delayedResetSceneBoundingRect() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The tab under the viewport point; null over empty space.
    TabG* tabAt(const QPoint& pos) const;

    TabControl* m_control;
};

class TabControl : public QWidget {
    Q_OBJECT
public:
    // Strip types: 0 and 1 vertical with labels turned by 90 degrees
    // (different text placement), 2 vertical with short horizontal labels,
    // 3 and 4 horizontal thumbnails (small, large).
    enum StripType { st_TURNED = 0, st_TURNED_ALT = 1, st_SHORT = 2, st_THUMBS_SMALL = 3, st_THUMBS_LARGE = 4 };

    class tab {
    public:
        tab(TabControl* owner, const QString& label, int id, int type, const QIcon& icon, tab* parent);
        // Releases the image.
        virtual ~tab();
        tab(const tab&) = delete;
        tab& operator=(const tab&) = delete;

        TabControl* owner;
        QString label;
        int id;
        int type;
        QIcon icon;
        // Image tabs: one reference held.
        ktImageAttachment* item = nullptr;
        // Option tabs: their main tab.
        tab* parent;
    };

    // Kind: the background across a vertical strip (0 dark to light, 1
    // light to dark, 2 dark, 3 light).
    TabControl(int type, int kind, QWidget* parent = nullptr);
    ~TabControl() override;

    int type() const { return m_type; }
    int kind() const { return m_kind; }
    bool isThumbStrip() const { return m_type == st_THUMBS_SMALL || m_type == st_THUMBS_LARGE; }
    bool isVertical() const { return !isThumbStrip(); }
    double thickness() const { return m_thickness; }
    TabView* view() const { return m_view; }
    QGraphicsScene* scene() const { return m_scene; }
    ktTopic* topic() const { return m_topic; }
    tab* currentTab() const { return m_current; }
    const QList<tab*>& mainTabs() const { return m_mainTabs; }
    const QList<tab*>& optionTabs() const { return m_optionTabs; }
    QList<tab*> optionTabsOf(tab* parent) const;
    // The tab's graphics item; null when it has none.
    TabG* tabItem(tab* t) const;
    tab* findMainTab(int id) const;

    // Main tabs of the strip's type; no image.
    tab* addTab(const QString& label, int id);
    tab* addTab(const QIcon& icon, const QString& label, int id);
    tab* addOptionTab(tab* parent, const QString& label, int id);
    tab* addOptionTab(tab* parent, const QIcon& icon, const QString& label, int id);
    // Makes the tab items again: main tabs in a row, option tabs after them
    // (then moved to the view's bottom edge).
    void rebuildTabs();
    // Makes the tab current and repaints; no signal.
    void selectTab(tab* t);
    void selectTabById(int id);
    // A thumbnail strip of the topic's images, one tab each.
    void showTopicThumbs(ktTopic* topic);
    // The tag kind of the setting "document-parser" with the count on the
    // option tabs of id 1.
    void updateTagTabLabel(int count);
    // Deletes every tab and releases the topic.
    void clear();
    // The option tabs to the bottom of the visible area (a strip with
    // option tabs is never shorter than its main and option tabs).
    void placeOptionTabs();
    // The size of a tab of the strip.
    QSizeF tabSize(const tab* t) const;

    // What a press on a tab's item does (TabG calls them).
    void pressTab(tab* t);
    void pressOptionTab(tab* t);

signals:
    void tabSelected(int id);
    void optTabSelected(int id);

protected:
    // tabSelected, then the option tabs of the pressed tab are shown and
    // the others hidden.
    virtual void onTabPressed(tab* t);
    virtual void onOptTabPressed(tab* t);

private:
    tab* newTab(tab* parent, const QIcon& icon, const QString& label, int id);
    void clearItems();
    void deleteTabs();

    int m_type;
    int m_kind;
    QGraphicsScene* m_scene;
    TabView* m_view;
    QList<tab*> m_mainTabs;
    QList<tab*> m_optionTabs;
    double m_thickness = 0;
    // Along the strip: the main tabs with their spacing.
    double m_mainLength = 0;
    tab* m_current = nullptr;
    // The main tab pressed last, whose option tabs are shown; none: all.
    tab* m_shownParent = nullptr;
    std::map<tab*, TabG*> m_items;
    std::map<tab*, QList<tab*>> m_optionsByParent;
    ktTopic* m_topic = nullptr;
};

// A tab of a strip: its label (or thumbnail), the current-tab frame, the
// check box of an album in markup mode, and the drop marker while image
// files are dragged over a thumbnail.
class TabG : public QGraphicsRectItem, public DnDHelper {
public:
    // The rectangle is the tab's size at (0, 0).
    TabG(TabControl::tab* t, const QSizeF& size);

    TabControl::tab* tabRecord() const { return m_tab; }
    TabControl* control() const { return m_tab->owner; }
    bool isImageTab() const;
    bool isCurrent() const;
    // Where a press toggles the mark of an album in markup mode: the 32 x 32
    // square at the top-right corner.
    QRectF markBoxRect() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // DnDHelper: before (left half) or after, for drags with image files.
    int dropPosition(QGraphicsSceneDragDropEvent* event) override;
    void updateDropTarget() override { update(); }
    QRectF dropRect() const override { return rect(); }

    static constexpr int kMarkBoxSize = 32;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    void paintTextTab(QPainter* painter);
    void paintImageTab(QPainter* painter);

    TabControl::tab* m_tab;
    int m_textHeight;
};

// The strips of the windows; each returns a new control with its tabs.
// Main window: the workspaces (ids are main policies).
TabControl* createWorkspaceTabs();
// Outline window: the list views, the index letters ("*" current), the
// project views.
TabControl* createSearchTabs();
TabControl* createIndexTabs();
TabControl* createProjectTabs();
// Card holder: the note pages, with the tag and word options of "Text".
TabControl* createPageTabs();
