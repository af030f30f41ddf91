// Many notes' new texts written by a job in one unit, then taken into
// memory.
#include "sync/note-texts-write.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/test-hook.h"
#include "model/ktitem.h"
#include "model/ktnote.h"
#include "model/ktnote-doc.h"
#include "snc/snc.h"
#include "sync/unit-job.h"

#include <QDateTime>
#include <QMutex>
#include <QSqlQuery>
#include <QVariant>

#include <unordered_map>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

TestHook<int> callRowHook;

// Each text written into its note's row while the row still holds the
// bytes read when the text was made, inside the unit open on the
// connection; written gets the notes whose rows took it. goOn is asked
// before each row (false: the write stops and fails).
bool writeRows(QSqlDatabase& db, const QString& set, const std::vector<NoteTextsWrite::Text>& texts,
               std::vector<int>& written, const std::function<bool(size_t)>& goOn)
{
    const QString statement = QStringLiteral("UPDATE vlm_notes SET ") + set
        + QStringLiteral(" WHERE nid=? AND CAST(note_text AS BLOB) IS ?");
    QSqlQuery q(db);
    if (!q.prepare(statement)) {
        reportSqlError(q, statement);
        return false;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!goOn(i))
            return false;
        const NoteTextsWrite::Text& t = texts[i];
        q.bindValue(0, t.newHtml);
        q.bindValue(1, t.newPlain);
        q.bindValue(2, sqlU32(t.nid));
        q.bindValue(3, t.stored);
        if (!checkSqlError(q)) {
            reportSqlError(q, statement);
            return false;
        }
        if (q.numRowsAffected() == 1)
            written.push_back(t.nid);
    }
    return true;
}

// The bytes the note's row holds now, when they read as the text the note
// holds (storedText decodes every read of a note): what the write of its
// new text compares the row with, so that a row of bytes that are no UTF-8,
// or of text kept as a blob, is matched as it is kept. False when the row
// is missing, cannot be read, or holds another text (changed meanwhile).
bool readRowAsHeld(QSqlDatabase& db, const ktComment* note, QVariant& stored)
{
    const QString read =
        QStringLiteral("SELECT CAST(note_text AS BLOB), note_text IS NULL FROM vlm_notes WHERE nid=?");
    QSqlQuery q(db);
    if (!runQuery(q, read, {sqlU32(note->id())}) || !q.next())
        return false;
    QByteArray bytes = q.value(0).toByteArray();
    const bool isNull = q.value(1).toInt() != 0;
    if (storedText(bytes.constData(), bytes.size(), isNull) != note->html())
        return false;
    // An empty text is an empty blob, not NULL.
    if (!isNull && bytes.isNull())
        bytes = QByteArray("");
    stored = isNull ? QVariant(QVariant::ByteArray) : QVariant(bytes);
    return true;
}

} // namespace

void setNoteTextsRowHook(std::function<void(int)> hook)
{
    callRowHook.set(std::move(hook));
}

NoteTextsWrite::NoteTextsWrite(VlmDB* db) : m_db(db) {}

NoteTextsWrite::~NoteTextsWrite()
{
    for (Entry& e : m_notes)
        e.note->release();
}

void NoteTextsWrite::add(ktComment* note, const QString& newHtml, const QString& newPlain, int units)
{
    note->addRef();
    Entry e{note, {note->id(), note->html(), {}, newHtml, newPlain}, units, false};
    // Read through the note's own database: m_db is only compared.
    const ktItem* owner = note->ownerItem();
    VlmDB* db = owner ? owner->dataDb() : nullptr;
    e.rowHeld = db && db == m_db && readRowAsHeld(db->connection(), note, e.text.stored);
    m_notes.push_back(std::move(e));
}

bool NoteTextsWrite::isGone(const Entry& e, const std::function<bool(const ktComment*)>& inScope) const
{
    ktComment* note = e.note;
    const ktItem* owner = note->ownerItem();
    return !owner || owner->dataDb() != m_db || note->id() != e.text.nid || !inScope(note);
}

bool NoteTextsWrite::changedMeanwhile(const Entry& e)
{
    // Its row held another text when the new one was made. (One whose row
    // changed after that is found by the write: the row no longer holds
    // the bytes read.)
    if (!e.rowHeld)
        return true;
    // Typed into and not yet stored: the typing stays, stored by its
    // editor.
    return e.note->isDocumentOpen() && e.note->document()->isModified();
}

bool NoteTextsWrite::writeInCallersUnit(const std::vector<Text>& texts,
                                        const std::unordered_map<int, const Entry*>& byNid, const QString& set,
                                        const QDateTime& now, int& units)
{
    QSqlDatabase& db = m_db->connection();
    std::vector<int> nids;
    {
        SqlTransaction unit(db);
        if (!unit.isActive() || !writeRows(db, set, texts, nids, [](size_t) { return true; }) || !unit.commit())
            return false;
    }
    std::vector<const Entry*> written;
    for (int nid : nids)
        written.push_back(byNid.at(nid));
    m_leftOut += int(texts.size() - nids.size());
    for (const Entry* e : written) {
        units += e->units;
        ktComment* note = e->note;
        // The caller's unit may still be rolled back: the note then gets
        // back what the file holds again.
        undoOnRollback(db, note,
                       [note, html = e->text.html, plain = note->plainText(), mdc = note->mdc(),
                        modTime = note->modTime()] {
                           note->takeStoredText(html, plain, modTime);
                           note->setMdc(mdc);
                       });
        note->takeStoredText(e->text.newHtml, e->text.newPlain, now);
    }
    return true;
}

bool NoteTextsWrite::apply(const QString& caption, const std::function<bool(const ktComment*)>& inScope, int& units)
{
    m_leftOut = 0;
    std::vector<Text> texts;
    std::unordered_map<int, const Entry*> byNid;
    for (const Entry& e : m_notes) {
        if (isGone(e, inScope))
            continue;
        if (changedMeanwhile(e)) {
            ++m_leftOut;
            continue;
        }
        texts.push_back(e.text);
        byNid.emplace(e.text.nid, &e);
    }
    if (texts.empty())
        return true;
    // Stamped as each note's own edit would be: its counter from the
    // database counter (not while a merge runs), the time of the write.
    const snc::cdb* sync = byNid.begin()->second->note->syncDB();
    const QDateTime now = currentDateTimeUtc();
    QString set = QStringLiteral("note_text=?, note_plain_text=?, mod_time=") + sqlId(now.toSecsSinceEpoch());
    if (snc::isChangeTrackingOn() && sync)
        set += QStringLiteral(", mdc=") + sqlId(sync->mdc + 1);

    // A caller that holds a unit open on the window's connection (the first
    // start's preparation of a copied sample) gets the write inside its
    // unit: a job's connection would wait for that unit to end.
    if (inTransaction(m_db->connection()))
        return writeInCallersUnit(texts, byNid, set, now, units);

    const size_t tried = texts.size();
    // The rows written, known once the unit has committed.
    auto written = std::make_shared<std::vector<int>>();
    UnitJob job;
    job.caption = caption;
    job.beforeUnit = [] { callRowHook(-1); };
    job.work = [texts = std::move(texts), set, written](QSqlDatabase& db, const std::function<bool()>& goOn) {
        return writeRows(db, set, texts, *written, [&goOn](size_t row) {
            callRowHook(int(row));
            return goOn();
        });
    };
    if (!runUnitInJob(m_db, std::move(job))) {
        m_leftOut = 0;
        return false;
    }
    m_leftOut += int(tried - written->size());
    for (int nid : *written) {
        const auto it = byNid.find(nid);
        if (it == byNid.end())
            continue;
        const Entry& e = *it->second;
        units += e.units;
        // Changed once the unit had begun (its write waited for the
        // unit's end): memory and the file hold that later text.
        if (e.note->id() == nid && e.note->html() == e.text.html)
            e.note->takeStoredText(e.text.newHtml, e.text.newPlain, now);
    }
    return true;
}

} // namespace dbp
