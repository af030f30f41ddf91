#pragma once
// The outline item: title and marks of a row, its database row and database,
// its notes, images, links and task detail, its persistence and its copies
// for the merge. Every stored item is a topic or the root topic.

#include "frame/diag.h"
#include "snc/snc-tree.h"

#include <QDate>
#include <QRect>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class QPixmap;
class QTextCharFormat;
class QSqlQuery;
class QSqlRecord;
class QSqlDatabase;
class QRecursiveMutex;
class VlmDB;
class ktTopic;
class ktComment;
class ktImageAttachment;
class ktLink;
class ktPrjExt;
class ktPrjRoot;
class ktCodeRoot;

// Guards the note, image and link lists of every item.
QRecursiveMutex& itemListMutex();

namespace dbp {
// Roman numeral of n (no upper limit: 4000 is MMMM); empty below 1.
QString romanNumeral(int n);
} // namespace dbp

class ktItem : public snc::cit {
public:
    // Bits of the item flags word; bits 0-11 are stored, the rest live in
    // memory only.
    enum ItemFlag : quint32 {
        if_TODO_MASK = 0xF,
        if_DONE_MASK = 0x7F0,
        if_RETIRED = 1u << 11,
        if_IMAGES_LOADED = 1u << 12,
        if_NOTES_LOADED = 1u << 13,
        if_PREDS_CACHED = 1u << 14,
        if_LABEL_CACHED = 1u << 17,
        if_CHECK_MARK = 1u << 19,
        if_PROJECT_MEMBER = 1u << 20,
        if_CODE_ITEM = 1u << 21,
        if_CODE_MODIFIED = 1u << 22,
        if_CODE_AMBIGUOUS = 1u << 23,
        if_SCHEDULED = 1u << 24,
        if_SUMMARY_SCHEDULED = 1u << 25,
    };
    static constexpr quint32 kStoredFlags = 0xFFF;
    static constexpr int kDoneShift = 4;

    // Bits of the font-attribute byte.
    enum FontAttr : quint8 {
        fa_BOLD = 0x1,
        fa_ITALIC = 0x2,
        fa_STRIKE_OUT = 0x4,
        fa_UNDERLINE = 0x8,
        fa_STYLE_MASK = 0x30,
        fa_SIZE_MASK = 0xC0,
    };

    // Object type codes.
    enum ObjType { ot_TOPIC = 1, ot_ROOT = 7, ot_TOOL = 9, ot_ITEM = 14 };

    // Attachment kinds selected by ensurePersistant.
    enum AttachmentFlag { pf_IMAGES = 0x2, pf_NOTES = 0x4, pf_LINKS = 0x8, pf_EXTENSIONS = 0x10, pf_ALL = 0x1f };

    // Columns of the tree row that setupDbItem reads, by position.
    enum TreeColumn {
        tc_OID, tc_PID, tc_PINDEX, tc_OTYPE, tc_IS_EXPANDED, tc_TITLE, tc_TODO, tc_TODO_DONE, tc_HOTSPOT,
        tc_RETIRED, tc_FONT_ATTR, tc_SYID, tc_MDC, tc_MVC, tc_SUBTYPE, tc_COLOR, tc_OUTLINE_LABEL, tc_GCONFIG,
    };

    static constexpr unsigned kMaxRowHeight = 400;
    static const QRect kDefaultCardRect;

    ktItem();
    explicit ktItem(const QString& title);
    ~ktItem() override;

    // --- overrides of the snc family ---
    void assignContent(const snc::cit_base* other) override;
    QString typeName() const override;
    int id() const override { return m_oid; }
    QString title() const override { return m_title; }
    void setTitle(const QString& text) override;
    bool kill() override;
    bool checkIdentity(const snc::cit_base* other, quint32& diffMask) const override;
    const snc::cdb* syncDB() const override;
    snc::cdb* syncDB() override;
    void setPersistantDB(snc::persistantDB* db) override;
    int pindex() const override { return m_pindex; }
    void setPindex(int key) override;
    bool canAcceptLink(const snc::dlink* link) const override;
    void ensureImagesLoaded() override;
    void ensureCommentsLoaded() override;
    void dumpDebugInfo(const QString& context) const override;
    bool addExtension(snc::extension* ext) override;
    void linksChanged() override;

    // --- operations added by the item ---
    VlmDB* dataDb() const { return m_dataDb; }
    virtual int otype() const { return ot_ITEM; }
    virtual QPixmap expandIcon() const = 0;
    virtual QPixmap typeIcon() const = 0;
    virtual ktItem* clone() const;
    virtual void resetIdentity();
    // First note: its plain text when kind > 2, else its short text.
    virtual QString noteText(int kind) const;
    virtual int labelIndent() const { return 0; }
    virtual QString displayTitle() const { return title(); }
    virtual void notifyImageResolved(ktImageAttachment* image);
    // The values of a tree row the item keeps, as the driver reads them
    // (numbers as their low 32 bits, NULL as 0).
    struct TreeRow {
        int oid = -1;
        int pindex = -1;
        QString title;
        int todo = 0;
        int todoDone = 0;
        int hotspot = 0;
        int retired = 0;
        int fontAttr = 0;
        QString syid;
        int mdc = 0;
        int mvc = 0;
        int color = 0;
        int subtype = 0;
        int isExpanded = 0;
        int outlineLabel = 0;
        int gconfig = -1; // NULL reads as -1
    };
    // Fills a new item from a tree row (columns in TreeColumn order).
    void setupDbItem(VlmDB* db, const QSqlRecord& row);
    void setupDbItem(VlmDB* db, const QSqlQuery& row);
    virtual void setupDbItem(VlmDB* db, const TreeRow& row);
    virtual void detachDataDb();
    virtual bool isSummary() const { return false; }
    virtual bool isVisible() const { return true; }
    virtual int progressPercent() const { return toDoDonePercent(); }
    virtual void setToDoDonePercent(int percent);
    virtual bool hasHotspot() const { return m_hotspot > 0; }
    virtual bool isMarked() const { return hasHotspot() || (isColorable() && m_color != 0); }
    virtual bool isColorable() const { return true; }
    [[nodiscard]] virtual bool remove(bool noConfirm);
    virtual bool confirmDelete();
    virtual void deleteMedia() {}
    virtual void assignWithAttachments(const ktItem* other);
    virtual bool canMoveTo(const ktTopic*) const { return true; }
    virtual bool hasImageSupport() const { return true; }
    virtual bool hasParentTopic() const;
    virtual int folderType() const { return 0; }
    // The label in front of the title, computed on first use and cached.
    virtual QString outlineLabel();
    virtual void clearCheckMark() { m_itemFlags &= ~quint32(if_CHECK_MARK); }
    virtual void setProjectMember(bool on) { setItemFlag(if_PROJECT_MEMBER, on); }
    virtual void setCodeItem(bool on) { setItemFlag(if_CODE_ITEM, on); }
    virtual ktTopic* summaryTopic() { return nullptr; }
    virtual double taskDuration() const;
    // One step of the project's schedule walk; false on a dependency loop or
    // an invalid project start.
    virtual bool calcSchedule(ktPrjRoot* walk);
    virtual double taskCost() const;

    // --- database row ---
    // Binds the item to its row; registers it when oid is not -1.
    void setDbId(VlmDB* db, int oid);
    // The row bound by an insert is gone (its unit was rolled back): no id,
    // out of the id map, bound to the former database again.
    void unbindRow(VlmDB* former);
    // The rows of the items (and of their notes) were deleted: each leaves
    // the id index and forgets its id and database. SQLite gives the highest
    // freed id to the next row made, so an item a view or card still holds
    // after its delete would otherwise share its id with a new one, and an
    // edit of it would be written to the other's row. When the unit the
    // delete ran in is rolled back, they are bound to their rows again.
    static void unbindDeletedRows(VlmDB* db, const std::vector<ktItem*>& items);

    // --- title and marks ---
    quint32 itemFlags() const { return m_itemFlags; }
    bool hasItemFlag(quint32 bit) const { return (m_itemFlags & bit) != 0; }
    void setItemFlag(quint32 bit, bool on);

    int toDo() const { return int(m_itemFlags & if_TODO_MASK); }
    int toDoDonePercent() const;
    bool isToDoDone() const { return toDoDonePercent() > 99; }
    bool hasToDoMark() const { return toDo() != 0 || isProjectMember(); }
    bool isRetired() const { return hasItemFlag(if_RETIRED); }
    int hotspot() const { return m_hotspot; }
    int hotspotLevel() const;
    int hotspotKind() const { return (m_hotspot >> 9) & 7; }
    quint8 fontAttr() const { return m_fontAttr; }
    quint8 color() const { return m_color; }

    void setToDo(int kind, int percent);
    void setToDoDone(bool done);
    void setRetired(bool on);
    void setHotspot(int level, int kind);
    void setHotspotLevel(int level);
    void clearHotspot();
    void setColor(int index);
    void toggleFontStyle(bool bold, bool italic, bool underline);
    void clearFontStyle();
    void setFontStyleClass(int n);
    void setFontSizeClass(int n);

    // --- project and task ---
    ktTopic* parentTopic() const;
    ktTopic* projectTopic() const;
    // Hangs from the root of its database and not from the recycle bin:
    // false for a deleted item still held somewhere, and for one binned.
    bool isInOutline() const;
    bool isProjectMember() const { return hasItemFlag(if_PROJECT_MEMBER); }
    ktPrjExt* prjExt() const { return m_prjExt; }
    // Recomputes the schedule of the item's project.
    void recalcProject();
    // What the plan of the item's project shows changed (the tree below
    // it, a title, a mark, a duration, a link): the project learns of it,
    // see ktPrjRoot::noteChange. Nothing for an item in no project.
    void notePlanChange();
    // Attaches the task detail (a new one when null); refuses a second one.
    ktPrjExt* setPrjExt(ktPrjExt* ext);
    bool hasCost() const { return taskCost() > 0.001; }
    void setTaskDuration(double days);
    void setTaskCost(double cost);
    QDate taskStartDate() const { return task().startDate; }
    QDate taskFinishDate() const { return task().finishDate; }
    double taskSpanDays() const { return task().span; }
    // Days from the project's start to the item's finish.
    int taskFinishOffsetDays() const;
    // Written by the schedule walk.
    void setSchedule(const QDate& start, const QDate& finish, double span);
    static bool nearlyEqual(double a, double b) { return qAbs(a - b) < 0.001; }

    // --- code-folder flags ---
    // The item itself when it is a topic with a code root, else the nearest
    // ancestor topic with one; null when there is none.
    ktTopic* codeRootTopic() const;
    bool isCodeItem() const { return hasItemFlag(if_CODE_ITEM); }
    bool isCodeModified() const { return hasItemFlag(if_CODE_MODIFIED); }
    void setCodeModified(bool on);
    bool isCodeAmbiguous() const { return hasItemFlag(if_CODE_AMBIGUOUS); }
    void setCodeAmbiguous(bool on) { setItemFlag(if_CODE_AMBIGUOUS, on); }
    // Marks the item, and each item below, whose notes changed after the
    // code root's last sync.
    void markCodeModifiedSince(const ktCodeRoot* codeRoot);
    // Takes the open note documents as saved and clears the code-modified
    // and code-ambiguous marks, here and below.
    void resetDocumentsModified();

    // --- outline label and predecessors text ---
    QString calcOutlineLabel();
    // Makes and caches this item's label (its parent's is cached or not
    // needed), then the parent's label column width.
    void cacheOwnLabel();
    void invalidateOutlineLabel() { m_itemFlags &= ~quint32(if_LABEL_CACHED); }
    // The labels of the predecessors in outline order, joined by ";"; empty
    // outside projects.
    QString predecessorsText();
    void setCachedOutlineLabel(const QString& label);
    QString cachedPredecessorsText() const { return task().cachedPreds; }
    void setCachedPredecessorsText(const QString& text);

    // --- card geometry and row height ---
    qint64 cardGeometryRaw() const;
    void setCardGeometryRaw(quint32 low, quint32 high);
    void setCardGeometryRaw(qint64 packed);
    QRect cardGeometry();
    void setCardGeometry(const QRect& rect);
    unsigned rowHeight() const { return m_rowHeight; }
    void setRowHeight(unsigned h) { m_rowHeight = qMin(h, kMaxRowHeight); }

    // --- putting memory back ---
    // What memory holds of the item's own row and its task detail. After a
    // unit of work that wrote them was rolled back, restoreRowState puts
    // memory back to what the file holds, without recording or writing
    // anything.
    struct RowState {
        QString title;
        quint32 flags = 0;
        int hotspot = 0;
        quint8 fontAttr = 0;
        quint8 color = 0;
        int pindex = -1;
        int mdc = -1;
        int mvc = -1;
        quint8 syncFlags = 0; // sync marks and persistence requests
        bool hasTask = false;
        double duration = 0.0;
        double cost = 0.0;
        int taskMdc = -1;
    };
    RowState rowState() const;
    void restoreRowState(const RowState& state);

    // --- clone bookkeeping ---
    ktItem* cloneSource() const { return m_cloneSource; }

    // --- loaded flags ---
    bool imagesLoaded() const { return hasItemFlag(if_IMAGES_LOADED); }
    void setImagesLoaded() { m_itemFlags |= if_IMAGES_LOADED; }
    bool commentsLoaded() const { return hasItemFlag(if_NOTES_LOADED); }
    void setCommentsLoaded() { m_itemFlags |= if_NOTES_LOADED; }

    // --- notes (under the item-list mutex where said) ---
    void addComment(ktComment* note);
    ktComment* ensureComment();
    ktComment* firstComment() const;
    // With deleteRow the row goes first; a failed delete keeps the note.
    [[nodiscard]] bool removeComment(ktComment* note, bool deleteRow);
    void attachComments(const std::vector<ktComment*>& notes);
    void detachImageComments(int imageId, std::vector<ktComment*>& out);
    void commentsByImageId(std::map<int, std::vector<ktComment*>>& out) const;
    void titleFromNote();
    // Whether the first note starts with a web address, and that address.
    bool hasNoteUrl() const;
    QString noteUrl() const;
    // The first note (made when missing) holds the text as one paragraph.
    void setNoteFromText(const QString& text);
    // Merges the format into every non-empty note, here and below.
    void applyCharFormatToNotes(const QTextCharFormat& format);
    // The item's folder for note pictures ("mp2/<id>/"), made when missing.
    QString noteImageFolder() const;

    // --- images ---
    bool addImage(ktImageAttachment* image);
    bool appendImage(ktImageAttachment* image);
    ktImageAttachment* firstImage();
    ktImageAttachment* imageAt(int index) const;
    ktImageAttachment* imageByFileName(const QString& name);
    [[nodiscard]] bool removeImage(ktImageAttachment* image, bool deleteFiles);

    // --- links ---
    int indexOfLinkTo(const ktItem* item) const;
    // With deleteRow the row goes first; a failed delete keeps the link.
    [[nodiscard]] bool removeLink(ktLink* link, bool deleteRow);
    [[nodiscard]] bool removeLinks(std::vector<ktLink*>& links);
    // Takes out of memory the links that point into items just deleted
    // (their rows went with the items').
    static void dropLinksInto(const std::vector<ktItem*>& removed);

    // --- persistence ---
    [[nodiscard]] bool ensureAttachmentsPersistant(int flags);

    // --- content comparison ---
    bool compareContent(const snc::cit_base* other, quint32& diffMask) const;

    // --- tree ---
    bool isAncestorOf(const ktItem* item) const;
    bool expandAncestors();
    static int typeLetterToSyidKind(const QString& letter);

protected:
    bool persist(int depth, int flags) override;
    // Records the modification kind with the persistence layer.
    void markModified(int kind);
    // Whether the row of the object (this item or one of its own) can be
    // deleted: not when it has a row but the item lost its database
    // (logged).
    bool canDeleteRows(const snc::cit_base* object) const;
    // The item part of ensurePersistant (stores or writes what is pending,
    // then the selected attachments).
    [[nodiscard]] bool ensureItemPersistant(int flags);
    // Writes the pending requests of a stored item in their fixed order.
    [[nodiscard]] bool writePendingRequests();
    void renumberCommentsIfNeeded();
    void renumberImagesIfNeeded();
    [[nodiscard]] bool storeAttachmentsOfKinds(int flags, bool insertImagesAtOnce);
    // Takes the item out of its parent topic and releases it; recomputes the
    // schedule of the project it was in.
    void detachFromParentAndRelease();
    // Adds the extension to the list; "uknown logical error" when the list
    // refuses it.
    bool addExtensionChecked(snc::extension* ext, const char* unit);
    // Fills an empty typed extension slot; refuses a second extension.
    template <class E>
    bool attachExtensionSlot(E*& slot, snc::extension* ext, const char* unit, const QString& duplicateText)
    {
        if (slot) {
            vlm::failedCheck(unit, __LINE__, duplicateText);
            return false;
        }
        slot = static_cast<E*>(ext);
        if (addExtensionChecked(ext, unit))
            return true;
        slot = nullptr;
        return false;
    }
    // Stores the images of a newly stored item in one go.
    [[nodiscard]] bool insertNewImages();
    // Whether a note of the item has its text document open.
    bool anyNoteDocumentOpen() const;

    // In this order the small fields fill the gaps between the wide ones:
    // every topic of a large outline carries them.
    int m_oid = -1;
    int m_pindex = -1;
    VlmDB* m_dataDb = nullptr;
    quint32 m_itemFlags = 0;
    int m_hotspot = 0;
    QString m_title;
    quint8 m_fontAttr = 0;
    quint8 m_color = 0;
    unsigned m_rowHeight = 0;
    ktItem* m_cloneSource = nullptr;
    ktPrjExt* m_prjExt = nullptr;
    QString m_cachedLabel;
    // What only the items of a project use, made on the first write: most
    // topics of a large outline are no task, and every topic would carry
    // these fields otherwise.
    struct TaskData {
        QString cachedPreds;
        QDate startDate;
        QDate finishDate;
        double span = 0.0;
        // Leaf count and percentage sum of a summary topic (ktTopic);
        // memory only, so wide enough for any project.
        int summaryCount = 0;
        qint64 summarySum = 0;
        double sumDuration = 0.0;
        double sumCost = 0.0;
    };
    // The item's task data, or the defaults without any.
    const TaskData& task() const;
    // The item's task data, made when missing.
    TaskData& taskData();
    std::unique_ptr<TaskData> m_task;
    quint32 m_geomLow = 0;
    quint32 m_geomHigh = 0;
};

// Shared by the attachments of items: notes, images and links.
namespace attachment {

// The checks of binding an attachment to a row of db; they only log, the
// first (no owner item) with noOwnerText.
void checkBinding(const char* unit, const snc::attachable* a, const VlmDB* db, const QString& noOwnerText);
// The data database of the attachment's owner item, where it is stored;
// null after the failed check "expected owner: " or "expected data DB: ".
VlmDB* storeDb(const char* unit, const snc::attachable* a);

// One difference found by the merge's identity test: the sync-log line
// "ident-err:" with both values, and the bit set in diffMask. Always false.
bool identityDiff(quint32 bit, const QString& mine, const QString& theirs, quint32& diffMask);
// Whether the owners have the same sync identity (else the psyid difference).
bool sameOwnerIdentity(const snc::attachable* a, const snc::attachable* b, quint32& diffMask);
// Whether both stand at the same place in their owners' lists (else the
// ppos bit, without a log line).
bool samePlace(const snc::attachable* a, const snc::attachable* b, quint32& diffMask);

// The row writers of one kind of attachment, by persistence request; a null
// writer is never asked for (its request is refused by the kind).
template <class A>
struct RowWriters {
    bool (*content)(A*, QSqlDatabase&);
    bool (*position)(A*, QSqlDatabase&);
    bool (*orderKey)(A*, QSqlDatabase&);
    bool (*syncInfo)(A*, QSqlDatabase&);
};

// Writes the pending requests of a stored attachment in their fixed order:
// content, position, order key, sync information. False at the first writer
// that fails; the requests not yet written stay set.
template <class A>
bool writePendingRequests(A* a, QSqlDatabase& c, const RowWriters<A>& w)
{
    const std::pair<int, bool (*)(A*, QSqlDatabase&)> order[] = {
        {snc::np_CONTENT, w.content}, {snc::np_POS, w.position}, {snc::np_PINDEX, w.orderKey}, {snc::np_SYNC, w.syncInfo}};
    for (const auto& step : order)
        if (step.second && a->isPersistanceRequested(step.first) && !step.second(a, c))
            return false;
    return true;
}

} // namespace attachment
