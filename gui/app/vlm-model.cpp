// The GUI model: shared state, list views, counts, move destinations,
// workspace types, note-editor helpers and the idle save. The deferred-call
// queue is in deferred-calls.cpp.
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/vlm-model.h"

#include "app/main-services.h"
#include "app/mark-painters.h"
#include "app/markup-owner.h"
#include "app/note-cards.h"
#include "app/speech.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/dbp-exception.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/wait-cursor.h"
#include "frame/window-services.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextDocument>

#define VLM_UNIT "vlmmodel"

namespace {
// Set by the constructor and cleared by the destructor, so mainModel() gives null before and after
// the model's life and its callers test for that.
VlmModel* g_model = nullptr;


ktTopic* asTopic(ktItem* item)
{
    return dynamic_cast<ktTopic*>(item);
}

// Replaces a counted reference. The new value is taken before the old one is let go: if the old
// topic held the last reference to the new one, the reverse order could destroy the new one first.
void setHeld(ktTopic*& field, ktTopic* value)
{
    if (field == value)
        return;
    if (value)
        value->addRef();
    if (field)
        field->release();
    field = value;
}
} // namespace

VlmModel::VlmModel(QObject* parent)
    : QObject(parent),
      neutralPen(neutral_color()),
      accentPen(QColor(0x80, 0x80, 0xc0), 2),
      accentBoldPen(QBrush(QColor(0x80, 0x80, 0xc0)), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin),
      selectionBrush(selection_color()),
      greyBrush(QColor(0xc0, 0xc0, 0xc0))
{
    // A second model is reported but still becomes the current one; the destructor therefore
    // clears the pointer only if it is its own.
    if (g_model)
        VLM_FAIL(QStringLiteral("expected one GUI model"));
    g_model = this;
}

VlmModel::~VlmModel()
{
    clearListItems();
    setHeld(m_rootTopic, nullptr);
    setHeld(m_linkStarter, nullptr);
    // Undrained calls are dropped; the drain's timer goes with this object.
    m_asyncCalls.clear();
    if (g_model == this)
        g_model = nullptr;
}

VlmModel* mainModel()
{
    return g_model;
}

// --- outline root -------------------------------------------------------------

ktTopic* VlmModel::rootTopic()
{
    // Fetched on first use. If there is no root, setRootTopic() reports it and the field stays
    // null, so the next call tries again. The lookup may throw a dbp_exception, which
    // showIndexCards() catches.
    if (!m_rootTopic)
        setRootTopic(dbp::rootTopic());
    return m_rootTopic;
}

void VlmModel::setRootTopic(ktTopic* topic)
{
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    setHeld(m_rootTopic, topic);
    // A sole child topic is opened, so the outline does not start as one closed row; with two or
    // more children nothing is changed.
    if (topic->childCount() == 1) {
        ktTopic* only = dynamic_cast<ktTopic*>(topic->childAt(0));
        if (only && !only->isExpanded())
            only->setExpanded(true);
    }
}

void VlmModel::setLinkStarter(ktTopic* topic)
{
    setHeld(m_linkStarter, topic);
}

// --- list views ---------------------------------------------------------------

void VlmModel::clearListItems()
{
    snc::releaseObjectList(m_listItems);
}

// The common path of the list views: drop the references of the old list, let the selection fill
// it, then switch the view, which must come last to find the new items. The result refers to the
// member itself, so the next list or search changes it under the caller.
template <class Select>
const std::vector<ktItem*>& VlmModel::fillList(int policy, Select select)
{
    clearListItems();
    select(m_listItems);
    mainServices().updateMainView(policy, false);
    return m_listItems;
}

const std::vector<ktItem*>& VlmModel::showToDoList(int state)
{
    // State 0 means the kind used last, and 1 if there was none: after a call with 2, a call with
    // 0 lists kind 2 again.
    if (state != 0)
        m_toDoKind = state;
    if (m_toDoKind == 0)
        m_toDoKind = 1;
    return fillList(2, [this](std::vector<ktItem*>& list) { selectToDoItems(m_toDoKind, list, dbp::dataDB()); });
}

const std::vector<ktItem*>& VlmModel::showColorList(quint8 color)
{
    m_colorFilter = color;
    return fillList(3, [this](std::vector<ktItem*>& list) { selectItemsByColor(m_colorFilter, list, dbp::dataDB()); });
}

const std::vector<ktItem*>& VlmModel::showDateList(int period)
{
    // Follows the rule of showToDoList(): 0 repeats the last period, and the first such call uses
    // 1.
    if (period != 0)
        m_dateKind = period;
    if (m_dateKind == 0)
        m_dateKind = 1;
    return fillList(5, [this](std::vector<ktItem*>& list) { selectItemsByModTime(m_dateKind, list, dbp::dataDB()); });
}

const std::vector<ktItem*>& VlmModel::showTypeList(int kind)
{
    m_typeKind = kind;
    const std::vector<ktItem*>& list =
        fillList(6, [this](std::vector<ktItem*>& l) { selectItemsByKind(m_typeKind, l, dbp::dataDB()); });
    AppSettings::setGroupType(kind);
    return list;
}

const std::vector<ktItem*>& VlmModel::showIndexCards(int letter)
{
    // Here -1, not 0, means no change. The letter in force is written to the settings either way.
    if (letter != -1)
        m_cardLetter = letter;
    AppSettings::setCardLetter(m_cardLetter);
    return fillList(9, [this](std::vector<ktItem*>& list) {
        ktTopic* root = nullptr;
        try {
            root = rootTopic();
        } catch (const dbp_exception&) {
            // No database root: the list stays empty, the view still switches.
        }
        if (!root)
            return;
        const QChar c(m_cardLetter);
        if (AppSettings::cardSelType() == 9)
            root->collectByFirstLetter(c, list);
        else
            root->collectLeavesByFirstLetter(c, list);
    });
}

namespace {

// Between two slices of a search: the window painted, timers and queued
// calls served, user input refused (the search runs in a JobWaitScope);
// false when the database went meanwhile.
bool serveBetweenSlices(VlmDB* db)
{
    dbp::serveJobEvents();
    // Serving events can close the database or put another in its place, so being open is not
    // enough: it must be the one the search began with.
    return dbp::isDataDBOpen() && dbp::dataDB() == db;
}

// The descendants of the topic whose title or a note contains the text (as
// snc::MemFindByStringPipe finds them), looked at in slices of a few
// milliseconds: a note's text may have to be read from the file first.
bool searchSubtree(ktTopic* topic, const QString& text, std::vector<ktItem*>& found)
{
    VlmDB* db = dbp::dataDB();
    // Keeps the topic alive while events are served, since it is still needed to test whether an
    // item lies below it.
    const HeldTopic held(topic);
    std::vector<HeldItem> items;
    {
        // All descendants are collected and held before the first event is served. The tree may
        // change between slices, and a walk still under way could then step onto items that have
        // gone.
        snc::MemFindAllPipe all;
        topic->walkPipe(all);
        for (snc::cit* c : all.items())
            if (auto* item = dynamic_cast<ktItem*>(c))
                items.emplace_back(item);
    }
    snc::MemFindByStringPipe pipe(text);
    QElapsedTimer clock;
    clock.start();
    for (const HeldItem& item : items) {
        // Tested before each item, so a slice can overrun by one item: at 4 ms each, events are
        // served before the fourth, when 12 ms have passed. The clock restarts afterwards, so the
        // time spent on events does not shorten the next slice.
        if (clock.elapsed() >= 10) {
            if (!serveBetweenSlices(db))
                return false;
            clock.restart();
        }
        // Deleted or moved out meanwhile: not looked at.
        if (item->dataDb() == db && held->isAncestorOf(item))
            pipe.visit(item.get());
    }
    // Tested a second time, because a hit from an early slice may have been moved or deleted in a
    // later one. Each result gets its own reference, as the held ones end with this function. The
    // output is filled only here, so a search broken off leaves it untouched.
    for (snc::cit* c : pipe.items()) {
        auto* item = static_cast<ktItem*>(c);
        if (item->dataDb() == db && held->isAncestorOf(item)) {
            item->addRef();
            found.push_back(item);
        }
    }
    return true;
}

} // namespace

const std::vector<ktItem*>& VlmModel::runSearch(const QString& text, int scope, int scopeOid)
{
    dbp::WaitCursor wait;
    // Scope 0 stands for 3, the text search over the whole database; scope 2 searches below one
    // topic. The resolved value is what gets remembered for repeatSearch().
    if (scope == 0)
        scope = 3;
    m_searchText = text;
    clearListItems();
    // Filled apart: a search started from the events served between the
    // slices fills the list itself meanwhile.
    std::vector<ktItem*> found;
    // An empty text skips the search but not the steps after it: the list is emptied and the
    // search view shown.
    if (!text.isEmpty()) {
        // Input made while it runs is refused where it is made, not held
        // and delivered onto the list it fills.
        const dbp::JobWaitScope searching(QStringLiteral("the search for '%1'").arg(text));
        bool searched = true;
        if (scope == 2) {
            m_searchScopeOid = scopeOid;
            if (scopeOid == -1) {
                VLM_FAIL(QStringLiteral("expected valid ID"));
                return m_listItems;
            }
            ktTopic* topic = dbp::topicByOid(scopeOid);
            if (!topic) {
                VLM_FAIL(QStringLiteral("failed to lookup topic: %1").arg(scopeOid));
                return m_listItems;
            }
            searched = searchSubtree(topic, text, found);
        } else if (scope == 3) {
            VlmDB* db = dbp::dataDB();
            // The callback is run between slices and ends the search by returning false.
            searched = selectItemsByText(text, found, db, [db] { return serveBetweenSlices(db); });
        } else {
            VLM_FAIL(QStringLiteral("NA"));
        }
        // The database went while the search ran: its close showed what
        // there is to show.
        if (!searched && !dbp::isDataDBOpen()) {
            // These items never reach the member list, so their references have to be given back
            // here.
            snc::releaseObjectList(found);
            return m_listItems;
        }
    }
    // Cleared again because a search started meanwhile may have filled the list; moving over it
    // would lose the references it holds.
    clearListItems();
    m_listItems = std::move(found);
    mainServices().updateMainView(op_SEARCH, false);
    m_searchScope = scope;
    return m_listItems;
}

void VlmModel::repeatSearch()
{
    // Without an earlier search text there is nothing to repeat, and the current view stays.
    if (!m_searchText.isEmpty())
        runSearch(m_searchText, m_searchScope, m_searchScopeOid);
}

// --- count tables ---------------------------------------------------------------

const VlmModel::ToDoTable& VlmModel::toDoCounts(bool refresh)
{
    // Without refresh the table of the last count is returned, which may be out of date; before
    // the first count it holds its initial state. The three functions below work alike.
    if (refresh)
        countToDoItems(m_toDoCounts);
    return m_toDoCounts;
}

const QMap<quint8, int>& VlmModel::colorCounts(bool refresh)
{
    if (refresh)
        colorStatistics(m_colorCounts);
    return m_colorCounts;
}

const VlmModel::DateTable& VlmModel::dateCounts(bool refresh)
{
    if (refresh)
        countItemsByModTime(m_dateCounts);
    return m_dateCounts;
}

const VlmModel::TypeTable& VlmModel::typeCounts(bool refresh)
{
    if (refresh)
        countItemsByKind(m_typeCounts);
    return m_typeCounts;
}

// --- move destinations ----------------------------------------------------------

void VlmModel::loadMoveDestinations()
{
    // Reads up to the first -1, which marks the end of the saved list. The ids are appended, so
    // the list should be empty beforehand, as clearDBState() leaves it. A topic that cannot be
    // found is reported and skipped, and the rest keep their order.
    for (int i = 0; i < kLoadedMoveDestinations; ++i) {
        const int oid = DbConfig::moveDestination(i);
        if (oid == -1)
            break;
        ktTopic* topic = dbp::isDataDBOpen() ? dbp::topicByOid(oid) : nullptr;
        if (topic)
            m_moveDestinations.append(topic->id());
        else
            VLM_FAIL(QStringLiteral("failed to locate topic %1").arg(oid));
    }
    if (!m_moveDestinations.isEmpty())
        outlineServices().updateMoveToTargets();
}

void VlmModel::saveMoveDestinations()
{
    if (!dbp::isDataDBOpen())
        return;
    // Slots beyond the end are overwritten with -1, so no ids of a longer, older list survive:
    // with two destinations, slots 0 and 1 hold ids and the rest -1.
    for (int i = 0; i < kSavedMoveDestinations; ++i)
        DbConfig::setMoveDestination(i, i < m_moveDestinations.size() ? m_moveDestinations.at(i) : -1);
}

void VlmModel::addMoveDestination(ktTopic* topic)
{
    if (!topic)
        return;
    const int oid = topic->id();
    // Removing before prepending keeps the ids unique with the latest first: adding 3 to 5, 8, 3
    // gives 3, 5, 8.
    m_moveDestinations.removeAll(oid);
    m_moveDestinations.prepend(oid);
    outlineServices().updateMoveToTargets();
}

void VlmModel::onItemRemoved(ktItem* item)
{
    // Only topics can be destinations, so other items need no update. The id list is left as it
    // is; the outline is just told to refresh its targets.
    if (asTopic(item))
        outlineServices().updateMoveToTargets();
}

// --- workspace types --------------------------------------------------------------

void VlmModel::rememberWspaceType()
{
    m_wspaceTypes[mainServices().currentMainPolicy()] = outlineServices().wspaceType();
}

int VlmModel::wspaceType(int policy)
{
    // A type remembered for the policy wins; -1 means none, and the defaults below apply.
    const int stored = m_wspaceTypes.value(policy, -1);
    if (stored != -1)
        return stored;
    // The range test relies on the order of the enumerators: a policy placed between these two
    // gets the notes workspace as its default too.
    if ((policy >= op_CLASSIC && policy <= op_FIT) || policy == op_ICARD)
        return op_NOTES_WSPACE;
    if (policy == op_PLAN_TABLE)
        return op_PLAN_GANTT;
    VLM_FAIL(QStringLiteral("NA"));
    return -1;
}

ktTopic* VlmModel::destinationTopic()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return nullptr;
    }
    // Falls back to the root when no topic is configured or the configured one can no longer be
    // found.
    const int oid = DbConfig::destTopic();
    if (oid != -1)
        if (ktTopic* topic = dbp::topicByOid(oid))
            return topic;
    VlmDB* db = dbp::dataDB();
    if (!db->hasRoot()) {
        VLM_FAIL(QStringLiteral("expected root"));
        return nullptr;
    }
    return db->root();
}

// --- notes and views ------------------------------------------------------------

namespace {
// The open note editors: the main note card in the note policy, else the
// cards of the visible workspace; then every popup card.
QList<NoteCardView*> openNoteCards()
{
    MainServices& gs = mainServices();
    OutlineServices& os = outlineServices();
    QList<NoteCardView*> cards;
    if (gs.currentMainPolicy() == op_NOTE) {
        if (NoteCardView* card = gs.mainNoteCard())
            cards << card;
    } else if (os.isCardWorkspaceVisible()) {
        cards << os.workspaceCards();
    }
    cards << noteCardServices().popupCards();
    // Removes the nulls from either source, so the callers can use each card untested.
    cards.removeAll(nullptr);
    return cards;
}
} // namespace

NoteCardView* VlmModel::currentNoteEditor()
{
    MainServices& gs = mainServices();
    OutlineServices& os = outlineServices();
    // The main card is returned as it is and may be null, so callers test the result even in the
    // note policy.
    if (gs.currentMainPolicy() == op_NOTE)
        return gs.mainNoteCard();
    if (os.isCardWorkspaceVisible())
        return os.workspaceCurrentCard();
    return nullptr;
}

void VlmModel::saveOpenNotes()
{
    // Stores the scroll positions only; the text of a modified note is saved through onIdle().
    for (NoteCardView* card : openNoteCards())
        card->saveScrollPos();
}

void VlmModel::refreshAlbumViews(bool albums, bool tabs)
{
    noteCardServices().clearUpdateTextNotesFlag();
    for (NoteCardView* card : openNoteCards()) {
        if (albums)
            card->refreshAlbum();
        if (tabs)
            card->updateTabView();
    }
}

void VlmModel::refreshTitleViews(ktItem* item)
{
    // Goes through every open card, since the same item may be shown in several at once.
    for (NoteCardView* card : openNoteCards())
        if (card->cardItem() == item)
            card->refreshTitle();
}

QTextDocument* VlmModel::scratchDocument()
{
    if (!m_scratchDocument) {
        // Made once and shared, so its content lasts only until the next user fills it. The main
        // window owns it if there is one, otherwise the model.
        QObject* owner = dbp::mainWindow();
        m_scratchDocument = new QTextDocument(owner ? owner : this);
    }
    return m_scratchDocument;
}

void VlmModel::onIdle()
{
    // A save skipped here is not queued: checkIdle() has already restarted its count, so the next
    // try comes after another full idle period.
    if (!dbp::isDataDBOpen() || dbp::isBKJobRunning())
        return;
    NoteCardView* card = currentNoteEditor();
    if (!card)
        return;
    if (ktComment* note = card->cardNote())
        note->saveIfModified();
}

void VlmModel::clearDBState()
{
    // The album in markup mode belongs to the database going away.
    reset_markup_owner();
    // The list, the root and the starter hold references to items of this database, and the ids
    // below mean nothing in another one. The search text and the chosen list kinds are kept.
    clearListItems();
    setHeld(m_rootTopic, nullptr);
    setHeld(m_linkStarter, nullptr);
    m_moveDestinations.clear();
    m_wspaceTypes.clear();
}

// --- shortcuts ------------------------------------------------------------------

ktTopic* current_root_topic()
{
    VlmModel* model = mainModel();
    return model ? model->rootTopic() : nullptr;
}

ktItem* first_selected_item()
{
    OutlineServices& os = outlineServices();
    // With nothing selected, the outline selects its default row, so asking for the item can
    // change the selection.
    if (ktItem* item = os.selectedItem())
        return item;
    return os.selectDefaultRow();
}

ktTopic* selected_topic()
{
    return asTopic(first_selected_item());
}

ktTopic* selected_item_topic()
{
    MainServices& gs = mainServices();
    if (gs.currentMainPolicy() == op_NOTE) {
        // In the note policy the card alone decides: if it is absent, disabled or hidden the
        // result is null, with no fallback to the outline's selection.
        NoteCardView* card = gs.mainNoteCard();
        if (card && card->isCardEnabledAndVisible())
            return asTopic(card->cardItem());
        return nullptr;
    }
    return selected_topic();
}

NoteCardView* current_note_editor()
{
    VlmModel* model = mainModel();
    return model ? model->currentNoteEditor() : nullptr;
}

void async_call(int kind, int id)
{
    // Without a model there is no queue to take the call, and it is dropped without a report.
    if (VlmModel* model = mainModel())
        model->asyncCall(kind, id, nullptr, 1);
}
