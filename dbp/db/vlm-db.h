#pragma once
// An open database: one SQLite connection and everything loaded from it (the
// outline tree under its root topic, the vocabulary, the project list), with
// maps from row ids to the loaded objects. The merge engine reaches the
// database's sync descriptor through snc::persistantDB.

#include "snc/snc-tree.h"

#include <QSqlDatabase>
#include <QVariantList>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ktItem;
class ktTopic;
class ktComment;
class ktImageAttachment;
class ktLink;
class RootTopic;
namespace dbp {
class GraphConfigManager;
class ProjectManager;
class Word;
class WordGroup;
class WordsGroupManager;
}

class VlmDB : public snc::persistantDB {
public:
    VlmDB();
    // Unloads; neither closes nor removes the connection (close first).
    ~VlmDB() override;
    VlmDB(const VlmDB&) = delete;
    VlmDB& operator=(const VlmDB&) = delete;

    // The root topic's descriptor; throws like root() without one.
    const snc::cdb* syncDB() const override;
    snc::cdb* syncDB() override;

    // --- lifecycle ---
    // Adds the named SQLite connection and opens the file (a missing file is
    // made; an existing empty file is refused untouched). The flag marks the
    // data database ("data-db").
    bool open(const QString& connectionName, const QString& path, bool isDataDB);
    // Creates missing tables and indexes and upgrades an older file; refuses
    // a file that is not ours. Run after open, before loadTree.
    bool verifyMetadata();
    bool createIndexes();
    // Loads the whole tree; true when the root topic and the word-group
    // manager exist afterwards. False when any table cannot be read whole
    // (reported); nothing is written to the file then, and the caller
    // unloads.
    bool loadTree();
    // Takes the loaded state down; the connection stays open.
    void unload();
    // Unloads, closes the connection and removes it from the registry.
    void close();
    bool isOpen() const { return m_connection.isOpen(); }
    bool isDataDB() const { return m_isDataDB; }

    // The SQLite connection.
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
    // The graph configurations; null until loaded, never throws.
    dbp::GraphConfigManager* graphConfigManager() const { return m_graphConfigManager; }
    // Takes over the caller's reference; the previous list is released.
    void setGraphConfigManager(dbp::GraphConfigManager* manager);

    // --- id maps: plain pointers, removed by the objects' destructors ---
    void registerItem(ktItem* item);
    void unregisterItem(ktItem* item);
    // Null (after the failed check "id not found") when the id is unknown.
    ktItem* itemById(int oid) const;
    // Null without a message.
    ktItem* findItem(int oid) const;
    int itemCount() const { return int(m_items.size()); }
    // The id indexes as they stand, for checks that they agree with the tree.
    const std::unordered_map<int, ktItem*>& itemIndex() const { return m_items; }
    const std::unordered_map<int, ktComment*>& commentIndex() const { return m_comments; }
    const std::unordered_map<int, ktImageAttachment*>& imageIndex() const { return m_images; }
    const std::unordered_map<int, ktLink*>& linkIndex() const { return m_links; }
    const std::unordered_map<int, dbp::Word*>& wordIndex() const { return m_words; }
    const std::unordered_map<int, dbp::WordGroup*>& wordGroupIndex() const { return m_wordGroups; }

    // Notes, images and links by their row ids; the same rules as items.
    void registerComment(ktComment* note);
    void unregisterComment(ktComment* note);
    ktComment* commentById(int nid) const;
    // Null without a message.
    ktComment* findComment(int nid) const;
    // Logs "expected image owner" for an image without owner item (and
    // registers it all the same), unless ownerExpected is false (an image
    // bound again after its delete was rolled back, before its owner takes
    // it back).
    void registerImage(ktImageAttachment* img, bool ownerExpected = true);
    void unregisterImage(ktImageAttachment* img);
    ktImageAttachment* findImage(int imId) const;
    // The image of that row id; an image not loaded yet makes its owner load
    // its images first. Null (after a failed check) when there is no such
    // row or its owner is not loaded.
    ktImageAttachment* imageById(int imId);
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
    // Empties the maps; the objects stay bound (unload detaches them first).
    void clearMaps();
    // Takes an object that forgets this database out of its map, quietly
    // when it is not there, so no map keeps a pointer to an unbound object.
    void forget(ktItem* item);
    void forget(ktComment* note);
    void forget(ktImageAttachment* img);
    void forget(ktLink* link);
    void forget(dbp::Word* word);
    void forget(dbp::WordGroup* group);

    // --- once-per-load flags ---
    bool linksLoaded() const { return m_linksLoaded; }
    bool projectsLoaded() const { return m_projectsLoaded; }
    bool codeRootsLoaded() const { return m_codeRootsLoaded; }

    // --- database layer ---
    // Inserts the database's own sync record (vlm_dbs).
    bool createRootSyncRecord(RootTopic* root);
    // Fills the item's image list from its rows, gives each image the notes
    // that name it and sets the item's images-loaded flag. False (the item
    // unchanged) when the item is not of this database or the rows cannot
    // be read.
    bool loadImages(ktItem* item);
    // The images of every loaded item in one statement, for a merge that
    // binds them all.
    void preloadForMerge() override;
    // The images of the loaded items given (those not read yet) in a few
    // statements, for a copy of a subtree.
    void preloadImagesOf(const std::vector<ktItem*>& items);
    void preloadNoteTexts() override;
    // Room in the row registries for as many objects as the other database
    // holds: after a merge both hold the same, and a first sync registers
    // every new row of the receiving copy.
    void reserveRegistries(const VlmDB& other);
    // Reads the item's packed card geometry (vlm_tree.pgeometry; NULL reads
    // as 0). False without a row id, a row or a readable statement.
    bool loadGeometry(ktItem* item);
    // Writes the item's packed card geometry.
    static void storeGeometry(VlmDB* db, ktItem* item);

    // A test each selected item must pass to be kept.
    class ItemFilter {
    public:
        virtual ~ItemFilter() = default;
        virtual bool accept(ktItem* item) const = 0;
    };
    // Runs the statement (its first column an oid; binds fill its "?"
    // placeholders) and appends the loaded item of each row, in row order,
    // with one reference each for the list (the caller releases them). Oids
    // that are not loaded are skipped. False when the statement failed
    // (reported); nothing is appended then.
    bool selectItems(const QString& statement, std::vector<ktItem*>& list, const ItemFilter* filter = nullptr,
                     const QVariantList& binds = QVariantList());
    // Sets up every project topic (project root, schedule, member marks).
    void initProjectTopics();
    // Checks the subtree below the topic (the topic itself excluded): every
    // item passes its tree check and has its row, and so do its notes and
    // images. Stops at the first failure (logged).
    bool sanityTest(ktTopic* top);

private:
    // One row of the image statement (im_id, file_name, source_ref,
    // imindex, syid, mdc, mvc, ...) as the item's next image, with the notes
    // that name it.
    template <class Row>
    void appendImageRow(ktItem* item, const Row& row, const std::map<int, std::vector<ktComment*>>& notesByImage);
    // Reads the image statement (the columns of appendImageRow, the owner
    // eighth, ordered by owner) into the images of loaded owners not read
    // yet (of those given, when given). False (reported) when it broke off.
    bool readImageRows(const char* sql, const std::unordered_set<int>* only = nullptr);
    // Takes the item's images from position first on out of its list again.
    void dropImagesFrom(ktItem* item, size_t first);

    struct Unbuilt {
        ktTopic* topic;
        int pid;
    };
    struct Child {
        ktItem* item;
        int pindex;
    };
    using ChildLists = std::unordered_map<int, std::vector<Child>>;
    using UnbuiltTopics = std::unordered_map<int, Unbuilt>;

    ktTopic* instantiateRow(int otype);
    // False when the record or its history could not be read (a missing
    // record is logged and is no failure).
    bool readRootSyncRecord();
    void buildTree(ktTopic* top, ChildLists& lists, UnbuiltTopics& unbuilt);
    void rescueOrphans(ChildLists& lists, UnbuiltTopics& unbuilt);
    // Releases the items a failed load made but never placed.
    void releaseUnplaced(ChildLists& lists);
    void detachLoadedObjects();

    // Loaders of a whole load (notes, links, extensions); false when their
    // statement failed.
    bool loadNotes();
    bool loadLinks();
    bool loadTaskDetails();
    bool loadProjectRoots();
    bool loadCodeRoots();

    QSqlDatabase m_connection;
    // The file opened, held against other descriptors until the close.
    QString m_heldPath;
    std::unordered_map<int, ktItem*> m_items;
    std::unordered_map<int, ktComment*> m_comments;
    std::unordered_map<int, ktImageAttachment*> m_images;
    std::unordered_map<int, ktLink*> m_links;
    std::unordered_map<int, dbp::Word*> m_words;
    std::unordered_map<int, dbp::WordGroup*> m_wordGroups;
    RootTopic* m_root = nullptr;
    dbp::ProjectManager* m_projectManager = nullptr;
    dbp::WordsGroupManager* m_wordsManager = nullptr;
    bool m_isDataDB = false;
    bool m_linksLoaded = false;
    bool m_mergePreloaded = false;
    bool m_projectsLoaded = false;
    bool m_codeRootsLoaded = false;
    // Children their parent refused during a build; rescued afterwards.
    std::vector<ktItem*> m_refused;
    dbp::GraphConfigManager* m_graphConfigManager = nullptr;
};

// The root topic of the data database; throws like VlmDB::root.
RootTopic* dataRootTopic();
