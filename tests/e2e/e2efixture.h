#pragma once
// Two real database files, opened, edited through the item API, merged the
// way the sync procedure merges them, written back, closed and opened again.

#include "db/vlm-db.h"
#include "merge-expect.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "model/words.h"
#include "snc/snc-resolve.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <memory>

namespace e2e {

// What the helpers below need of an open database: a Side's, or the
// program's data database.
class DbView {
public:
    DbView(VlmDB* db) : m_db(db) {}
    VlmDB* db() const { return m_db; }
    RootTopic* root() const;
    dbp::WordsGroupManager* words() const;
    // All topics below the root in walk order.
    std::vector<ktTopic*> topics() const;

private:
    VlmDB* m_db;
};

// One database file and its open copy.
class Side {
public:
    Side(const QString& connection, const QString& path) : m_connection(connection), m_path(path) {}
    ~Side() { close(); }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    // Opens (a missing file is made), verifies, loads and makes sure the
    // database has its sync record.
    bool open();
    void close();
    bool isOpen() const { return m_db != nullptr; }

    VlmDB* db() const { return m_db.get(); }
    operator DbView() const { return DbView(m_db.get()); }
    RootTopic* root() const;
    dbp::WordsGroupManager* words() const;
    QString path() const { return m_path; }

    // All topics below the root in walk order.
    std::vector<ktTopic*> topics() const;
    ktTopic* findBySyid(const QString& syid) const;

private:
    QString m_connection;
    QString m_path;
    std::unique_ptr<VlmDB> m_db;
};

struct MergeResult {
    bool ok = false;
    bool changes = false;
};

// Merges local and remote as the sync does around the merge engine: both
// sync records, the merge (counter stamping off), both trees stored with
// every kind, both histories; then the transfer requests are completed.
MergeResult mergeAndWriteBack(Side& local, Side& remote);

// A text form of everything both copies must agree on after a merge: the
// tree by identities, each item's content and attachments, the vocabulary.
// Row ids and counters are left out: they are each file's own.
QString dump(const DbView& side, bool withSyids = true);

// What the copy holds, keyed by SYID, for the outcome a merge must have:
// topics with their content, notes, images and task values, word groups
// and their words; links only tell that their item changed.
vlmtest::MergeState mergeState(const DbView& side);
// Gives the objects made since the last sync their SYIDs and stores them,
// as a sync does before it merges, so that a state taken before the sync
// names them as the merge will.
bool storeIdentities(const DbView& side);

// Links whose predecessor is not in the outline (deleted, or kept alive by
// the link alone); empty when every link points into the tree.
QStringList danglingLinks(const DbView& side);

// Fills a database with a bit of everything the outline holds.
void buildSample(const DbView& side);

// Random edits through the item API. Links only ever point from a later
// item to an earlier one (by the creation order kept here), so edits on two
// sides can never close a cycle between them; and only leaf items own links
// and never receive children (a topic with children refuses links), so the
// two sides cannot make a link and a parent of the same topic at once.
class Editor {
public:
    explicit Editor(quint64 seed) : m_rng(seed) {}
    // Makes n random edits on the side; returns a line per edit. The
    // content set and the moves go to edits when given.
    QStringList edit(const DbView& side, int n, vlmtest::SideEdits* edits = nullptr);
    // Remembers the creation order of the items that exist on the side.
    void learn(const DbView& side);
    // Also moves topics into the side's recycle bin, making one when the
    // side has none (so two copies may each make their own before they
    // meet). Off by default: the edits of a seed stay what they were.
    void setRecycling(bool on) { m_recycling = on; }

private:
    int bounded(int n) { return n <= 0 ? 0 : int(m_rng.bounded(quint32(n))); }
    int orderOf(const QString& syid);
    QString nextTitle() { return QStringLiteral("item %1").arg(++m_counter); }

    QRandomGenerator m_rng;
    int m_counter = 0;
    std::map<QString, int> m_order;
    std::set<QString> m_leaves;
    bool m_recycling = false;
};

// The side's recycle bin, right under its root; made and stored when it
// has none. Null when it could not be stored.
ktTopic* recycleBinOf(const DbView& side);

} // namespace e2e
