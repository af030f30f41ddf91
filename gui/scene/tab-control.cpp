/*
 * Keeps a strip of tab records and draws it as graphics items in a scene of its own. The records
 * hold the state and outlive the items: addTab and addOptionTab make just a record, and
 * rebuildTabs replaces the items with new ones made from the records. A press goes from the item
 * to the control, which makes the tab current, shows its option tabs and then emits the signal.
 * Main tabs scroll with the scene, while option tabs are moved back to the bottom edge after a
 * scroll or resize. Image tabs hold a reference to their image, and the control holds one to its
 * topic.
 */
#include "scene/tab-control.h"

#include "app/gui-helpers.h"
#include "app/main-services.h"
#include "app/image-drops.h"
#include "app/mark-painters.h"
#include "app/markup-owner.h"
#include "db/app-settings.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "frame/stored-names.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "sync/bk-job.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <cmath>

#define VLM_UNIT "tab-control"

namespace {
// A percentage for QColor::lighter: 150 gives a colour half as bright again.
constexpr double kLighterFactor = 150;
constexpr int kTextTabPadding = 10;
constexpr int kTextTabIconSpace = 38;
constexpr int kIconSize = 23;
constexpr int kIconTop = 2;
// The icon ends at 2 + 23 = 25 along the tab, so a label starting at 28 stays 3 clear of it.
constexpr int kIconLabelStart = 28; // 3 x gap + 22
constexpr int kSmallThumbWidth = 45;
constexpr int kSmallThumbHeight = 37;
constexpr int kLargeThumbWidth = 112;
constexpr int kLargeThumbHeight = 87;
// What the insets leave of the tab height: 37 - 2 x 6 = 25 and 87 - 2 x 6 = 75. Change these
// together with the tab sizes and kThumbInset, as the strip's thickness is computed from them.
constexpr int kSmallThumbPicture = 25;
constexpr int kLargeThumbPicture = 75;
constexpr double kWideGradient = 300;
constexpr int kThumbInset = 6;
// The filled square sits in the middle of the 32 wide check box: 3 + 26 + 3 = 32.
constexpr int kMarkSquare = 26;
constexpr int kMarkSquareInset = 3;

// The image's album is in markup mode.
bool inMarkupAlbum(ktImageAttachment* image)
{
    // With no markup owner the answer is false even for an image without an owner topic, since two
    // nulls must not count as a match.
    ktItem* owner = markup_owner();
    return image && owner && ownerTopicOf(image) == owner;
}
} // namespace

// --- tab records ---------------------------------------------------------------------------------

TabControl::tab::tab(TabControl* owner_, const QString& label_, int id_, int type_, const QIcon& icon_, tab* parent_)
    : owner(owner_), label(label_), id(id_), type(type_), icon(icon_), parent(parent_)
{
}

TabControl::tab::~tab()
{
    // Gives back the reference showTopicThumbs took; text tabs have no image.
    if (item)
        item->release();
}

// --- the control ---------------------------------------------------------------------------------

TabControl::TabControl(int type, int kind, QWidget* parent) : QWidget(parent), m_type(type), m_kind(kind)
{
    m_scene = new QGraphicsScene(this);
    m_view = new TabView(m_scene, this);
    m_view->setAcceptDrops(true);
    m_view->setFrameStyle(QFrame::NoFrame);
    wrap_in_hbox(this, m_view);

    const QColor dark = theme_contrast_color();
    const QColor light = dark.lighter(int(kLighterFactor));
    const int gap = dbp::item_gap();
    if (isThumbStrip()) {
        // This makes scrollContentsBy drop the vertical part, so the strip moves sideways only.
        m_view->setVerticalKinetic(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_thickness = 6 * gap + (type == st_THUMBS_SMALL ? kSmallThumbPicture : kLargeThumbPicture);
        setFixedHeight(int(m_thickness));
        if (type == st_THUMBS_LARGE) {
            // The brush is in scene coordinates, so the gradient scrolls with the tabs; past x =
            // 300 it stays at the dark end colour.
            QLinearGradient g(0, 0, kWideGradient, 0);
            g.setColorAt(0, light);
            g.setColorAt(1, dark);
            m_scene->setBackgroundBrush(g);
        } else {
            QLinearGradient g(0, 0, 0, m_thickness);
            g.setColorAt(0, dark);
            g.setColorAt(1, light);
            m_scene->setBackgroundBrush(g);
        }
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // Every vertical strip is as wide as three bold capitals. Turned labels run down the
        // strip, so their length adds to a tab's height and not to this width.
        m_thickness = dbp::text_width(QStringLiteral("AAA"), dbp::bold_font());
        setFixedWidth(int(m_thickness));
        if (kind == 0 || kind == 1) {
            QLinearGradient g(0, 0, m_thickness, 0);
            g.setColorAt(0, kind == 0 ? dark : light);
            g.setColorAt(1, kind == 0 ? light : dark);
            m_scene->setBackgroundBrush(g);
        } else {
            m_scene->setBackgroundBrush(kind == 2 ? dark : light);
        }
    }
}

TabControl::~TabControl()
{
    // Tabs and items go while the view still exists, which leaves the view no records to place
    // during its own destruction.
    clear();
    // The view goes before its scene: a scene deleted under a shown view
    // scrolls it, and the view would place the option tabs of a control
    // that is no longer one.
    delete m_view;
    // The scene is a child of this widget, so the QWidget destructor deletes it afterwards.
    m_view = nullptr;
}

QList<TabControl::tab*> TabControl::optionTabsOf(tab* parent) const
{
    // A lookup with find, as operator[] would add an empty entry for a tab without options.
    const auto it = m_optionsByParent.find(parent);
    return it == m_optionsByParent.end() ? QList<tab*>() : it->second;
}

TabG* TabControl::tabItem(tab* t) const
{
    const auto it = m_items.find(t);
    return it == m_items.end() ? nullptr : it->second;
}

TabControl::tab* TabControl::findMainTab(int id) const
{
    // Option tabs are not searched, so their ids may repeat those of main tabs. Among main tabs
    // with the same id the first one added wins.
    for (tab* t : m_mainTabs)
        if (t->id == id)
            return t;
    return nullptr;
}

TabControl::tab* TabControl::newTab(tab* parent, const QIcon& icon, const QString& label, int id)
{
    // The record has no graphics item until the next rebuildTabs; before that, selectTab refuses
    // it.
    auto* t = new tab(this, label, id, m_type, icon, parent);
    if (parent) {
        // Each option tab is in two containers, the flat list that sets the drawing order and the
        // list of its parent. deleteTabs has to empty both.
        m_optionTabs.append(t);
        m_optionsByParent[parent].append(t);
    } else {
        m_mainTabs.append(t);
    }
    return t;
}

TabControl::tab* TabControl::addTab(const QString& label, int id)
{
    return newTab(nullptr, QIcon(), label, id);
}

TabControl::tab* TabControl::addTab(const QIcon& icon, const QString& label, int id)
{
    return newTab(nullptr, icon, label, id);
}

TabControl::tab* TabControl::addOptionTab(tab* parent, const QString& label, int id)
{
    return newTab(parent, QIcon(), label, id);
}

TabControl::tab* TabControl::addOptionTab(tab* parent, const QIcon& icon, const QString& label, int id)
{
    return newTab(parent, icon, label, id);
}

QSizeF TabControl::tabSize(const tab* t) const
{
    switch (t->type) {
    case st_THUMBS_SMALL:
        return QSizeF(kSmallThumbWidth, kSmallThumbHeight);
    case st_THUMBS_LARGE:
        return QSizeF(kLargeThumbWidth, kLargeThumbHeight);
    case st_SHORT:
        return QSizeF(m_thickness, dbp::row_height() + 4);
    default:
        // For turned labels the text width becomes the tab's height. A label 60 wide gives 60 + 10
        // = 70, or 108 with an icon.
        return QSizeF(m_thickness,
            dbp::text_width(t->label, dbp::main_font()) + kTextTabPadding + (t->icon.isNull() ? 0 : kTextTabIconSpace));
    }
}

void TabControl::clearItems()
{
    // The map is emptied before the scene deletes the items, so tabItem cannot return a deleted
    // one in between.
    m_items.clear();
    m_scene->clear();
}

void TabControl::rebuildTabs()
{
    // The current tab and the shown parent are pointers to records, so both survive a rebuild.
    // Pointers to the old TabG items do not.
    clearItems();
    const double spacing = m_type == st_SHORT ? 0.0 : 3.0 * dbp::item_gap();
    double along = 0;
    auto place = [&](tab* t) {
        auto* g = new TabG(t, tabSize(t));
        m_scene->addItem(g);
        m_items[t] = g;
        if (isThumbStrip()) {
            g->setPos(along, 0);
            along += g->rect().width();
        } else {
            g->setPos(0, along);
            along += g->rect().height() + spacing;
        }
        return g;
    };
    for (tab* t : m_mainTabs)
        place(t);
    // Includes the spacing after the last main tab. With a spacing of 6, tabs 70 and 108 high
    // start at 0 and 76, and the length is 76 + 108 + 6 = 190.
    m_mainLength = along;
    for (tab* t : m_optionTabs) {
        // The position along a vertical strip is provisional: placeOptionTabs moves the visible
        // ones to the bottom edge.
        TabG* g = place(t);
        const bool shown = !m_shownParent || t->parent == m_shownParent;
        g->setEnabled(shown);
        g->setVisible(shown);
    }
    if (isVertical() && !m_optionTabs.isEmpty()) {
        // Room for the main tabs and, below them, the option tabs (all of
        // them show before a main tab is pressed): in a short card (a
        // popup) the option tabs, placed at the bottom, went over the main
        // tabs.
        double options = 0;
        for (tab* t : m_optionTabs)
            options += tabSize(t).height();
        // Rounded up so that a fraction cannot cost the last pixel: 190 + 70.5 gives 261. Options
        // are added without spacing because placeOptionTabs stacks them without any.
        setMinimumHeight(int(std::ceil(m_mainLength + options)));
    }
    m_view->scheduleSceneRectReset();
}

void TabControl::placeOptionTabs()
{
    // Stacks the visible option tabs in list order so that the last one ends at the viewport's
    // bottom. In a viewport 400 high, tabs of 70 and 50 give a total of 120: the first goes to 400
    // - 120 = 280, the second to 400 - 50 = 350.
    const int bottom = m_view->viewport()->height();
    double total = 0;
    for (tab* t : m_optionTabs)
        if (TabG* g = tabItem(t); g && g->isVisible())
            total += g->rect().height();
    for (tab* t : m_optionTabs) {
        TabG* g = tabItem(t);
        if (!g || !g->isVisible())
            continue;
        // Mapping from a viewport point cancels the scroll offset, so the tab keeps its place on
        // screen. The result is good only until the next scroll, resize or change of visibility.
        g->setPos(m_view->mapToScene(QPoint(int(g->x()), int(bottom - total))));
        total -= g->rect().height();
    }
}

void TabControl::selectTab(tab* t)
{
    if (!t || t == m_current)
        return;
    // The strip must have been rebuilt since the tab was added; without an item the current tab
    // stays as it was.
    TabG* next = tabItem(t);
    if (!next) {
        VLM_FAIL(QStringLiteral("invalid inner tab map [2]"));
        return;
    }
    TabG* previous = nullptr;
    if (m_current) {
        previous = tabItem(m_current);
        if (!previous)
            VLM_FAIL(QStringLiteral("invalid inner tab map [1]"));
    }
    // Set before the repaints, as both items ask the control whether they are current when they
    // paint. A missing previous item only loses its repaint.
    m_current = t;
    next->update();
    if (previous)
        previous->update();
}

void TabControl::selectTabById(int id)
{
    // An unknown id gives null, which leaves the selection alone. The option tabs shown do not
    // change either, since only a press switches them.
    selectTab(findMainTab(id));
}

void TabControl::pressTab(tab* t)
{
    // Selected first, so a receiver of tabSelected already sees the new currentTab. Pressing the
    // current tab again changes no selection but still goes on to onTabPressed.
    selectTab(t);
    onTabPressed(t);
}

void TabControl::pressOptionTab(tab* t)
{
    onOptTabPressed(t);
}

void TabControl::onTabPressed(tab* t)
{
    // Remembered so that a later rebuildTabs shows the same option tabs again.
    m_shownParent = t;
    for (tab* option : m_optionTabs) {
        if (TabG* g = tabItem(option)) {
            const bool shown = option->parent == t;
            g->setEnabled(shown);
            g->setVisible(shown);
        }
    }
    // Needs the visibility set above, because only visible tabs are counted and placed.
    placeOptionTabs();
    // Last: a receiver may rebuild the strip.
    emit tabSelected(t->id);
}

void TabControl::onOptTabPressed(tab* t)
{
    emit optTabSelected(t->id);
}

void TabControl::showTopicThumbs(ktTopic* topic)
{
    // Runs before the topic is exchanged and releases the images of the old tabs; m_topic itself
    // is left for the code below.
    deleteTabs();
    if (!isThumbStrip())
        VLM_FAIL(QStringLiteral("expected thumb type"));
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected item"));
        // Drops onto the empty strip must not reach an album it no longer
        // shows.
        if (m_topic)
            m_topic->release();
        m_topic = nullptr;
        return;
    }
    // The new reference is taken before the old one is released, so showing the same topic again
    // cannot drop its last reference.
    topic->addRef();
    if (m_topic)
        m_topic->release();
    m_topic = topic;
    topic->ensureImagesLoaded();
    for (snc::image* i : topic->images()) {
        auto* image = static_cast<ktImageAttachment*>(i);
        // The tab id is the image id, so selectTabById and tabSelected work with image ids here.
        tab* t = newTab(nullptr, QIcon(), QString(), image->id());
        image->addRef();
        t->item = image;
    }
    rebuildTabs();
}

void TabControl::updateTagTabLabel(int count)
{
    const int parser = AppSettings::documentParser();
    // A count of 5 adds "[5]" to the kind's name; parser 0 shows its name without a count.
    const QString label
        = parser != 0 ? dbp::tagKindName(parser) + QStringLiteral("[%1]").arg(count) : dbp::tagKindName(0);
    for (tab* t : m_optionTabs)
        if (t->id == 1)
            t->label = label;
    // A tab's size comes from its label, so a repaint alone would not be enough.
    rebuildTabs();
}

void TabControl::deleteTabs()
{
    // Items go before records, because each TabG keeps a plain pointer to its record.
    clearItems();
    qDeleteAll(m_optionTabs);
    qDeleteAll(m_mainTabs);
    m_optionTabs.clear();
    m_mainTabs.clear();
    m_optionsByParent.clear();
    m_current = nullptr;
    m_shownParent = nullptr;
}

void TabControl::clear()
{
    deleteTabs();
    if (m_topic)
        m_topic->release();
    m_topic = nullptr;
}

// --- the view ------------------------------------------------------------------------------------

TabView::TabView(QGraphicsScene* scene, TabControl* control) : VlmGraphicsView(scene, control), m_control(control)
{
}

TabG* TabView::tabAt(const QPoint& pos) const
{
    return dynamic_cast<TabG*>(itemAt(pos));
}

void TabView::delayedResetSceneBoundingRect()
{
    // The main tabs make the scrolled area; the option tabs float over the
    // view's bottom edge.
    QRectF r(0, 0, 1, 1);
    // The union starts from a 1 x 1 rectangle, so it is never null even without tabs; given a null
    // one, QGraphicsScene would derive the rectangle from its items, option tabs included.
    for (TabControl::tab* t : m_control->mainTabs())
        if (TabG* g = m_control->tabItem(t))
            r = r.united(g->sceneBoundingRect());
    scene()->setSceneRect(r);
    // After setSceneRect, since a new scene rectangle can shift the view's mapping that the
    // placing relies on.
    m_control->placeOptionTabs();
    VlmGraphicsView::delayedResetSceneBoundingRect();
}

void TabView::resizeEvent(QResizeEvent* event)
{
    VlmGraphicsView::resizeEvent(event);
    m_control->placeOptionTabs();
}

void TabView::scrollContentsBy(int dx, int dy)
{
    // Only the strip's own direction is kept: on a vertical strip (5, -40) becomes (0, -40).
    if (verticalKinetic())
        dx = 0;
    else
        dy = 0;
    VlmGraphicsView::scrollContentsBy(dx, dy);
    // Option tabs are ordinary scene items and have just moved with the content, so they are put
    // back.
    m_control->placeOptionTabs();
}

void TabView::dragEnterEvent(QDragEnterEvent* event)
{
    // The scene takes every drag in, to hand the moves to the tabs; the
    // strip itself only takes image files.
    VlmGraphicsView::dragEnterEvent(event);
    event->setAccepted(m_control->isThumbStrip() && mime_has_image_urls(event->mimeData()));
}

void TabView::dragMoveEvent(QDragMoveEvent* event)
{
    VlmGraphicsView::dragMoveEvent(event);
    // Over a tab, the answer its item gave through the scene stands; only empty space is decided
    // here.
    if (!tabAt(event->pos()))
        event->setAccepted(m_control->isThumbStrip() && mime_has_image_urls(event->mimeData()));
}

void TabView::dropEvent(QDropEvent* event)
{
    // Asked before the base call, which delivers the drop to the tab under it; that may change the
    // strip, and the same files must not be added a second time below.
    const bool overTab = tabAt(event->pos()) != nullptr;
    VlmGraphicsView::dropEvent(event);
    if (overTab || !m_control->isThumbStrip())
        return;
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls() || !dbp::isBKJobIdle())
        return;
    ktTopic* topic = m_control->topic();
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic of the tan control"));
        return;
    }
    // Empty space names no image to insert next to, so -1 is passed in place of an index.
    drop_image_files(topic, mime, -1);
    event->acceptProposedAction();
}

// --- a tab ---------------------------------------------------------------------------------------

TabG::TabG(TabControl::tab* t, const QSizeF& size) : QGraphicsRectItem(0, 0, size.width(), size.height()), m_tab(t)
{
    m_verticalMarker = 1;
    // Measured once, like the size passed in, so a changed label needs a new item.
    m_textHeight = dbp::text_height(t->label, t->type == TabControl::st_SHORT ? dbp::bold_font() : dbp::main_font());
    setPen(Qt::NoPen);
    setAcceptDrops(isImageTab());
}

bool TabG::isImageTab() const
{
    return m_tab->type == TabControl::st_THUMBS_SMALL || m_tab->type == TabControl::st_THUMBS_LARGE;
}

bool TabG::isCurrent() const
{
    return control()->currentTab() == m_tab;
}

QRectF TabG::markBoxRect() const
{
    const QRectF r = rect();
    return QRectF(r.right() - kMarkBoxSize, r.top(), kMarkBoxSize, kMarkBoxSize);
}

void TabG::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (isImageTab())
        paintImageTab(painter);
    else
        paintTextTab(painter);
    // Drawn last to lie on top of the picture, and in the tab's own coordinates, which both paint
    // methods restore.
    drawDropMarker(painter);
}

void TabG::paintTextTab(QPainter* painter)
{
    const QRectF r = rect();
    const QRectF inner = r.adjusted(2, 2, -2, -2);
    painter->save();
    if (isCurrent()) {
        painter->fillRect(inner, mainServices().themeBaseColor());
        painter->setPen(Qt::black);
        painter->drawLine(inner.topLeft(), inner.topRight());
        painter->drawLine(inner.bottomLeft(), inner.bottomRight());
    } else {
        painter->setPen(dbp::contrastColor(theme_contrast_color()));
    }
    const bool withIcon = !m_tab->icon.isNull();
    if (withIcon) {
        // Centred across the strip and painted before the rotation, so the icon stays upright
        // beside a turned label.
        const QRect iconRect(int((r.width() - kIconSize) / 2), int(r.y()) + kIconTop, kIconSize, kIconSize);
        m_tab->icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal);
    }
    switch (m_tab->type) {
    case TabControl::st_TURNED:
    case TabControl::st_TURNED_ALT: {
        const bool alt = m_tab->type == TabControl::st_TURNED_ALT;
        const int start = withIcon ? kIconLabelStart : (alt ? 0 : 6);
        // After rotate(90) a point (x, y) lands at (-y, x), so start runs down the tab and a
        // negative value moves right. With a width of 30, a text height of 16 and r.y() = 0,
        // across is 4 - 14 = -10: the baseline lies 10 from the left edge, or 12 for the
        // alternative type.
        const double across = r.y() + (alt ? 2 : 4) - (r.width() - m_textHeight);
        painter->setFont(*dbp::main_font());
        painter->rotate(90);
        painter->drawText(QPointF(start, across), m_tab->label);
        break;
    }
    case TabControl::st_SHORT:
        painter->setFont(*dbp::bold_font());
        painter->drawText(r, Qt::AlignCenter, m_tab->label);
        break;
    default:
        VLM_FAIL(QStringLiteral("NA"));
        break;
    }
    painter->restore();
}

void TabG::paintImageTab(QPainter* painter)
{
    const QRectF r = rect();
    painter->save();
    const bool current = isCurrent();
    if (current)
        painter->fillRect(QRectF(r.x(), r.y() + 2, r.width(), r.height() - 6), mainServices().themeBaseColor());
    const QRectF picture = r.adjusted(kThumbInset, kThumbInset, -kThumbInset, -kThumbInset);
    draw_image_thumb(m_tab->item, painter, picture);
    if (current) {
        painter->setPen(Qt::black);
        painter->drawLine(QPointF(r.x() + 1, r.top()), QPointF(r.x() + 1, r.bottom()));
        painter->drawLine(QPointF(r.right(), r.top()), QPointF(r.right(), r.bottom()));
    }
    // Asked at each paint, so the box follows markup mode without a rebuild, provided the item is
    // repainted.
    if (inMarkupAlbum(m_tab->item)) {
        painter->fillRect(QRectF(picture.right() - kMarkSquareInset - kMarkSquare, picture.top() + kMarkSquareInset,
                              kMarkSquare, kMarkSquare),
            model_selection_brush());
        const QString box = m_tab->item->isMarked() ? QStringLiteral(":vlm/images/unix/checkbox_checked.png")
                                                    : QStringLiteral(":vlm/images/unix/checkbox_unchecked.png");
        painter->drawPixmap(
            QRectF(picture.right() - kMarkBoxSize, picture.top(), kMarkBoxSize, kMarkBoxSize), QPixmap(box), QRectF());
    }
    painter->restore();
}

void TabG::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsRectItem::mousePressEvent(event);
    // The base handler ignores presses on an item that is neither selectable nor movable, so the
    // accept has to come after it.
    event->accept();
    // The mark first: the press may make a receiver rebuild the strip,
    // which deletes this item.
    if (isImageTab() && inMarkupAlbum(m_tab->item) && markBoxRect().contains(event->pos())) {
        m_tab->item->setMarked(!m_tab->item->isMarked());
        update();
    }
    TabControl* c = control();
    // A press that toggled the mark also selects the image. Nothing that reads this item may
    // follow these calls.
    if (m_tab->parent)
        c->pressOptionTab(m_tab);
    else
        c->pressTab(m_tab);
}

int TabG::dropPosition(QGraphicsSceneDragDropEvent* event)
{
    if (!mime_has_image_urls(event->mimeData()))
        return dp_REFUSE;
    // The tabs lie side by side, so above means before and below means after. On a tab 112 wide, x
    // = 56 still counts as before and 57 as after.
    return event->pos().x() > rect().center().x() ? dp_BELOW : dp_ABOVE;
}

void TabG::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    trackDropPosition(event);
}

void TabG::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    trackDropMove(event);
}

void TabG::dragLeaveEvent(QGraphicsSceneDragDropEvent*)
{
    clearDropPosition();
}

void TabG::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    // Read before the reset on the next line, which also removes the marker on the early returns.
    const int pos = dropPos();
    clearDropPosition();
    if (!dbp::isBKJobIdle())
        return;
    TabControl* c = control();
    const QMimeData* mime = event->mimeData();
    if (!c->isThumbStrip() || !mime)
        return;
    if (!mime->hasUrls())
        return;
    ktTopic* topic = c->topic();
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic of the tan control"));
        return;
    }
    ktImageAttachment* image = m_tab->item;
    if (!image) {
        VLM_FAIL(QStringLiteral("expected image object"));
        return;
    }
    // The position is looked up at the drop, as the album may have changed since the tabs were
    // made. Files dropped on the right half of the image at index 2 go in at 3, on the left half
    // at 2.
    int index = topic->indexOfImage(image);
    if (index == -1) {
        VLM_FAIL(QStringLiteral("expected valid pos"));
        return;
    }
    // The marker showed the files after this tab.
    if (pos == dp_BELOW)
        ++index;
    drop_image_files(topic, mime, index);
    event->acceptProposedAction();
}
