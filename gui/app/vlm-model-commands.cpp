// Commands of the GUI model that change the outline for the user:
// dependency links through a starter topic and its menu, the task editors,
// the destination and sample projects, the retirement of completed to-dos
// and locating items by their sync identity.
#include "app/dialog-hooks.h"
#include "app/global-text.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"

#include "db/db-config.h"
#include "db/db-stat.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/project.h"
#include "model/restore-point.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QWidget>

#include <functional>

#define VLM_UNIT "vlmmodel"

namespace {

// Recomputes the schedule of a project topic.
void recalcProjectOf(ktTopic* project)
{
    // A project topic without its project root is reported and left unscheduled; the caller still
    // goes on with its remaining steps.
    if (!project->hasPrjRoot()) {
        VLM_FAIL(QStringLiteral("expected prj root"));
        return;
    }
    project->prjRoot()->recalcSchedule();
}

void rebuildMainView()
{
    mainServices().updateMainView(op_UNKNOWN, false);
}

// A task editor run on the item: refused outside projects; a change
// recomputes the schedule and rebuilds the view. The editor is a copy of
// its hook: it stays whole while its dialog runs.
void runTaskEditor(ktItem* item, const std::function<bool(ktItem*)> run)
{
    // A null item and an item outside any project end in the same message, so callers need not
    // test either.
    ktTopic* project = item ? item->projectTopic() : nullptr;
    if (!project) {
        dbp::message_box(QStringLiteral("Select project item to proceed."));
        return;
    }
    // A missing hook counts as a cancelled edit: nothing is recomputed and the view stays as it
    // is.
    if (!run || !run(item))
        return;
    if (!project->hasPrjRoot()) {
        VLM_FAIL(QStringLiteral("expected prj root"));
        return;
    }
    project->prjRoot()->recalcSchedule();
    rebuildMainView();
}

// A topic with a rich-text note (the sample's notes carry markup).
ktTopic* newSampleTopic(const QString& title, const QString& noteHtml)
{
    // The document turns one source into both forms of the note: "<b>First</b> task" is kept as
    // HTML with its markup and as the plain text "First task".
    QTextDocument doc;
    doc.setHtml(noteHtml);
    return ktTopic::newTopicWithNote(title, doc.toHtml().trimmed(), doc.toPlainText().trimmed());
}

ktTopic* appendSampleTopic(ktTopic* parent, const QString& title, const QString& noteHtml)
{
    ktTopic* t = newSampleTopic(title, noteHtml);
    // A refused topic still belongs to this function, which releases it. The null result must be
    // tested by the caller before it sets any task data.
    if (!parent->appendChild(t)) {
        t->release();
        return nullptr;
    }
    return t;
}

} // namespace

// --- dependency links -----------------------------------------------------------

void VlmModel::addLinkToStarter(ktItem* target)
{
    ktTopic* starter = m_linkStarter;
    if (!starter || !target)
        return;
    // The project is fetched only to prove that the starter lies in one; the link itself runs from
    // the starter to the target.
    ktTopic* project = starter->projectTopic();
    if (!project) {
        VLM_FAIL(QStringLiteral("expected project owner"));
        return;
    }
    // A refused or unstored link keeps the starter for another try.
    if (!ktLink::linkItems(starter, target, true))
        return;
    rebuildMainView();
    // Cleared last, because this ends the model's hold on the starter; the local pointer is not to
    // be used after it.
    clearLinkStarter();
}

bool VlmModel::removeLinkFromStarter(ktItem* target)
{
    // The result is true only when a link was really removed. Each false return leaves the starter
    // set, so the user can pick another item or try again.
    ktTopic* starter = m_linkStarter;
    if (!starter || !target)
        return false;
    ktTopic* project = starter->projectTopic();
    if (!project) {
        VLM_FAIL(QStringLiteral("expected project owner"));
        return false;
    }
    snc::dlink* found = starter->findLinkTo(target);
    if (!found)
        return false;
    auto* link = dynamic_cast<ktLink*>(found);
    if (!link) {
        VLM_FAIL(QStringLiteral("expected link object"));
        return false;
    }
    if (!starter->removeLink(link, true)) {
        // The row stayed, so does the link.
        dbp::message_box(QStringLiteral("Failed to remove the link to '%1'.").arg(target->title()));
        return false;
    }
    // The schedule is computed without the link before the view is rebuilt, so the rebuilt view
    // shows the new state.
    recalcProjectOf(project);
    rebuildMainView();
    clearLinkStarter();
    return true;
}

// Builds the menu without showing it; the caller takes ownership. A link starter must be set
// whenever an item is passed, because findLinkTo() is called on it untested.
QMenu* VlmModel::buildLinkMenu(ktItem* item)
{
    QObject* outline = outlineServices().commandReceiver();
    auto* menu = new QMenu(qobject_cast<QWidget*>(outline));
    // The slot is looked up by name at run time. If the outline lacks it, the failure is reported
    // and the entry stays in the menu without a connection.
    auto addAction = [&](const QString& text, uint oid, const char* slot) {
        QAction* a = menu->addAction(text);
        a->setData(oid);
        // SLOT() names carry a code digit in front of the signature.
        if (outline && outline->metaObject()->indexOfSlot(slot + 1) >= 0)
            QObject::connect(a, SIGNAL(triggered()), outline, slot);
        else
            VLM_FAIL(QStringLiteral("expected outline window with slot %1").arg(QLatin1String(slot + 1)));
    };
    // A topic cannot be linked to itself: on the starter, as on no item, the menu holds nothing
    // but Cancel.
    if (item && item != m_linkStarter) {
        const uint oid = uint(item->id());
        // One of the two entries is offered, depending on whether the link already exists, so the
        // menu works as a toggle for the item.
        if (m_linkStarter->findLinkTo(item))
            addAction(QStringLiteral("Remove Link"), oid, SLOT(removeDepenLinkFromStarter()));
        else
            addAction(QStringLiteral("Add Link (Precessor)"), oid, SLOT(addDepenLinkToStarter()));
    }
    // Cancel can share the add slot because its id is 0, which applyLinkAction() takes as giving
    // up before it looks at the add flag.
    addAction(QStringLiteral("Cancel"), 0, SLOT(addDepenLinkToStarter()));
    return menu;
}

void VlmModel::showLinkMenu(ktItem* item)
{
    if (!m_linkStarter) {
        VLM_FAIL(QStringLiteral("expected dependant starter"));
        return;
    }
    // The menu has the outline as parent, which alone would keep it until the outline goes; the
    // unique_ptr deletes it as soon as exec() returns. exec() blocks until the user has chosen or
    // closed the menu.
    std::unique_ptr<QMenu> menu(buildLinkMenu(item));
    menu->exec(last_mouse_press_pos());
}

void VlmModel::applyLinkAction(int oid, bool add)
{
    if (oid == 0) {
        clearLinkStarter();
        return;
    }
    // A closed database gives a null item too, so it ends in the same report as an unknown id. The
    // starter is kept in both cases.
    ktItem* item = dbp::isDataDBOpen() ? dbp::dataDB()->itemById(oid) : nullptr;
    if (!item) {
        VLM_FAIL(QStringLiteral("failed to locate obj %1").arg(oid));
        return;
    }
    if (add)
        addLinkToStarter(item);
    else
        removeLinkFromStarter(item);
}

// --- task editors -----------------------------------------------------------------

void VlmModel::editTaskCompletion(ktItem* item, int option)
{
    // The lambda is itself never an empty function, so the test for a missing hook in
    // runTaskEditor() would not notice one; it is made inside the lambda instead. Any option other
    // than 0 is passed on as true.
    const auto edit = dialogHooks().editTaskComplete;
    runTaskEditor(item, [edit, option](ktItem* i) { return edit && edit(i, option != 0); });
}

void VlmModel::editTaskCost(ktItem* item)
{
    runTaskEditor(item, dialogHooks().editTaskCost);
}

void VlmModel::editTaskPredecessors(ktItem* item)
{
    runTaskEditor(item, dialogHooks().selectPredecessors);
}

void VlmModel::editTaskDuration(ktItem* item)
{
    runTaskEditor(item, dialogHooks().editTaskDuration);
}

// --- projects ---------------------------------------------------------------------

ktTopic* VlmModel::destinationProject()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return nullptr;
    }
    // Three sources are tried in turn: the configured project, the first project of the manager
    // that is in the outline, and a newly made sample. An id of -1 means that none is configured.
    const int oid = DbConfig::destProject();
    if (oid != -1) {
        if (ktTopic* topic = dbp::topicByOid(oid)) {
            // A configured topic that is no longer a project is reported; one that is missing or
            // outside the outline is passed over in silence. Each of these cases goes on to the
            // search below.
            if (topic->folderType() != ktTopic::ft_PROJECT)
                VLM_FAIL(QStringLiteral("type changed from project"));
            else if (topic->isInOutline())
                return topic;
        }
    }
    // A project in the recycle bin is no destination.
    VlmDB* db = dbp::dataDB();
    if (db->hasProjectManager()) {
        dbp::ProjectManager* pm = db->projectManager();
        // The manager may hand out a null project or one without a topic; both are skipped. The
        // project found is returned without being written to the configuration.
        for (int i = 0; i < pm->projectCount(); ++i)
            if (dbp::project* p = pm->projectAt(i))
                if (p->topic() && p->topic()->isInOutline())
                    return p->topic();
    }
    // This may still give null, when the sample cannot be inserted or stored, so callers have to
    // test the result.
    return createProjectSample();
}

ktTopic* VlmModel::createProjectSample()
{
    VlmDB* db = dbp::isDataDBOpen() ? dbp::dataDB() : nullptr;
    if (!db || !db->hasRoot()) {
        VLM_FAIL(QStringLiteral("expected root"));
        return nullptr;
    }
    RootTopic* root = db->root();
    // The keys of the root's children may be renumbered for the sample.
    OutlineRestorePoint before;
    // Taken before the insert below; a later snapshot would already contain the sample and could
    // not undo it.
    before.keepChildren(root);
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Project Sample"));
    project->setNoteFromText(QStringLiteral("Project created as a sample to demonstrate program feature. Fill free to "
                                            "change/modify/delete any topic under provided sample"));
    if (!root->insertChild(project, 0)) {
        project->release();
        return nullptr;
    }

    ktTopic* task1 = appendSampleTopic(project, QStringLiteral("Task 1"),
                                       QStringLiteral("<b>First</b> task of the project sample"));
    ktTopic* task2 = appendSampleTopic(project, QStringLiteral("Task 2"),
                                       QStringLiteral("<b>Second</b> task of the project sample"));
    ktTopic* summary = appendSampleTopic(
        project, QStringLiteral("Summary topic"),
        QStringLiteral("Summary topic is a topic in a project that has another topics behind. It's a "
                       "parent(summary) task who's properties depends on it's children. Summary topics can be "
                       "nested - contain another summary topics."));
    // Both subtasks hang on the summary topic. If that was refused they stay null, and the blocks
    // below leave them out while the rest of the sample is still built.
    ktTopic* first = summary ? appendSampleTopic(summary, QStringLiteral("Task [*]"),
                                                 QStringLiteral("First task under summary topic"))
                             : nullptr;
    ktTopic* second = summary ? appendSampleTopic(summary, QStringLiteral("Task [-]"),
                                                  QStringLiteral("Second task under summary topic"))
                              : nullptr;
    if (task1) {
        task1->setHotspot(2, 1);
        task1->setTaskCost(2.0);
        task1->setTaskDuration(10.0);
    }
    if (task2) {
        task2->setHotspot(1, 2);
        task2->setTaskCost(3.0);
        task2->setTaskDuration(20.0);
    }
    if (first) {
        first->setToDo(2, 20);
        if (task2) {
            // The link is tested first and then added; when either step refuses it, it still
            // belongs to this code and is released. The task stays in the sample without it.
            auto* link = new ktLink(task2);
            if (!first->canAcceptLink(link) || !first->addLink(link))
                link->release();
        }
        first->setTaskDuration(15.0);
    }
    if (second) {
        second->setToDo(2, 60);
        second->setTaskDuration(5.0);
    }

    // The schedule is computed once the durations and the link are set and before the store, so
    // the tree is written in its computed state.
    recalcProjectOf(project);
    bool stored = false;
    {
        // The sample is stored whole or not at all.
        dbp::SqlTransaction unit(db->connection());
        // The chain stops at the first failure: without an active transaction nothing is written,
        // and a failed write is not committed. The block ends the transaction before memory is put
        // back below.
        stored = unit.isActive() && project->ensurePersistant(-1, ktItem::pf_ALL) && unit.commit();
    }
    if (!stored) {
        // Rolled back (its topics lost their ids): it leaves the outline.
        OutlineRestorePoint::dropNew(project);
        before.restore();
        dbp::message_box(QStringLiteral("Failed to store the project sample."));
        return nullptr;
    }

    const QFont* base = dbp::main_font();
    QTextCharFormat format;
    format.setFontPointSize(base->pointSizeF());
    format.setFontFamily(base->family());
    // The formatting is addressed by the project's row id, so it has to wait until the sample has
    // been stored.
    gui::formatGlobalText(format, 2, project->id(), false);

    rebuildMainView();
    return project;
}

// --- retiring completed to-dos ------------------------------------------------------

void VlmModel::retireCompletedToDo()
{
    if (!dbp::confirm_box(QStringLiteral("Please confirm moving completed todo items into Recycle Bin folder.")))
        return;
    // Tested after the box, since the answer can take any time and the state that counts is the
    // one after it.
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    std::vector<ktItem*> done;
    selectToDoItems(dbp::ts_DONE, done, dbp::dataDB());
    // The selected items carry references. This guard is declared after the list and so runs
    // before the list is destroyed, giving the references back on every way out, early returns
    // included.
    struct ReleaseAtEnd {
        std::vector<ktItem*>& list;
        ~ReleaseAtEnd() { snc::releaseObjectList(list); }
    } releaseAtEnd{done};

    if (done.empty()) {
        dbp::message_box(QStringLiteral("Completed 'ToDo' not found."));
        return;
    }
    // The bin is fetched before anything changes, so a failure here needs no undoing.
    ktTopic* bin = ktTopic::recycleBinTopic();
    if (!bin) {
        dbp::message_box(QStringLiteral("Failed to store the recycle bin: nothing was moved."));
        return;
    }

    int count = 0;
    bool stored = false;
    // Memory as it was: put back when the file refuses the moves.
    OutlineRestorePoint before;
    // Declared outside the block because the failure path needs it after the transaction has
    // ended.
    ktTopic* folder = nullptr;
    {
        // All the moves reach the file together or not at all.
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        // The name uses the user's own day: at 23:30 UTC in a zone two hours ahead, the folder
        // gets the next day's date.
        const QDate today = dbp::currentDateTimeUtc().toLocalTime().date();
        folder = new ktTopic(QStringLiteral("Retired %1").arg(QLocale().toString(today, QLocale::ShortFormat)));
        before.keepChildren(bin);
        if (!bin->appendChild(folder)) {
            folder->release();
            return;
        }
        // Stored first, so the items moved in get its row id.
        stored = unit.isActive() && folder->ensurePersistant(0, ktItem::pf_ALL);
        for (ktItem* item : done) {
            if (!stored)
                break;
            ktTopic* parent = item->parentTopic();
            // An item without a parent is reported, stays where it is and is not counted; the
            // others are still moved.
            if (!parent) {
                VLM_FAIL(QStringLiteral("expected parent"));
                continue;
            }
            before.keepChildren(parent);
            before.keepPlace(item);
            // Read before the removal, so that a refused item returns to its old place: taken from
            // index 3, it is inserted at 3 again and its later siblings move back by one. While it
            // has no parent, the reference in the list still holds it.
            const int index = parent->indexOfChild(item);
            parent->removeChild(item);
            if (!folder->appendChild(item)) {
                parent->insertChild(item, index);
                continue;
            }
            item->setRetired(true);
            ++count;
        }
        // Runs after the loop, so the moved items and their retired marks are in place when the
        // bin is stored. If the folder failed to store, both this store and the commit are
        // skipped.
        stored = stored && bin->ensurePersistant(-1, ktItem::pf_ALL) && unit.commit();
    }
    if (!stored) {
        // The unit was rolled back (the folder lost the id of its row):
        // memory goes back to what the file holds.
        before.restore();
        OutlineRestorePoint::dropNew(folder);
        dbp::message_box(QStringLiteral("Failed to store the retired items: nothing was moved."));
        rebuildMainView();
        return;
    }

    // The number can be smaller than the number of items found: of five with one lacking a parent,
    // four are reported.
    dbp::message_box(QStringLiteral("Retired '%1' item(s)").arg(count));
    // The to-do view shows a list selected earlier, so its counts and list are made anew; state 0
    // keeps the kind of list the user was looking at.
    if (mainServices().currentMainPolicy() == op_TODO) {
        toDoCounts(true);
        showToDoList(0);
    }
    rebuildMainView();
}

// --- locating by sync identity --------------------------------------------------------

bool VlmModel::locateBySyid(const QString& syid, int kind, bool& found)
{
    // Two answers are given: found says whether an item with this identity exists, the return
    // value whether the outline could show it. An item can be found and still not shown.
    found = false;
    std::vector<ktItem*> list;
    // With no database open the list stays empty and the case is reported like an unknown
    // identity.
    if (dbp::isDataDBOpen())
        selectItemsBySyid(syid, list, dbp::dataDB(), kind);
    if (list.empty()) {
        VLM_FAIL(QStringLiteral("failed to locate by SYID %1 %2").arg(syid).arg(kind));
        return false;
    }
    found = true;
    if (list.size() > 1)
        VLM_FAIL(QStringLiteral("located more the one item by SYID %1 %2").arg(syid).arg(kind));
    // Several matches are reported, yet the first is still shown. The list is released only after
    // the call, because its references hold the item.
    const bool shown = mainServices().locateItemInOutline(list.front());
    snc::releaseObjectList(list);
    return shown;
}

bool locate_by_syid(const QString& syid, bool& found, int kind)
{
    found = false;
    VlmModel* model = mainModel();
    return model && model->locateBySyid(syid, kind, found);
}
