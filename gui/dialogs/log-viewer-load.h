#pragma once
// What the log viewer shows, read from the files: the run log (repeated
// lines folded, filtered by two texts), a sync log grouped into its
// beginning, body and end, the archived sync logs with their error counts,
// and the sync work folders to choose from. Each log becomes a tree of
// topics that is never stored: one row per line.
//
// Widget-free; GUI thread only (the topics are the outline's classes).

#include "model/ktfolder.h"

#include <QList>
#include <QString>

// One line of a log: its title is the line as read, line end included.
class ktLogLine : public ktTopic {
public:
    explicit ktLogLine(const QString& text = QString());

    snc::cit_base* newInstance() const override { return new ktLogLine; }
    bool isTitleEditable() const override { return false; }
    QPixmap expandIcon() const override { return QPixmap(); }
    QPixmap typeIcon() const override { return QPixmap(); }
    QString displayTitle() const override { return title().trimmed(); }
    // A log line is no outline topic: the Delete key does not take it out
    // of the log.
    [[nodiscard]] bool remove(bool noConfirm) override;

    // Shown at the right end of the row in the small font (the error count
    // of an archived sync log); empty for most lines.
    QString annotation;
};

namespace logview {

// The run log's two filters, both case-sensitive: a line must contain the
// in-filter and must not contain the out-filter; an empty filter lets every
// line through.
struct LogFilter {
    QString in;
    QString out;
    bool passes(const QString& text) const;
};

// Appends a new line to the topic; with a filter, a line it refuses is not
// added (null).
ktLogLine* addLine(ktTopic* to, const QString& text, const LogFilter* filter = nullptr);

// "Log size %1 (Bytes)" up to 1024 bytes, else "Log size %1 (KB)" in whole
// kilobytes.
QString logSizeText(qint64 bytes);

// The run log at path as a new root (one reference for the caller): the
// header lines "Working log", the path, the size and both filters, then the
// filtered lines, a run of equal lines shown once followed by the bold note
// "<LAST LINE REPEATED %1 times>" (the last line of the file is always
// shown; a run that ends there gets no note). A file that cannot be read
// gives the one filtered line "Log file not found".
ktTopic* loadWorkingLog(const QString& path, const LogFilter& filter);

// Topic titles of the sync log groups.
extern const char* const kBeginSync;
extern const char* const kEndSync;

// A sync log as a new root: the group "BEGIN SYNC" ("History sync log", the
// path, the size, then the lines up to the one that starts with "sanity test
// passed"), the lines of the body, and the group "END SYNC" from the line
// that starts with "sync completed" on. Both groups are expanded. Without
// the file: the empty "BEGIN SYNC" and the line "Log file not found".
ktTopic* loadSyncLog(const QString& path);

// The archived sync logs of the folder as a new root: one line per entry,
// titled with its file name, in name order without regard to case, with its
// error count as annotation when above 0.
ktTopic* loadLogArchives(const QString& folder);
// The sum of the numbers in square brackets on the lines of the file that
// hold "==============" (a text that is no number counts 0); 0 when the file
// cannot be read.
int countArchiveErrors(const QString& path);

// A sync work folder of the data folder: "DEFAULT synclog" for
// "tmp_sync_area", "<id> synclog" for "tmp_sync_area4<id>".
struct SyncArea {
    QString label;
    QString logPath; // the folder's absolute path + "/sync.log"
};
// The sync work folders in the folder, by name without regard to case.
QList<SyncArea> listSyncAreas(const QString& dataRoot);

// The sync identity named in a line ("sid=<db id>-<time>/...") and the kind
// of object its "t=<letter> " names (1 when none); false when the line
// names none.
bool parseSyncIdLine(const QString& line, QString* syid, int* kind);

} // namespace logview
