#pragma once
// The image-file transfers still to do after a sync, kept in a small SQLite
// file of their own ("media_resolve_db.n8d" in the sync work folder), so that
// an interrupted sync finishes them at its next attempt. Each record is
// pending until marked done (or dropped); the file goes once nothing is
// pending.
//
// Each record also keeps the kind of sync point that made it (its ids are
// that sync point's) and the sides of its sync whose new state is in place:
// a transfer follows the database of its side, so it may run only once that
// side was replaced or handed back. It also keeps when it was written and
// how many runs it stayed pending through, so that none stays pending for
// ever.
//
// One file is open at a time, on the connection "sync-resolve". GUI thread
// only (the sync runs there).

#include "snc/snc-resolve.h"

#include <QString>

namespace dbp {

// The file inside the sync work folder.
QString resolutionDBPath(const QString& folder);

// Where a damaged file is set aside: its path with ".damaged" added.
QString damagedResolutionDBPath(const QString& folder);

// What a file of the folder holds, read on a connection of its own that
// reports nothing (no box, no SQL in the log) and changes nothing. Damaged
// only when SQLite says the file is no database or is malformed, or the file
// lacks the tables (0 bytes, another database); then pending holds the
// pending records read before the damage, and readWhole tells whether all
// were read. Unknown for a file that cannot be opened or is held by a lock:
// nothing may be concluded about its records.
struct ResolutionFileProbe {
    enum State { Readable, Damaged, Unknown };
    State state = Unknown;
    snc::ResolutionRequestList pending;
    bool readWhole = false;
    QString reason; // SQLite's own words, for the log
};
ResolutionFileProbe probeResolutionDB(const QString& folder);

// Makes a new file with every request pending, numbered 1, 2, 3, ... in list
// order (the requests' own ids are not kept), and closes it. An older file is
// replaced. False when the file cannot be made; nothing is left open then.
bool createResolutionDB(int syncPoint, const QString& folder, const snc::ResolutionRequestList& requests);
// The number of pending records and, in syncPoint, the number of the sync
// point that made the file. 0 without a file (syncPoint untouched). -1 when
// the file cannot be opened or read: the state is unknown, and a caller must
// not take it for "nothing pending". A file this call opened is closed again.
int pendingResolutionCount(const QString& folder, int& syncPoint);
// Reads the pending records in record order and leaves the file open for
// markResolutionDone. False without a file, when a file is open already,
// or when it cannot be read (then closed again).
bool loadResolutionRecords(const QString& folder, snc::ResolutionRequestList& list);
// Marks one record of the open file done; written at once.
bool markResolutionDone(int recordNumber);
// Closes the file and deletes it when nothing is pending any more. A file
// whose pending records cannot be counted is kept.
void closeResolutionDB(const QString& folder);
bool isResolutionDBOpen();

// --- sync point kinds and committed sides --------------------------------

// The sides of a sync whose new state is in place.
enum ResolutionSide {
    ResolveLocalSide = 1,  // the merged copy replaced the data database
    ResolveRemoteSide = 2, // the merged remote archive was handed back
};
// The side a transfer kind follows: the local side for "down", "del-L" and
// "move-L", the remote side for "up", "del-R" and "move-R"; 0 for any other
// number.
int resolutionSideOf(int updateType);

// A pending record as stored.
struct ResolutionRecord {
    snc::ResolutionRequest request;
    int syncPoint = 0; // the kind of sync point that made it
    int committed = 0; // ResolutionSide bits
    int runs = 0;      // resolution runs it stayed pending through
    qint64 made = 0;   // when it was written, seconds since the epoch
};

// Adds the requests as pending records of the sync point kind, with no side
// committed, after the records the file holds (a new file when there is
// none), in one transaction; firstRecord receives the number of the first
// one. False when the file cannot be made or written: a new file is removed
// again, an existing one keeps just its old records.
bool addResolutionRecords(int syncPoint, const QString& folder, const snc::ResolutionRequestList& requests,
                          int& firstRecord);
// Marks the side committed (or, for a side that was put back, no longer
// committed) on the records numbered firstRecord and later. False (nothing
// changed) when the file cannot be opened or written.
bool setResolutionSideCommitted(const QString& folder, int firstRecord, ResolutionSide side, bool committed);
// Reads the pending records with their kinds and sides, in record order, and
// leaves the file open like loadResolutionRecords.
bool loadResolutionRecords(const QString& folder, QList<ResolutionRecord>& list);
// Takes one record of the open file out of the pending ones without
// carrying it out (status 3); written at once.
bool markResolutionDropped(int recordNumber);
// The number of pending records of one sync point kind; -1 when the file
// cannot be opened or read; 0 without a file. A file this call opened is
// closed again.
int pendingResolutionCountOf(const QString& folder, int syncPoint);

// At the end of a resolution run on the open file: every record still
// pending counts one more run, and those that have now stayed pending
// through at least minRuns runs and were written at or before madeBefore
// are given up (status 4), in one transaction; givenUp receives them.
// False when the file cannot be written (nothing changed then).
bool noteResolutionRun(int minRuns, qint64 madeBefore, QList<ResolutionRecord>& givenUp);

} // namespace dbp
