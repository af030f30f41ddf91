// Services of the outline window that the commands, menus, dialogs and
// popups share: where a new item goes, the title proposed for a new topic,
// the hotspot colour and mark set from the popups, the to-do and hotspot
// popups, the dependency-link menu actions, the row context menu and the
// emptying of the recycle bin. Also the main window's forwarding of these
// services to the outline window.
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/wait-cursor.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "model/project.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/popup-menu.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "sync/bk-job.h"
#include "window/main-window.h"
#include "window/outline-dialogs.h"
#include "window/outline-main.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#define VLM_UNIT "OutlineMain"

OutlineDialogs& outlineDialogs()
{
    static OutlineDialogs dialogs;
    return dialogs;
}

ktItem* OutlineMain::selectedItem() const
{
    ProtoGItem* row = selectedGItem();
    return row ? row->item() : nullptr;
}

namespace {

// The topic takes the item as a child and the item may go under it.
bool accepts(const ktTopic* topic, const ktItem* item)
{
    return topic && topic->canAcceptChild(item) && item->canMoveTo(topic);
}

} // namespace

ktTopic* OutlineMain::newItemInsertParam(ktItem* item, ktTopic** parent, int* index, int* mode)
{
    ktTopic* p = nullptr;
    int i = -1;
    int m = 0;
    VlmModel* model = mainModel();
    ktTopic* root = model && dbp::isDataDBOpen() ? model->rootTopic() : nullptr;
    if (!root) {
        VLM_FAIL(QStringLiteral("expected current hoisted"));
        return nullptr;
    }
    if (ProtoGItem* row = selectedGItem()) {
        ProtoPanel* panel = row->panel();
        if (!panel) {
            VLM_FAIL(QStringLiteral("expected valid panel"));
            return nullptr;
        }
        panel->getNewItemInsertParam(&p, &i, &m);
        if (!p) {
            VLM_FAIL(QStringLiteral("expected valid folder"));
            return nullptr;
        }
    }
    ktTopic* found = nullptr;
    if (p) {
        if (accepts(p, item)) {
            found = p;
        } else {
            m = 0;
            for (ktTopic* t = p->parentTopic(); t; t = t->parentTopic()) {
                if (accepts(t, item)) {
                    found = t;
                    break;
                }
            }
        }
    }
    if (!found) {
        m = 0;
        found = root;
        i = root->childCount();
    }
    if (parent)
        *parent = found;
    if (index)
        *index = i;
    if (mode)
        *mode = m;
    return found;
}

ktTopic* OutlineMain::insertNewItem(ktItem* item)
{
    if (!item)
        return nullptr;
    ktTopic* parent = nullptr;
    int index = -1;
    int mode = 0;
    // The dialog takes over the caller's reference; an item that finds no
    // place is let go here.
    auto refuse = [item](const char* warning) -> ktTopic* {
        if (warning)
            VLM_FAIL(QLatin1String(warning));
        item->release();
        return nullptr;
    };
    if (item->hasToDoMark()) {
        mode = 2;
        if (!newItemInsertParam(item, &parent, &index, nullptr))
            return refuse(nullptr);
        if (!parent->projectTopic()) {
            dbp::ProjectManager* projects = dbp::dataDB()->projectManager();
            if (projects->projectCount() == 0) {
                VlmModel* model = mainModel();
                if (!model || !model->destinationProject())
                    return refuse("expected project");
                updateMainView(op_UNKNOWN, false);
            }
            if (projects->projectCount() == 0)
                return refuse("expected project");
            dbp::project* first = projects->projectAt(0);
            if (!first)
                return refuse("expected project");
            parent = first->topic();
        }
        if (!parent)
            return refuse("expected topic");
        index = parent->childCount();
    } else if (!newItemInsertParam(item, &parent, &index, &mode)) {
        return refuse(nullptr);
    }
    const auto& run = outlineDialogs().insertNewItem;
    if (!run) {
        qCDebug(vlmLog) << "no new-item dialog registered";
        return refuse(nullptr);
    }
    return run(item, parent, index, mode);
}

QString OutlineMain::suggestedTitle(const QString& defaultText)
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard).left(kSuggestedTitleChars).trimmed();
    return text.size() < kSuggestedTitleMin ? defaultText : text;
}

namespace {

// The parent's list of marked children and its row, then the item's row.
// The parent row's chips take a band of their own: when the list changes the
// row is laid out again (it may grow or shrink, and the rows below move),
// not only repainted over its old height.
void refreshMarked(OutlineMain* om, ktItem* item)
{
    if (ktTopic* parent = item->parentTopic()) {
        const std::vector<ktItem*> before = parent->markedChildren();
        parent->rebuildMarkedChildren();
        if (parent->markedChildren() != before)
            om->mainScene()->relayoutItem(parent);
        om->mainScene()->updateItem(parent);
    }
    om->refreshItem(item);
}

} // namespace

void OutlineMain::setHotspotColor(ktItem* item, int colorIndex)
{
    if (!item || !dbp::isBKJobIdle())
        return;
    int c = colorIndex;
    if (c > 15) {
        if (item->hasHotspot())
            item->clearHotspot();
        c = 0;
    } else if (!item->hasHotspot()) {
        item->setHotspotLevel(1);
    }
    item->setColor(c);
    refreshMarked(this, item);
}

void OutlineMain::setHotspotMark(ktItem* item, int kind, int level)
{
    if (!item || !dbp::isBKJobIdle())
        return;
    if (kind <= 0 && !item->hasHotspot())
        return;
    item->setHotspot(level, kind);
    refreshMarked(this, item);
}

void OutlineMain::toggleToDo()
{
    if (ktItem* item = selectedItem())
        showToDoPopup(toolbarPopupPos(100), item);
}

void OutlineMain::toggleHotspot()
{
    if (ktItem* item = selectedItem())
        showHotspotPopup(toolbarPopupPos(100), item);
}

namespace {

void linkAction(QObject* sender, bool add)
{
    auto* action = qobject_cast<QAction*>(sender);
    VlmModel* model = mainModel();
    if (!action || !model || !dbp::isBKJobIdle())
        return;
    const int oid = action->data().toInt();
    if (add && oid == 0) {
        model->clearLinkStarter();
        return;
    }
    ktItem* item = dbp::isDataDBOpen() ? dbp::dataDB()->itemById(oid) : nullptr;
    if (!item) {
        VLM_FAIL(QStringLiteral("failed to locate loaded %1").arg(oid));
        return;
    }
    if (add)
        model->addLinkToStarter(item);
    else
        model->removeLinkFromStarter(item);
}

} // namespace

void OutlineMain::addDepenLinkToStarter()
{
    linkAction(sender(), true);
}

void OutlineMain::removeDepenLinkFromStarter()
{
    linkAction(sender(), false);
}

QMenu* OutlineMain::createItemContextMenu(ktItem* item)
{
    auto* menu = new QMenu(this);
    menu->addAction(itemAction(ia_TODO));
    menu->addAction(itemAction(ia_HOTSPOT));
    menu->addAction(itemAction(ia_FORMAT));
    menu->addAction(itemAction(ia_LABEL));
    menu->addSeparator();
    menu->addAction(itemAction(ia_REMOVE));
    menu->addSeparator();
    menu->addAction(itemAction(ia_CANCEL));
    if (item && item->isCodeItem()) {
        menu->addSeparator();
        menu->addAction(itemAction(ia_SYNC_CODE));
    }
    return menu;
}

void OutlineMain::onItemContextMenu(ktItem* it, QPoint pt)
{
    QMenu* menu = createItemContextMenu(it);
    menu->exec(mapToGlobal(pt));
    delete menu;
}

void OutlineMain::emptyRecycleBin(ktTopic* topic)
{
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    if (topic->folderType() != ktTopic::ft_RECYCLE) {
        VLM_FAIL(QStringLiteral("expected recycle"));
        return;
    }
    if (!dbp::isBKJobIdle())
        return;
    const HeldTopic bin(topic);
    if (!dbp::confirm_box(QStringLiteral("Are you sure you want to empty Recycle Bin?")))
        return;
    bool emptied = false;
    const int jobBefore = dbp::bkJobNumber();
    {
        dbp::WaitCursor wait;
        emptied = bin->emptyRecycleBin();
    }
    // (A close while its job ran let the outline go, or stopped the job:
    // nothing to say.)
    if (!emptied && bin->isInOpenOutline() && !dbp::bkJobStoppedSince(jobBefore))
        dbp::message_box(QStringLiteral("Failed to empty the Recycle Bin: its items are kept."));
    if (MainWindow* mw = mainWindow())
        mw->refreshMainView();
}

void OutlineMain::placeNewItem(ktItem* item)
{
    insertNewItem(item);
}

bool OutlineMain::newItemPlace(ktTopic*& parent, int& index)
{
    parent = nullptr;
    index = -1;
    // A new topic with its empty note, as the imports make, asks where it
    // would go.
    ktTopic* probe = ktTopic::newTopicWithNote(QString(), QString(), QString());
    const bool found = newItemInsertParam(probe, &parent, &index, nullptr);
    probe->release();
    return found;
}
