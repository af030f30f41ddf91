// Many notes' new texts written by a job in one unit, then taken into
// memory.
#include "sync/note-texts-write.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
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

QMutex g_hookMutex;
std::function<void(int)> g_rowHook;

void callRowHook(int row)
{
    std::function<void(int)> hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_rowHook;
    }
    if (hook)
        hook(row);
}

// Each text written into its note's row while the row still holds the
// text it was made from, inside the unit open on the connection; written
// gets the notes whose rows took it. goOn is asked before each row (false:
// the write stops and fails).
bool writeRows(QSqlDatabase& db, const QString& set, const std::vector<NoteTextsWrite::Text>& texts,
               std::vector<int>& written, const std::function<bool(size_t)>& goOn)
{
    const QString statement =
        QStringLiteral("UPDATE vlm_notes SET ") + set + QStringLiteral(" WHERE nid=? AND note_text IS ?");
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
        q.bindValue(2, t.nid);
        q.bindValue(3, t.html);
        if (!checkSqlError(q)) {
            reportSqlError(q, statement);
            return false;
        }
        if (q.numRowsAffected() == 1)
            written.push_back(t.nid);
    }
    return true;
}

} // namespace

void setNoteTextsRowHook(std::function<void(int)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_rowHook = std::move(hook);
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
    m_notes.push_back({note, {note->id(), note->html(), newHtml, newPlain}, units});
}

bool NoteTextsWrite::leftAlone(const Entry& e, const std::function<bool(const ktComment*)>& inScope) const
{
    ktComment* note = e.note;
    const ktItem* owner = note->ownerItem();
    if (!owner || owner->dataDb() != m_db || note->id() != e.text.nid || !inScope(note))
        return true;
    // (One changed since its new text was made is found by the job: its row
    // no longer holds the text that was read.)
    // Typed into and not yet stored: the typing stays, stored by its
    // editor.
    return note->isDocumentOpen() && note->document()->isModified();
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
    std::vector<Text> texts;
    std::unordered_map<int, const Entry*> byNid;
    for (const Entry& e : m_notes) {
        if (leftAlone(e, inScope))
            continue;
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
    if (!runUnitInJob(m_db, std::move(job)))
        return false;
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
