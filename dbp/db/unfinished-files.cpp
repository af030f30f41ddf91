// The record of what an export is writing beside its target.
#include "db/unfinished-files.h"

#include "frame/diag.h"
#include "frame/safe-names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// Far above the record of a backup of many thousands of pictures (a line
// each); a larger one is not read past this.
constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;

bool isCleanAbsolute(const QString& path)
{
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path;
}

// ".<name>-<12 hexadecimal digits>.part", as the export names it.
bool isPartName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^\\.[^/\\\\]+-[0-9a-f]{12}\\.part$"));
    return form.match(name).hasMatch();
}

// "<folder>/mp/<id>" (with file: "<folder>/mp/<id>/<plain name>"), or
// "<folder>/mp" itself for a folder.
bool isMediaPathBeside(const QString& path, const QString& folder, bool file)
{
    const QString mp = folder + QStringLiteral("/mp");
    if (!file && path == mp)
        return true;
    if (!path.startsWith(mp + QLatin1Char('/')))
        return false;
    const QStringList parts = path.mid(mp.size() + 1).split(QLatin1Char('/'));
    if (parts.size() != (file ? 2 : 1))
        return false;
    bool number = false;
    const qint64 id = parts[0].toLongLong(&number);
    if (!number || id <= 0 || parts[0] != QString::number(id))
        return false;
    return !file || isPlainFileName(parts[1]);
}

// A plain file (not a link, not a folder).
bool isPlainFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

} // namespace

QString unfinishedFilesRecordPath(const QString& dataFile)
{
    // Beside the file itself, as its lock: an open through a symbolic link
    // and the next through the file's own name find one record.
    const QString resolved = QFileInfo(dataFile).canonicalFilePath();
    return (resolved.isEmpty() ? dataFile : resolved) + QStringLiteral(".work");
}

UnfinishedFiles::~UnfinishedFiles()
{
    end();
}

void UnfinishedFiles::begin(const QString& dataFile, const QString& partPath)
{
    end();
    if (dataFile.isEmpty())
        return;
    m_file.setFileName(unfinishedFilesRecordPath(dataFile));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("no record of the export's files beside %s (%s): a kill leaves them", qUtf8Printable(dataFile),
                 qUtf8Printable(m_file.errorString()));
        return;
    }
    add("part", partPath);
}

void UnfinishedFiles::addFolder(const QString& path)
{
    add("dir", path);
}

void UnfinishedFiles::addFile(const QString& path)
{
    add("file", path);
}

void UnfinishedFiles::add(const char* kind, const QString& path)
{
    if (!m_file.isOpen())
        return;
    // A line a path: one that would break its line is left out (and so
    // never removed).
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) {
        qWarning("not recorded: %s", qUtf8Printable(path));
        return;
    }
    // Written through at once: a kill right after finds the line.
    const QByteArray line = QByteArray(kind) + ' ' + path.toUtf8() + '\n';
    if (m_file.write(line) != line.size() || !m_file.flush())
        qWarning("the record of the export's files is cut short: %s", qUtf8Printable(m_file.errorString()));
}

void UnfinishedFiles::end()
{
    if (!m_file.isOpen())
        return;
    m_file.close();
    if (!m_file.remove())
        qWarning("the record %s stays until the next open", qUtf8Printable(m_file.fileName()));
}

int removeUnfinishedFiles(const QString& dataFile)
{
    QFile record(unfinishedFilesRecordPath(dataFile));
    if (!isPlainFile(record.fileName()))
        return 0;
    QByteArray bytes;
    if (record.open(QIODevice::ReadOnly)) {
        bytes = record.read(kMaxRecordBytes);
        record.close();
    }
    QString part;
    std::vector<QString> files;
    std::vector<QString> folders;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        const QString path = line.section(QLatin1Char(' '), 1);
        if (line.isEmpty())
            continue;
        if (part.isEmpty()) {
            // The first line names the temporary file; a record without one
            // is acted on in no way.
            if (kind != QLatin1String("part") || !isCleanAbsolute(path) || !isPartName(QFileInfo(path).fileName()))
                break;
            part = path;
            continue;
        }
        const QString folder = QFileInfo(part).path();
        const bool file = kind == QLatin1String("file");
        if ((file || kind == QLatin1String("dir")) && isCleanAbsolute(path) && isMediaPathBeside(path, folder, file))
            (file ? files : folders).push_back(path);
        else
            qWarning("record %s: line not acted on: %s", qUtf8Printable(record.fileName()), qUtf8Printable(line.left(300)));
    }
    int removed = 0;
    // The temporary file still there: the job never placed its work.
    if (!part.isEmpty() && isPlainFile(part)) {
        for (const QString& f : files)
            if (isPlainFile(f) && QFile::remove(f))
                ++removed;
        // Deepest first; a folder that holds anything else stays.
        for (auto f = folders.crbegin(); f != folders.crend(); ++f)
            if (QDir().rmdir(*f))
                ++removed;
        if (QFile::remove(part))
            ++removed;
    }
    // Its journal is of no file now either way.
    const QString journal = part + QStringLiteral("-journal");
    if (!part.isEmpty() && isPlainFile(journal) && QFile::remove(journal))
        ++removed;
    if (removed > 0)
        qCDebug(vlmLog).noquote() << "removed" << removed << "file(s) and folder(s) of an export killed with its program:"
                                  << part;
    if (!record.remove())
        qWarning("the record %s stays", qUtf8Printable(record.fileName()));
    return removed;
}

} // namespace dbp
