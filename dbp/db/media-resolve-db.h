#pragma once
// The image-file transfers still to do after a sync, kept in a small SQLite
// file of their own ("media_resolve_db.n8d" in the sync work folder), so that
// an interrupted sync finishes them at its next attempt. Each record is
// pending until marked done; the file goes once nothing is pending.
//
// One file is open at a time, on the connection "sync-resolve". GUI thread
// only (the sync runs there).

#include "snc/snc-resolve.h"

#include <QString>

namespace dbp {

// The file inside the sync work folder.
QString resolutionDBPath(const QString& folder);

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

} // namespace dbp
