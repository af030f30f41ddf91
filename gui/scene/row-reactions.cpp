// What rows do by default when they change the outline or reach across
// scenes: the selection mirrored between the outline window's main and
// project scenes, hover diagnostics and the thumbnail preview, the default
// action, to-do box clicks and the Delete key. The visible consequences are
// asked of the windows and of the model's deferred-call queue, so the views
// rebuild after the handler that asked has returned.
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "scene/genie-item.h"
#include "scene/popup-menu.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "scene/proto-scene.h"
#include "scene/proto-view.h"
#include "sync/bk-job.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QPointer>
#include <QTimeLine>

#define VLM_UNIT "proto-gitem"

namespace {
constexpr double kGenieZ = 0.05;
// How far right of and below its start the preview heads for, and over how
// many frames.
constexpr double kGenieDx = 300 + 200;
constexpr double kGenieDy = 150;
constexpr double kGenieOverflowShift = 200;
constexpr int kGenieFrames = 255;

// The item the project view was last rebuilt for, held: neither its
// address nor its row id (SQLite hands a deleted last row's id out again)
// can come back for another item while it is held. Never destroyed: it is
// emptied at the detach of the database, not at exit.
HeldItem& rebuildRequest()
{
    static auto* const held = new HeldItem;
    return *held;
}

ProtoScene* asProtoScene(QGraphicsScene* scene)
{
    return dynamic_cast<ProtoScene*>(scene);
}

void selectAlone(ProtoScene* scene, ProtoGItem* row)
{
    if (row->isRowSelected())
        return;
    scene->qScene()->clearSelection();
    row->gItem()->setSelected(true);
}
} // namespace

void queueRebuild(QObject* target)
{
    if (VlmModel* model = mainModel())
        model->asyncCall(VlmModel::ac_REBUILD, -1, target, 1);
}

void clearRebuildRequests()
{
    rebuildRequest() = HeldItem();
}

bool isRebuildRequested(const ktItem* item)
{
    return item && rebuildRequest().get() == item;
}

// --- selection sync -------------------------------------------------------------

void ProtoGItem::onSelected()
{
    beforeSelected();
    syncSelectionToOtherScene();
}

void ProtoGItem::syncSelectionToOtherScene()
{
    ProtoScene* own = protoScene();
    if (!own || !own->hasOption(QStringLiteral("sync-sel-2-main-outline")))
        return;
    OutlineServices& os = outlineServices();
    QGraphicsScene* mainScene = os.mainGraphicsScene();
    if (mainScene && own->qScene() == mainScene) {
        const int ws = os.wspaceType();
        if (ws != op_PLAN_GANTT && ws != op_PLAN_WBS && ws != op_PLAN_CPM)
            return;
        ProtoScene* project = asProtoScene(os.projectGraphicsScene());
        if (!project)
            return;
        ProtoGItem* row = project->findGItem(m_item);
        if (!row) {
            if (isRebuildRequested(m_item)) {
                clearRebuildRequests();
                VLM_FAIL(QStringLiteral("duplicate-rebuild-request ") + m_item->toDebugString());
                return;
            }
            rebuildRequest() = HeldItem(m_item);
            project->qScene()->clearSelection();
            if (ProtoView* view = project->protoView()) {
                view->setReselectItem(m_item);
                view->rebuild();
            }
            return;
        }
        selectAlone(project, row);
        if (ws != op_PLAN_GANTT) {
            if (QGraphicsView* v = project->view())
                v->ensureVisible(row->gItem(), kNeighbourMargin, kNeighbourMargin);
            return;
        }
    } else {
        ProtoScene* main = asProtoScene(mainScene);
        ProtoGItem* row = main ? main->findGItem(m_item) : nullptr;
        if (!row)
            return;
        selectAlone(main, row);
    }
    if (ProtoView* view = protoView())
        view->showGItem(this);
}

// --- hover and the thumbnail preview ------------------------------------------------

void ProtoGItem::processHover(QGraphicsSceneHoverEvent* event)
{
    ktItem* hitItem = nullptr;
    int column = -1;
    const int hit = hitTest(event->pos(), &hitItem, &column);
    if (AppSettings::supportLevel() != 0)
        mainServices().setMainWindowTitle(m_item->toDebugString() + hitKindName(hit, hitItem, column)
                                         + m_item->title());
    m_item->ensureImagesLoaded();
    if (m_item->images().empty())
        return;
    ProtoScene* scene = protoScene();
    if (!scene)
        return;
    if (hit == hitThumb && scene->genieItem() != m_item)
        scene->showGenie(this, geniePos());
    if (scene->markCloudItem() == m_item) {
        scene->hideMarkCloud();
        scene->qScene()->update();
    }
    if (hit != hitThumb && scene->genieItem() == m_item)
        scene->hideGenie();
}

void ProtoScene::showGenie(ProtoGItem* row, const QPointF& start)
{
    ktItem* item = row ? row->item() : nullptr;
    if (!item || m_genieItem == item)
        return;
    if (m_geniePreview) {
        m_geniePreview->setEnabled(false);
        m_geniePreview->hide();
    }
    if (m_genieItem)
        m_genieItem->release();
    m_genieItem = item;
    m_genieItem->addRef();

    item->ensureImagesLoaded();
    ktImageAttachment* image = item->firstImage();
    if (!image)
        return;
    const QPixmap picture = image->thumbnail3();
    if (picture.isNull())
        return;
    if (!m_geniePreview) {
        m_geniePreview = new GenieItem;
        m_geniePreview->setZValue(kGenieZ);
        qScene()->addItem(m_geniePreview);
    }
    m_genieStart = start;
    m_geniePreview->setEnabled(true);
    m_geniePreview->show();
    m_geniePreview->setSource(picture);
    m_geniePreview->setRect(0, 0, picture.width(), picture.height());
    m_geniePreview->setPos(start);

    QPointF target(start.x() + kGenieDx, start.y() + kGenieDy);
    if (m_view) {
        const QSize vp = m_view->viewport()->size();
        const QPointF corner = m_view->mapToScene(QPoint(vp.width(), vp.height()));
        const int below = int(target.y() + picture.height() - corner.y());
        if (below > 0)
            target.ry() -= below;
        const int right = int(target.x() + picture.width() - corner.x());
        if (right >= 1)
            target.rx() -= right + kGenieOverflowShift;
    }
    m_genieStep = (target - start) / kGenieFrames;
    m_geniePreview->prepare();
    m_geniePreview->renderFrame(0);
    m_genieTimeLine->start();
    m_geniePreview->setOpacity(1.0);
    qScene()->update();
}

void ProtoScene::hideGenie()
{
    if (!m_genieItem)
        return;
    if (m_genieTimeLine->state() == QTimeLine::Running)
        m_genieTimeLine->stop();
    if (m_geniePreview) {
        m_geniePreview->setEnabled(false);
        m_geniePreview->hide();
    }
    m_genieItem->release();
    m_genieItem = nullptr;
    qScene()->update();
}

// --- default action and to-do clicks ---------------------------------------------------

void ProtoGItem::defaultAction()
{
    if (!mayExpand())
        return;
    const int type = m_item->otype();
    if (type != ktItem::ot_TOPIC && type != ktItem::ot_ROOT) {
        VLM_FAIL(QStringLiteral("unsupported object for default action %1 %2").arg(type).arg(m_item->typeName()));
        return;
    }
    // Taken first: a write the file refuses opens its error box, and the
    // box's loop may rebuild the scene and delete this row.
    ProtoView* view = protoView();
    QPointer<QObject> owner = view ? view->owner() : nullptr;
    const bool owned = owner;
    if (auto* topic = dynamic_cast<ktTopic*>(m_item))
        topic->setExpanded(!topic->isExpanded());
    if (!owned)
        mainServices().updateMainView(op_UNKNOWN, false);
    else if (owner)
        queueRebuild(owner);
}

void ProtoGItem::onToDoClicked()
{
    if (m_item->isProjectMember()) {
        if (VlmModel* model = mainModel())
            model->editTaskCompletion(m_item, 0);
        return;
    }
    if (!m_item->hasToDoMark()) {
        showToDoPopup(last_mouse_press_pos(), m_item);
        return;
    }
    // Taken first: a write the file refuses opens its error box, and the
    // box's loop may rebuild the scene and delete this row; the row is
    // looked up again by its item afterwards.
    const HeldItem item(m_item);
    ProtoScene* own = protoScene();
    const QPointer<QGraphicsScene> scene(own ? own->qScene() : nullptr);
    // A done mark goes away altogether rather than reopening.
    if (item->isToDoDone())
        item->setToDo(0, -1);
    else
        item->setToDoDone(true);
    if (ProtoGItem* row = scene ? own->findGItem(item) : nullptr)
        row->updateWithSecondaries();
    ktTopic* parent = item->parentTopic();
    if (!parent)
        return;
    parent->rebuildMarkedChildren();
    if (parent->markedChildren().size() <= 1)
        queueRebuild();
    else
        dbp::updateItemInOutline(parent);
}

// --- Delete -------------------------------------------------------------------------------

void ProtoScene::deleteSelected()
{
    if (!dbp::isBKJobIdle())
        return;
    ProtoGItem* row = selectedGItem(true);
    if (!row)
        return;
    auto* topic = dynamic_cast<ktTopic*>(row->item());
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic in outline"));
        return;
    }
    if (row->isReadOnly())
        return;
    MainServices& gs = mainServices();
    OutlineServices& os = outlineServices();
    if (topic->folderType() == ktTopic::ft_RECYCLE) {
        os.emptyRecycleBin(topic);
        return;
    }
    const HeldTopic held(topic);
    HeldTopic hoistParent;
    if (dbp::isDataDBOpen() && topic == current_root_topic())
        hoistParent = HeldTopic(topic->parentTopic());
    // The confirmation box runs its own event loop, in which a deferred
    // rebuild may delete the row, its panel or this scene: afterwards the
    // row is looked up again by its item.
    const QPointer<QGraphicsScene> scene(qScene());
    if (!topic->parent()) {
        // Says the root cannot go.
        (void)topic->remove(false);
        return;
    }
    if (!topic->confirmDelete())
        return;
    const int jobBefore = dbp::bkJobNumber();
    if (!topic->remove(true)) {
        // A close while the delete's job ran let the outline go, or
        // stopped the job (Yes): nothing to tell, the window closes.
        if (!topic->isInOpenOutline() || dbp::bkJobStoppedSince(jobBefore))
            return;
        // The file kept the rows: the topic stays, and the user knows.
        dbp::message_box(QStringLiteral("Failed to delete '%1': it is still there.").arg(topic->title()));
        return;
    }
    VlmModel* model = mainModel();
    if (model)
        model->onItemRemoved(topic);
    if (gs.currentMainPolicy() == op_PLAN_TABLE && topic->folderType() == ktTopic::ft_PROJECT) {
        // Deleting the project shown in the plan table leaves it for the
        // classic outline, of the parent: the deleted project, still held
        // as the outline root, would be shown there otherwise.
        if (model) {
            if (hoistParent)
                model->setRootTopic(hoistParent);
            model->asyncCall(VlmModel::ac_REBUILD, 1, nullptr, 1);
        }
    } else if (hoistParent) {
        if (model)
            model->asyncCall(VlmModel::ac_HOIST_TOPIC, hoistParent->id(), nullptr, 1);
    } else {
        if (ProtoGItem* shown = scene ? findGItem(topic) : nullptr) {
            ProtoPanel* panel = shown->panel();
            ProtoGItem* next = selectNeighbour(panel && panel->isLastItem(shown), shown);
            // The rows below an expanded topic are its own: the row above.
            if (next && topic->isAncestorOf(next->item()))
                selectNeighbour(true, shown);
        }
        queueRebuild();
    }
    // Until the rebuild runs, a command given on a row of the deleted
    // subtree would write under a topic that has no row any more.
    ProtoGItem* selected = scene ? selectedGItem(true) : nullptr;
    if (selected && (selected->item() == topic || topic->isAncestorOf(selected->item())))
        scene->clearSelection();
}
