#pragma once
// Code-folder sync: a topic with a code root mirrors a folder of source
// files. Every file is a topic titled with the file name whose first note
// holds the file's text; sub-folders are topics whose titles end with "/".
//
// CodeSync compares the two sides (the notes edited since the last sync, the
// files new or changed on disk since then) and brings them together: files
// changed or added on disk replace or create notes, notes changed locally are
// written back to their files. The code-sync dialog shows its lists and asks
// it to sync or to show one file pair in the diff program.
//
// Paths built from topic titles are cleaned and must lie inside the code
// folder once symbolic links are resolved; an item whose path leaves it is
// logged and left out (never read, written or compared). The scan does not
// follow symbolic links. Files are written whole or not at all.
//
// The lists hold their items: a topic deleted or retired while they are
// shown is never read after it was freed, and the sync and the diff leave
// it out (it is no longer a file of the code folder).
//
// GUI thread only.

#include "model/held-item.h"
#include "model/ktitem.h"
#include "snc/held.h"
#include "snc/snc-tree.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <map>
#include <unordered_set>
#include <vector>

class QFileInfo;
class OutlineRestorePoint;
class ktCodeRoot;
class ktComment;
class ktTopic;

// One file found on disk: titled with the file name (no folder), keeping
// the file's absolute path.
class DiskFileItem : public ktItem {
public:
    DiskFileItem() = default;
    DiskFileItem(const QString& fileName, const QString& filePath);

    snc::cit_base* newInstance() const override { return new DiskFileItem; }
    QString typeName() const override { return QStringLiteral("DiskFile"); }
    QPixmap expandIcon() const override;
    QPixmap typeIcon() const override;

    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
};

namespace dbp {

class CodeSync {
public:
    // Walks the subtree below the code-root topic: maps every file item to
    // its disk path and back, and lists the items edited since the last sync
    // whose text really differs from their file.
    class CodePipe : public snc::MemFindPipe {
    public:
        CodePipe(ktTopic* codeRootTopic, const QString& rootFolder);
        void visit(snc::cit* object) override;
        bool skipSubtree(snc::cit*) override { return false; }

        // Whether a title names a file: it holds a "." or matches one of the
        // file masks (a "Makefile" brought in by the mask "Makefile*").
        bool isFileTitle(const QString& title) const;
        void setNameFilters(const QStringList& masks);
        // The item's disk path: the code folder, then the titles of the
        // folder topics between (those ending with "/"), then the item's own
        // title; cleaned. Empty when the title names no file.
        QString diskPath(const ktItem* item) const;
        // diskPath when it lies inside the code folder (links resolved);
        // otherwise empty, with a warning.
        QString safeDiskPath(const ktItem* item) const;

        const std::vector<HeldItem>& localModified() const { return m_modified; }
        const std::map<QString, HeldItem>& pathToItem() const { return m_pathToItem; }
        const std::map<ktItem*, QString>& itemToPath() const { return m_itemToPath; }
        void clear();
        // Forgets the items that are no longer files of the code folder: out
        // of the code-root topic's subtree (deleted or moved) or retired.
        // True when one went.
        bool forgetGone();

    private:
        ktTopic* m_root;
        QString m_folder;
        std::vector<QRegularExpression> m_masks;
        std::vector<HeldItem> m_modified;
        std::map<QString, HeldItem> m_pathToItem;
        // Keyed by the items m_pathToItem holds.
        std::map<ktItem*, QString> m_itemToPath;
    };

    enum class SyncResult {
        Done,        // both sides agree; the sync time moved on
        NothingToDo, // "No modifications detected. Code sync aborted"
        Declined,    // the user declined to overwrite ambiguous items
        Failed,      // stopped half-way: what was done is stored, the lists rescanned
    };

    // Logs "expected code root" when the topic has none; such a sync has
    // empty lists and does nothing.
    explicit CodeSync(ktTopic* topic);
    ~CodeSync();
    CodeSync(const CodeSync&) = delete;
    CodeSync& operator=(const CodeSync&) = delete;

    bool hasCodeRoot() const { return m_codeRoot != nullptr; }
    ktTopic* topic() const { return m_topic; }
    ktCodeRoot* codeRoot() const { return m_codeRoot; }
    // The code root's path as stored, and the absolute, cleaned folder the
    // sync works in.
    QString rootPath() const;
    QString rootFolder() const { return m_folder; }
    const CodePipe& pipe() const { return m_pipe; }
    const std::vector<HeldItem>& localModified() const { return m_pipe.localModified(); }
    const std::vector<DiskFileItem*>& diskItems() const { return m_diskItems; }
    // The file masks split at " " (empty parts kept: they match nothing).
    const QStringList& nameFilters() const { return m_nameFilters; }

    // Releases the disk items, walks the subtree and scans the folder.
    void collectModifications();
    // Lists the folder's new and changed files, then its sub-folders.
    void scanDiskDir(const QString& top);
    // The changed and new files of one folder, without its sub-folders.
    void scanDiskFiles(const QString& folder);
    void addDiskFile(const QFileInfo& file);
    void clearDiskItems();

    // Brings both sides together (the "Sync Code" button). What left the
    // code folder since the scan is left out.
    SyncResult sync();

    // Writes the item's note to the work folder under the disk file's name
    // and shows it beside the disk file in the diff program. False when
    // nothing was shown (the reason was logged or told).
    bool diffLocalItem(ktItem* item);
    // The same for a disk item and the local item of its path.
    bool diffDiskItem(ktItem* diskItem);

private:
    bool assignDiskFiles();
    bool assignNewFile(const QString& path, const QString& html, const QString& plain);
    bool writeLocalModifications();
    // A note's text as the file holds it.
    struct KeptText {
        snc::Held<ktComment> note;
        QString html;
        QString plain;
    };
    // After a refused store: the topics the sync made leave the tree, the
    // notes get back their texts, the rows their kept state.
    void putBack(const std::unordered_set<const snc::cit*>& known, OutlineRestorePoint& before,
                 const std::vector<KeptText>& texts);
    bool diffPair(ktItem* local, const QString& diskPath);

    HeldTopic m_topic;
    ktCodeRoot* m_codeRoot = nullptr;
    QString m_folder;
    CodePipe m_pipe;
    QStringList m_nameFilters;
    std::vector<DiskFileItem*> m_diskItems;
};

// path cleaned and, for the part of it that exists, with symbolic links
// resolved: the place a write to path would really reach.
QString resolvedPath(const QString& path);

} // namespace dbp
