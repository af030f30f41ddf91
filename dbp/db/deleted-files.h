#pragma once
// The picture files of deleted items still to be removed, kept in the data
// file itself: a delete whose files are removed after its unit of work
// commits records them in that unit, so that a program killed between the
// commit and the removal removes them at the next open instead of leaving
// them, for good, in folders named after ids the file hands out again.
//
// One row per picture in the table "vlm_deleted_files" (owner id, file
// name), made when the first row is recorded. Its rows name files of this
// data folder only: the sync, the export and the backup copy items, never
// the table, so no copy carries a row that would remove something.

#include <QString>

#include <vector>

class QSqlDatabase;

namespace dbp {

struct DeletedFile {
    int ownerId = -1;
    QString fileName;
};

// Inserts the rows, making the table first when missing. Run inside the
// unit of work that deletes the owners' rows. False when a statement failed.
[[nodiscard]] bool recordDeletedFiles(QSqlDatabase& db, const std::vector<DeletedFile>& files);

// Removes the files of the recorded rows (each picture in every size), then
// the rows read. A file stays when an image row of its owner has that name
// now (the owner's id was handed out again); an owner's folders go when
// they are empty and no row has the owner's id. Run after the deleting unit
// has committed, on the connection of the thread that runs it, outside any
// unit, and at every open of the data file (what a killed program left).
// The number of rows carried out; -1 when the rows could not be read or
// forgotten (they stay for the next open).
int removeDeletedFiles(QSqlDatabase& db);

} // namespace dbp
