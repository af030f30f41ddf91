#pragma once
// Modification recording: a model setter names the stored field it changed
// by a modification kind; the mark of the object's kind stamps its counter
// and writes that one row at once.

#include <QStringList>

#include <functional>
#include <vector>

class QSqlDatabase;
class VlmDB;
class RootTopic;
class ktItem;
class ktTopic;
class ktLink;
class ktTopic;
class ktComment;
class ktImageAttachment;
class ktPrjRoot;
class ktExtension;
class ktPrjExt;
class ktCodeRoot;
namespace dbp {
class WordGroup;
class Word;
}
namespace snc {
class cit_primitive;
}

namespace dbp {

// Tree items (vlm_tree).
enum TreeModKind {
    mk_TITLE = 0,
    mk_EXPANDED = 1,
    mk_TODO = 2,
    mk_HOTSPOT = 3,
    mk_RETIRED = 4,
    mk_FONT_ATTR = 5,
    mk_COLOR = 6,
    mk_SUBTYPE = 7,
    mk_POSITION = 8,
    mk_OUTLINE_LABEL = 9,
    mk_GCONFIG = 10,
};
// Notes (vlm_notes).
enum NoteModKind { mk_NOTE_TEXT = 0, mk_NOTE_POSITION = 1 };
// Images (vlm_images).
enum ImageModKind { mk_IMAGE_SOURCE = 0, mk_IMAGE_FILE = 1, mk_IMAGE_POSITION = 2 };
// Project roots (vlm_prj).
enum PrjRootModKind { mk_PRJ_START = 0, mk_PRJ_BUDGET = 1 };
// Task details (vlm_prj_details).
enum TaskModKind { mk_TASK_DURATION = 0, mk_TASK_COST = 1 };
// Code roots (vlm_cprj).
enum CodeRootModKind { mk_CODE_SYNC_TIME = 0 };
// Word groups (vlm_wgroups).
enum GroupModKind { mk_GROUP_NAME = 0, mk_GROUP_STYLE = 1, mk_GROUP_ACTIVE = 2 };
// Words (vlm_words).
enum WordModKind { mk_WORD_TEXT = 0, mk_WORD_GROUP = 1 };

// The persistence switch of the calling thread; off while the loader builds
// a tree (in that thread only: the window's edits are recorded meanwhile).
void setPersistenceEnabled(bool on);
bool isPersistenceEnabled();

// While alive, the marks made in this thread are neither recorded nor
// stamped: memory is being put back to what the file holds after a unit of
// work was rolled back, and nothing of that is to be written.
class QuietMarks {
public:
    QuietMarks();
    ~QuietMarks();
    QuietMarks(const QuietMarks&) = delete;
    QuietMarks& operator=(const QuietMarks&) = delete;

private:
    bool m_previous;
};

// The recorders: true when the change reached the object's row, or there
// was nothing to write (no row yet, recording switched off). A failed write
// outside a unit of work waits for the next commit of its kind; inside one
// (a merge step, bulk work) it fails the unit, whose commit then rolls all
// of it back (dbp-transaction.h).
bool setSyncModified(ktItem* item, int kind, bool stamp);
bool setCommentSyncModified(ktComment* note, int kind);
bool setImageSyncModified(ktImageAttachment* img, int kind);
bool setPrjRootSyncModified(ktPrjRoot* ext, int kind);
bool setPrjExtSyncModified(ktPrjExt* ext, int kind);
bool setCodeRootSyncModified(ktCodeRoot* ext, int kind);
bool setWordGroupSyncModified(WordGroup* group, int kind);
bool setWordSyncModified(Word* word, int kind);

// The commits of the marks, one per object kind; each mark runs its own.
// True when nothing is left waiting.
[[nodiscard]] bool commit_db_modifications();
[[nodiscard]] bool commitCommentModifications();
[[nodiscard]] bool commitImageModifications();
[[nodiscard]] bool commitProjectModifications();
[[nodiscard]] bool commitTaskModifications();
[[nodiscard]] bool commitCodeRootModifications();
[[nodiscard]] bool commitWordGroupModifications();
[[nodiscard]] bool commitWordModifications();

// An extension of a stored item whose first store (its row's INSERT) the
// file refused: it waits, with a reference, and is stored again by the next
// commit of an extension kind, at the latest at the close.
void waitForFirstStore(ktExtension* ext);

// Writes what still waits for the database after a refused commit (each
// kind of object in turn); what the file refuses even now is dropped with
// its references, and the names of those objects are returned (an item's
// title; for a note, image or extension its item's title; a group's name,
// a word's text), each once, sorted. Run before the database
// closes: afterwards there is no file to write it to.
QStringList commitWaitingOrDrop(VlmDB* db);

// Test observer: called for every mark made while the persistence switch is
// on, before anything is written. objectKind is "item", "note", "image",
// "prj-root", "task", "code-root", "group" or "word".
using MarkObserver = std::function<void(const char* objectKind, const void* object, int kind)>;
void setMarkObserver(MarkObserver observer);

// --- Row writers the item model calls ---------------------------------------
// A writer that fails reports the statement and returns false with the
// object's requests kept, so its next ensurePersistant tries again.

// Inserts the row of a new item and binds it (ktItem::setDbId).
[[nodiscard]] bool storeNewItem(VlmDB* db, ktItem* item);
// Whether the topic hangs, through its parents, under a database's root.
// A topic deleted while a row or a command still held it keeps its id, but
// a row written under it would be an orphan at the next load.
bool isInDatabaseTree(const ktTopic* topic);
// Rewrite one part of a stored item's row; each clears the request it served.
[[nodiscard]] bool updateItemAtomicContent(ktItem* item, QSqlDatabase& db);
[[nodiscard]] bool updateItemPOS(ktItem* item, QSqlDatabase& db);
[[nodiscard]] bool updateItemPIndex(ktItem* item, QSqlDatabase& db);
[[nodiscard]] bool updateItemSyncInfo(ktItem* item, QSqlDatabase& db);
// Extension rows, keyed by the owner item's id.
[[nodiscard]] bool storeNewTaskDetails(VlmDB* db, ktPrjExt* ext);
[[nodiscard]] bool storeNewProjectRoot(VlmDB* db, ktPrjRoot* ext);
[[nodiscard]] bool storeNewCodeRoot(VlmDB* db, ktCodeRoot* ext);
[[nodiscard]] bool updateTaskAtomicContent(ktPrjExt* ext, QSqlDatabase& db);
[[nodiscard]] bool updateProjectAtomicContent(ktPrjRoot* ext, QSqlDatabase& db);
[[nodiscard]] bool updateCodeRootAtomicContent(ktCodeRoot* ext, QSqlDatabase& db);
[[nodiscard]] bool updateTaskSyncInfo(ktPrjExt* ext, QSqlDatabase& db);
[[nodiscard]] bool updateProjectSyncInfo(ktPrjRoot* ext, QSqlDatabase& db);
[[nodiscard]] bool updateCodeRootSyncInfo(ktCodeRoot* ext, QSqlDatabase& db);
// Notes, images and links: new rows and rewrites.
[[nodiscard]] bool storeNewComment(VlmDB* db, ktComment* note);
[[nodiscard]] bool storeNewImage(VlmDB* db, ktImageAttachment* img);
[[nodiscard]] bool storeNewLink(VlmDB* db, ktLink* link);
[[nodiscard]] bool updateCommentAtomicContent(ktComment* note, QSqlDatabase& db);
[[nodiscard]] bool updateCommentPOS(ktComment* note, QSqlDatabase& db);
[[nodiscard]] bool updateCommentPIndex(ktComment* note, QSqlDatabase& db);
[[nodiscard]] bool updateCommentSyncInfo(ktComment* note, QSqlDatabase& db);
[[nodiscard]] bool updateImageAtomicContent(ktImageAttachment* img, QSqlDatabase& db);
[[nodiscard]] bool updateImagePOS(ktImageAttachment* img, QSqlDatabase& db);
[[nodiscard]] bool updateImagePIndex(ktImageAttachment* img, QSqlDatabase& db);
[[nodiscard]] bool updateImageSyncInfo(ktImageAttachment* img, QSqlDatabase& db);
// Writes the image's (trimmed) file name into its row; clears no request.
[[nodiscard]] bool updateImageLocalCacheFileName(ktImageAttachment* img, QSqlDatabase& db);
[[nodiscard]] bool updateLinkAtomicContent(ktLink* link, QSqlDatabase& db);
[[nodiscard]] bool updateLinkSyncInfo(ktLink* link, QSqlDatabase& db);
// Row deletes of notes and links; the row of one image.
[[nodiscard]] bool removeComments(QSqlDatabase& db, const std::vector<ktComment*>& notes);
[[nodiscard]] bool removeLinks(QSqlDatabase& db, const std::vector<ktLink*>& links);
[[nodiscard]] bool remove_image(ktImageAttachment* img);
// Inserts the rows of an item's new images in one transaction.
[[nodiscard]] bool insertImages(const std::vector<ktImageAttachment*>& images, VlmDB* db);
// Deletes the rows of the items with their notes, images, links and
// extension rows, all in one transaction: all or nothing.
[[nodiscard]] bool removeItems(VlmDB* db, const std::vector<ktItem*>& items);
// The recycle bin of the database (first topic of folder type 1), or null.
ktItem* findRecycleBin(VlmDB* db);
// Writes this database's counter and its history row for the sibling.
[[nodiscard]] bool storeSyncHistory(RootTopic* root, int siblingDbId, const int& siblingCounter, QSqlDatabase& db);

// --- Row writers of the vocabulary (vlm_wgroups, vlm_words) -----------------
// Inserts bind the object (setDbRecord) and leave its requests as they are.
[[nodiscard]] bool storeNewWordGroup(VlmDB* db, WordGroup* group);
[[nodiscard]] bool storeNewWord(VlmDB* db, Word* word);
// Rewrite a stored row; each clears the request it served.
[[nodiscard]] bool updateWordGroupAtomicContent(WordGroup* group, QSqlDatabase& db);
[[nodiscard]] bool updateWordAtomicContent(Word* word, QSqlDatabase& db);
// The word's group (a word the merge moved to another group).
[[nodiscard]] bool updateWordPOS(Word* word, QSqlDatabase& db);
[[nodiscard]] bool updateWordGroupSyncInfo(WordGroup* group, QSqlDatabase& db);
[[nodiscard]] bool updateWordSyncInfo(Word* word, QSqlDatabase& db);
// Deletes the word rows by id.
[[nodiscard]] bool removeWords(QSqlDatabase& db, const std::vector<Word*>& words);
// Gives the word rows the target group and the move counter.
[[nodiscard]] bool moveWordsToGroup(QSqlDatabase& db, const std::vector<Word*>& words, WordGroup* target, int moveCounter);
// Deletes the group's word rows, then its own row.
[[nodiscard]] bool removeWordGroup(WordGroup* group);

// --- Reads the item model calls --------------------------------------------
// Reads the stored text of one note into it (ktComment::setLoadedText).
// False when nothing could be read (no row id, owner or open database, or a
// failed statement); a missing row leaves the note as it is and gives true.
bool loadCommentText(ktComment* note);

// --- The data database (opened by the database lifecycle) -------------------
// The one user database object (never null; may be closed).
VlmDB* dataDB();
// Whether the data database is open and loaded.
bool isDataDBOpen();
// The loaded topic of that id in the open data database; null when the
// database is closed or the item is not a topic.
ktTopic* topicByOid(int oid);

} // namespace dbp
