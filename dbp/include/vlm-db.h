#pragma once
// An open database as the item model sees it: the root topic that holds the
// sync descriptor, and the maps from row ids to the loaded objects.
//
// Opening, loading, unloading and the SQL work are the database layer's;
// the operations marked "database layer" below are declared here so that
// the items can call them, and are written there.

#include "snc.h"

#include <QSqlDatabase>
#include <unordered_map>

class ktItem;
class ktComment;
class ktImageAttachment;
class ktLink;
class RootTopic;
namespace dbp {
class ProjectManager;
class Word;
class WordGroup;
class WordsGroupManager;
}

class VlmDB : public snc::persistantDB {
public:
    VlmDB();
    ~VlmDB() override;
    VlmDB(const VlmDB&) = delete;
    VlmDB& operator=(const VlmDB&) = delete;

    // The root topic's descriptor; throws like root() without one.
    const snc::cdb* syncDB() const override;
    snc::cdb* syncDB() override;

    // The SQLite connection (opened by the database layer).
    QSqlDatabase& connection() { return m_connection; }
    const QSqlDatabase& connection() const { return m_connection; }

    // The root topic; logs "EXCEPTION: no root " and throws dbp_exception(1)
    // when there is none.
    RootTopic* root() const;
    bool hasRoot() const { return m_root != nullptr; }
    // Takes over the caller's reference; the previous root is released.
    void setRoot(RootTopic* root);
    // Hands the root (and the database's reference) to the caller; the tree
    // forgets this database first.
    RootTopic* detachRoot();

    // The project list; logs "EXCEPTION: no projectMgr " and throws
    // dbp_exception(3) when there is none.
    dbp::ProjectManager* projectManager() const;
    bool hasProjectManager() const { return m_projectManager != nullptr; }
    // Takes over the caller's reference; the previous list is released.
    void setProjectManager(dbp::ProjectManager* manager);

    // Makes the word-group manager and a root topic whose descriptor has it
    // as word-group root; the database holds one reference on each.
    RootTopic* createRoot();
    // The vocabulary root; null until the root is made.
    dbp::WordsGroupManager* wordsGroupManager() const { return m_wordsManager; }
    // Takes over the caller's reference and becomes the root's word-group
    // root; the previous manager forgets this database and is released.
    void setWordsGroupManager(dbp::WordsGroupManager* manager);

    // --- id maps: plain pointers, removed by the objects' destructors ---
    void registerItem(ktItem* item);
    void unregisterItem(ktItem* item);
    // Null (after the failed check "id not found") when the id is unknown.
    ktItem* itemById(int oid) const;
    // Null without a message.
    ktItem* findItem(int oid) const;
    int itemCount() const { return int(m_items.size()); }

    // Notes, images and links by their row ids; the same rules as items.
    void registerComment(ktComment* note);
    void unregisterComment(ktComment* note);
    ktComment* commentById(int nid) const;
    // Logs "expected image owner" for an image without owner item (and
    // registers it all the same).
    void registerImage(ktImageAttachment* img);
    void unregisterImage(ktImageAttachment* img);
    ktImageAttachment* findImage(int imId) const;
    void registerLink(ktLink* link);
    void unregisterLink(ktLink* link);
    ktLink* findLink(int dlid) const;

    void registerWord(dbp::Word* word);
    void unregisterWord(dbp::Word* word);
    // Null (after the failed check "id not found") when the id is unknown.
    dbp::Word* wordById(int wid) const;
    void registerWordGroup(dbp::WordGroup* group);
    void unregisterWordGroup(dbp::WordGroup* group);
    // Null without a message.
    dbp::WordGroup* findWordGroup(int wgid) const;
    void clearMaps();

    // --- database layer ---
    // Inserts the database's own sync record (vlm_dbs).
    bool createRootSyncRecord(RootTopic* root);
    // Fills the item's image list from its rows; sets its images-loaded flag.
    bool loadImages(ktItem* item);
    // Reads the item's packed card geometry again (vlm_tree.pgeometry).
    bool loadGeometry(ktItem* item);
    // Writes the item's packed card geometry.
    static void storeGeometry(VlmDB* db, ktItem* item);

private:
    QSqlDatabase m_connection;
    std::unordered_map<int, ktItem*> m_items;
    std::unordered_map<int, ktComment*> m_comments;
    std::unordered_map<int, ktImageAttachment*> m_images;
    std::unordered_map<int, ktLink*> m_links;
    std::unordered_map<int, dbp::Word*> m_words;
    std::unordered_map<int, dbp::WordGroup*> m_wordGroups;
    RootTopic* m_root = nullptr;
    dbp::ProjectManager* m_projectManager = nullptr;
    dbp::WordsGroupManager* m_wordsManager = nullptr;
};
