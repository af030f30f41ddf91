// Outline items, second half: the note, image, link and extension lists,
// persistence of the item and its attachments, content comparison and copies
// for the merge, and deletion.

#include "model/ktitem.h"

#include "db/db-paths.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "model/item-copies.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/meta-utils.h"
#include "snc/synclog.h"

#include <algorithm>
#include <unordered_set>
#include <QDebug>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#define VLM_UNIT "ktitem"

QRecursiveMutex& itemListMutex()
{
    static QRecursiveMutex m;
    return m;
}

// --- content comparison and copies ------------------------------------------

bool ktItem::compareContent(const snc::cit_base* otherBase, quint32& diffMask) const
{
    const ktItem* other = dynamic_cast<const ktItem*>(otherBase);
    if (!other) {
        VLM_FAIL(QStringLiteral("expected item ") + (otherBase ? otherBase->toDebugString() : QString()));
        return false;
    }
    using N = QString;
    if (otype() != other->otype())
        return attachment::identityDiff(snc::idf_OTYPE, N::number(otype()), N::number(other->otype()), diffMask);
    const ktTopic* p1 = parentTopic();
    const ktTopic* p2 = other->parentTopic();
    // Parents paired as counterparts were paired by their SYID: only other
    // parents need their SYIDs compared.
    if (p1 && p2 && p1->peer() != p2 && p1->syid() != p2->syid())
        return attachment::identityDiff(snc::idf_PSYID, p1->syid(), p2->syid(), diffMask);
    if (m_title != other->m_title)
        return attachment::identityDiff(snc::idf_TITLE, m_title, other->m_title, diffMask);
    if (m_fontAttr != other->m_fontAttr)
        return attachment::identityDiff(snc::idf_FONT, N::number(m_fontAttr), N::number(other->m_fontAttr), diffMask);
    if (m_color != other->m_color)
        return attachment::identityDiff(snc::idf_COLOR, N::number(m_color), N::number(other->m_color), diffMask);
    if (toDo() != other->toDo())
        return attachment::identityDiff(snc::idf_TODO, N::number(toDo()), N::number(other->toDo()), diffMask);
    if (toDoDonePercent() != other->toDoDonePercent())
        return attachment::identityDiff(snc::idf_DONE, N::number(toDoDonePercent()), N::number(other->toDoDonePercent()),
                          diffMask);
    if (m_hotspot != other->m_hotspot)
        return attachment::identityDiff(snc::idf_HSPOT, N::number(m_hotspot), N::number(other->m_hotspot), diffMask);
    if (isRetired() != other->isRetired())
        return attachment::identityDiff(snc::idf_RETIRED, N::number(int(isRetired())), N::number(int(other->isRetired())),
                          diffMask);
    return true;
}

bool ktItem::checkIdentity(const snc::cit_base* other, quint32& diffMask) const
{
    if (!snc::cit_base::checkIdentity(other, diffMask))
        return false;
    if (!compareContent(other, diffMask))
        return false;
    const ktItem* o = static_cast<const ktItem*>(other);
    const int mine = parent() ? parent()->indexOfChild(this) : -1;
    const int theirs = o->parent() ? o->parent()->indexOfChild(o) : -1;
    if (mine != theirs) {
        qCDebug(vlmLog).noquote() << "<<<<<<< index-err" << mine << theirs << toDebugString() << o->toDebugString();
        diffMask |= snc::idf_PPOS;
        return false;
    }
    return true;
}

void ktItem::assignContent(const snc::cit_base* otherBase)
{
    const ktItem* other = dynamic_cast<const ktItem*>(otherBase);
    if (!other) {
        VLM_FAIL(QStringLiteral("ktItem::assignContent - invalid other object pointer"));
        return;
    }
    m_itemFlags = (m_itemFlags & ~kStoredFlags) | (other->m_itemFlags & kStoredFlags);
    m_title = other->m_title;
    m_fontAttr = other->m_fontAttr;
    m_color = other->m_color;
    m_hotspot = other->m_hotspot;
    quint32 mask = 0;
    if (!compareContent(other, mask))
        qWarning().noquote() << "identity-error-after-assign" << mask << snc::identityDiffToString(mask)
                             << toDebugString() << other->toDebugString();
    requestPersistance(snc::np_CONTENT);
}

void ktItem::resetIdentity()
{
    m_title.clear();
    m_oid = -1;
}

ktItem* ktItem::clone() const
{
    ktItem* copy = dynamic_cast<ktItem*>(newInstance());
    if (!copy)
        return nullptr;
    copy->resetIdentity();
    copy->assignWithAttachments(this);
    copy->m_itemFlags |= if_IMAGES_LOADED | if_NOTES_LOADED;
    copy->m_cloneSource = const_cast<ktItem*>(this);
    if (copy->m_oid != -1)
        VLM_FAIL(QStringLiteral("expected invalid oid"));
    return copy;
}

// --- links and extensions -----------------------------------------------------

bool ktItem::canAcceptLink(const snc::dlink* link) const
{
    const ktTopic* project = projectTopic();
    if (project && link->target() == static_cast<const snc::cit*>(project))
        return false;
    return snc::cit::canAcceptLink(link);
}

bool ktItem::addExtension(snc::extension* ext)
{
    if (!dynamic_cast<ktPrjExt*>(ext)) {
        VLM_FAIL(QStringLiteral("NA %1 %2 %3").arg(ext->extensionType()).arg(ext->toDebugString(), toDebugString()));
        return false;
    }
    return attachExtensionSlot(m_prjExt, ext, VLM_UNIT, QStringLiteral("project extension already defined"));
}

bool ktItem::addExtensionChecked(snc::extension* ext, const char* unit)
{
    if (snc::cit::addExtension(ext))
        return true;
    vlm::failedCheck(unit, __LINE__,
                     QStringLiteral("uknown logical error %1 %2 %3")
                         .arg(ext->extensionType())
                         .arg(ext->toDebugString(), toDebugString()));
    return false;
}

// --- persistence --------------------------------------------------------------

bool ktItem::persist(int, int flags)
{
    return ensureItemPersistant(flags);
}

bool ktItem::writePendingRequests()
{
    // Nothing requested: most of a tree at the write-back of a merge.
    if ((flags() & 0xf0) == 0)
        return true;
    VlmDB* db = parentTopic() ? parentTopic()->dataDb() : m_dataDb;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected valid parent dataDB object"));
        return false;
    }
    QSqlDatabase& c = db->connection();
    if (isPersistanceRequested(snc::np_CONTENT) && !dbp::updateItemAtomicContent(this, c))
        return false;
    if (isPersistanceRequested(snc::np_POS) && !dbp::updateItemPOS(this, c))
        return false;
    if (isPersistanceRequested(snc::np_PINDEX) && !dbp::updateItemPIndex(this, c))
        return false;
    if (isSyncable() && isPersistanceRequested(snc::np_SYNC) && !dbp::updateItemSyncInfo(this, c))
        return false;
    return true;
}

bool ktItem::ensureItemPersistant(int flags)
{
    if (m_oid != -1 && m_oid != 0) {
        if (!writePendingRequests())
            return false;
    } else {
        ktTopic* p = parentTopic();
        if (!p) {
            VLM_FAIL(QStringLiteral("ktItem::ensurePersistant - expected valid parent object ") + m_title);
            return false;
        }
        if (!p->dataDb()) {
            VLM_FAIL(QStringLiteral("ktItem::ensurePersistant - expected valid parent dataDB object"));
            return false;
        }
        if (!dbp::storeNewItem(p->dataDb(), this))
            return false;
        m_itemFlags |= if_IMAGES_LOADED | if_NOTES_LOADED;
        return ensureAttachmentsPersistant(flags);
    }
    if (m_oid == -1)
        VLM_FAIL(QStringLiteral("expected valid DBID"));
    return storeAttachmentsOfKinds(flags, false);
}

bool ktItem::ensureAttachmentsPersistant(int flags)
{
    if (m_oid == -1)
        VLM_FAIL(QStringLiteral("expected valid DB id"));
    ktTopic* p = parentTopic();
    if (!p) {
        VLM_FAIL(QStringLiteral("expected valid parent object ") + m_title);
        return false;
    }
    if (!p->dataDb()) {
        VLM_FAIL(QStringLiteral("expected valid parent dataDB object"));
        return false;
    }
    return storeAttachmentsOfKinds(flags, true);
}

namespace {
// A note or image added without a key would be stored after its siblings
// (or, keyless, before them all), wherever it stands in the list: one that
// stands before another renumbers the list, one at the end takes the last
// key + 1000.
bool keylessBeforeEnd(const std::vector<snc::attachable*>& list)
{
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i]->pindex() == -1 && list[i]->id() == -1)
            return true;
    return false;
}

void keyTrailingNewcomer(const std::vector<snc::attachable*>& list)
{
    if (list.empty() || list.back()->pindex() != -1 || list.back()->id() != -1)
        return;
    const int before = list.size() > 1 ? list[list.size() - 2]->pindex() : 0;
    list.back()->setPindex(qMax(before, 0) + 1000);
}
} // namespace

void ktItem::renumberCommentsIfNeeded()
{
    const auto list = dbp::asAttachables(m_comments);
    if (id() == -1)
        return;
    if (!dbp::needsPindexRebalance(list) && !keylessBeforeEnd(list)) {
        keyTrailingNewcomer(list);
        return;
    }
    qCDebug(vlmLog).noquote() << "rebalancing-comments-pindex id=" << id() << title();
    dbp::rebalancePindex(list);
}

void ktItem::renumberImagesIfNeeded()
{
    const auto list = dbp::asAttachables(images());
    if (id() == -1)
        return;
    if (!dbp::needsPindexRebalance(list) && !keylessBeforeEnd(list)) {
        keyTrailingNewcomer(list);
        return;
    }
    qCDebug(vlmLog).noquote() << "rebalancing-subimages-pindex" << id() << title();
    dbp::rebalancePindex(list);
}

namespace {
template <class T>
bool persistEach(const std::vector<T*>& list)
{
    bool ok = true;
    for (T* a : std::vector<T*>(list))
        if (!a->ensurePersistant())
            ok = false;
    return ok;
}
} // namespace

namespace {
// A list whose elements all have their rows, nothing pending and keys in
// list order has nothing to write: the write-back of a merge passes over
// most of the tree this way without touching it. A list reordered in memory
// (an album rearranged, images moved in) still holds its old keys, so it
// is written. Links keep no stored key.
template <class T, class Skip = bool (*)(const T*)>
bool listNeedsWrite(const std::vector<T*>& list, bool keyed, Skip skip = [](const T*) { return false; })
{
    qint64 previous = 0;
    bool first = true;
    for (const T* a : list) {
        if (skip(a))
            continue;
        if ((a->flags() & 0xf0) != 0 || !dbp::isStoredId(a->id()))
            return true;
        if (!keyed)
            continue;
        const qint64 key = a->pindex();
        if (key == -1 || (!first && key - previous < dbp::kPindexMinGap))
            return true;
        first = false;
        previous = key;
    }
    return false;
}

// A store of their owner writes all notes but the empty one made to show
// the item, which neither needs a write nor takes a key. Asked of every
// node in a merge's write-back: no copy of the list.
bool isUnwrittenShownNote(const snc::comment* c)
{
    return static_cast<const ktComment*>(c)->isUnwrittenShownNote();
}
} // namespace

bool ktItem::storeAttachmentsOfKinds(int flags, bool insertImagesAtOnce)
{
    bool ok = true;
    if (!insertImagesAtOnce) {
        // Only the kinds asked for are looked at: a write-back walks the
        // whole tree once for everything but links and once for links.
        if ((flags & pf_IMAGES) && !listNeedsWrite(images(), true))
            flags &= ~pf_IMAGES;
        if ((flags & pf_NOTES) && !listNeedsWrite(m_comments, true, isUnwrittenShownNote))
            flags &= ~pf_NOTES;
        if ((flags & pf_LINKS) && !listNeedsWrite(links(), false))
            flags &= ~pf_LINKS;
        if (flags & pf_EXTENSIONS) {
            bool extensionsPending = false;
            for (const snc::extension* e : extensions()) {
                const auto* k = dynamic_cast<const ktExtension*>(e);
                extensionsPending = extensionsPending || (e->flags() & 0xf0) != 0 || !k || !k->isStored();
            }
            if (!extensionsPending)
                flags &= ~pf_EXTENSIONS;
        }
    }
    if (flags & pf_IMAGES) {
        renumberImagesIfNeeded();
        if (insertImagesAtOnce) {
            if (!images().empty() && !insertNewImages()) {
                ok = false;
            } else {
                // Every image has its row now; those that had one before
                // (moved in before this item had its own) write their new
                // owner.
                ok = persistEach(images()) && ok;
            }
        } else {
            ok = persistEach(images()) && ok;
            renumberImagesIfNeeded();
            ok = persistEach(images()) && ok;
        }
    }
    if ((flags & pf_NOTES) && !std::all_of(m_comments.begin(), m_comments.end(), isUnwrittenShownNote)) {
        renumberCommentsIfNeeded();
        // A caption whose picture has no row yet (a copy stores its notes
        // before its pictures) waits for the store that writes the picture:
        // written now it would name no image and load as a plain note.
        for (snc::comment* c : std::vector<snc::comment*>(m_comments)) {
            const snc::image* picture = c->ownerImage();
            if ((!picture || dbp::isStoredId(picture->id())) && !c->ensurePersistant())
                ok = false;
        }
    }
    if ((flags & pf_LINKS) && m_dataDb)
        ok = persistEach(links()) && ok;
    if ((flags & pf_EXTENSIONS) && m_dataDb)
        ok = persistEach(extensions()) && ok;
    return ok;
}

// --- deletion -----------------------------------------------------------------

bool ktItem::canDeleteRows(const snc::cit_base* object) const
{
    // Dropped from memory while its row stays, a stored object would come
    // back with the next load, without the media files deleted with it.
    if (m_dataDb || !dbp::isStoredId(object->id()))
        return true;
    VLM_FAIL(QStringLiteral("expected DB to delete the row of ") + object->toDebugString());
    return false;
}

bool ktItem::remove(bool noConfirm)
{
    if (!parent()) {
        VLM_FAIL(QStringLiteral("ERROR. Trying to kill item with no parent."));
        return false;
    }
    if (noConfirm || confirmDelete())
        return kill();
    return false;
}

bool ktItem::confirmDelete()
{
    const QString text = QStringLiteral("Delete selected item %1 ?").arg(m_title);
    return dbp::prompter().question(QStringLiteral("Confirmation request"), text,
                                    dbp::Prompter::Yes | dbp::Prompter::No, dbp::Prompter::No)
        == dbp::Prompter::Yes;
}

bool ktItem::kill()
{
    if (!parent()) {
        VLM_FAIL(QStringLiteral("expected valid parent"));
        return false;
    }
    // The rows go first: when they cannot be deleted, the media files stay
    // with them. A stored item that lost its database cannot delete its rows.
    if (!canDeleteRows(this))
        return false;
    ensureImagesLoaded();
    if (m_dataDb && !dbp::removeItems(m_dataDb, {this})) {
        VLM_FAIL(QStringLiteral("failed to kill %1 %2").arg(id()).arg(m_title));
        return false;
    }
    deleteMedia();
    dropLinksInto({this});
    unbindDeletedRows(m_dataDb, {this});
    detachFromParentAndRelease();
    return true;
}

void ktItem::unbindDeletedRows(VlmDB* db, const std::vector<ktItem*>& items)
{
    if (!db)
        return;
    // Bound again if a unit open around rolls back (none around a user's
    // delete of many rows: asked once, not per item).
    const bool undo = dbp::unitOpenOn(db->connection());
    std::vector<ktComment*> notes;
    for (ktItem* it : items) {
        notes.clear();
        for (snc::comment* c : it->comments())
            notes.push_back(static_cast<ktComment*>(c));
        ktComment::unbindDeletedRows(db, notes, undo);
        const int oid = it->id();
        if (!dbp::isStoredId(oid))
            continue;
        it->unbindRow(nullptr);
        if (undo)
            dbp::undoOnRollback(db->connection(), it, [it, db, oid] { it->setDbId(db, oid); });
    }
}

void ktItem::dropLinksInto(const std::vector<ktItem*>& removed)
{
    // Their rows went with the items' rows. Links held by items outside the
    // deleted set would otherwise keep pointing at deleted items; the deleted
    // items' own links go too, or two of them that depend on each other would
    // keep each other alive after the delete. The links into an item are
    // kept by the item itself, so only the deleted items are visited: a
    // delete costs what it deletes, not the size of the tree.
    if (removed.empty())
        return;
    std::vector<std::pair<snc::cit*, snc::dlink*>> dangling;
    std::unordered_set<const snc::dlink*> seen;
    for (ktItem* it : removed) {
        for (snc::dlink* l : it->links())
            if (seen.insert(l).second)
                dangling.emplace_back(it, l);
        for (snc::dlink* l : it->incomingLinks())
            if (l->owner() && seen.insert(l).second)
                dangling.emplace_back(l->owner(), l);
    }
    if (dangling.empty())
        return;
    QMutexLocker lock(&itemListMutex());
    for (const auto& e : dangling) {
        // Its row went too: a link a dialog still holds keeps no id.
        auto* l = static_cast<ktLink*>(e.second);
        if (VlmDB* db = l->dataDb())
            dbp::unbindDeletedRows(db->connection(), db, std::vector<ktLink*>{l});
        e.first->snc::cit::removeLink(e.second, true);
    }
}

void ktItem::detachFromParentAndRelease()
{
    ktTopic* p = parentTopic();
    if (!p) {
        VLM_FAIL(QStringLiteral("expected topic"));
        if (parent())
            parent()->remove_cit(this, true);
        return;
    }
    const bool wasMember = isProjectMember();
    p->removeChild(this);
    release();
    // A project topic is a member of itself: deleting the project leaves a
    // parent that is in no project and has no schedule to recompute.
    if (wasMember && p->isProjectMember())
        p->recalcProject();
}

// --- notes ----------------------------------------------------------------------

void ktItem::addComment(ktComment* note)
{
    snc::cit::addComment(note);
}

ktComment* ktItem::firstComment() const
{
    return m_comments.empty() ? nullptr : static_cast<ktComment*>(m_comments.front());
}

ktComment* ktItem::ensureComment()
{
    if (!m_comments.empty())
        return firstComment();
    auto* note = new ktComment(QString(), QString());
    note->markMadeToShow();
    if (!snc::cit::addComment(note)) {
        note->release();
        return nullptr;
    }
    return note;
}

QString ktItem::noteText(int kind) const
{
    const ktComment* note = firstComment();
    if (!note)
        return QString();
    return kind > 2 ? note->plainText() : note->shortText();
}

void ktItem::notifyImageResolved(ktImageAttachment* image)
{
    for (snc::comment* c : m_comments)
        static_cast<ktComment*>(c)->onImageResolved(image);
}

bool ktItem::hasNoteUrl() const
{
    ktComment* note = firstComment();
    return note && note->hasUrl();
}

QString ktItem::noteUrl() const
{
    return hasNoteUrl() ? firstComment()->url() : QString();
}

bool ktItem::removeComment(ktComment* note, bool deleteRow)
{
    QMutexLocker lock(&itemListMutex());
    if (deleteRow && !canDeleteRows(note))
        return false;
    if (deleteRow && note->id() != -1 && note->id() != 0 && m_dataDb) {
        // A note whose row could not be deleted stays: dropped from memory
        // only, it would come back with the next load.
        if (!dbp::removeComments(m_dataDb->connection(), {note})) {
            VLM_FAIL(QStringLiteral("failed to remove comment ") + note->toDebugString());
            return false;
        }
        ktComment::unbindDeletedRows(m_dataDb, {note});
    }
    return snc::cit::removeComment(note, deleteRow);
}

void ktItem::attachComments(const std::vector<ktComment*>& notes)
{
    for (ktComment* n : notes) {
        snc::cit::addComment(n);
        n->requestPersistance(snc::np_CONTENT);
        n->requestPersistance(snc::np_POS);
    }
}

void ktItem::detachImageComments(int imageId, std::vector<ktComment*>& out)
{
    out.clear();
    for (snc::comment* c : m_comments)
        if (c->imageId() == imageId)
            out.push_back(static_cast<ktComment*>(c));
    for (ktComment* n : out) {
        QMutexLocker lock(&itemListMutex());
        snc::cit::removeComment(n, false);
    }
}

void ktItem::commentsByImageId(std::map<int, std::vector<ktComment*>>& out) const
{
    for (snc::comment* c : m_comments)
        if (c->imageId() != 0 && c->imageId() != -1)
            out[c->imageId()].push_back(static_cast<ktComment*>(c));
}

void ktItem::titleFromNote()
{
    const ktComment* note = firstComment();
    if (!note)
        return;
    QString text = note->plainText();
    const int eol = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (eol >= 0)
        text = text.left(eol);
    if (text.size() > 80) {
        const int cut = text.indexOf(QRegularExpression(QStringLiteral("\\b")), 80);
        if (cut > 0)
            text = text.left(cut);
    }
    text = text.trimmed();
    qCDebug(vlmLog).noquote() << "setting title to" << text;
    setTitle(text);
}

QString ktItem::noteImageFolder() const
{
    if (m_oid == -1) {
        VLM_FAIL(QStringLiteral("expected valid DBID"));
        return QString();
    }
    return dbp::ensureDirPath(dbp::mediaSubdir(dbp::MediaPreviews), QString::number(m_oid) + QLatin1Char('/'));
}

void ktItem::setNoteFromText(const QString& text)
{
    ktComment* note = ensureComment();
    if (!note)
        return;
    // The document Qt writes for one paragraph; the text is escaped so that
    // what the user typed is what the note shows.
    const QString html = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'Sans Serif'; font-size:9pt; font-weight:400; "
        "font-style:normal;\">\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\">%1</p></body></html>");
    note->setContent(html.arg(text.toHtmlEscaped()), text);
}

void ktItem::applyCharFormatToNotes(const QTextCharFormat& format)
{
    // Parents before children, walked on the heap (snc::walkSubtree).
    snc::walkSubtree(this, [&format](snc::cit* n) {
        auto* item = dynamic_cast<ktItem*>(n);
        if (!item)
            return true;
        item->ensureCommentsLoaded();
        for (snc::comment* c : item->m_comments) {
            auto* note = static_cast<ktComment*>(c);
            if (note->plainText().trimmed().isEmpty())
                continue;
            QTextDocument doc;
            doc.setHtml(note->html());
            QTextCursor cursor(&doc);
            cursor.select(QTextCursor::Document);
            cursor.mergeCharFormat(format);
            note->setContent(doc.toHtml().trimmed(), doc.toPlainText().trimmed());
        }
        return true;
    });
}

// --- images ---------------------------------------------------------------------

bool ktItem::addImage(ktImageAttachment* image)
{
    if (!image) {
        VLM_FAIL(QStringLiteral("expected valid image pointer"));
        return false;
    }
    if (!hasImageSupport()) {
        VLM_FAIL(QStringLiteral("no image support %1 %2").arg(typeName()).arg(id()));
        return false;
    }
    // A stored album is read before it grows: appended to a list that is not
    // read yet, the image would stand where the stored ones belong, and they
    // would stay unread.
    ensureImagesLoaded();
    QMutexLocker lock(&itemListMutex());
    return insertImage(int(images().size()), image);
}

bool ktItem::appendImage(ktImageAttachment* image)
{
    if (!image) {
        VLM_FAIL(QStringLiteral("expected valid image pointer"));
        return false;
    }
    return insertImage(int(images().size()), image);
}

ktImageAttachment* ktItem::firstImage()
{
    ensureImagesLoaded();
    return imageAt(0);
}

ktImageAttachment* ktItem::imageAt(int index) const
{
    if (index < 0 || index >= int(images().size()))
        return nullptr;
    return static_cast<ktImageAttachment*>(images()[size_t(index)]);
}

ktImageAttachment* ktItem::imageByFileName(const QString& name)
{
    ensureImagesLoaded();
    for (snc::image* img : images())
        if (img->fileName() == name)
            return static_cast<ktImageAttachment*>(img);
    return nullptr;
}

bool ktItem::removeImage(ktImageAttachment* image, bool deleteFiles)
{
    QMutexLocker lock(&itemListMutex());
    if (indexOfImage(image) < 0) {
        VLM_FAIL(QStringLiteral("image-not-found %1 %2").arg(image->toDebugString(), toDebugString()));
        return false;
    }
    if (!deleteFiles)
        return snc::cit::removeImage(image, false);
    // The rows go first, the image's and its captions' in one unit: an image
    // whose row stays keeps its captions and its file too.
    if (m_dataDb && m_dataDb->connection().isOpen()) {
        dbp::SqlTransaction unit(m_dataDb->connection());
        if (!unit.isActive() || (dbp::isStoredId(image->id()) && !dbp::remove_image(image))
            || !image->deleteNoteRows() || !unit.commit()) {
            VLM_FAIL(QStringLiteral("failed to remove image ") + image->toDebugString());
            return false;
        }
        // Its row is gone: an album that still holds it must not keep the id
        // the next image is given (bound again if a unit around rolls back).
        dbp::unbindDeletedRows(m_dataDb->connection(), m_dataDb, std::vector<ktImageAttachment*>{image});
    } else if (dbp::isStoredId(image->id())) {
        VLM_FAIL(QStringLiteral("failed to remove image ") + image->toDebugString());
        return false;
    }
    image->releaseNotesFromOwner();
    image->deleteFiles();
    return snc::cit::removeImage(image, true);
}

void ktItem::ensureImagesLoaded()
{
    if (!hasImageSupport() || imagesLoaded())
        return;
    // An item without a row has all its images in memory.
    if (m_oid == -1 || !m_dataDb) {
        setImagesLoaded();
        return;
    }
    if (images().empty()) {
        m_dataDb->loadImages(this);
        return;
    }
    // Images were placed in the list before it was read (an insert at an
    // index does not read it). The stored ones come first, in their stored
    // order, and those already here follow; a row already held here (stored
    // since it was placed) is not read twice.
    QMutexLocker lock(&itemListMutex());
    const std::vector<snc::image*> placed = images();
    if (!m_dataDb->loadImages(this))
        return;
    std::vector<snc::image*> order(images().begin() + placed.size(), images().end());
    order.insert(order.end(), placed.begin(), placed.end());
    reorderImages(order);
    renumberImagesIfNeeded();
}

void ktItem::ensureCommentsLoaded()
{
    if (commentsLoaded())
        return;
    for (snc::comment* c : m_comments)
        static_cast<ktComment*>(c)->ensureTextLoaded();
    setCommentsLoaded();
}

bool ktItem::insertNewImages()
{
    std::vector<ktImageAttachment*> list;
    for (snc::image* img : images())
        list.push_back(static_cast<ktImageAttachment*>(img));
    return dbp::insertImages(list, parentTopic() ? parentTopic()->dataDb() : m_dataDb);
}

bool ktItem::anyNoteDocumentOpen() const
{
    for (snc::comment* c : m_comments)
        if (static_cast<ktComment*>(c)->isDocumentOpen())
            return true;
    return false;
}

// --- links ----------------------------------------------------------------------

int ktItem::indexOfLinkTo(const ktItem* item) const
{
    for (size_t i = 0; i < links().size(); ++i)
        if (links()[i]->target() == item)
            return int(i);
    return -1;
}

bool ktItem::removeLink(ktLink* link, bool deleteRow)
{
    QMutexLocker lock(&itemListMutex());
    if (deleteRow && !canDeleteRows(link))
        return false;
    if (deleteRow && link->id() != -1 && link->id() != 0 && m_dataDb) {
        if (!dbp::removeLinks(m_dataDb->connection(), {link})) {
            VLM_FAIL(QStringLiteral("failed to remove link ") + link->toDebugString());
            return false;
        }
    }
    return snc::cit::removeLink(link, deleteRow);
}

bool ktItem::removeLinks(std::vector<ktLink*>& links)
{
    QMutexLocker lock(&itemListMutex());
    for (const ktLink* l : links)
        if (!canDeleteRows(l))
            return false;
    if (m_dataDb && !dbp::removeLinks(m_dataDb->connection(), links)) {
        VLM_FAIL(QStringLiteral("failed to remove link list %1").arg(links.size()));
        return false;
    }
    for (ktLink* l : links)
        snc::cit::removeLink(l, true);
    links.clear();
    return true;
}

// --- copies with attachments ----------------------------------------------------

void ktItem::assignWithAttachments(const ktItem* other)
{
    assignContent(other);
    dbp::copyAttachments(this, other);
}

// --- helpers of the attachments -------------------------------------------------

namespace attachment {

void checkBinding(const char* unit, const snc::attachable* a, const VlmDB* db, const QString& noOwnerText)
{
    const ktItem* o = dynamic_cast<const ktItem*>(a->owner());
    if (!o)
        vlm::failedCheck(unit, __LINE__, noOwnerText);
    else if (!o->dataDb())
        vlm::failedCheck(unit, __LINE__, QStringLiteral("expected valid DB object"));
    else if (o->dataDb() != db)
        vlm::failedCheck(unit, __LINE__, QStringLiteral("inconsistant DB object pointer"));
}

VlmDB* storeDb(const char* unit, const snc::attachable* a)
{
    const ktItem* o = dynamic_cast<const ktItem*>(a->owner());
    if (!o) {
        vlm::failedCheck(unit, __LINE__, QStringLiteral("expected owner: %1").arg(a->toDebugString()));
        return nullptr;
    }
    if (!o->dataDb())
        vlm::failedCheck(unit, __LINE__, QStringLiteral("expected data DB: %1").arg(a->toDebugString()));
    return o->dataDb();
}

bool identityDiff(quint32 bit, const QString& mine, const QString& theirs, quint32& diffMask)
{
    snc::syncLog(QStringLiteral("ident-err:%1 (%2)/(%3)").arg(snc::identityDiffToString(bit), mine, theirs));
    diffMask |= bit;
    return false;
}

bool sameOwnerIdentity(const snc::attachable* a, const snc::attachable* b, quint32& diffMask)
{
    const snc::cit* mine = a->owner();
    const snc::cit* theirs = b->owner();
    // Owners paired as counterparts were paired by their SYID.
    if (mine && theirs && mine->peer() == theirs)
        return true;
    const QString none;
    const QString& m = mine ? mine->syid() : none;
    const QString& t = theirs ? theirs->syid() : none;
    return m == t || identityDiff(snc::idf_PSYID, m, t, diffMask);
}

bool samePlace(const snc::attachable* a, const snc::attachable* b, quint32& diffMask)
{
    const int mine = a->owner() ? a->index() : -1;
    const int theirs = b->owner() ? b->index() : -1;
    if (mine == theirs)
        return true;
    diffMask |= snc::idf_PPOS;
    return false;
}

} // namespace attachment
