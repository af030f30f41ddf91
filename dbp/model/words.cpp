// Word groups and words: creation, renames, moves and removal with their
// rows, the default group, loading, and what the merge compares and copies.
#include "model/words.h"

#include "db/app-settings.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "snc/synclog.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

#define VLM_UNIT "words"

namespace dbp {

namespace {

// Identity bits of the vocabulary beyond those the tree uses.
constexpr quint32 idf_TRANSLATION = 0x4000;
constexpr quint32 idf_WORD_CONTEXT = 0x8000;

// WordGroup::persist leaves its attachment argument unnamed and unread, so for a group the depth
// alone decides what is visited.
constexpr int kAllAttachments = 31;

// Goes up when words or groups come, go or change, and when a group's style or active state
// changes. WordGroup::setTitle leaves it alone, as a group's name changes no word. A reader keeps
// the value it last saw and compares.
quint64 g_vocabularyRevision = 0;

void touchVocabulary()
{
    ++g_vocabularyRevision;
}

// The descriptor of the database a group or the manager belongs to.
snc::cdb* syncOf(VlmDB* db)
{
    if (!db) {
        VLM_FAIL(QStringLiteral("expected dataDB"));
        return nullptr;
    }
    return db->syncDB();
}

} // namespace

quint64 vocabularyRevision()
{
    return g_vocabularyRevision;
}

// --- Word -------------------------------------------------------------------

Word::Word(const QString& text, const QString& context, const QString& translation)
    : m_text(text), m_context(context), m_translation(translation)
{
}

// Reads the columns by position, 0 to 6, in the order of the SELECT in loadWords: a column added
// or moved there must be followed here. The word is not registered with the database yet;
// loadWords does that once the word is in its group.
Word::Word(VlmDB* db, const QSqlQuery& row)
    : m_wid(dbp::sqlInt(row.value(0))),
      m_db(db),
      m_text(row.value(1).toString()),
      m_context(row.value(2).toString()),
      m_translation(row.value(3).toString())
{
    m_syid = row.value(4).toString();
    m_mdc = dbp::sqlInt(row.value(5));
    m_mvc = dbp::sqlInt(row.value(6));
}

Word::~Word()
{
    // Mirrors the registration: an id of -1 is never registered, and after detachDataDb the
    // pointer is null, so the destructor does not reach for a database that has been let go.
    if (m_wid != -1 && m_db)
        m_db->unregisterWord(this);
}

void Word::assignContent(const snc::cit_base* source)
{
    const auto* other = dynamic_cast<const Word*>(source);
    if (!other) {
        VLM_FAIL(QStringLiteral("invalid other object pointer ") + (source ? source->toDebugString() : QString()));
        return;
    }
    // The group's index is keyed by the text, so the old text is kept for rekeyWord to find the
    // entry. The word's id and counters are not copied: it takes over the other's content but
    // stays its own record.
    const QString former = m_text;
    m_text = other->m_text;
    m_context = other->m_context;
    m_translation = other->m_translation;
    if (WordGroup* g = group())
        g->rekeyWord(this, former);
    touchVocabulary();
    requestPersistance(snc::np_CONTENT);
}

snc::cit_base* Word::newInstance() const
{
    return new Word;
}

QString Word::typeName() const
{
    return QStringLiteral("Word");
}

bool Word::kill()
{
    WordGroup* g = group();
    if (!g) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return false;
    }
    return g->removeWord(this, true);
}

// Stops at the first difference, so at most one bit is added here: two words that differ in both
// context and translation report the context alone.
bool Word::checkIdentity(const snc::cit_base* other, quint32& diffMask) const
{
    if (!snc::cit_base::checkIdentity(other, diffMask))
        return false;
    const auto* o = dynamic_cast<const Word*>(other);
    if (!o)
        return true;
    auto differ = [&diffMask](quint32 bit, const QString& mine, const QString& theirs) {
        diffMask |= bit;
        snc::syncLog(QStringLiteral("ident-err:%1 (%2)/(%3)").arg(snc::identityDiffToString(bit), mine, theirs));
        return false;
    };
    if (m_context != o->m_context)
        return differ(idf_WORD_CONTEXT, m_context, o->m_context);
    if (m_translation != o->m_translation)
        return differ(idf_TRANSLATION, m_translation, o->m_translation);
    return true;
}

void Word::setPindex(int)
{
    VLM_FAIL(QStringLiteral("NA"));
}

bool Word::persist()
{
    WordGroup* g = group();
    if (!g) {
        VLM_FAIL(QStringLiteral("expected wgroup: %1").arg(toDebugString()));
        return false;
    }
    if (!g->dataDb()) {
        VLM_FAIL(QStringLiteral("expected data DB: %1").arg(toDebugString()));
        return false;
    }
    // The group is stored at depth 0, which means its own row alone. Any other depth would make
    // WordGroup::persist visit its words, this one among them, and lead back here.
    if (!dbp::isStoredId(m_wid)) {
        // A word row needs its group's row: stored under no group it would
        // never load again.
        if (!dbp::isStoredId(g->id()) && !g->ensurePersistant(0, kAllAttachments))
            return false;
        return storeNewWord(g->dataDb(), this);
    }
    // A stored word writes just the parts that were requested: content, then group, then sync
    // fields. The first failure returns, and the parts after it are not tried in this call.
    QSqlDatabase& c = g->dataDb()->connection();
    if (isPersistanceRequested(snc::np_CONTENT) && !updateWordAtomicContent(this, c))
        return false;
    if (isPersistanceRequested(snc::np_POS)) {
        // Moved into a group the merge brought over: the group's row first.
        if (!dbp::isStoredId(g->id()) && !g->ensurePersistant(0, kAllAttachments))
            return false;
        if (!updateWordPOS(this, c))
            return false;
    }
    if (isPersistanceRequested(snc::np_SYNC))
        return updateWordSyncInfo(this, c);
    return true;
}

// The move in memory alone, unlike moveToGroup, which writes the row at once. A refusal is silent
// and changes nothing: no group on either side, the same group, or a target that already has the
// text.
bool Word::moveIntoGroup(snc::word_group* target)
{
    auto* destination = dynamic_cast<WordGroup*>(target);
    WordGroup* source = group();
    if (!destination || !source || destination == source || destination->findWord(m_text))
        return false;
    // Through the groups' own lists, so that their word indexes follow; the
    // row follows at the next write.
    if (!source->removeWord(this, false))
        return false;
    // removeWord was called with false, so the word was not released on leaving the source and can
    // be handed straight to the target.
    destination->addIndexedWord(this);
    // Without this request persist would skip updateWordPOS, and the row would go on naming the
    // old group.
    requestPersistance(snc::np_POS);
    return true;
}

WordGroup* Word::group() const
{
    return dynamic_cast<WordGroup*>(m_owner);
}

WordsGroupManager* Word::wordsManager() const
{
    WordGroup* g = group();
    return g ? g->wordsManager() : nullptr;
}

// All three texts are trimmed before anything is compared, so setting " tree " on the word "tree"
// with the same context and translation counts as no change: it returns true and marks nothing.
bool Word::setText(const QString& text, const QString& context, const QString& translation)
{
    const QString t = text.trimmed();
    const QString c = context.trimmed();
    const QString tr = translation.trimmed();
    if (t == m_text && c == m_context && tr == m_translation)
        return true;
    WordGroup* g = group();
    // The duplicate check runs just when the text itself changes, so a word that shares its text
    // with a loaded duplicate can still get a new context or translation.
    if (t != m_text && g) {
        const Word* holder = g->findWord(t);
        if (holder && holder != this) {
            VLM_FAIL(QStringLiteral("duplicate words not allowed ") + t);
            return false;
        }
    }
    // Must be read before m_text is overwritten: rekeyWord needs the old key to drop the old
    // entry.
    const QString former = m_text;
    m_text = t;
    m_context = c;
    m_translation = tr;
    if (g)
        g->rekeyWord(this, former);
    touchVocabulary();
    qCDebug(vlmLog) << "about-to-set-word-and-context" << m_wid << m_text << m_context << m_translation;
    setWordSyncModified(this, mk_WORD_TEXT);
    return true;
}

// Moves the row first and the lists second. The preconditions are checked before anything is
// written: a stored word, two different groups under one manager with a database, and no word of
// the same text in the destination.
bool Word::moveToGroup(WordGroup* destination)
{
    if (!dbp::isStoredId(m_wid)) {
        VLM_FAIL(QStringLiteral("expected valid word ID"));
        return false;
    }
    WordGroup* source = group();
    if (!source) {
        VLM_FAIL(QStringLiteral("expected source group"));
        return false;
    }
    if (!destination) {
        VLM_FAIL(QStringLiteral("expected destination group"));
        return false;
    }
    if (destination == source) {
        VLM_FAIL(QStringLiteral("expected different destination group"));
        return false;
    }
    WordsGroupManager* manager = wordsManager();
    if (!manager) {
        VLM_FAIL(QStringLiteral("expected manager"));
        return false;
    }
    // The row would name a group of another file.
    if (destination->wordsManager() != manager || !manager->dataDb()) {
        VLM_FAIL(QStringLiteral("expected destination group of the same database"));
        return false;
    }
    if (destination->findWord(m_text)) {
        VLM_FAIL(QStringLiteral("duplicate words not allowed, merge not implemented"));
        return false;
    }
    // A group without a row gets it first: a word row naming no stored group
    // would be orphaned at the next load.
    if (!dbp::isStoredId(destination->id()) && !destination->ensurePersistant(0, kAllAttachments)) {
        VLM_FAIL(QStringLiteral("words move operation failed"));
        return false;
    }
    // Has to come before the statement, which is handed m_mvc.
    setMoved();
    // While this fails, the word is still in the source's list and index, so memory goes on
    // agreeing with the group named in the row.
    if (!moveWordsToGroup(manager->dataDb()->connection(), {this}, destination, m_mvc)) {
        VLM_FAIL(QStringLiteral("words move operation failed"));
        return false;
    }
    if (!source->removeWord(this, false)) {
        VLM_FAIL(QStringLiteral("words move operation failed"));
        return false;
    }
    destination->addIndexedWord(this);
    return true;
}

// Binds the word to its row after an insert. Without an owning group it reports and returns,
// leaving id and database as they were.
void Word::setDbRecord(VlmDB* db, int wid)
{
    WordGroup* g = group();
    if (!g) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return;
    }
    if (!g->dataDb())
        VLM_FAIL(QStringLiteral("expected valid DB object"));
    else if (g->dataDb() != db)
        VLM_FAIL(QStringLiteral("inconsistant DB object pointer"));
    // Both fields are set before registerWord, which is handed nothing but the word itself.
    m_wid = wid;
    m_db = db;
    if (wid != -1 && db)
        db->registerWord(this);
}

// --- WordGroup --------------------------------------------------------------

WordGroup::WordGroup() = default;

// Positions 0 to 6 follow the SELECT in loadGroups. Of the font attributes the lowest eight bits
// are kept, so 0x103 is read as 3; a value above zero counts as active.
WordGroup::WordGroup(WordsGroupManager* manager, const QSqlQuery& row)
    : m_wgid(dbp::sqlInt(row.value(0))),
      m_db(manager ? manager->dataDb() : nullptr),
      m_name(row.value(1).toString()),
      m_fontAttr(quint8(row.value(2).toLongLong() & 0xff)),
      m_active(row.value(4).toLongLong() > 0)
{
    // The colour is one packed number. The cast to 32 bits also takes a negative one: -16777216
    // becomes 0xFF000000, black. Building the colour from its three channels drops the stored
    // alpha, so a loaded colour is opaque and rgb() comparisons are not upset by it.
    const QRgb rgb = QRgb(quint32(row.value(3).toLongLong()));
    m_color = QColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
    m_syid = row.value(5).toString();
    m_mdc = dbp::sqlInt(row.value(6));
}

WordGroup::~WordGroup()
{
    touchVocabulary();
    m_index.clear();
    if (m_wgid != -1 && m_db)
        m_db->unregisterWordGroup(this);
}

// Copies the group's own attributes only. Its words, its id and its sync fields are not touched.
void WordGroup::assignContent(const snc::cit_base* source)
{
    const auto* other = dynamic_cast<const WordGroup*>(source);
    if (!other) {
        VLM_FAIL(QStringLiteral("invalid other object pointer ") + (source ? source->toDebugString() : QString()));
        return;
    }
    m_name = other->m_name;
    m_fontAttr = other->m_fontAttr;
    m_color = other->m_color;
    m_active = other->m_active;
    touchVocabulary();
    requestPersistance(snc::np_CONTENT);
}

snc::cit_base* WordGroup::newInstance() const
{
    return new WordGroup;
}

QString WordGroup::typeName() const
{
    return QStringLiteral("GroupOfWords");
}

void WordGroup::setTitle(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    setWordGroupSyncModified(this, mk_GROUP_NAME);
}

// Goes through the manager, which deletes the rows and, if this was the last group, creates the
// default group anew.
bool WordGroup::kill()
{
    WordsGroupManager* m = wordsManager();
    if (!m) {
        VLM_FAIL(QStringLiteral("expected manager"));
        return false;
    }
    return m->removeGroup(this, true);
}

// Compares the whole attribute byte, also the bits that setStyle does not change, then the colour.
// The first difference ends the check, so a group differing in both reports the font alone.
bool WordGroup::checkIdentity(const snc::cit_base* other, quint32& diffMask) const
{
    if (!snc::cit_base::checkIdentity(other, diffMask))
        return false;
    const auto* o = dynamic_cast<const WordGroup*>(other);
    if (!o)
        return true;
    if (m_fontAttr != o->m_fontAttr) {
        diffMask |= snc::idf_FONT;
        snc::syncLog(QStringLiteral("ident-err:%1 (%2)/(%3)")
                         .arg(snc::identityDiffToString(snc::idf_FONT))
                         .arg(m_fontAttr)
                         .arg(o->m_fontAttr));
        return false;
    }
    if (m_color.rgb() != o->m_color.rgb()) {
        diffMask |= snc::idf_COLOR;
        snc::syncLog(QStringLiteral("ident-err:%1 (%2)/(%3)")
                         .arg(snc::identityDiffToString(snc::idf_COLOR))
                         .arg(quint32(m_color.rgb()))
                         .arg(qint32(o->m_color.rgb())));
        return false;
    }
    return true;
}

const snc::cdb* WordGroup::syncDB() const
{
    return syncOf(m_db);
}

snc::cdb* WordGroup::syncDB()
{
    return syncOf(m_db);
}

// A database of another type leaves the group with a null pointer. The words keep their own
// pointers; detachDataDb is the call that reaches them too.
void WordGroup::setPersistantDB(snc::persistantDB* db)
{
    m_db = dynamic_cast<VlmDB*>(db);
}

// The index holds plain pointers, so it is emptied together with the list; otherwise findWord
// could hand out a word that has been released.
void WordGroup::releaseAll()
{
    snc::word_group::releaseAll();
    m_index.clear();
    touchVocabulary();
}

void WordGroup::setPindex(int)
{
    VLM_FAIL(QStringLiteral("NA"));
}

// Depth 0 stores the group's own row; any other depth, -1 included, goes on to the words. The
// database is the manager's, not m_db, so a group outside a manager cannot be stored.
bool WordGroup::persist(int depth, int)
{
    WordsGroupManager* m = wordsManager();
    if (!m) {
        VLM_FAIL(QStringLiteral("expected valid words manager"));
        return false;
    }
    VlmDB* db = m->dataDb();
    if (!db) {
        VLM_FAIL(QStringLiteral("expected valid dataDB object"));
        return false;
    }
    // The group's row comes before its words, since each word's row names the group. When it
    // fails, the method returns and no word is visited.
    if (!dbp::isStoredId(m_wgid)) {
        if (!storeNewWordGroup(db, this))
            return false;
    } else {
        QSqlDatabase& c = db->connection();
        if (isPersistanceRequested(snc::np_CONTENT) && !updateWordGroupAtomicContent(this, c))
            return false;
        if (isPersistanceRequested(snc::np_SYNC) && !updateWordGroupSyncInfo(this, c))
            return false;
    }
    // A group that was just inserted visits its words too: a group the merge
    // brought over with its words would otherwise reach the file empty. A
    // word that fails keeps its requests, and the caller learns of it.
    bool ok = true;
    // The call stands to the left of && on purpose: with the operands swapped, the first failure
    // would keep the remaining words from being tried.
    if (depth != 0)
        for (snc::word* w : m_words)
            ok = static_cast<Word*>(w)->ensurePersistant() && ok;
    return ok;
}

void WordGroup::ensureImagesLoaded()
{
    VLM_FAIL(QStringLiteral("NA"));
}

void WordGroup::ensureCommentsLoaded()
{
    VLM_FAIL(QStringLiteral("NA"));
}

void WordGroup::linksChanged()
{
    VLM_FAIL(QStringLiteral("NA"));
}

// Adds the word to the list and the index together. The index has one entry per text, and a later
// word takes it over: after two words "tree", findWord gives the second, while the first is still
// in the list.
void WordGroup::insertWord(snc::word* w, int position)
{
    auto* dw = dynamic_cast<Word*>(w);
    if (!dw) {
        VLM_FAIL(QStringLiteral("expected word ") + (w ? w->toDebugString() : QString()));
        return;
    }
    snc::word_group::insertWord(w, position);
    m_index.insert(dw->text(), dw);
    touchVocabulary();
}

// The overload for callers that hold a base pointer: its flag asks for a release and no row is
// deleted. A call with a Word* picks the other overload, where the flag means deleting the row.
bool WordGroup::removeWord(snc::word* w, bool release)
{
    // The base is told not to release, as unindexWord still has to read the word's text. The
    // release follows as the last step.
    if (!snc::word_group::removeWord(w, false))
        return false;
    if (auto* dw = dynamic_cast<Word*>(w))
        unindexWord(dw);
    touchVocabulary();
    if (release)
        w->release();
    return true;
}

// Gives null for a text that is blank after trimming or already in the index. The check has to
// come first, since insertWord would let the new word take over the existing entry.
Word* WordGroup::createWord(const QString& text, const QString& context, const QString& translation)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || m_index.contains(t))
        return nullptr;
    auto* w = new Word(t, context.trimmed(), translation);
    addIndexedWord(w);
    // A word whose row could not be written gets it at the group's next
    // store.
    if (!w->ensurePersistant())
        VLM_FAIL(QStringLiteral("failed to store word ") + t);
    return w;
}

// Goes by the text alone: a word of the same text with another context or translation counts as
// present.
bool WordGroup::lacksWord(const Word* word) const
{
    return !m_index.contains(word->text());
}

Word* WordGroup::findWord(const QString& text) const
{
    return m_index.value(text, nullptr);
}

void WordGroup::addIndexedWord(Word* word)
{
    addWord(word);
}

// With deleteRows the row goes first, so a failed delete leaves the word where it was, in list and
// index. Without it, the word just leaves the group and is not released, ready for another one.
bool WordGroup::removeWord(Word* word, bool deleteRows)
{
    if (!word || word->owner() != this) {
        VLM_FAIL(QStringLiteral("expected word of the group ") + (word ? word->toDebugString() : QString()));
        return false;
    }
    if (deleteRows) {
        WordsGroupManager* m = wordsManager();
        if (!m || !m->dataDb()) {
            VLM_FAIL(QStringLiteral("expected valid DB"));
            return false;
        }
        if (!removeWords(m->dataDb()->connection(), {word}))
            return false;
    }
    // Copied now because the word may be released before the message below needs its text.
    const QString text = word->text();
    if (!snc::word_group::removeWord(word, false))
        return false;
    const bool indexed = unindexWord(word);
    touchVocabulary();
    if (deleteRows)
        word->release();
    if (!indexed) {
        VLM_FAIL(QStringLiteral("failed to locate word in map %1 %2").arg(text).arg(m_index.size()));
        return false;
    }
    return true;
}

// Call it after the text has changed, with the text from before. Renaming "tree" to "oak" erases
// "tree", if that entry is this word's, and adds "oak" unless another word holds it.
void WordGroup::rekeyWord(Word* word, const QString& formerText)
{
    const auto it = m_index.find(formerText);
    if (it != m_index.end() && it.value() == word)
        m_index.erase(it);
    // Another word already holding the text keeps its entry (a merge may
    // bring in such a copy); this one is then found by the list alone.
    if (!m_index.contains(word->text()))
        m_index.insert(word->text(), word);
}

// True also when the entry under the text belongs to another word and is left in place. False
// means that the index knows neither the text nor the word.
bool WordGroup::unindexWord(const Word* word)
{
    const auto it = m_index.find(word->text());
    if (it != m_index.end()) {
        // A loaded duplicate row of the same text leaves the entry to the
        // word that holds it.
        if (it.value() == word)
            m_index.erase(it);
        return true;
    }
    // Nothing stands under the word's present text, so the word itself is looked for under other
    // keys. This walks the whole index, but a key left behind would keep pointing at a word that
    // is gone.
    for (auto i = m_index.begin(); i != m_index.end(); ++i) {
        if (i.value() == word) {
            m_index.erase(i);
            return true;
        }
    }
    return false;
}

// Replaces the words in memory with those of the file. The old ones are released before the
// checks, so a failure there leaves the group empty; a read that breaks off leaves the words read
// so far and returns false.
bool WordGroup::loadWords()
{
    releaseAll();
    if (m_wgid == -1) {
        VLM_FAIL(QStringLiteral("expected group with DB record"));
        return false;
    }
    WordsGroupManager* m = wordsManager();
    VlmDB* db = m ? m->dataDb() : nullptr;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected valid DB"));
        return false;
    }
    QSqlQuery q(db->connection());
    // The Word constructor reads these columns by position, so their order must match it.
    const QString sql =
        QStringLiteral("SELECT wid,word,context,translation,syid,mdc,mvc FROM vlm_words where wgid=%1")
            .arg(quint32(m_wgid));
    if (!q.prepare(sql) || !q.exec()) {
        reportSqlError(q, sql);
        return false;
    }
    while (q.next()) {
        auto* w = new Word(db, q);
        // The word joins its group before it is registered, so what the database hands out already
        // has an owner. A row id of -1 is left unregistered, matching the test in the destructor.
        addIndexedWord(w);
        if (w->id() != -1)
            db->registerWord(w);
    }
    return rowsReadWhole(q);
}

void WordGroup::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    touchVocabulary();
    setWordGroupSyncModified(this, mk_GROUP_ACTIVE);
}

// Replaces the three style bits and keeps the other bits of the attribute byte. When neither bits
// nor colour change, it returns without a mark or a new revision.
void WordGroup::setStyle(bool bold, bool italic, bool underline, const QColor& color)
{
    quint8 bits = quint8(m_fontAttr & ~(fa_BOLD | fa_ITALIC | fa_UNDERLINE));
    if (bold)
        bits |= fa_BOLD;
    if (italic)
        bits |= fa_ITALIC;
    if (underline)
        bits |= fa_UNDERLINE;
    if (bits == m_fontAttr && color.rgb() == m_color.rgb())
        return;
    m_fontAttr = bits;
    // Takes the three channels without alpha, the same form the row constructor builds, so a
    // colour set here and one loaded later compare alike.
    m_color = QColor(color.red(), color.green(), color.blue());
    touchVocabulary();
    setWordGroupSyncModified(this, mk_GROUP_STYLE);
}

WordsGroupManager* WordGroup::wordsManager() const
{
    // Reports a missing manager here already, so a caller's own message comes in addition to this
    // one.
    auto* m = dynamic_cast<WordsGroupManager*>(m_parent);
    if (!m)
        VLM_FAIL(QStringLiteral("expected words manager"));
    return m;
}

void WordGroup::setDbRecord(VlmDB* db, int wgid)
{
    m_wgid = wgid;
    m_db = db;
    if (wgid != -1 && db)
        db->registerWordGroup(this);
}

// Keeps the id and drops the pointer alone. The database has to forget the word first, while m_db
// still leads to it.
void Word::detachDataDb()
{
    if (m_db)
        m_db->forget(this);
    m_db = nullptr;
}

// Ties the word to a row without looking at its owner, unlike setDbRecord, which needs a group.
void Word::rebindRow(VlmDB* db, int id)
{
    m_db = db;
    m_wid = id;
    if (db)
        db->registerWord(this);
}

// The reverse of rebindRow. The database forgets the word while it still has its id; with -1 set
// afterwards, the destructor has nothing to unregister, even though m_db points to a database
// again.
void Word::unbindRow(VlmDB* former)
{
    if (m_db)
        m_db->forget(this);
    m_wid = -1;
    m_db = former;
}

// Reaches down to the words, since each has a database pointer of its own. The group's rebindRow
// and unbindRow act on the group alone, and its words have to be handled one by one.
void WordGroup::detachDataDb()
{
    if (m_db)
        m_db->forget(this);
    m_db = nullptr;
    for (snc::word* w : m_words)
        static_cast<Word*>(w)->detachDataDb();
}

void WordGroup::rebindRow(VlmDB* db, int id)
{
    m_db = db;
    m_wgid = id;
    if (db)
        db->registerWordGroup(this);
}

void WordGroup::unbindRow(VlmDB* former)
{
    if (m_db)
        m_db->forget(this);
    m_wgid = -1;
    m_db = former;
}

// --- WordsGroupManager ------------------------------------------------------

WordsGroupManager::WordsGroupManager(VlmDB* db) : m_db(db)
{
    touchVocabulary();
}

WordsGroupManager::~WordsGroupManager()
{
    snc::cit::releaseAll();
    touchVocabulary();
}

void WordsGroupManager::assignContent(const snc::cit_base*)
{
    VLM_FAIL(QStringLiteral("NA"));
}

snc::cit_base* WordsGroupManager::newInstance() const
{
    VLM_FAIL(QStringLiteral("NA"));
    return nullptr;
}

QString WordsGroupManager::typeName() const
{
    return QStringLiteral("ManagerOfWords");
}

QString WordsGroupManager::title() const
{
    return QStringLiteral("WordGroupManager");
}

bool WordsGroupManager::kill()
{
    VLM_FAIL(QStringLiteral("NA"));
    return false;
}

const snc::cdb* WordsGroupManager::syncDB() const
{
    return syncOf(m_db);
}

snc::cdb* WordsGroupManager::syncDB()
{
    return syncOf(m_db);
}

void WordsGroupManager::setPersistantDB(snc::persistantDB* db)
{
    m_db = dynamic_cast<VlmDB*>(db);
}

void WordsGroupManager::setPindex(int)
{
    VLM_FAIL(QStringLiteral("NA"));
}

// A failing group is reported and the loop goes on to the next. The result is true either way, so
// it does not tell whether every group was stored.
bool WordsGroupManager::persist(int depth, int attachmentMask)
{
    for (snc::cit* c : m_children)
        if (!c->ensurePersistant(depth, attachmentMask))
            VLM_FAIL(QStringLiteral("failed-to-store ") + c->toDebugString());
    return true;
}

// The static_cast to WordGroup in loadGroups relies on the children being word groups.
bool WordsGroupManager::canAcceptChild(const snc::cit* child) const
{
    return dynamic_cast<const WordGroup*>(child) != nullptr;
}

void WordsGroupManager::ensureImagesLoaded()
{
    VLM_FAIL(QStringLiteral("NA"));
}

void WordsGroupManager::ensureCommentsLoaded()
{
    VLM_FAIL(QStringLiteral("NA"));
}

void WordsGroupManager::linksChanged()
{
    VLM_FAIL(QStringLiteral("NA"));
}

void WordsGroupManager::appendGroup(WordGroup* group)
{
    // Joins the group at the end of the list. A group made without a row has no database yet and
    // takes the manager's; one that has a database keeps it.
    insertChild(childCount(), group);
    if (!group->m_db)
        group->m_db = m_db;
    touchVocabulary();
}

// Loads in two passes: all the groups first, then the words of each. The groups in memory are
// released at the start, so a failure does not bring them back.
bool WordsGroupManager::loadGroups()
{
    snc::cit::releaseAll();
    if (!m_db) {
        VLM_FAIL(QStringLiteral("expected valid DB"));
        return false;
    }
    QSqlQuery q(m_db->connection());
    // The order of the columns is the one the WordGroup constructor reads by position.
    const QString sql = QStringLiteral("SELECT wgid,gname,font_attr,color,active,syid,mdc FROM vlm_wgroups");
    if (!q.prepare(sql) || !q.exec()) {
        reportSqlError(q, sql);
        return false;
    }
    while (q.next()) {
        auto* g = new WordGroup(this, q);
        appendGroup(g);
        if (g->id() != -1)
            m_db->registerWordGroup(g);
    }
    // Groups that could not be read are not missing ones: no default group
    // is written into a file whose groups broke off.
    if (!rowsReadWhole(q))
        return false;
    if (m_children.empty())
        createDefaultGroup();
    // Each group is loaded even after another has failed, as the call stands before the &&; one
    // failure still makes the result false.
    bool ok = true;
    for (snc::cit* c : m_children)
        ok = static_cast<WordGroup*>(c)->loadWords() && ok;
    return ok;
}

// Does not look for a group of the same name; a caller that wants names unique asks groupByName
// first.
WordGroup* WordsGroupManager::createGroup(const QString& name)
{
    auto* g = new WordGroup;
    // Named before it joins the tree: a new group has no row to mark.
    g->m_name = name;
    appendGroup(g);
    // A failed insert is reported; the group stays, and its row is tried
    // again before any word of it is stored.
    if (!g->ensurePersistant(-1, kAllAttachments))
        VLM_FAIL(QStringLiteral("failed to store word group ") + name);
    return g;
}

void WordsGroupManager::createDefaultGroup()
{
    if (!m_children.empty())
        return;
    qCDebug(vlmLog) << "creating default Keyword group";
    createGroup(QString::fromLatin1(snc::defaultWordGroupName));
}

WordGroup* WordsGroupManager::defaultGroup()
{
    if (m_children.empty())
        createDefaultGroup();
    if (m_children.empty()) {
        VLM_FAIL(QStringLiteral("expected groups"));
        return nullptr;
    }
    // The current group's id comes from the application's settings, not from this database, so it
    // may match no group here. With 7 in the settings and groups 3 and 5 loaded, groupById gives
    // null and the first group, 3, is returned.
    if (WordGroup* g = groupById(AppSettings::currWordGroupId()))
        return g;
    return groupAt(0);
}

WordGroup* WordsGroupManager::groupById(int id) const
{
    for (snc::cit* c : m_children)
        if (c->id() == id)
            return dynamic_cast<WordGroup*>(c);
    return nullptr;
}

// Upper and lower case are treated alike, so "verbs" finds "Verbs"; of several matches the first
// in the list is returned.
WordGroup* WordsGroupManager::groupByName(const QString& name) const
{
    for (snc::cit* c : m_children)
        if (c->title().compare(name, Qt::CaseInsensitive) == 0)
            return dynamic_cast<WordGroup*>(c);
    return nullptr;
}

WordGroup* WordsGroupManager::groupAt(int i) const
{
    return dynamic_cast<WordGroup*>(childAt(i));
}

// The rows are deleted before the group leaves the list, so a refused delete leaves the group in
// memory as it was.
bool WordsGroupManager::removeGroup(WordGroup* group, bool deleteRows)
{
    if (!group || group->parent() != this) {
        VLM_FAIL(QStringLiteral("failed to find group"));
        return false;
    }
    // A group without a row (one a merge brought in) has no rows to delete;
    // its words cannot have rows either.
    if (deleteRows && dbp::isStoredId(group->id()) && !removeWordGroup(group)) {
        VLM_FAIL(QStringLiteral("failed to remove word group ") + group->title());
        return false;
    }
    remove_cit(group, deleteRows);
    touchVocabulary();
    // Does nothing while groups are left. After the last one is removed it makes a new default
    // group, so that words still have a place to go.
    createDefaultGroup();
    return true;
}

bool WordsGroupManager::removeAllGroups()
{
    // Works on a copy because removeGroup changes m_children. The default group made when the last
    // one goes is not in the copy, so it is still there at the end.
    std::vector<WordGroup*> groups;
    for (snc::cit* c : m_children) {
        auto* g = dynamic_cast<WordGroup*>(c);
        if (!g) {
            VLM_FAIL(QStringLiteral("expected word group"));
            return false;
        }
        groups.push_back(g);
    }
    bool ok = true;
    for (WordGroup* g : groups)
        ok = removeGroup(g, true) && ok;
    return ok;
}

// A null group leaves the setting as it is, and an unchanged id is not written again.
void WordsGroupManager::setCurrentGroup(const WordGroup* group)
{
    if (group && group->id() != AppSettings::currWordGroupId())
        AppSettings::setCurrWordGroupId(group->id());
}

// Passes the call down: each group lets go of its own pointer and then of those of its words. The
// groups and words stay in memory.
void WordsGroupManager::detachDataDb()
{
    m_db = nullptr;
    for (snc::cit* c : m_children)
        if (auto* g = dynamic_cast<WordGroup*>(c))
            g->detachDataDb();
}

} // namespace dbp
