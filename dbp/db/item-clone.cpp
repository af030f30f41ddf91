// Edit / Clone: the copy taken at once, stored in steps under the staging
// parent, its picture files copied, and moved into place in one unit.
#include "db/item-clone.h"

#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "model/item-copies.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/project.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <unordered_map>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// The texts of the notes whose ids are listed, in one statement, each
// handed to take. Read on SQLite itself and decoded as the open decodes
// stored text (storedText): bytes that are no UTF-8 give the letters the
// note shows in its own database, not the driver's reading of them. False
// (reported) when the read broke off.
bool readNoteRows(VlmDB* db, const QStringList& ids,
                  const std::function<void(int nid, const QString& html, const QString& plain)>& take)
{
    const QByteArray sql = QStringLiteral("SELECT nid, note_text, note_plain_text FROM vlm_notes WHERE nid IN (%1)")
                               .arg(ids.join(QLatin1Char(',')))
                               .toLatin1();
    SqliteRows rows(db->connection(), sql.constData());
    while (rows.next())
        take(rows.sqlInt(0), rows.text(1), rows.text(2));
    return rows.readWhole();
}

void preloadNoteTextsOf(const std::vector<ktItem*>& items)
{
    std::unordered_map<int, ktComment*> waiting;
    VlmDB* db = nullptr;
    for (ktItem* it : items)
        for (snc::comment* c : it->comments()) {
            auto* note = static_cast<ktComment*>(c);
            if (note->isTextLoaded() || !isStoredId(note->id()) || !note->dataDb())
                continue;
            db = note->dataDb();
            waiting[note->id()] = note;
        }
    // Many notes: one pass over every note row, the texts of the others
    // left unread (statements by id cost more than the rows they skip).
    if (db && waiting.size() > 2000) {
        SqliteRows rows(db->connection(), "SELECT nid, note_text, note_plain_text FROM vlm_notes");
        while (rows.next()) {
            const auto note = waiting.find(rows.sqlInt(0));
            if (note != waiting.end() && note->second->dataDb() == db)
                note->second->setLoadedText(rows.text(1), rows.text(2));
        }
        // A read broken off is reported; its notes read their text later.
        (void)rows.readWhole();
        return;
    }
    // Row ids of ours, in batches of statements of a bounded length. What
    // is not read here is read by each note on its own later.
    std::vector<int> ids;
    ids.reserve(waiting.size());
    for (const auto& e : waiting)
        ids.push_back(e.first);
    const size_t batch = 500;
    for (size_t from = 0; db && from < ids.size(); from += batch) {
        QStringList list;
        for (size_t i = from; i < std::min(ids.size(), from + batch); ++i)
            list << sqlId(ids[i]);
        const bool whole = readNoteRows(db, list, [&](int nid, const QString& html, const QString& plain) {
            const auto note = waiting.find(nid);
            if (note != waiting.end() && note->second->dataDb() == db)
                note->second->setLoadedText(html, plain);
        });
        // A read broken off is reported; its notes read their text later.
        if (!whole)
            return;
    }
}

} // namespace

void preloadNoteTexts(const std::vector<ktItem*>& tops)
{
    preloadNoteTextsOf(subtreeItems(tops));
}

void preloadForCopy(const std::vector<ktItem*>& tops, bool noteTexts)
{
    const std::vector<ktItem*> items = subtreeItems(tops);
    std::unordered_map<VlmDB*, std::vector<ktItem*>> byDb;
    for (ktItem* item : items)
        if (VlmDB* db = item->dataDb())
            byDb[db].push_back(item);
    for (auto& e : byDb)
        e.first->preloadImagesOf(e.second);
    if (noteTexts)
        preloadNoteTextsOf(items);
}

// --- the copy ---------------------------------------------------------------

namespace {

size_t g_readAhead = 500;

// The clones whose copies wait for texts (GUI thread).
std::vector<ItemClone*>& activeClones()
{
    static std::vector<ItemClone*> clones;
    return clones;
}

std::vector<ktTopic*> projectsIn(ktItem* top)
{
    std::vector<ktTopic*> projects;
    if (auto* t = dynamic_cast<ktTopic*>(top)) {
        std::vector<ktItem*> all{t};
        t->collectDescendants(all);
        for (ktItem* it : all)
            if (auto* p = ktTopic::of(it); p && p->folderType() == ktTopic::ft_PROJECT)
                projects.push_back(p);
    }
    return projects;
}

} // namespace

size_t noteTextsReadAhead()
{
    return g_readAhead;
}

void setNoteTextsReadAhead(size_t count)
{
    g_readAhead = std::max<size_t>(1, count);
}

ktItem* copyForPlacing(const ktItem* item)
{
    ktItem* copy = item ? item->clone() : nullptr;
    if (!copy)
        return nullptr;
    // The copy carries what the item copy leaves out, as an export does:
    // task values, project roots and the links inside the copy. Not a code
    // root: two topics would mirror one folder.
    copyLinksAndExtensions({copy}, false);
    if (auto* top = dynamic_cast<ktTopic*>(copy))
        top->demoteCopiedRecycleBins();
    return copy;
}

void registerCopiedProjects(ktItem* placed)
{
    if (!placed)
        return;
    const std::vector<ktTopic*> projects = projectsIn(placed);
    // A copied project is a project of the database, with its schedule and
    // its members. The insert dialog may have listed the top one already.
    VlmDB* db = dataDB();
    for (ktTopic* project : projects) {
        if (!db || !db->hasProjectManager() || !db->projectManager()->findProject(project))
            ProjectManager::appendProjectOf(project);
        project->setupProject();
    }
    if (placed->isProjectMember() && projects.empty())
        placed->recalcProject();
}

int copyMediaFiles(const std::vector<MediaFileCopy>& files, const std::function<bool()>& stop, size_t* done)
{
    int failed = 0;
    size_t reached = 0;
    for (const MediaFileCopy& f : files) {
        if (stop && stop())
            break;
        ++reached;
        if (f.from.isEmpty() || !QFile::exists(f.from))
            continue;
        if (f.to.isEmpty() || !QDir().mkpath(QFileInfo(f.to).absolutePath()) || !copyFileOver(f.from, f.to)) {
            VLM_FAIL(QStringLiteral("failed to copy media file %1 %2").arg(f.from, f.to));
            ++failed;
        }
    }
    if (done)
        *done = reached;
    return failed;
}

// --- one clone ----------------------------------------------------------------

ItemClone::ItemClone(ktItem* item, Copy copyNow)
{
    if (!item) {
        VLM_FAIL(QStringLiteral("expected item"));
        return;
    }
    // A database has one recycle bin: a copy of it would be a second.
    const auto* topic = dynamic_cast<const ktTopic*>(item);
    ktTopic* parent = item->parentTopic();
    if (!item->hasParentTopic() || !parent || (topic && topic->isRecycleBin()) || !parent->dataDb()) {
        VLM_FAIL(QStringLiteral("expected clonable item"));
        return;
    }
    m_title = item->title();
    if (copyNow == Copy::Later) {
        holdOriginal(item, parent);
        m_valid = true;
        return;
    }
    // The images the copy reads from the file first, in a few statements;
    // the note texts not read yet are read by the steps that store them
    // (the file holds them as they are now until the source changes, and
    // a source about to change hands its text over first).
    preloadForCopy({item}, false);
    ktItem* copy = nullptr;
    {
        NoteTextsLater later;
        copy = copyForPlacing(item);
        for (const auto& w : later.waiting) {
            std::vector<ktComment*>& copies = m_waiting[w.second];
            if (copies.empty())
                m_waitOrder.push_back(w.second);
            copies.push_back(w.first);
            m_copiesWaiting.insert(w.first);
            w.second->setCopyWaits(true);
        }
    }
    if (!m_waiting.empty()) {
        activeClones().push_back(this);
        ktComment::setBeforeTextChange(&ItemClone::sourceChanging);
    }
    if (!copy) {
        VLM_FAIL(QStringLiteral("failed to clone ") + m_title);
        return;
    }
    holdOriginal(item, parent);
    m_store = std::make_unique<StagedStore>(parent->dataDb(), copy);
    if (!m_store->copy())
        m_store.reset();
    else if (!m_waiting.empty())
        m_store->setBeforeItem([this](ktItem* item) { return readTextsFor(item); });
    m_valid = m_store != nullptr;
}

void ItemClone::holdOriginal(ktItem* item, ktTopic* parent)
{
    m_item = item;
    m_item->addRef();
    m_parent = parent;
    m_parent->addRef();
    m_index = parent->indexOfChild(item);
}

bool ItemClone::adopt(ktItem* copy)
{
    if (!m_valid || m_store || !copy) {
        VLM_FAIL(QStringLiteral("expected a clone waiting for its copy"));
        if (copy)
            releaseTree(copy);
        return false;
    }
    m_store = std::make_unique<StagedStore>(m_parent->dataDb(), copy);
    if (m_store->copy())
        return true;
    m_store.reset();
    return false;
}

ItemClone::~ItemClone()
{
    std::vector<ItemClone*>& active = activeClones();
    active.erase(std::remove(active.begin(), active.end(), this), active.end());
    for (const auto& w : m_waiting)
        if (std::none_of(active.begin(), active.end(), [&w](ItemClone* c) { return c->m_waiting.count(w.first); }))
            w.first->setCopyWaits(false);
    m_store.reset();
    if (m_item)
        m_item->release();
    if (m_parent)
        m_parent->release();
}

void ItemClone::fill(ktComment* source, const QString& html, const QString& plainText)
{
    const auto it = m_waiting.find(source);
    if (it == m_waiting.end())
        return;
    for (ktComment* copy : it->second) {
        copy->setLoadedText(html, plainText);
        m_copiesWaiting.erase(copy);
    }
    m_waiting.erase(it);
    const std::vector<ItemClone*>& active = activeClones();
    if (std::none_of(active.begin(), active.end(), [source](ItemClone* c) { return c->m_waiting.count(source); }))
        source->setCopyWaits(false);
}

void ItemClone::sourceChanging(ktComment* source)
{
    // The text as it is before the change (read by the caller).
    for (ItemClone* clone : std::vector<ItemClone*>(activeClones()))
        clone->fill(source, source->html(), source->plainText());
}

bool ItemClone::readTextsFor(ktItem* item)
{
    const auto waits = [this, item] {
        for (snc::comment* c : item->comments())
            if (m_copiesWaiting.count(static_cast<ktComment*>(c)))
                return true;
        return false;
    };
    VlmDB* db = m_parent->dataDb();
    // The next sources still waiting (500), in the store's order, until
    // the item's are read.
    while (waits() && m_readUpTo < m_waitOrder.size() && db) {
        std::unordered_map<int, ktComment*> batch;
        QStringList ids;
        while (m_readUpTo < m_waitOrder.size() && batch.size() < g_readAhead) {
            ktComment* source = m_waitOrder[m_readUpTo++];
            if (m_waiting.count(source) && isStoredId(source->id())) {
                batch[source->id()] = source;
                ids << sqlId(source->id());
            }
        }
        if (batch.empty())
            continue;
        const bool whole = readNoteRows(db, ids, [&](int nid, const QString& html, const QString& plain) {
            const auto source = batch.find(nid);
            if (source != batch.end())
                fill(source->second, html, plain);
        });
        if (!whole)
            return false;
    }
    if (!waits())
        return true;
    // A source whose row is gone: its copy is not stored without its text.
    VLM_FAIL(QStringLiteral("expected the text of the note copied for ") + item->title());
    return false;
}

qint64 ItemClone::stepBudgetMs() const
{
    // Half the staged store's: with its commit (a few milliseconds) a step
    // stays within an outline rebuild of as many rows also where the
    // rebuild is quick (2 to 3 microseconds a row).
    return m_store ? m_store->stepBudgetMs() / 2 : 0;
}

StagedStore::Step ItemClone::storeStep()
{
    return m_store ? m_store->storeStep(stepBudgetMs()) : StagedStore::Step::Failed;
}

std::vector<MediaFileCopy> ItemClone::mediaFiles() const
{
    std::vector<MediaFileCopy> files;
    ktItem* copy = m_store ? m_store->copy() : nullptr;
    if (!copy)
        return files;
    for (ktItem* item : subtreeItems({copy}))
        for (snc::image* i : item->images()) {
            auto* image = static_cast<ktImageAttachment*>(i);
            const ktImageAttachment* source = image->cloneSource();
            if (!source) {
                VLM_FAIL(QStringLiteral("expected valid clone attachement"));
                continue;
            }
            // Planned, not made: the owners' folders are made by the copy
            // (a stat and a folder for each here would hold the window).
            const ktItem* from = source->ownerItem();
            if (from && isStoredId(from->id()) && !source->fileName().trimmed().isEmpty()
                && !image->fileName().trimmed().isEmpty())
                files.push_back({plannedMediaFilePath(MediaImages, from->id(), source->fileName().trimmed()),
                                 plannedMediaFilePath(MediaImages, item->id(), image->fileName().trimmed())});
        }
    return files;
}

ktItem* ItemClone::place(const std::function<bool(ktItem* clone)>& alsoStore)
{
    if (!m_store || !m_store->copy())
        return nullptr;
    // Right after the original; where it stood when it went meanwhile.
    const int now = m_parent->indexOfChild(m_item);
    const int index = now >= 0 ? now + 1 : std::min(m_index, m_parent->childCount());
    if (!m_store->place(m_parent, index, alsoStore))
        return nullptr;
    ktItem* placed = m_store->placed();
    registerCopiedProjects(placed);
    return placed;
}

StagedStore::Step ItemClone::removeStep()
{
    return m_store ? m_store->removeStep(stepBudgetMs()) : StagedStore::Step::Done;
}

void ItemClone::tellFailure() const
{
    const QString text = QStringLiteral("Failed to clone ") + m_title;
    VLM_FAIL(text);
    showErrorBox(text);
}

void ItemClone::tellFailedFiles(int failed) const
{
    if (failed > 0)
        showErrorBox(QStringLiteral("%1 media file(s) could not be copied for the clone of '%2'.")
                         .arg(failed)
                         .arg(m_title));
}

ktItem* cloneItem(ktItem* item, const std::function<bool(ktItem* clone)>& alsoStore)
{
    ItemClone clone(item);
    if (!clone.isValid())
        return nullptr;
    StagedStore::Step step = StagedStore::Step::More;
    while (step == StagedStore::Step::More)
        step = clone.storeStep();
    ktItem* placed = nullptr;
    int failedFiles = 0;
    std::vector<MediaFileCopy> files;
    if (step == StagedStore::Step::Done) {
        files = clone.mediaFiles();
        failedFiles = copyMediaFiles(files);
        placed = clone.place(alsoStore);
    }
    if (!files.empty())
        clear_reserved_media_names();
    if (!placed) {
        // Its rows and the files made for them leave again; what a refused
        // removal leaves goes at the next close or start.
        while ((step = clone.removeStep()) == StagedStore::Step::More) {
        }
        clone.tellFailure();
        return nullptr;
    }
    clone.tellFailedFiles(failedFiles);
    return placed;
}

} // namespace dbp
