#pragma once
// Text files that come from outside the program (dropped onto a row or a
// note, inserted, imported with a folder, compared by the code-folder sync)
// are read through here: within a size cap, only when they are regular files
// (a FIFO or a device is refused without opening it for a blocking read) and
// only when their bytes look like text. Any thread.

#include <QString>

namespace dbp {

enum class TextFileStatus { Ok, TooLarge, NotText, NotRegular, OpenFailed };

struct TextFile {
    TextFileStatus status = TextFileStatus::OpenFailed;
    // The file's text decoded as UTF-8, line ends as "\n"; only when Ok.
    QString text;
    // The size on disk (-1 when unknown); for Ok the bytes read.
    qint64 size = -1;
    // The open error of the system, for OpenFailed.
    QString openError;

    bool ok() const { return status == TextFileStatus::Ok; }
};

// Reads the file at path when it is a regular file of at most maxBytes
// bytes whose content is text. A file that grows past maxBytes while it is
// read is refused as too large; no more than maxBytes + 1 bytes are read.
TextFile readOutsideTextFile(const QString& path, qint64 maxBytes);

// True when the bytes look like text: no NUL byte, and few control
// characters other than the usual white space.
bool looksLikeText(const QByteArray& bytes);

// What the user is told about a file that was not read (names the file);
// empty for Ok.
QString textFileRefusal(const TextFile& file, const QString& path, qint64 maxBytes);

// "512 bytes", "12 KB", "4.0 MB".
QString byteSizeText(qint64 bytes);

} // namespace dbp
