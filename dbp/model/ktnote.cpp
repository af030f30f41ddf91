// Notes: record, lazy text, changes and their recording, rows and
// persistence, identity in a sync, deletion and the plain-text export.
#include "model/ktnote.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/url-opener.h"
#include "frame/window-services.h"
#include "model/ktitem.h"
#include "model/ktnote-doc.h"

#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <vector>

#define VLM_UNIT "ktnote"

namespace {
bool isStoredId(int id)
{
    return id != -1 && id != 0;
}

// The new notes whose first store the file refused, each held, until the
// final save stores them (GUI thread).
std::vector<ktComment*>& refusedNewNotes()
{
    static auto* const notes = new std::vector<ktComment*>;
    return *notes;
}
} // namespace

ktComment::ktComment(const QString& html, const QString& plainText) : m_html(html), m_plain(plainText) {}

ktComment::ktComment(const ktComment* source)
{
    assignContent(source);
    m_cloneSource = source;
    // A copy of the empty note made only for a view stays unwritten too,
    // until something is put into it.
    if (source->isUnwrittenShownNote())
        markMadeToShow();
}

ktComment::ktComment(const ktComment* source, bool textLater)
{
    if (!textLater || source->isTextLoaded() || !isStoredId(source->id())) {
        assignContent(source);
        if (source->isUnwrittenShownNote())
            markMadeToShow();
    } else {
        requestPersistance(snc::np_CONTENT);
    }
    m_cloneSource = source;
}

namespace {
ktComment::TextChangeHook g_beforeTextChange = nullptr;
}

void ktComment::setBeforeTextChange(TextChangeHook hook)
{
    g_beforeTextChange = hook;
}

void ktComment::setCopyWaits(bool waits)
{
    if (waits)
        m_noteFlags |= nf_COPY_WAITS;
    else
        m_noteFlags &= ~quint32(nf_COPY_WAITS);
}

ktComment::~ktComment()
{
    if (NoteDocument* doc = openDocument()) {
        // The document may still be in an editor's hands until the event
        // loop deletes it; it must not reach back into this note.
        doc->forgetNote();
        doc->deleteLater();
        m_editing->document = nullptr;
    }
    if (isStoredId(m_nid) && m_dataDb)
        m_dataDb->unregisterComment(this);
}

// --- overrides -------------------------------------------------------------

void ktComment::assignContent(const snc::cit_base* source)
{
    const ktComment* o = dynamic_cast<const ktComment*>(source);
    if (!o) {
        VLM_FAIL(QStringLiteral("ktComment::assignContent - invalid other object pointer"));
        return;
    }
    o->ensureTextLoaded();
    m_html = o->m_html;
    m_plain = o->m_plain;
    m_shortText.clear();
    m_noteFlags = (m_noteFlags | nf_TEXT_LOADED) & ~quint32(nf_URL_COMPUTED);
    requestPersistance(snc::np_CONTENT);
}

void ktComment::setTitle(const QString&)
{
    VLM_FAIL(QStringLiteral("NA"));
}

ktItem* ktComment::ownerItem() const
{
    return dynamic_cast<ktItem*>(m_owner);
}

bool ktComment::kill()
{
    if (copyWaits() && g_beforeTextChange) {
        ensureTextLoaded();
        g_beforeTextChange(this);
    }
    ktItem* o = ownerItem();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return false;
    }
    return o->removeComment(this, true);
}

bool ktComment::checkIdentity(const snc::cit_base* otherBase, quint32& diffMask) const
{
    return compareIdentity(otherBase, diffMask, true);
}

bool ktComment::checkSettledIdentity(const snc::cit_base* otherBase, quint32& diffMask) const
{
    // Texts that neither side has read are left as the last sync made them.
    return compareIdentity(otherBase, diffMask, false);
}

bool ktComment::compareIdentity(const snc::cit_base* otherBase, quint32& diffMask, bool readTexts) const
{
    if (!snc::comment::checkIdentity(otherBase, diffMask))
        return false;
    const ktComment* other = dynamic_cast<const ktComment*>(otherBase);
    if (!other) {
        VLM_FAIL(QStringLiteral("invalid other object pointer"));
        return false;
    }
    if (!attachment::sameOwnerIdentity(this, other, diffMask))
        return false;
    if (readTexts || (isTextLoaded() && other->isTextLoaded())) {
        const QString mine = html();
        const QString theirs = other->html();
        if (mine != theirs)
            return attachment::identityDiff(snc::idf_CONTENT, mine, theirs, diffMask);
    }
    return attachment::samePlace(this, other, diffMask);
}

void ktComment::setPindex(int key)
{
    if (!m_owner) {
        VLM_FAIL(QStringLiteral("expected valid owner"));
        return;
    }
    m_nindex = key;
    requestPersistance(snc::np_PINDEX);
}

bool ktComment::isUnwrittenShownNote() const
{
    return (m_noteFlags & nf_MADE_TO_SHOW) && !isStoredId(m_nid) && m_html.isEmpty() && m_plain.isEmpty();
}

bool ktComment::persist()
{
    VlmDB* db = attachment::storeDb(VLM_UNIT, this);
    if (!db)
        return false;
    if (isUnwrittenShownNote())
        return true;
    if (!isStoredId(m_nid))
        return dbp::storeNewComment(db, this);
    static const attachment::RowWriters<ktComment> writers{dbp::updateCommentAtomicContent, dbp::updateCommentPOS,
                                                           dbp::updateCommentPIndex, dbp::updateCommentSyncInfo};
    return attachment::writePendingRequests(this, db->connection(), writers);
}

void ktComment::setOwnerImage(snc::image* img)
{
    // The image's own list detaches its notes with null: the pointer must
    // not outlive the image. The id it had is what the row holds.
    if (!img) {
        m_imageId = imageId();
        snc::comment::setOwnerImage(nullptr);
        return;
    }
    snc::comment::setOwnerImage(img);
    // An image without a row yet (a clone, a new image) gets its id when it
    // is stored; imageId() follows it, and the note is stored after it.
    if (isStoredId(img->id()))
        m_imageId = img->id();
}

int ktComment::imageId() const
{
    if (m_ownerImage && isStoredId(m_ownerImage->id()))
        return m_ownerImage->id();
    return m_imageId;
}

// --- rows ------------------------------------------------------------------

void ktComment::setupDbItem(VlmDB* db, const QSqlQuery& row)
{
    Row r;
    r.nid = dbp::sqlInt(row.value(1));
    r.syid = row.value(2).toString();
    r.mdc = dbp::sqlInt(row.value(3));
    r.mvc = dbp::sqlInt(row.value(4));
    r.nindex = dbp::sqlInt(row.value(5));
    r.imageId = dbp::sqlInt(row.value(6));
    const QVariant t = row.value(7);
    r.hasModTime = !t.isNull();
    r.modTime = t.toLongLong();
    setupDbItem(db, r);
}

void ktComment::setupDbItem(VlmDB* db, const Row& row)
{
    attachment::checkBinding(VLM_UNIT, this, db, QStringLiteral("owner is not defined"));
    m_nid = row.nid;
    m_syid = row.syid;
    m_mdc = row.mdc;
    m_mvc = row.mvc;
    m_nindex = row.nindex;
    m_imageId = row.imageId;
    m_modTime = row.hasModTime ? QDateTime::fromSecsSinceEpoch(row.modTime, Qt::UTC) : QDateTime();
    m_dataDb = db;
    if (m_nid != -1 && db)
        db->registerComment(this);
}

void ktComment::setDbRecord(VlmDB* db, int nid)
{
    attachment::checkBinding(VLM_UNIT, this, db, QStringLiteral("expected owner"));
    m_dataDb = db;
    m_nid = nid;
    // The row was just written from the text in memory.
    m_noteFlags |= nf_TEXT_LOADED;
    if (m_nid != -1 && db)
        db->registerComment(this);
}

// --- text ------------------------------------------------------------------

void ktComment::ensureTextLoaded() const
{
    if (m_noteFlags & nf_TEXT_LOADED)
        return;
    m_shortText.clear();
    if (!isStoredId(m_nid))
        return;
    // A read that could not run (database closed) is tried again on the next
    // use rather than leaving the note empty for the rest of the session.
    if (dbp::loadCommentText(const_cast<ktComment*>(this)))
        m_noteFlags |= nf_TEXT_LOADED;
}

QString ktComment::html() const
{
    ensureTextLoaded();
    return m_html;
}

QString ktComment::plainText() const
{
    ensureTextLoaded();
    return m_plain;
}

void ktComment::setLoadedText(const QString& html, const QString& plainText)
{
    m_html = html;
    m_plain = plainText;
    m_shortText.clear();
    m_noteFlags = (m_noteFlags | nf_TEXT_LOADED) & ~quint32(nf_URL_COMPUTED);
}

QString ktComment::shortText() const
{
    ensureTextLoaded();
    if (m_shortText.isEmpty() && !m_plain.isEmpty()) {
        QString s = m_plain.left(kShortTextLength).trimmed();
        s.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n"));
        s.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
        m_shortText = s;
    }
    return m_shortText;
}

bool ktComment::hasUrl()
{
    if (!(m_noteFlags & nf_URL_COMPUTED)) {
        const QString u = dbp::extractUrl(plainText());
        if (u != url()) {
            editing().url = u;
            dbp::updateItemInOutline(ownerItem());
        }
        m_noteFlags |= nf_URL_COMPUTED;
    }
    return !url().isEmpty();
}

void ktComment::setHtml(const QString& html, const QString& plainText)
{
    // Compared with the stored text, not with what happens to be in memory.
    ensureTextLoaded();
    if (html == m_html) {
        // A new note whose first store the file refused is stored now.
        if (waitsForItsStore())
            storeWithOwner();
        return;
    }
    // A copy that waits for the text gets it as it was.
    if (copyWaits() && g_beforeTextChange)
        g_beforeTextChange(this);
    m_html = html;
    m_plain = plainText;
    m_shortText.clear();
    if (isStoredId(m_nid))
        m_noteFlags |= nf_TEXT_LOADED;
    ktItem* owner = ownerItem();
    qCDebug(vlmLog) << "<<<---- ktComment::setHtml" << (owner ? owner->title() : QString());
    m_noteFlags &= ~quint32(nf_URL_COMPUTED);
    hasUrl();
    if (owner && owner->isCodeItem() && !owner->isCodeModified())
        owner->setCodeModified(true);
    m_modTime = dbp::currentDateTimeUtc();
    if (isStoredId(m_nid)) {
        dbp::setCommentSyncModified(this, dbp::mk_NOTE_TEXT);
        return;
    }
    if (waitsForItsStore())
        storeWithOwner();
}

void ktComment::storeRefusedNewNotes()
{
    std::vector<ktComment*> notes;
    notes.swap(refusedNewNotes());
    for (ktComment* note : notes) {
        if (dbp::isDataDBOpen() && note->waitsForItsStore())
            note->storeWithOwner();
        note->release();
    }
}

bool ktComment::waitsForItsStore() const
{
    const ktItem* owner = ownerItem();
    return !isStoredId(m_nid) && owner && owner->id() != -1 && !m_plain.trimmed().isEmpty();
}

void ktComment::storeWithOwner()
{
    ktItem* owner = ownerItem();
    qCDebug(vlmLog) << "D<<" << "storing-new-comment" << toDebugString();
    if (!owner->ensurePersistant(0, ktItem::pf_ALL))
        VLM_FAIL(QStringLiteral("failed to store the new note of ") + owner->title());
}

void ktComment::setContent(const QString& html, const QString& plainText)
{
    if (html == this->html())
        return;
    setHtml(html, plainText);
    if (NoteDocument* doc = openDocument()) {
        doc->setHtml(html);
        doc->setModified(false);
    }
}

void ktComment::takeStoredText(const QString& html, const QString& plainText, const QDateTime& modTime)
{
    setLoadedText(html, plainText);
    hasUrl();
    ktItem* owner = ownerItem();
    if (owner && owner->isCodeItem() && !owner->isCodeModified())
        owner->setCodeModified(true);
    m_modTime = modTime;
    if (owner && owner->dataDb() && owner->dataDb()->hasRoot())
        setModified();
    if (NoteDocument* doc = openDocument()) {
        doc->setHtml(html);
        doc->setModified(false);
    }
}

void ktComment::saveIfModified()
{
    NoteDocument* doc = openDocument();
    if (!dbp::isDataDBOpen() || !doc || !doc->isModified())
        return;
    const ktItem* owner = ownerItem();
    const bool newlyCodeModified = owner && owner->isCodeItem() && !owner->isCodeModified();
    const QString plain = doc->toPlainText().trimmed();
    // Written without an encoding declaration: the database holds text.
    const QString rich = doc->toHtml().trimmed();
    setHtml(rich, plain);
    // A new note the file refused stays modified: the next save (at the
    // latest the final one at close) stores it.
    if ((doc = openDocument()) && !waitsForItsStore())
        doc->setModified(false);
    // Also once no editor shows it any more.
    std::vector<ktComment*>& refused = refusedNewNotes();
    if (waitsForItsStore() && std::find(refused.begin(), refused.end(), this) == refused.end()) {
        addRef();
        refused.push_back(this);
    }
    if (newlyCodeModified)
        dbp::updateOutlineViewport();
}

// --- deletion --------------------------------------------------------------

bool ktComment::remove(bool force)
{
    if (!m_owner) {
        VLM_FAIL(QStringLiteral("ERROR. Trying to kill comment with no parent."));
        return false;
    }
    if (force || confirmDelete())
        return kill();
    return false;
}

bool ktComment::confirmDelete()
{
    return dbp::prompter().question(QStringLiteral("Confirmation request"), QStringLiteral("Delete selected comment ?"),
                                    dbp::Prompter::Yes | dbp::Prompter::No | dbp::Prompter::Cancel,
                                    dbp::Prompter::No)
        == dbp::Prompter::Yes;
}

// --- export ----------------------------------------------------------------

bool ktComment::exportPlainText(const QString& path)
{
    const QByteArray bytes = plainText().toUtf8();
    // Written whole or not at all: a failed export leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (QFileInfo::exists(path))
            VLM_FAIL(QStringLiteral("Failed to plain text export, file on the way: ") + path);
        else
            VLM_FAIL(QStringLiteral("Failed to plain text export, can't open file ") + path);
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        VLM_FAIL(QStringLiteral("Failed to plain text export, can't write to file: ") + path);
        return false;
    }
    return true;
}

void ktComment::detachDataDb()
{
    if (m_dataDb)
        m_dataDb->forget(this);
    m_dataDb = nullptr;
}

void ktComment::rebindRow(VlmDB* db, int nid)
{
    m_dataDb = db;
    m_nid = nid;
    if (m_nid != -1 && db)
        db->registerComment(this);
}

void ktComment::unbindDeletedRows(VlmDB* db, const std::vector<ktComment*>& notes)
{
    if (db)
        unbindDeletedRows(db, notes, dbp::unitOpenOn(db->connection()));
}

void ktComment::unbindDeletedRows(VlmDB* db, const std::vector<ktComment*>& notes, bool undo)
{
    if (!db)
        return;
    for (ktComment* note : notes) {
        const int nid = note->id();
        if (!dbp::isStoredId(nid))
            continue;
        note->unbindRow(nullptr);
        if (undo)
            dbp::undoOnRollback(db->connection(), note, [note, db, nid] { note->rebindRow(db, nid); });
    }
}

void ktComment::unbindRow(VlmDB* former)
{
    if (m_dataDb)
        m_dataDb->forget(this);
    m_nid = -1;
    m_dataDb = former;
}
