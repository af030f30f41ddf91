// The row interface: what every row kind shares (the item reference, the
// secondary items, the title-edit parameters, the click and key reactions
// that lead somewhere else). The reactions that change the outline are in
// row-reactions.cpp.
#include "scene/proto-gitem.h"

#include "app/main-services.h"
#include "app/vlm-application.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "frame/url-opener.h"
#include "model/ktfolder.h"
#include "scene/popup-menu.h"
#include "scene/proto-panel.h"
#include "scene/proto-scene.h"
#include "scene/proto-view.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QKeyEvent>

#define VLM_UNIT "proto-gitem"

bool hasFontAttributes(quint32 fontAttr)
{
    // One bit of the mask is enough, so a size without any style counts too; bits outside the mask
    // are ignored.
    constexpr quint32 mask =
        ktItem::fa_BOLD | ktItem::fa_ITALIC | ktItem::fa_STRIKE_OUT | ktItem::fa_UNDERLINE | ktItem::fa_SIZE_MASK;
    return (fontAttr & mask) != 0;
}

QString hitKindName(int kind, const ktItem* hitItem, int column)
{
    switch (kind) {
    case hitUnknown:
        return QStringLiteral("[hitUnknown]");
    case hitTitle:
        return QStringLiteral("[hitTitle]");
    case hitMainIcon:
        return QStringLiteral("[hitMainIcon]");
    case hitSecIcon:
        return QStringLiteral("[hitSecIcon]");
    case hitHotSpot:
        // Without a hit item the title part stays empty, giving "[hitHotSpot-]".
        return QStringLiteral("[hitHotSpot-%1]").arg(hitItem ? hitItem->title() : QString());
    case hitLabel:
        return QStringLiteral("[hitLabel]");
    case hitToDo:
        return QStringLiteral("[hitToDo]");
    case hitToDoPrio:
        return QStringLiteral("[hitToDoPrio]");
    case hitTernaryIconArea:
        return QStringLiteral("[hitTernaryIconArea]");
    case hitAfterTitle:
        return QStringLiteral("[hitAfterTitle]");
    case hitThumb:
        return QStringLiteral("[hitThumb]");
    case hitHotSpotBullet:
        return QStringLiteral("[hitHotSpotBullet]");
    case hitTableColumn:
        return QStringLiteral("[hitTableColumn] %1").arg(column);
    case hitGanttBar:
        return QStringLiteral("[hitGanttBar]");
    case hitGanttBarBorder:
        return QStringLiteral("[hitGanttBarBorder]");
    case hitBox:
        return QStringLiteral("[hitBox]");
    case hitUrl:
        return QStringLiteral("[hitUrl]");
    default:
        return QStringLiteral("[not-mentioned-in-switch]");
    }
}

ProtoGItem::ProtoGItem(ktItem* item, ProtoPanel* panel, int indent) : m_item(item), m_panel(panel), m_indent(indent)
{
    // Paired with the release in the destructor, so the item outlives the row's use of it. A row
    // without an item is allowed, which is why other methods check m_item.
    if (m_item)
        m_item->addRef();
}

ProtoGItem::~ProtoGItem()
{
    if (m_item)
        m_item->release();
}

ProtoScene* ProtoGItem::protoScene() const
{
    // Looked up at each call, not cached; a row without a panel has neither scene nor view, and
    // callers check for null.
    return m_panel ? m_panel->scene() : nullptr;
}

ProtoView* ProtoGItem::protoView() const
{
    ProtoScene* s = protoScene();
    return s ? s->protoView() : nullptr;
}

bool ProtoGItem::isRowSelected() const
{
    const QGraphicsItem* g = gItem();
    return g && g->isSelected();
}

bool ProtoGItem::isReadOnly() const
{
    // Either source is enough: the panel's flag or the scene's setting. A row with no panel counts
    // as writable.
    if (!mayExpand())
        return true;
    const ProtoScene* s = protoScene();
    return s && s->rowsReadOnly();
}

bool ProtoGItem::mayExpand() const
{
    // Depends on the panel's flag alone; a scene that makes its rows read-only does not stop them
    // from expanding.
    return !(m_panel && m_panel->testFlag(ProtoPanel::pf_READ_ONLY));
}

QRectF ProtoGItem::boundingRect() const
{
    const QGraphicsItem* g = gItem();
    return g ? g->boundingRect() : QRectF();
}

int ProtoGItem::hitTest(const QPointF&, ktItem**, int*)
{
    // By default the whole row counts as title, and the output parameters are left untouched.
    return hitTitle;
}

int ProtoGItem::hitTestScene(const QPointF& scenePos, ktItem** hitItem)
{
    // Preset because hitTest may leave them alone; the caller then gets null and not a stale
    // pointer.
    ktItem* found = nullptr;
    int column = -1;
    const int kind = hitTest(gItem()->mapFromScene(scenePos), &found, &column);
    if (hitItem)
        *hitItem = found;
    return kind;
}

bool ProtoGItem::getTitleEditParams(QRectF& rect, QString& text, QFont& font)
{
    // The rectangle goes both ways: it comes in as item coordinates and leaves as scene
    // coordinates, so the caller has to fill it first.
    rect = gItem()->mapRectToScene(rect);
    text = m_item ? m_item->title() : QString();
    // A copy of the shared main font, so the item's attributes below change only the caller's
    // font.
    font = *dbp::main_font();
    if (m_item && hasFontAttributes(m_item->fontAttr()))
        dbp::applyFontAttributes(m_item->fontAttr(), font);
    // The base answers false although all three parameters have been filled.
    return false;
}

void ProtoGItem::updateWithSecondaries()
{
    // Repaints the graphics item directly, whereas refresh goes through the virtual update, which
    // a row kind may override.
    gItem()->update();
    updateSecondaryItems();
}

void ProtoGItem::refresh()
{
    update();
    updateSecondaryItems();
}

void ProtoGItem::update()
{
    gItem()->update();
}

void ProtoGItem::updateSecondaryItems()
{
    for (ProtoGSecondaryItem* s : m_secondary) {
        // Geometry first, so that the repaint covers the new place.
        s->updateGeometry();
        s->gItem()->update();
    }
}

void ProtoGItem::removeSecondaryItems()
{
    for (ProtoGSecondaryItem* s : m_secondary) {
        QGraphicsItem* g = s->gItem();
        // Taken out of the scene before it is deleted; the list is cleared after the loop, so no
        // dangling pointer is left for updateSecondaryItems.
        if (g && g->scene())
            g->scene()->removeItem(g);
        delete s;
    }
    m_secondary.clear();
}

bool ProtoGItem::preprocessMousePress(const QPointF&, bool)
{
    return false;
}

void ProtoGItem::onHotspotClicked()
{
    showHotspotPopup(last_mouse_press_pos(), m_item);
}

void ProtoGItem::onToDoPrioClicked()
{
    if (ProtoScene* s = protoScene())
        s->selectGItem(this);
    // The popup is modal and its entries may change the item and update the main view before this
    // returns. The row is therefore selected beforehand, and nothing touches it afterwards.
    showToDoPopup(last_mouse_press_pos(), m_item);
}

void ProtoGItem::onThumbClicked()
{
    // A row whose item is null or not a topic ignores the click.
    if (auto* topic = dynamic_cast<ktTopic*>(m_item))
        mainServices().openItem(topic, MainServices::om_ALBUM);
}

void ProtoGItem::onUrlClicked()
{
    if (m_item)
        dbp::openUrl(m_item->noteUrl());
}

void ProtoGItem::onTitleClicked(const QPointF& scenePos, bool wasSelected)
{
    // The first click only selects; a click on a row that was already selected starts the title
    // editor at that position.
    if (!wasSelected)
        return;
    if (ProtoView* v = protoView())
        v->editTitle(false, &scenePos);
}

void ProtoGItem::keyPress(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        defaultAction();
        break;
    case Qt::Key_Delete:
        // Goes to the scene and its selection, not to this row alone.
        if (ProtoScene* s = protoScene())
            s->deleteSelected();
        break;
    default:
        break;
    }
}

void openTopicInOutline(ktItem* item)
{
    if (!item)
        return;
    const int type = item->otype();
    if (type != ktItem::ot_TOPIC && type != ktItem::ot_ROOT) {
        VLM_FAIL(QStringLiteral("NA"));
        return;
    }
    // The type number alone does not prove the class, so both are checked before the item is
    // shown.
    if (!dynamic_cast<ktTopic*>(item)) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    MainServices& gs = mainServices();
    const int policy = gs.currentMainPolicy();
    // The classic and fit policies are kept as they are; from any other policy the item is shown
    // in the classic one.
    gs.showItemInPolicy(item, (policy == op_CLASSIC || policy == op_FIT) ? policy : op_CLASSIC);
}
