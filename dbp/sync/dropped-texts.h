#pragma once
// Text files dropped from other applications become topics: each file is
// read within the size cap of one text file, the whole drop within a total,
// and the text is turned into note HTML. Reading does not touch the outline,
// so it may run in any thread; a drop of much text is read in the
// background job (work-job.h) and its topics made at the job's end.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace dbp {

struct DroppedText {
    QString path;
    // The file's base name: the topic's title.
    QString title;
    QString html;
    QString plain;
};

struct DroppedTexts {
    enum End { Finished, SizeLimit, Cancelled };
    End end = Finished;
    // The files read, in drop order.
    std::vector<DroppedText> texts;
    // What the user is told of each file not read, in drop order.
    QStringList refusals;
    qint64 bytesRead = 0;
};

// The most text one drop brings in: the total of the directory import.
constexpr qint64 kMaxDropTextBytes = 16 * 1024 * 1024;

// At most the bytes the files would give: the sizes of the regular files
// within the cap of one file (others are refused unread). A drop is judged
// by it before anything is read.
qint64 droppedTextBytes(const QStringList& files, qint64 maxFileBytes);

// Reads the files in order, in the calling thread. A file refused (too
// large, not text, not a regular file, not there) is told in refusals; when
// the text read passes maxTotalBytes the reading ends with SizeLimit and
// nothing read is kept. cancelled, when given, is asked before each file
// (Cancelled: nothing kept); progress, when given, gets the number of files
// done after each.
DroppedTexts readDroppedTexts(const QStringList& files, qint64 maxFileBytes, qint64 maxTotalBytes,
                              const std::function<bool()>& cancelled = {},
                              const std::function<void(int)>& progress = {});

// What the user is told of a drop whose text passes the total.
QString droppedTextsTooLarge(qint64 bytes);

} // namespace dbp
