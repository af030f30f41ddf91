// Reading the logs into trees of lines for the log viewer.
#include "dialogs/log-viewer-load.h"

#include "frame/app-paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ktLogLine::ktLogLine(const QString& text) : ktTopic(text) {}

bool ktLogLine::remove(bool noConfirm)
{
    (void)noConfirm;
    // The refusal is the same whether or not the caller asked for a confirmation, hence the
    // ignored argument.
    return false;
}

namespace logview {

const char* const kBeginSync = "BEGIN SYNC";
const char* const kEndSync = "END SYNC";

namespace {

// The next line as read, line end included; empty at the end of the file.
QString readLine(QFile& f)
{
    // A blank line comes back as its line end, not as an empty text. That lets loadWorkingLog tell
    // a blank last line from a file with nothing in it.
    return QString::fromUtf8(f.readLine());
}

// A log holds thousands of lines: they are put in place the way the tree
// loader does it, without order keys and without recording anything.
void append(ktTopic* to, ktTopic* child)
{
    // Inserting at childCount() keeps the rows in file order. A child that is taken keeps its
    // creation reference for the tree; one that is refused has no other owner, so it is released
    // here.
    if (!to->insertChild(child, to->childCount(), true))
        child->release();
}

ktTopic* addGroup(ktTopic* to, const char* title)
{
    auto* group = new ktTopic(QString::fromLatin1(title));
    group->setExpanded(true);
    append(to, group);
    return group;
}

} // namespace

bool LogFilter::passes(const QString& text) const
{
    // The emptiness tests are needed because QString::contains finds an empty text in every
    // string: an empty out-filter would otherwise refuse every line. With in "sync" and out "ok",
    // "sync failed" passes and "sync ok" does not.
    if (!in.isEmpty() && !text.contains(in))
        return false;
    return out.isEmpty() || !text.contains(out);
}

ktLogLine* addLine(ktTopic* to, const QString& text, const LogFilter* filter)
{
    if (!to || (filter && !filter->passes(text)))
        return nullptr;
    auto* line = new ktLogLine(text);
    append(to, line);
    return line;
}

QString logSizeText(qint64 bytes)
{
    // The division drops the remainder: 1024 gives "1024 (Bytes)", while 1025 and 2047 both give
    // "1 (KB)".
    if (bytes <= 1024)
        return QStringLiteral("Log size %1 (Bytes)").arg(bytes);
    return QStringLiteral("Log size %1 (KB)").arg(bytes / 1024);
}

ktTopic* loadWorkingLog(const QString& path, const LogFilter& filter)
{
    auto* root = new ktTopic;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // This row goes through the filter like a log line, so an in-filter it does not contain
        // leaves the root without rows.
        addLine(root, QStringLiteral("Log file not found"), &filter);
        return root;
    }
    // The header rows are added without the filter, so the path, size and filter texts show even
    // when the filter refuses every line of the log.
    addLine(root, QStringLiteral("Working log"));
    addLine(root, path);
    addLine(root, logSizeText(f.size()));
    addLine(root, filter.out.isEmpty() ? QStringLiteral("filter-out: NONE") : QStringLiteral("filter-out:") + filter.out);
    addLine(root, filter.in.isEmpty() ? QStringLiteral("filter-in: NONE") : QStringLiteral("filter-in:") + filter.in);

    // A run of equal lines shows once, then a note of how often it came
    // again. The line read last is shown whatever it repeats, and a run
    // that ends with the file gets no note.
    QString previous;
    // Counts only the repeats, not the first showing. For the lines A A A B C, A is shown once,
    // count reaches 2, and B brings the note "REPEATED 2 times" before its own row.
    int count = 0;
    QString line = readLine(f);
    // The line in hand is read one step ahead of the rows. Once the last one has been read,
    // atEnd() ends the loop with that line still pending, and the code after the loop adds it.
    while (!f.atEnd()) {
        if (line != previous) {
            if (count > 0) {
                // Runs are compared on the raw lines, before the filter, so a refused line still
                // ends a run. The note is filtered too and may be dropped, in which case there is
                // no row to make bold.
                const QString note = QStringLiteral("<LAST LINE REPEATED %1 times>").arg(count);
                if (ktLogLine* added = addLine(root, note, &filter))
                    added->toggleFontStyle(true, false, false);
            }
            addLine(root, line, &filter);
            count = 0;
        } else {
            ++count;
        }
        previous = line;
        line = readLine(f);
    }
    // Nothing at all was read from an empty file.
    if (!line.isEmpty())
        addLine(root, line, &filter);
    return root;
}

ktTopic* loadSyncLog(const QString& path)
{
    auto* root = new ktTopic;
    ktTopic* begin = addGroup(root, kBeginSync);
    // An empty path stands for the default sync log. The resolved name can be empty as well, which
    // is tested before the open.
    const QString file = path.isEmpty() ? dbp::sync_log_path(QString()) : path;
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        addLine(root, QStringLiteral("Log file not found"));
        return root;
    }
    addLine(begin, QStringLiteral("History sync log"));
    addLine(begin, file);
    addLine(begin, logSizeText(f.size()));

    enum class Section { Begin, Body, End };
    // The section only moves forward, and the End section is entered just after its group is made,
    // so end is not null there. A "sync completed" line met before "sanity test passed" stays an
    // ordinary line of the first group.
    Section section = Section::Begin;
    ktTopic* end = nullptr;
    while (!f.atEnd()) {
        const QString line = readLine(f);
        switch (section) {
        case Section::Begin:
            addLine(begin, line);
            // Tested after the line is added, so the marker closes the first group as its last
            // row. Without the marker, every line of the file stays in that group.
            if (line.startsWith(QLatin1String("sanity test passed")))
                section = Section::Body;
            break;
        case Section::Body:
            if (line.startsWith(QLatin1String("sync completed"))) {
                end = addGroup(root, kEndSync);
                addLine(end, line);
                section = Section::End;
            } else {
                addLine(root, line);
            }
            break;
        case Section::End:
            addLine(end, line);
            break;
        }
    }
    return root;
}

int countArchiveErrors(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int total = 0;
    while (!f.atEnd()) {
        const QString line = readLine(f);
        if (!line.contains(QLatin1String("==============")))
            continue;
        const int open = line.indexOf(QLatin1Char('['));
        const int close = line.indexOf(QLatin1Char(']'));
        // Asks for at least one character between the first "[" and the first "]", so "[]" and
        // "][" are skipped. In "==============[12]" open is 14 and close is 17, and the two
        // characters from 15 on add 12.
        if (open < 0 || close < open + 2)
            continue;
        total += line.midRef(open + 1, close - open - 1).toInt(nullptr, 10);
    }
    return total;
}

ktTopic* loadLogArchives(const QString& folder)
{
    auto* root = new ktTopic;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        // "." and ".." have no base name.
        if (entry.baseName().isEmpty())
            continue;
        const int errors = countArchiveErrors(entry.absoluteFilePath());
        // The title must stay the bare file name: LogView::selectionChangedOnArcLog appends it to
        // the archive folder's path to find the log.
        ktLogLine* line = addLine(root, entry.fileName());
        if (line && errors > 0)
            line->annotation = QString::number(errors);
    }
    return root;
}

QList<SyncArea> listSyncAreas(const QString& dataRoot)
{
    static const QString kDefault = QStringLiteral("tmp_sync_area");
    static const QString kNumbered = QStringLiteral("tmp_sync_area4");
    QList<SyncArea> out;
    const QFileInfoList dirs =
        QDir(dataRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& dir : dirs) {
        const QString name = dir.fileName();
        SyncArea area;
        // The plain name must match whole, the numbered one only at its start: "tmp_sync_area4abc"
        // becomes "abc synclog", while "tmp_sync_area_old" matches neither and is skipped.
        if (name.compare(kDefault, Qt::CaseInsensitive) == 0)
            area.label = QStringLiteral("DEFAULT synclog");
        else if (name.startsWith(kNumbered, Qt::CaseInsensitive))
            area.label = name.mid(kNumbered.size()) + QStringLiteral(" synclog");
        else
            continue;
        // The log itself is not looked for here. A folder without one is still listed, and
        // choosing it shows "Log file not found".
        area.logPath = dir.absoluteFilePath() + QStringLiteral("/sync.log");
        out << area;
    }
    return out;
}

// Either output may be null, and both are left untouched when the result is false.
bool parseSyncIdLine(const QString& line, QString* syid, int* kind)
{
    const int c = line.indexOf(QLatin1String("sid="));
    if (c < 0)
        return false;
    // Both separators are searched from "sid=" on, and the dash must come before the slash. In
    // "sid=12-345/x" c is 0, d is 6 and a is 10, so the identity is the 6 characters from 4 on,
    // "12-345".
    const int a = line.indexOf(QLatin1Char('/'), c);
    const int d = line.indexOf(QLatin1Char('-'), c);
    if (a < 0 || d < 0 || a < d || a - c < 5)
        return false;
    int k = 1;
    // The letter counts only when a space follows it somewhere; at the very end of the line it is
    // ignored and the kind stays 1.
    const int f = line.indexOf(QLatin1String("t="));
    const int e = f < 0 ? -1 : line.indexOf(QLatin1Char(' '), f);
    if (f >= 0 && e >= 0)
        k = ktItem::typeLetterToSyidKind(line.mid(f + 2, e - f - 2));
    if (syid)
        *syid = line.mid(c + 4, a - c - 4);
    if (kind)
        *kind = k;
    return true;
}

} // namespace logview
