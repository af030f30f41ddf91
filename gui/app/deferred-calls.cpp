// The GUI model's deferred-call queue: work that must wait until the
// current event has finished (rebuilding the view a row lives in, a result
// that changes the outline, a job that ended in another thread), and the way
// code without access to the windows asks them for something. Records pile
// up until a single-shot timer drains them; per drain each kind runs once.
//
// The rule this queue serves: a reaction that may rebuild a scene, delete
// an item or open a box (which runs its own event loop) returns right after
// it or queues the rest here; afterwards it touches no `this`, row or item
// it does not hold a reference to (HeldItem).
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/vlm-model.h"

#include "app/dialog-hooks.h"
#include "app/main-services.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"

#include <QSet>
#include <QTimer>

#define VLM_UNIT "vlmmodel"

namespace {

void failWithId(const char* text, int id)
{
    VLM_FAIL(QStringLiteral("%1 %2").arg(QLatin1String(text)).arg(id));
}

void invokeRebuild(QObject* target)
{
    QMetaObject::invokeMethod(target, "rebuild", Qt::QueuedConnection);
}
} // namespace

void VlmModel::asyncCall(int kind, int id, QObject* object, quint8 delay)
{
    if (kind == 0)
        return;
    AsyncRecord record;
    record.kind = kind;
    record.id = id;
    record.object = object;
    record.hasObject = object != nullptr;
    m_asyncCalls.push_back(record);
    // A drain already pending (or running) takes the new record too.
    if (m_asyncCalls.size() == 1)
        QTimer::singleShot(int(delay), this, &VlmModel::completeAsyncCall);
}

void VlmModel::completeAsyncCall()
{
    if (m_asyncCalls.empty())
        return;
    // The queue is emptied however the drain ends: a handler that throws
    // must not leave records behind that no timer would ever drain.
    struct ClearAtEnd {
        std::vector<AsyncRecord>& queue;
        ~ClearAtEnd() { queue.clear(); }
    } clearAtEnd{m_asyncCalls};

    QSet<int> done;
    // Handlers may queue further calls; the walk reaches them too.
    for (size_t i = 0; i < m_asyncCalls.size(); ++i) {
        const AsyncRecord record = m_asyncCalls[i];
        if (done.contains(record.kind))
            continue;
        done.insert(record.kind);
        runAsyncRecord(record);
    }
}

void VlmModel::runAsyncRecord(const AsyncRecord& record)
{
    MainServices& gs = mainServices();
    OutlineServices& os = outlineServices();
    const int id = record.id;
    // A target deleted since the call was queued is not stood in for by
    // the main view.
    if (record.hasObject && !record.object) {
        qCDebug(vlmLog) << "<<< deferred call" << record.kind << "lost its target";
        return;
    }
    switch (record.kind) {
    case ac_REBUILD:
        if (record.object && record.object != os.commandReceiver())
            invokeRebuild(record.object);
        else
            gs.updateMainView(id, false);
        break;
    case ac_LOCATE_SELECTION:
        if (ktTopic* topic = dynamic_cast<ktTopic*>(os.sceneSelectedItem()))
            os.locateItem(topic);
        os.deletePanels();
        gs.updateMainView(op_UNKNOWN, false);
        break;
    case ac_HOIST_TOPIC: {
        ktItem* item = dbp::dataDB()->itemById(id);
        if (!item)
            failWithId("expected item", id);
        else if (auto* topic = dynamic_cast<ktTopic*>(item))
            gs.hoistTopic(topic);
        else
            failWithId("expected topic", id);
        break;
    }
    case ac_EDIT_WORD: {
        dbp::Word* word = dbp::dataDB()->wordById(id);
        if (!word) {
            failWithId("failed to locate word by id", id);
            break;
        }
        const auto edit = dialogHooks().editWord;
        if (edit && edit(word) && record.object)
            invokeRebuild(record.object);
        break;
    }
    case ac_REFRESH_IMAGES:
        if (ktTopic* topic = dbp::topicByOid(id))
            dbp::refresh_image_views(topic);
        else
            failWithId("failed to locate obj", id);
        break;
    case ac_INDEX_CARDS:
        showIndexCards(id);
        break;
    case ac_RETIRE_TODO:
        retireCompletedToDo();
        break;
    case ac_LINK_MENU:
        if (ktItem* item = dbp::dataDB()->itemById(id))
            showLinkMenu(item);
        else
            failWithId("failed to locate obj", id);
        break;
    case ac_NEW_PROJECT:
        os.toggleNewProject();
        break;
    case ac_PLAN_TABLE:
        if (ktTopic* topic = dbp::topicByOid(id))
            gs.showItemInPolicy(topic, op_PLAN_TABLE);
        else
            failWithId("failed to locate topic by id", id);
        break;
    default:
        // Kind 3 and unknown kinds do nothing.
        break;
    }
}
