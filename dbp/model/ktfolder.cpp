// Topics: children, folder types, projects and code roots, the recycle bin,
// subtree deletion and collections.
#include "model/ktfolder.h"

#include "db/dbp-sql.h"
#include "db/dbp-batch.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/deleted-files.h"
#include "db/job-unit.h"
#include "db/persistence.h"
#include "db/thread-stop.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/meta-utils.h"
#include "model/project.h"
#include "model/restore-point.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QTimer>
#include <QSqlRecord>
#include <QVariant>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <typeinfo>

#define VLM_UNIT "ktfolder"

QRecursiveMutex& childrenMutex()
{
    static QRecursiveMutex m;
    return m;
}

namespace dbp {
namespace {
TopicPixmapProvider g_pixmaps;
CardCloser g_cardCloser;
} // namespace

void setTopicPixmapProvider(TopicPixmapProvider provider)
{
    g_pixmaps = std::move(provider);
}

void setCardCloser(CardCloser closer)
{
    g_cardCloser = std::move(closer);
}
} // namespace dbp

namespace {
QPixmap topicPixmap(dbp::TopicPixmap which)
{
    return dbp::g_pixmaps ? dbp::g_pixmaps(which) : QPixmap();
}

ktItem* asItem(snc::cit* n)
{
    return dynamic_cast<ktItem*>(n);
}

// A plain topic or item whose row is stored, with nothing requested and no
// link: the links pass of a write-back has nothing to do for it.
bool nothingForLinks(const snc::cit* n)
{
    const std::type_info& type = typeid(*n);
    return (type == typeid(ktTopic) || type == typeid(ktItem)) && n->id() != -1 && n->id() != 0
        && (n->flags() & 0xf0) == 0 && n->links().empty();
}

// The items below a node, parents first, children in order, walked with an
// explicit stack: a chain of nested topics of any depth stays off the call
// stack.
std::vector<ktItem*> itemsBelow(const snc::cit* top)
{
    std::vector<ktItem*> out;
    std::vector<snc::cit*> todo(top->children().rbegin(), top->children().rend());
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        if (ktItem* it = asItem(n))
            out.push_back(it);
        todo.insert(todo.end(), n->children().rbegin(), n->children().rend());
    }
    return out;
}
} // namespace

// --- construction -------------------------------------------------------------

ktTopic::ktTopic() = default;

ktTopic::ktTopic(const QString& title, int folderType) : ktItem(title)
{
    if (folderType > ft_UNKNOWN) {
        VLM_FAIL(QStringLiteral("invalid ftype value - limit reached"));
        folderType &= 3;
    }
    setFolderType(folderType);
    if (this->folderType() == ft_PROJECT)
        dbp::ProjectManager::appendProjectOf(this);
}

ktTopic::~ktTopic()
{
    clearMarkedChildren();
}

ktTopic* ktTopic::newTopicWithNote(const QString& title, const QString& html, const QString& plainText)
{
    auto* t = new ktTopic(title, ft_TOPIC);
    t->addComment(new ktComment(html, plainText));
    return t;
}

ktTopic* ktTopic::newProjectTopic(const QString& title)
{
    auto* t = new ktTopic(title, ft_PROJECT);
    t->setupProject();
    return t;
}

ktTopic* ktTopic::newCodeRootTopic(const QString& path, const QString& title, const QString& filesFilter)
{
    auto* t = new ktTopic(title, ft_TOPIC);
    t->setCodeRoot(new ktCodeRoot(t, path, filesFilter));
    return t;
}

void ktTopic::setFolderType(int ft)
{
    m_topicFlags = (m_topicFlags & ~quint32(tf_FOLDER_TYPE_MASK)) | ((quint32(ft) & 3) << kFolderTypeShift);
}

int ktTopic::folderType() const
{
    return int((m_topicFlags & tf_FOLDER_TYPE_MASK) >> kFolderTypeShift);
}

QString ktTopic::typeName() const
{
    switch (folderType()) {
    case ft_TOPIC:
        return QStringLiteral("Topic");
    case ft_RECYCLE:
        return QStringLiteral("Recycle");
    case ft_PROJECT:
        return QStringLiteral("Project");
    default:
        VLM_FAIL(QStringLiteral("unsupported folder type"));
        return QStringLiteral("Unknown");
    }
}

void ktTopic::setRootRecord(VlmDB* db, int oid, const QString& title, quint32 flags, quint8 fontAttr, quint8 colour)
{
    m_oid = oid;
    m_title = title;
    m_itemFlags = flags;
    m_fontAttr = fontAttr;
    m_color = colour;
    m_dataDb = db;
    if (oid != -1 && db)
        db->registerItem(this);
}

void ktTopic::setupDbItem(VlmDB* db, const TreeRow& row)
{
    ktItem::setupDbItem(db, row);
    const int subtype = row.subtype;
    if (subtype < 0 || subtype > ft_PROJECT) {
        VLM_FAIL(QStringLiteral("invalid DB folder type valule %1").arg(m_oid));
        setFolderType(ft_TOPIC);
    } else {
        setFolderType(subtype);
    }
    if (row.isExpanded != 0)
        m_topicFlags |= tf_EXPANDED;
    setOutlineLabelCode(row.outlineLabel);
    m_gconfig = row.gconfig;
}

void ktTopic::detachDataDb()
{
    ktItem::detachDataDb();
    for (ktItem* it : itemsBelow(this))
        it->ktItem::detachDataDb();
}

void ktTopic::releaseAll()
{
    clearMarkedChildren();
    snc::cit::releaseAll();
}

void ktTopic::assignContent(const snc::cit_base* otherBase)
{
    const ktTopic* other = dynamic_cast<const ktTopic*>(otherBase);
    if (!other) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    m_topicFlags = other->m_topicFlags;
    if (other->m_task || m_task) {
        taskData().summaryCount = other->task().summaryCount;
        taskData().summarySum = other->task().summarySum;
    }
    m_gconfig = other->m_gconfig;
    ktItem::assignContent(other);
}

ktItem* ktTopic::clone() const
{
    // Copied top down with an explicit stack, each copy appended to its
    // parent's copy in outline order: an export or import of a deep chain
    // takes no call level per tree level.
    auto cloneOwn = [](const ktTopic* source) -> ktTopic* {
        ktTopic* copy = dynamic_cast<ktTopic*>(source->newInstance());
        if (!copy)
            return nullptr;
        copy->resetIdentity();
        copy->assignWithAttachments(source);
        copy->m_cloneSource = const_cast<ktTopic*>(source);
        return copy;
    };
    ktTopic* top = cloneOwn(this);
    if (!top)
        return nullptr;
    struct Step {
        const ktTopic* source;
        ktTopic* copy;
    };
    std::vector<Step> todo{{this, top}};
    std::vector<Step> below;
    // A job asked to stop gets a copy cut short, which it drops.
    unsigned copied = 0;
    while (!todo.empty()) {
        const Step step = todo.back();
        todo.pop_back();
        below.clear();
        for (snc::cit* c : step.source->m_children) {
            ktItem* it = asItem(c);
            if (!it)
                continue;
            if (dbp::stopAfterPiece(copied))
                return top;
            const ktTopic* sub = ktTopic::of(c);
            ktItem* cc = sub ? cloneOwn(sub) : it->clone();
            if (!cc)
                continue;
            step.copy->snc::cit::insertChild(step.copy->childCount(), cc);
            if (sub)
                below.push_back({sub, static_cast<ktTopic*>(cc)});
        }
        todo.insert(todo.end(), below.rbegin(), below.rend());
    }
    return top;
}

// --- children -----------------------------------------------------------------

bool ktTopic::canAcceptChild(const snc::cit* childBase) const
{
    const ktItem* child = dynamic_cast<const ktItem*>(childBase);
    if (!child)
        return false;
    if (dynamic_cast<const RootTopic*>(child))
        return false;
    const ktTopic* childTopic = dynamic_cast<const ktTopic*>(child);
    // A topic without children is nobody's ancestor: the walk up from this
    // topic (as long as the tree is deep) is left out, as for every topic
    // the loader puts in place.
    if (childTopic && childTopic->hasChildren() && childTopic->isAncestorOf(this))
        return false;
    // A topic never goes into itself either: the list would hold a cycle.
    if (childTopic == this)
        return false;
    if (childTopic && isProjectMember() && const_cast<ktTopic*>(childTopic)->findProject())
        return false;
    return true;
}

bool ktTopic::canMoveTo(const ktTopic* parent) const
{
    if (folderType() == ft_PROJECT && parent && parent->isProjectMember())
        return false;
    return true;
}

bool ktTopic::canAcceptLink(const snc::dlink* link) const
{
    // A summary's dates are derived from its children.
    if (isSummary())
        return false;
    return ktItem::canAcceptLink(link);
}

void ktTopic::assignChildIndexAndMarks(ktItem* child, int index, bool& ok)
{
    ok = true;
    if (m_oid != -1) {
        qCDebug(vlmLog) << "ready-to-assign assign_child_pindex" << m_oid << index;
        if (!dbp::metaAssignChildIndex(m_children, child, index)) {
            ok = false;
            return;
        }
    }
    if (folderType() == ft_RECYCLE)
        retireSubtree(child);
    if (isProjectMember())
        child->setProjectMember(true);
    if (isCodeItem())
        child->setCodeItem(true);
}

bool ktTopic::insertChild(ktItem* child, int index, bool loading)
{
    QMutexLocker lock(&childrenMutex());
    if (child && child->parent()) {
        VLM_FAIL(QStringLiteral("child already has a parent"));
        return false;
    }
    if (!canAcceptChild(child)) {
        VLM_FAIL(QStringLiteral("can not accept given child"));
        return false;
    }
    if (!child->canMoveTo(this)) {
        VLM_FAIL(QStringLiteral("The child can not be member of suggested parent"));
        return false;
    }
    if (index < 0 || index > childCount()) {
        VLM_FAIL(QStringLiteral("Inner logic error. invalid index: %1/%2").arg(index).arg(childCount()));
        return false;
    }
    if (!loading) {
        bool ok = true;
        assignChildIndexAndMarks(child, index, ok);
        if (!ok)
            return false;
    }
    if (!snc::cit::insertChild(index, child))
        return false;
    if (!loading) {
        dbp::setSyncModified(child, dbp::mk_POSITION, true);
        if (folderType() != ft_RECYCLE)
            refreshStructure();
    }
    return true;
}

bool ktTopic::appendChild(ktItem* child)
{
    QMutexLocker lock(&childrenMutex());
    return insertChild(child, childCount(), false);
}

bool ktTopic::removeChild(ktItem* child)
{
    if (!remove_cit(child, false))
        return false;
    child->setPindex(-1);
    if (child->isProjectMember())
        child->setProjectMember(false);
    if (child->isCodeItem())
        child->setCodeItem(false);
    refreshStructure();
    return true;
}

ktItem* ktTopic::childItemAt(int i) const
{
    return asItem(childAt(i));
}

ktTopic* ktTopic::childTopicByTitle(const QString& title) const
{
    return dynamic_cast<ktTopic*>(findChildByTitle(title));
}

void ktTopic::retireSubtree(ktItem* item)
{
    if (!item->isRetired())
        item->setRetired(true);
    for (ktItem* it : itemsBelow(item))
        if (!it->isRetired())
            it->setRetired(true);
}

void ktTopic::rebalanceChildKeys()
{
    if (m_oid == -1 || !dbp::needsPindexRebalance(m_children))
        return;
    qCDebug(vlmLog).noquote() << "rebalancing-pindex" << m_oid << m_title;
    dbp::rebalancePindex(m_children);
}

// --- expanded state, graph configuration, icons -------------------------------

void ktTopic::setExpanded(bool on)
{
    if (on == isExpanded())
        return;
    if (on)
        m_topicFlags |= tf_EXPANDED;
    else
        m_topicFlags &= ~quint32(tf_EXPANDED);
    // The outline opens as it was left.
    markModified(dbp::mk_EXPANDED);
}

void ktTopic::setGConfig(int id)
{
    if (id == m_gconfig)
        return;
    m_gconfig = id;
    markModified(dbp::mk_GCONFIG);
}

QPixmap ktTopic::expandIcon() const
{
    if (!hasChildren())
        return QPixmap();
    return topicPixmap(isExpanded() ? dbp::TopicPixmap::Open : dbp::TopicPixmap::Closed);
}

QPixmap ktTopic::typeIcon() const
{
    if (folderType() == ft_RECYCLE)
        return topicPixmap(dbp::TopicPixmap::Recycle);
    if (m_codeRoot)
        return topicPixmap(dbp::TopicPixmap::CodeFolder);
    return QPixmap();
}

// --- marked children ----------------------------------------------------------

void ktTopic::rebuildMarkedChildren()
{
    if (folderType() == ft_RECYCLE)
        return;
    clearMarkedChildren();
    for (snc::cit* c : m_children) {
        ktItem* it = asItem(c);
        if (it && it->isMarked()) {
            it->addRef();
            if (!m_marked)
                m_marked = std::make_unique<std::vector<ktItem*>>();
            m_marked->push_back(it);
        }
    }
}

void ktTopic::clearMarkedChildren()
{
    if (m_marked)
        snc::releaseObjectList(*m_marked);
}

const std::vector<ktItem*>& ktTopic::markedChildren() const
{
    static const std::vector<ktItem*> none;
    return m_marked ? *m_marked : none;
}

// --- subtree flags --------------------------------------------------------------

void ktTopic::clearCheckMark()
{
    ktItem::clearCheckMark();
    for (ktItem* it : itemsBelow(this))
        it->ktItem::clearCheckMark();
}

void ktTopic::setProjectMember(bool on)
{
    ktItem::setProjectMember(on);
    for (ktItem* it : itemsBelow(this))
        it->ktItem::setProjectMember(on);
}

void ktTopic::setCodeItem(bool on)
{
    ktItem::setCodeItem(on);
    for (ktItem* it : itemsBelow(this))
        it->ktItem::setCodeItem(on);
}

// --- persistence ----------------------------------------------------------------

ktTopic* ktTopic::of(snc::cit* node)
{
    if (!node)
        return nullptr;
    const std::type_info& type = typeid(*node);
    if (type == typeid(ktTopic))
        return static_cast<ktTopic*>(node);
    if (type == typeid(ktItem))
        return nullptr;
    return dynamic_cast<ktTopic*>(node);
}

bool ktTopic::persist(int depth, int flags)
{
    // Each topic is stored before its children, a child's subtree before
    // the next child, with an explicit stack: a deep outline is written
    // without one call level per tree level. Children that are not topics
    // store themselves.
    if (!ensureOwnPersistant(flags))
        return false;
    struct Step {
        ktTopic* topic;
        int depth;
    };
    bool ok = true;
    std::vector<Step> todo{{this, depth}};
    // A pass that stores links alone follows one that stored the nodes and
    // their keys: the keys are not looked at again, nor the nodes that
    // hold no link.
    const bool linksOnly = flags == pf_LINKS;
    // Reused for every node: a write-back visits the whole tree.
    std::vector<snc::cit*> kids;
    std::vector<Step> below;
    while (!todo.empty()) {
        const Step step = todo.back();
        todo.pop_back();
        if (step.depth == 0)
            continue;
        if (!linksOnly)
            step.topic->rebalanceChildKeys();
        kids.assign(step.topic->m_children.begin(), step.topic->m_children.end());
        below.clear();
        for (snc::cit* c : kids) {
            ktTopic* sub = ktTopic::of(c);
            const bool stored = (linksOnly && nothingForLinks(c))
                || (sub ? sub->storeOwn(flags, true) : c->ensurePersistant(step.depth - 1, flags));
            if (!stored) {
                VLM_FAIL(QStringLiteral("failed-to-store ") + c->toDebugString());
                // The siblings are still written; the caller learns of the
                // failure and the child keeps its requests for the next
                // attempt.
                ok = false;
                continue;
            }
            if (sub)
                below.push_back({sub, step.depth - 1});
        }
        todo.insert(todo.end(), below.rbegin(), below.rend());
    }
    return ok;
}

bool ktTopic::ensureOwnPersistant(int flags)
{
    return storeOwn(flags, hasParentTopic());
}

bool ktTopic::storeOwn(int flags, bool underTopic)
{
    if (id() == -1)
        for (snc::cit* c : m_children)
            c->requestPersistance(snc::np_POS);
    return !underTopic || ensureItemPersistant(flags);
}

// --- extensions: project and code roots ---------------------------------------

bool ktTopic::addExtension(snc::extension* ext)
{
    if (dynamic_cast<ktPrjRoot*>(ext))
        return attachExtensionSlot(m_prjRoot, ext, VLM_UNIT, QStringLiteral("project root extension already defined"));
    if (dynamic_cast<ktCodeRoot*>(ext))
        return attachExtensionSlot(m_codeRoot, ext, VLM_UNIT, QStringLiteral("code root extension already defined"));
    return ktItem::addExtension(ext);
}

ktTopic* ktTopic::findProject()
{
    if (folderType() == ft_PROJECT)
        return this;
    for (ktItem* it : itemsBelow(this))
        if (auto* t = dynamic_cast<ktTopic*>(it); t && t->folderType() == ft_PROJECT)
            return t;
    return nullptr;
}

ktPrjRoot* ktTopic::prjRoot() const
{
    if (folderType() != ft_PROJECT)
        VLM_FAIL(QStringLiteral("expected project"));
    return m_prjRoot;
}

ktPrjRoot* ktTopic::setPrjRoot(ktPrjRoot* root)
{
    if (m_prjRoot) {
        VLM_FAIL(QStringLiteral("expected NULL as project root object"));
        if (root && root != m_prjRoot)
            root->release();
        return m_prjRoot;
    }
    if (!root)
        root = new ktPrjRoot(this);
    root->setOwner(this);
    if (!addExtension(root))
        root->release();
    return m_prjRoot;
}

void ktTopic::setupProject()
{
    if (folderType() != ft_PROJECT) {
        VLM_FAIL(QStringLiteral("expected project"));
        return;
    }
    if (!m_prjRoot) {
        setPrjRoot(nullptr);
        // A stored project keeps its root in a row of its own; without one,
        // a start date or budget set later would be gone at the next load.
        if (m_prjRoot && m_oid != -1 && m_oid != 0 && m_dataDb && !m_prjRoot->ensurePersistant())
            VLM_FAIL(QStringLiteral("failed to store the project root of ") + m_title);
    }
    if (m_prjRoot)
        m_prjRoot->recalcSchedule();
    setProjectMember(true);
}

ktCodeRoot* ktTopic::codeRoot() const
{
    if (!m_codeRoot)
        VLM_FAIL(QStringLiteral("expected code project"));
    return m_codeRoot;
}

ktCodeRoot* ktTopic::setCodeRoot(ktCodeRoot* root)
{
    if (m_codeRoot) {
        VLM_FAIL(QStringLiteral("expected NULL as C-project root object"));
        if (root && root != m_codeRoot)
            root->release();
    } else {
        if (!root) {
            VLM_FAIL(QStringLiteral("NA ") + toDebugString());
            root = new ktCodeRoot(this);
        }
        root->setOwner(this);
        if (!addExtension(root))
            root->release();
    }
    if (m_codeRoot)
        setCodeItem(true);
    return m_codeRoot;
}

// --- conversions ----------------------------------------------------------------

bool ktTopic::canConvertToTopic(QString& reason) const
{
    if (!dbp::isDataDBOpen()) {
        reason = QStringLiteral("Database is not connected.");
        return false;
    }
    if (folderType() != ft_PROJECT) {
        reason = QStringLiteral("Topic is not a project");
        return false;
    }
    if (!hasParentTopic()) {
        reason = QStringLiteral("Topic is the Root.");
        return false;
    }
    return true;
}

bool ktTopic::canConvertToProject(QString& reason) const
{
    if (!dbp::isDataDBOpen()) {
        reason = QStringLiteral("Database is not connected.");
        return false;
    }
    if (folderType() == ft_PROJECT) {
        reason = QStringLiteral("Topic is already a project");
        return false;
    }
    if (folderType() == ft_RECYCLE) {
        reason = QStringLiteral("Topic is the Recycle Bin.");
        return false;
    }
    if (!hasParentTopic()) {
        reason = QStringLiteral("Topic is the Root.");
        return false;
    }
    if (parentTopic()->isProjectMember()) {
        reason = QStringLiteral(
            "Topic is member of a project. Nested projects not allowed. Move topic outside of the project first.");
        return false;
    }
    // The converse: a project below would end up nested in the new one,
    // which no insert or move allows.
    if (const_cast<ktTopic*>(this)->findProject()) {
        reason = QStringLiteral("Topic contains a project. Nested projects not allowed. Move the project outside of "
                                "the topic first.");
        return false;
    }
    return true;
}

bool ktTopic::convertTopicToProject(bool* refusedByFile)
{
    if (refusedByFile)
        *refusedByFile = false;
    QString reason;
    if (!canConvertToProject(reason)) {
        VLM_FAIL(reason + QLatin1Char(' ') + toDebugString());
        return false;
    }
    const RowState before = rowState();
    const std::vector<std::pair<ktTopic*, quint32>> flags = subtreeTopicFlags();
    bool stored = false;
    {
        // The new folder type and the project root's row go together.
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        if (unit.isActive()) {
            setFolderType(ft_PROJECT);
            m_topicFlags |= tf_LABEL_WIDTH_STALE;
            dbp::ProjectManager::appendProjectOf(this);
            markModified(dbp::mk_SUBTYPE);
            setupProject();
            stored = (!dbp::isStoredId(m_oid) || (m_prjRoot && m_prjRoot->isStored())) && unit.commit();
        }
    }
    if (stored)
        return true;
    VlmDB* db = dbp::dataDB();
    if (db->hasProjectManager())
        db->projectManager()->unregisterTopic(this);
    setProjectMember(false);
    dropUnstoredPrjRoot();
    restoreSubtreeTopicFlags(flags);
    restoreRowState(before);
    if (refusedByFile)
        *refusedByFile = true;
    return false;
}

bool ktTopic::convertProjectToTopic(bool* refusedByFile)
{
    if (refusedByFile)
        *refusedByFile = false;
    QString reason;
    if (!canConvertToTopic(reason)) {
        VLM_FAIL(reason + QLatin1Char(' ') + toDebugString());
        return false;
    }
    VlmDB* db = dbp::dataDB();
    const RowState before = rowState();
    const std::vector<std::pair<ktTopic*, quint32>> flags = subtreeTopicFlags();
    bool stored = false;
    {
        dbp::SqlTransaction unit(db->connection());
        if (unit.isActive()) {
            if (db->hasProjectManager())
                db->projectManager()->unregisterTopic(this);
            setFolderType(ft_TOPIC);
            m_topicFlags |= tf_LABEL_WIDTH_STALE;
            markModified(dbp::mk_SUBTYPE);
            // Membership lives in memory only; left set it would refuse later
            // moves of projects into this subtree.
            setProjectMember(false);
            stored = unit.commit();
        }
    }
    if (stored)
        return true;
    // Still the project the file holds: registered and set up again, with
    // nothing recorded.
    {
        dbp::QuietMarks quiet;
        if (folderType() != ft_PROJECT) {
            setFolderType(ft_PROJECT);
            dbp::ProjectManager::appendProjectOf(this);
            setupProject();
        }
    }
    restoreSubtreeTopicFlags(flags);
    restoreRowState(before);
    if (refusedByFile)
        *refusedByFile = true;
    return false;
}

std::vector<std::pair<ktTopic*, quint32>> ktTopic::subtreeTopicFlags()
{
    std::vector<std::pair<ktTopic*, quint32>> out;
    snc::walkSubtree(this, [&out](snc::cit* n) {
        if (auto* t = dynamic_cast<ktTopic*>(n))
            out.emplace_back(t, t->m_topicFlags);
        return true;
    });
    return out;
}

void ktTopic::restoreSubtreeTopicFlags(const std::vector<std::pair<ktTopic*, quint32>>& flags)
{
    for (const auto& f : flags)
        f.first->m_topicFlags = f.second | tf_LABEL_WIDTH_STALE;
}

void ktTopic::dropUnstoredPrjRoot()
{
    if (!m_prjRoot || m_prjRoot->isStored())
        return;
    ktPrjRoot* root = m_prjRoot;
    m_prjRoot = nullptr;
    std::vector<snc::extension*>& list = rare().extensions;
    list.erase(std::remove(list.begin(), list.end(), root), list.end());
    root->setOwner(nullptr);
    root->release();
}

// --- recycle bin ----------------------------------------------------------------

ktTopic* ktTopic::recycleBinTopic()
{
    VlmDB* db = dbp::dataDB();
    if (!dbp::isDataDBOpen() || !db) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return nullptr;
    }
    if (!db->hasRoot())
        return nullptr;
    RootTopic* root = db->root();
    ktItem* found = dbp::findRecycleBin(db);
    if (found) {
        if (ktTopic* t = dynamic_cast<ktTopic*>(found))
            return t;
        VLM_FAIL(QStringLiteral("expected topic recycle object"));
    }
    auto* bin = new ktTopic(QStringLiteral("RecycleBin"), ft_RECYCLE);
    // A bin that could not be stored is taken out again: found by its row
    // only, it would be made anew by every call and pile up under the root.
    // (A sibling that fails to store does not count against the bin.)
    const NewItemStore made = insertStored(root, bin, -1, root, 1, pf_ALL);
    if (made == NewItemStore::Refused)
        return nullptr;
    if (made == NewItemStore::RowOnly)
        qCDebug(vlmLog) << "recycle bin made; a sibling waits for its store";
    if (made == NewItemStore::Dropped) {
        VLM_FAIL(QStringLiteral("failed to store the recycle bin"));
        return nullptr;
    }
    return bin;
}

int ktTopic::demoteCopiedRecycleBins()
{
    int turned = 0;
    std::vector<ktItem*> all = itemsBelow(this);
    all.insert(all.begin(), this);
    for (ktItem* it : all) {
        auto* t = ktTopic::of(it);
        if (t && t->isRecycleBin()) {
            t->setFolderType(ft_TOPIC);
            t->m_topicFlags |= tf_LABEL_WIDTH_STALE;
            ++turned;
        }
    }
    return turned;
}

void ktTopic::demoteRecycleBin()
{
    if (!isRecycleBin())
        return;
    setFolderType(ft_TOPIC);
    m_topicFlags |= tf_LABEL_WIDTH_STALE;
    requestPersistance(snc::np_CONTENT);
}

bool ktTopic::emptyRecycleBin()
{
    if (folderType() != ft_RECYCLE) {
        VLM_FAIL(QStringLiteral("expected recycle bin"));
        return false;
    }
    // One delete for the whole content: every row in one unit and one pass
    // over the deleted items for the links into them, not one per item.
    return removeChildren(true);
}

// --- deletion -------------------------------------------------------------------

bool ktTopic::remove(bool noConfirm)
{
    if (!parent()) {
        dbp::message_box(QStringLiteral("Can not delete the root item."));
        return false;
    }
    if (noConfirm || confirmDelete())
        return killSubtree(true);
    return false;
}

bool ktTopic::confirmDelete()
{
    QString text = QStringLiteral("Delete selected folder %1 ?").arg(m_title);
    const int n = countDescendants();
    if (n > 0)
        text += QStringLiteral("\nWarning! Selected topic is not empty. It contains %1 item(s) that will be deleted as well")
                    .arg(n);
    return dbp::prompter().question(QStringLiteral("Confirmation request"), text,
                                    dbp::Prompter::Yes | dbp::Prompter::No | dbp::Prompter::Cancel,
                                    dbp::Prompter::No)
        == dbp::Prompter::Yes;
}

namespace {
// Below this many rows and pictures a delete is written in the GUI thread:
// that is shorter than a job's start.
constexpr size_t kRowsForJob = 100;

} // namespace

// Holds the items across the job's event loop, in which a close may let
// the tree go.
class ktTopic::HeldItems {
public:
    explicit HeldItems(const std::vector<ktItem*>& items) : m_items(items)
    {
        for (ktItem* it : m_items)
            it->addRef();
    }
    ~HeldItems()
    {
        for (ktItem* it : m_items)
            it->release();
    }
    HeldItems(const HeldItems&) = delete;
    HeldItems& operator=(const HeldItems&) = delete;

private:
    std::vector<ktItem*> m_items;
};

void ktTopic::releaseInNextTurn(std::unique_ptr<HeldItems> held)
{
    if (!held)
        return;
    // Out of the tree already: letting many items go is a step of the
    // window's own, after the one that took them out: a timer's (not a
    // queued call, which would run before the timers already due).
    std::shared_ptr<HeldItems> last(std::move(held));
    QTimer::singleShot(1, QCoreApplication::instance(), [last]() mutable { last.reset(); });
}

// Whether a project topic is among the items (one walk over a list the
// caller has, not another over the tree).
static bool anyProject(const std::vector<ktItem*>& items)
{
    return std::any_of(items.begin(), items.end(), [](ktItem* it) {
        const ktTopic* t = ktTopic::of(it);
        return t && t->folderType() == ktTopic::ft_PROJECT;
    });
}

// Compares db, never follows it: it may be gone.
bool ktTopic::inOpenOutline(const VlmDB* db) const
{
    if (!db || !dbp::isDataDBOpen() || dbp::dataDB() != db)
        return false;
    const snc::cit* top = this;
    while (top->parent())
        top = top->parent();
    return top == dbp::rootTopic();
}

bool ktTopic::deleteRowsThenMedia(const std::vector<ktItem*>& items, const QString& failText, bool command,
                                  std::unique_ptr<HeldItems>& held)
{
    // The images are read before their rows go; the files are deleted only
    // once every row is gone, so a failed delete loses nothing.
    for (const ktItem* it : items)
        if (!canDeleteRows(it))
            return false;
    // Read in a few statements, not one per item.
    if (m_dataDb)
        m_dataDb->preloadImagesOf(items);
    size_t pictures = 0;
    for (ktItem* it : items) {
        it->ensureImagesLoaded();
        pictures += it->images().size();
    }
    // A user's delete of many rows is written by a job, the window served
    // meanwhile; inside another unit (a sync, a merge) it is part of that.
    VlmDB* db = m_dataDb;
    const dbp::UnitRunner runner =
        command && db && items.size() + pictures >= kRowsForJob ? dbp::unitRunnerFor(db) : dbp::UnitRunner();
    if (runner) {
        dbp::UnitJob job;
        job.caption = QStringLiteral("Deleting %1 item(s)").arg(items.size());
        std::vector<int> ids;
        ids.reserve(items.size());
        // Their paths are made in the job: one per picture and size.
        std::vector<dbp::DeletedFile> files;
        for (ktItem* it : items) {
            ids.push_back(it->id());
            if (!dbp::isStoredId(it->id()))
                continue;
            for (snc::image* img : it->images())
                if (auto* k = dynamic_cast<ktImageAttachment*>(img); k && !k->fileName().trimmed().isEmpty())
                    files.push_back({it->id(), k->fileName().trimmed()});
        }
        auto committed = std::make_shared<std::atomic<bool>>(false);
        // The files are removed after the commit, as recorded with the
        // rows' delete: a program killed in between removes them at the
        // next open.
        job.afterCommit = [committed](QSqlDatabase& c) {
            *committed = true;
            if (dbp::removeDeletedFiles(c) < 0)
                qCWarning(vlmLog) << "the picture files of the deleted items are removed at the next open";
        };
        job.work = [ids = std::move(ids), files = std::move(files)](QSqlDatabase& c, const std::function<bool()>& goOn) {
            return dbp::recordDeletedFiles(c, files)
                && dbp::forEachIdBatch(c, ids, [&goOn](QSqlDatabase& conn, const dbp::IdBatch& batch, int a, int b) {
                       return goOn() && dbp::deleteItemRows(conn, batch, a, b);
                   });
        };
        held = std::make_unique<HeldItems>(items);
        // A write of the window's made meanwhile (a timer's, a queued
        // call's, a close's final save) waited for the job's unit and ran
        // after its commit: one for the subtree (a note given to one of its
        // topics or to the top, a child) would leave its row behind. The
        // subtree as it is now is deleted once more in a unit of the
        // window's; the job's delete stands either way.
        const bool withTop = !items.empty() && items.front() == this;
        const auto deleteAgain = [this, db, withTop] {
            std::vector<ktItem*> now;
            if (withTop)
                now.push_back(this);
            collectDescendants(now);
            if (!dbp::removeItems(db, now))
                qCWarning(vlmLog).noquote() << "rows written during the delete of" << id() << "stay";
        };
        // A close that waited for the job writes its final save after the
        // commit, then lets the tree go: it deletes them then. (The items
        // are held until after this frame.)
        dbp::setCloseSweep([committed, deleteAgain] {
            if (*committed)
                deleteAgain();
        });
        sqlite3* window = dbp::sqliteHandle(db->connection());
        const sqlite3_int64 windowWrites = window ? sqlite3_total_changes64(window) : 0;
        const std::shared_ptr<std::atomic<bool>> stopped = job.stopped;
        const bool written = runner(db, std::move(job));
        dbp::setCloseSweep(nullptr);
        // A close meanwhile let the tree go: nothing of it is touched.
        if (!inOpenOutline(db))
            return false;
        // Stopped by a close answered Yes: nothing was written, and the
        // window closes once the command is done.
        if (!written && *stopped)
            return false;
        if (!written) {
            VLM_FAIL(QStringLiteral("%1 %2 %3").arg(failText).arg(id()).arg(m_title));
            return false;
        }
        if (window && sqlite3_total_changes64(window) != windowWrites)
            deleteAgain();
    } else if (db && !dbp::removeItems(db, items)) {
        VLM_FAIL(QStringLiteral("%1 %2 %3").arg(failText).arg(id()).arg(m_title));
        return false;
    }
    // The image rows went with the items': an album or card that still
    // holds one must not keep the id the next image is given.
    if (db)
        for (ktItem* it : items) {
            std::vector<ktImageAttachment*> imgs;
            for (snc::image* img : it->images())
                imgs.push_back(static_cast<ktImageAttachment*>(img));
            dbp::unbindDeletedRows(db->connection(), db, imgs);
        }
    // The job removed the files after its commit.
    for (ktItem* it : items) {
        if (!runner)
            it->deleteMedia();
        else if (ktTopic* t = ktTopic::of(it))
            t->releaseMedia(false);
    }
    return true;
}

bool ktTopic::kill()
{
    return killSubtree(false);
}

bool ktTopic::killSubtree(bool command)
{
    if (!parent()) {
        VLM_FAIL(QStringLiteral("expected valid parent"));
        return false;
    }
    std::vector<ktItem*> list{this};
    collectDescendants(list);
    const bool hadProject = anyProject(list);
    // Let go last, once nothing of the subtree is touched any more.
    std::unique_ptr<HeldItems> held;
    if (!deleteRowsThenMedia(list, QStringLiteral("failed to kill"), command, held))
        return false;
    dropLinksInto(list);
    VlmDB* db = m_dataDb;
    unbindDeletedRows(db, list);
    if (hadProject && db && db->hasProjectManager())
        db->projectManager()->loadProjects();
    detachFromParentAndRelease();
    releaseInNextTurn(std::move(held));
    return true;
}

bool ktTopic::removeAllChildren()
{
    return removeChildren(false);
}

bool ktTopic::removeChildren(bool command)
{
    std::vector<ktItem*> all;
    collectDescendants(all);
    const bool hadProject = anyProject(all);
    std::unique_ptr<HeldItems> held;
    if (!deleteRowsThenMedia(all, QStringLiteral("failed to kill group of items"), command, held))
        return false;
    dropLinksInto(all);
    unbindDeletedRows(m_dataDb, all);
    std::vector<snc::cit*> kids(m_children);
    for (snc::cit* c : kids)
        remove_cit(c, true);
    // As a kill does: the project list forgets the projects that went.
    if (hadProject && m_dataDb && m_dataDb->hasProjectManager())
        m_dataDb->projectManager()->loadProjects();
    if (isProjectMember())
        recalcProject();
    if (folderType() != ft_RECYCLE) {
        rebuildMarkedChildren();
        invalidateChildLabels();
        if (ktTopic* p = projectTopic())
            p->updateProjectSummaries();
    }
    releaseInNextTurn(std::move(held));
    return true;
}

void ktTopic::deleteMedia()
{
    releaseMedia(true);
}

void ktTopic::releaseMedia(bool deleteFiles)
{
    ensureImagesLoaded();
    {
        QMutexLocker lock(&itemListMutex());
        std::vector<snc::image*> imgs(images());
        for (snc::image* img : imgs) {
            if (auto* k = dynamic_cast<ktImageAttachment*>(img); k && deleteFiles)
                k->deleteFiles();
            snc::cit::removeImage(img, true);
        }
    }
    if (anyNoteDocumentOpen() && dbp::g_cardCloser)
        dbp::g_cardCloser(this);
}

// --- collections ----------------------------------------------------------------

void ktTopic::collectDescendants(std::vector<ktItem*>& items) const
{
    const std::vector<ktItem*> below = itemsBelow(this);
    items.insert(items.end(), below.begin(), below.end());
}

template <class Pred>
void ktTopic::collectMatching(Pred pred, std::vector<ktItem*>& out, bool addRefs) const
{
    // A topic's matching children together, then each child topic's
    // subtree in turn; an explicit stack instead of recursion.
    std::vector<const ktTopic*> todo{this};
    while (!todo.empty()) {
        const ktTopic* t = todo.back();
        todo.pop_back();
        for (snc::cit* c : t->m_children) {
            ktItem* it = asItem(c);
            if (it && pred(it)) {
                if (addRefs)
                    it->addRef();
                out.push_back(it);
            }
        }
        for (auto c = t->m_children.rbegin(); c != t->m_children.rend(); ++c)
            if (auto* sub = dynamic_cast<const ktTopic*>(*c))
                todo.push_back(sub);
    }
}

namespace {
bool startsWithLetter(const ktItem* it, QChar letter)
{
    if (letter == QLatin1Char('*'))
        return true;
    const QString t = it->title().trimmed();
    return !t.isEmpty() && t.at(0).toCaseFolded() == letter.toCaseFolded();
}
} // namespace

void ktTopic::collectByFirstLetter(QChar letter, std::vector<ktItem*>& out) const
{
    collectMatching([letter](const ktItem* it) { return startsWithLetter(it, letter); }, out, true);
}

void ktTopic::collectLeavesByFirstLetter(QChar letter, std::vector<ktItem*>& out) const
{
    collectMatching([letter](const ktItem* it) { return it->childCount() == 0 && startsWithLetter(it, letter); },
                    out, true);
}

int ktTopic::collectImageOwners(std::vector<ktItem*>& out)
{
    int total = 0;
    collectMatching(
        [&total](const ktItem* it) {
            ktItem* m = const_cast<ktItem*>(it);
            m->ensureImagesLoaded();
            total += int(m->images().size());
            return !m->images().empty();
        },
        out, false);
    return total;
}

void ktTopic::collectImages(std::vector<snc::image*>& out)
{
    for (ktItem* it : itemsBelow(this)) {
        it->ensureImagesLoaded();
        out.insert(out.end(), it->images().begin(), it->images().end());
    }
}

void ktTopic::collectTasks(std::vector<ktItem*>& out) const
{
    collectMatching([](const ktItem* it) { return it->childCount() == 0 && it->taskDuration() > 0.01; }, out,
                    false);
}
