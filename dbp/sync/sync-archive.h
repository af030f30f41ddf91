#pragma once
// The compressed database archive: the form in which the second copy of a
// database travels to and from a sync point, and which the database-open
// dialog can unpack.
//
// Layout: 16 header bytes ("1vlm" then 12 zero bytes), then the whole
// database file as qCompress at level 9 writes it: the length of the file as
// an unsigned 32-bit big-endian number and one zlib stream. A reader takes
// any first byte up to "1".
//
// Both directions stream: memory stays a few hundred kilobytes whatever the
// size. Both refuse a database file larger than kMaxArchivedFileSize, so
// that the length fits its field and a lying archive costs no more disk
// than that.

#include <QByteArray>
#include <QString>

namespace dbp {

constexpr int kArchiveHeaderSize = 16;
// The largest database file packed or unpacked (1 GiB).
constexpr qint64 kMaxArchivedFileSize = qint64(1) << 30;
// The largest archive such a file can give (deflate adds at most a few bytes
// per 16 KiB to data it cannot pack): no archive that is longer is read.
constexpr qint64 kMaxArchiveSize = kArchiveHeaderSize + 4 + kMaxArchivedFileSize + (kMaxArchivedFileSize >> 8);

// The 16 header bytes of a new archive.
QByteArray archiveHeader();

// Packs the database file at source into an archive at target (written whole
// or not at all). False, with a failed-check line naming the path, when the
// source cannot be read or is too large, or the target cannot be written.
bool compressArchive(const QString& source, const QString& target);
// Unpacks the archive at source into the database file at target (written
// whole or not at all). False, with a failed-check line naming the path, for
// a first byte above "1", a declared length that is zero, above the limit or
// more than the compressed bytes could hold, compressed data that is corrupt
// or does not give exactly the declared length, and for files that cannot be
// read or written.
bool uncompressArchive(const QString& source, const QString& target);

// The body of an archive (the bytes from offset 16 on) unpacked in memory:
// exactly the declared number of bytes, and memory for no more than that.
// An empty array for any fault; error then says which (the text of the
// warning).
QByteArray unpackArchiveBody(const QByteArray& body, QString* error = nullptr);

} // namespace dbp
