#pragma once
// Sync information of stored objects (SYID and counters, written after a
// merge changed them) and the write-back of a merged database. The writers
// of each object kind are declared in persistence.h; they store what the
// objects hold and never stamp or compare counters.

class QSqlDatabase;
class VlmDB;
class ktExtension;
namespace snc {
class cit_base;
class ResolutionRequest;
}
#include <QList>

namespace dbp {

// Shared statement builders; table and id column are fixed names given by
// the writers, the SYID is always bound. Each clears the object's sync
// request once its row is written; on a failed statement (reported with the
// SQL error box) the request stays for the next attempt.
// syid, mdc and mvc of the row whose id column holds the object's id.
[[nodiscard]] bool updateSyncInfoMvc(snc::cit_base* object, QSqlDatabase& db, const char* table, const char* idColumn);
// syid and mdc (the tables of links and word groups have no mvc).
[[nodiscard]] bool updateSyncInfo(snc::cit_base* object, QSqlDatabase& db, const char* table, const char* idColumn);
// mdc of an extension's row, keyed by its owner item's id.
[[nodiscard]] bool updateMdc(ktExtension* ext, QSqlDatabase& db, const char* table, const char* idColumn);

// Writes a merged database back as one unit of work: every pending request
// of its tree and vocabulary, then its own counter. False, with nothing of
// it kept in the file, when any part fails; the merged copy is then to be
// dropped (its objects count as written). The history row for the sibling
// is written apart (RootTopic::storeSiblingHistory), once both files hold
// their merge.
[[nodiscard]] bool writeBackMerge(VlmDB* db, VlmDB* sibling);

// The merge step of a sync over two opened copies: both get their sync
// record, objects without a SYID get one (kept whatever follows), the merge
// runs, and when it changed anything both are written back, then each
// records the other's new counter, and the image-file requests get their
// ids. Each copy's changes (the merge's own row deletes included) are one
// unit of work on its file, so a failed merge or write-back, or a process
// that dies on the way, leaves each file as it was or wholly merged; the
// histories are written only after both files hold the merge, so the next
// sync after a failure between the two converges. changesFound receives
// whether the merge changed anything whenever it ran. Nothing may be
// stored, uploaded or replaced unless this returns true. Both files are a
// sync's work copies: their commits are not flushed to disk, so only a
// system crash during a sync can damage them, and that sync starts again.
bool mergeDatabaseCopies(VlmDB* local, VlmDB* remote, QList<snc::ResolutionRequest>* requests,
                         bool* changesFound);

// After a merge: a copy that holds more than one recycle bin (each side had
// its own before they first met) keeps one right under the root, the same
// one on both copies, and every other bin becomes a plain topic inside it,
// marked for the write-back with the copy's own counter. Returns the number
// of bins changed or moved (0: nothing to do).
int settleRecycleBins(VlmDB* db);

// Gives every object of the database that has no SYID one and stores it, in
// a unit of its own (what a merge does first, before it compares).
[[nodiscard]] bool storeMissingIdentities(VlmDB* db);

} // namespace dbp
