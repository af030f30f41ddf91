#pragma once
// Topics: the outline items that hold children. A topic is a plain folder,
// the recycle bin or a project, and may carry a project root or a code root.

#include "model/ktitem.h"

#include <QPixmap>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ktPrjRoot;
class ktCodeRoot;

// Guards the children lists of every topic.
QRecursiveMutex& childrenMutex();

namespace dbp {
// The shared topic pixmaps; the GUI helpers own them and register the
// provider at start-up. Without one the topics show no icon.
enum class TopicPixmap { Open, Closed, Recycle, CodeFolder };
using TopicPixmapProvider = std::function<QPixmap(TopicPixmap)>;
void setTopicPixmapProvider(TopicPixmapProvider provider);

// Closes the cards that show an item whose media are deleted; the card
// holder registers it. Without one nothing is open, so nothing happens.
using CardCloser = std::function<void(ktItem*)>;
void setCardCloser(CardCloser closer);
} // namespace dbp

class ktTopic : public ktItem {
public:
    enum FolderType { ft_TOPIC = 0, ft_RECYCLE = 1, ft_PROJECT = 2, ft_UNKNOWN = 3 };

    // Bits of the topic flags word.
    enum TopicFlag : quint32 {
        tf_EXPANDED = 0x1,
        tf_LABEL_STYLE_MASK = 0x38,
        tf_LABEL_PREFIX = 0x40,
        tf_LABEL_WIDTH_STALE = 0x80,
        tf_LABEL_WIDTH_MASK = 0x7F00,
        tf_FOLDER_TYPE_MASK = 0x18000,
    };
    static constexpr int kFolderTypeShift = 15;
    static constexpr int kLabelStyleShift = 3;
    static constexpr int kLabelWidthShift = 8;
    static constexpr int kMaxLabelWidth = 127;

    // Label styles of the children.
    enum LabelStyle { ls_NONE = 0, ls_ROMAN = 1, ls_CAPITALS = 2, ls_LETTERS = 3, ls_DECIMAL = 4 };

    ktTopic();
    explicit ktTopic(const QString& title, int folderType = ft_TOPIC);
    ~ktTopic() override;

    // --- factories (one reference for the caller) ---
    static ktTopic* newTopicWithNote(const QString& title, const QString& html, const QString& plainText);
    static ktTopic* newProjectTopic(const QString& title);
    static ktTopic* newCodeRootTopic(const QString& path, const QString& title, const QString& filesFilter);

    // The recycle bin of the data database, made and stored under the root
    // on first demand. The tree holds it: no reference for the caller. Null
    // when no database is open or a new bin could not be stored (none is
    // left under the root then).
    static ktTopic* recycleBinTopic();

    // --- overrides ---
    void assignContent(const snc::cit_base* other) override;
    snc::cit_base* newInstance() const override { return new ktTopic; }
    QString typeName() const override;
    bool kill() override;
    void releaseAll() override;
    // The node as a topic, or null (null too for no node). Nearly every node
    // of an outline is a plain topic or a plain item: their type is told
    // without a dynamic_cast, which the walks of a merge would pay at every
    // node.
    static ktTopic* of(snc::cit* node);

    // The topic's own row and requests, not its children.
    [[nodiscard]] bool ensureOwnPersistant(int flags);
    bool canAcceptChild(const snc::cit* child) const override;
    bool canAcceptLink(const snc::dlink* link) const override;
    bool addExtension(snc::extension* ext) override;
    int otype() const override { return ot_TOPIC; }
    int labelIndent() const override;
    bool isSummary() const override { return hasChildren(); }
    int progressPercent() const override;
    void setToDoDonePercent(int percent) override;
    ktTopic* summaryTopic() override { return isSummary() ? this : nullptr; }
    double taskDuration() const override;
    double taskCost() const override;
    bool calcSchedule(ktPrjRoot* walk) override;
    QPixmap expandIcon() const override;
    QPixmap typeIcon() const override;
    ktItem* clone() const override;
    void setupDbItem(VlmDB* db, const TreeRow& row) override;
    using ktItem::setupDbItem;
    void detachDataDb() override;
    [[nodiscard]] bool remove(bool noConfirm) override;
    bool confirmDelete() override;
    void deleteMedia() override;
    bool canMoveTo(const ktTopic* parent) const override;
    int folderType() const override;
    void clearCheckMark() override;
    void setProjectMember(bool on) override;
    void setCodeItem(bool on) override;

    // --- appended operations ---
    virtual void setRootRecord(VlmDB* db, int oid, const QString& title, quint32 flags, quint8 fontAttr,
                               quint8 colour);
    virtual bool isTopic() const { return true; }

    // --- children ---
    // Under the children mutex. loading: the tree loader keeps stored keys
    // and records nothing.
    bool insertChild(ktItem* child, int index, bool loading = false);
    bool appendChild(ktItem* child);
    // Takes the child out without releasing it (the caller takes over).
    bool removeChild(ktItem* child);
    bool hasChildren() const { return !m_children.empty(); }
    ktItem* childItemAt(int i) const;
    ktTopic* childTopicByTitle(const QString& title) const;
    // Renumbers the children of a stored topic whose keys fail the test.
    void rebalanceChildKeys();

    // --- expanded state and graph configuration ---
    quint32 topicFlags() const { return m_topicFlags; }
    bool isExpanded() const { return (m_topicFlags & tf_EXPANDED) != 0; }
    void setExpanded(bool on);
    int gconfig() const { return m_gconfig; }
    void setGConfig(int id);

    // --- outline labels of the children ---
    int outlineLabelStyle() const { return int((m_topicFlags & tf_LABEL_STYLE_MASK) >> kLabelStyleShift); }
    bool addsParentLabel() const { return (m_topicFlags & tf_LABEL_PREFIX) != 0; }
    // Code stored in the tree row: style x 2 + prefix bit.
    int outlineLabelCode() const;
    // Records nothing (loader and per-database setting of the root).
    void setOutlineLabelCode(int code);
    void setOutlineLabelStyle(int style);
    // Refused inside projects, whose numbering always carries the prefix.
    void setAddParentLabel(bool on);
    void invalidateChildLabels();
    bool isLabelWidthStale() const { return (m_topicFlags & tf_LABEL_WIDTH_STALE) != 0; }
    // Widest label of the children in pixels (small bold font), at most 127.
    int labelWidth() const { return int((m_topicFlags & tf_LABEL_WIDTH_MASK) >> kLabelWidthShift); }
    void updateLabelWidth();

    // --- summaries (kept for the topics of projects) ---
    int summaryCount() const { return task().summaryCount; }
    qint64 summarySum() const { return task().summarySum; }
    double summaryDuration() const { return task().sumDuration; }
    double summaryCost() const { return task().sumCost; }
    void resetSummary();
    void sumProgress();
    // After a child was inserted or removed.
    void refreshStructure();
    // After a to-do change inside the project (project topics only).
    void updateProjectSummaries();
    // Clears the schedule marks of the topic and its whole subtree.
    void clearScheduleMarks();
    // Written by the schedule walk.
    void setSummarySchedule(double duration, double cost);

    // --- subtree tests ---
    bool isSubtreeDone() const;
    bool isSubtreeRetired() const;

    // --- marked children ---
    void rebuildMarkedChildren();
    void clearMarkedChildren();
    const std::vector<ktItem*>& markedChildren() const;

    // --- projects ---
    ktTopic* findProject();
    ktPrjRoot* prjRoot() const;
    bool hasPrjRoot() const { return m_prjRoot != nullptr; }
    ktPrjRoot* setPrjRoot(ktPrjRoot* root);
    void setupProject();
    bool canConvertToTopic(QString& reason) const;
    // Also refused for a topic whose subtree holds a project: converting it
    // would nest that project; and for the recycle bin, whose deleted items
    // would come back as live tasks.
    bool canConvertToProject(QString& reason) const;
    // Each conversion is stored in one unit of work. False when it may not
    // be made, or when the file refused it: then memory is put back to what
    // the file holds and refusedByFile is set.
    bool convertTopicToProject(bool* refusedByFile = nullptr);
    bool convertProjectToTopic(bool* refusedByFile = nullptr);

    // --- code roots ---
    ktCodeRoot* codeRoot() const;
    bool hasCodeRoot() const { return m_codeRoot != nullptr; }
    ktCodeRoot* setCodeRoot(ktCodeRoot* root);

    // --- recycle bin and deletion ---
    bool isRecycleBin() const { return folderType() == ft_RECYCLE; }
    // Turns every recycle bin of a copy not yet stored (this topic and its
    // subtree) into a plain topic: a database has one bin, and a copied one
    // (an import, a clone) would be a second. Returns how many were turned.
    int demoteCopiedRecycleBins();
    // A recycle bin that is not the database's one becomes a plain topic,
    // recorded for the write-back of a merge (the content is written again).
    void demoteRecycleBin();
    // False, with everything kept, when the rows could not be deleted. The
    // user's command: many rows are written by a job, the window served
    // meanwhile (see db/job-unit.h); false too when a close came meanwhile.
    [[nodiscard]] bool emptyRecycleBin();
    // The same inside the caller's work (the GUI thread, no event served).
    [[nodiscard]] bool removeAllChildren();
    // Still a topic of the open data database's tree (false once a close
    // let the tree go).
    bool isInOpenOutline() const { return inOpenOutline(m_dataDb); }

    // --- collections over the descendants (the topic itself excluded) ---
    void collectDescendants(std::vector<ktItem*>& items) const;
    // References taken on every collected item.
    void collectByFirstLetter(QChar letter, std::vector<ktItem*>& out) const;
    void collectLeavesByFirstLetter(QChar letter, std::vector<ktItem*>& out) const;
    int collectImageOwners(std::vector<ktItem*>& out);
    void collectImages(std::vector<snc::image*>& out);
    void collectTasks(std::vector<ktItem*>& out) const;

protected:
    bool persist(int depth, int flags) override;
    // ensureOwnPersistant with the parent already told: the walk of
    // ensurePersistant knows it stands under a topic.
    [[nodiscard]] bool storeOwn(int flags, bool underTopic);
    void setFolderType(int ft);
    // Takes a project root out of memory that has no row: the unit that
    // would have stored it was rolled back.
    void dropUnstoredPrjRoot();
    // The flags of every topic of the subtree (folder type, the outline
    // labels a project's summaries set in memory), to be put back as they
    // were when a conversion is refused. The subtree may not change between.
    std::vector<std::pair<ktTopic*, quint32>> subtreeTopicFlags();
    static void restoreSubtreeTopicFlags(const std::vector<std::pair<ktTopic*, quint32>>& flags);
    void assignChildIndexAndMarks(ktItem* child, int index, bool& ok);
    class HeldItems;
    // Removes the rows of the items in one step, then their media files. A
    // user's command (command) of many rows has a job write them: the items
    // are then held in held until the caller is done with them.
    [[nodiscard]] bool deleteRowsThenMedia(const std::vector<ktItem*>& items, const QString& failText, bool command,
                                           std::unique_ptr<HeldItems>& held);
    [[nodiscard]] bool killSubtree(bool command);
    [[nodiscard]] bool removeChildren(bool command);
    bool inOpenOutline(const VlmDB* db) const;
    static void releaseInNextTurn(std::unique_ptr<HeldItems> held);
    // The images let go from memory, their files deleted too or not.
    void releaseMedia(bool deleteFiles);
    void retireSubtree(ktItem* item);
    template <class Pred>
    void collectMatching(Pred pred, std::vector<ktItem*>& out, bool addRefs) const;

    quint32 m_topicFlags = tf_LABEL_WIDTH_STALE;
    int m_gconfig = -1;
    // Only parents have marked children: made when there are any, so a
    // leaf carries one pointer instead of an empty vector.
    std::unique_ptr<std::vector<ktItem*>> m_marked;
    ktPrjRoot* m_prjRoot = nullptr;
    ktCodeRoot* m_codeRoot = nullptr;
};
