// The record of what an export is writing beside its target.
#include "db/unfinished-files.h"

#include "db/data-file-lock.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "frame/safe-names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// Far above the record of a backup of many thousands of pictures (two
// lines each); a larger one is not read past this.
constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;

// The first line of every record: a file without it is none of ours.
const QByteArray kHeader = QByteArrayLiteral("velmora work record 1");

bool isCleanAbsolute(const QString& path)
{
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path;
}

// ".<name>-<12 hexadecimal digits>.part", as the export names it; the tag
// in tag.
bool isPartName(const QString& name, QString* tag)
{
    static const QRegularExpression form(QStringLiteral("^\\.[^/\\\\]+-([0-9a-f]{12})\\.part$"));
    const QRegularExpressionMatch m = form.match(name);
    if (m.hasMatch() && tag)
        *tag = m.captured(1);
    return m.hasMatch();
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

// "mp/<id>/.<tag>-<n>.part" beside the folder: a temporary picture copy of
// the job of that tag.
bool isTempPictureBeside(const QString& path, const QString& folder, const QString& tag)
{
    if (!isMediaPathBeside(path, folder, true))
        return false;
    static const QRegularExpression form(QStringLiteral("^\\.([0-9a-f]{12})-[0-9]+\\.part$"));
    const QRegularExpressionMatch m = form.match(QFileInfo(path).fileName());
    return m.hasMatch() && m.captured(1) == tag;
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

FileIdentity identityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return id;
}

bool isPlainFileAt(const QString& path)
{
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeIfPlain(const QString& path)
{
    return isPlainFileAt(path) && ::unlink(encoded(path).constData()) == 0;
}

bool removeFolderIfEmpty(const QString& path)
{
    return !path.isEmpty() && ::rmdir(encoded(path).constData()) == 0;
}

// Removes what the entries name: the pictures that are still the files the
// job made, its temporary copies, its folders (deepest first, only empty),
// with withPart the temporary file and its journal; the command's folder
// last, when empty. The number of paths removed.
int removeEntries(const UnfinishedFiles::Entries& e, bool withPart)
{
    int removed = 0;
    // The pictures before the new file: a kill in between leaves the file,
    // by which the next open knows to remove the rest.
    for (const auto& f : e.files) {
        FileIdentity now;
        if (plainFileIdentity(f.first, &now) && now == f.second && ::unlink(encoded(f.first).constData()) == 0)
            ++removed;
    }
    for (const QString& t : e.temps)
        if (removeIfPlain(t))
            ++removed;
    for (auto d = e.dirs.crbegin(); d != e.dirs.crend(); ++d)
        if (removeFolderIfEmpty(*d))
            ++removed;
    if (withPart && !e.part.isEmpty() && removeIfPlain(e.part))
        ++removed;
    // Its journal is of no file now either way.
    if (!e.part.isEmpty() && removeIfPlain(e.part + QStringLiteral("-journal")))
        ++removed;
    if (removeFolderIfEmpty(e.folder))
        ++removed;
    return removed;
}

// The lines of a record, read whole: false, with the line at fault in why,
// for anything that is not a record this program wrote. A last line without
// its end (a write cut short) is not acted on.
bool parseRecord(const QByteArray& bytes, UnfinishedFiles::Entries* e, QString* why)
{
    QList<QByteArray> lines = bytes.split('\n');
    // What follows the last line's end: a line cut short, or nothing.
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != kHeader) {
        *why = QStringLiteral("no record of this program");
        return false;
    }
    QString folder;
    QString tag;
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        const bool isFile = kind == QLatin1String("file");
        // A file's identity comes before its path.
        const QStringList numbers = isFile ? line.section(QLatin1Char(' '), 1, 4).split(QLatin1Char(' ')) : QStringList();
        const QString path = line.section(QLatin1Char(' '), isFile ? 5 : 1);
        bool ok = isCleanAbsolute(path) && !path.contains(QChar::ReplacementCharacter);
        if (i == 1) {
            // The temporary file first: what it names is of its folder.
            ok = ok && kind == QLatin1String("part") && isPartName(QFileInfo(path).fileName(), &tag);
            if (ok) {
                e->part = path;
                folder = QFileInfo(path).path();
            }
        } else if (kind == QLatin1String("folder")) {
            ok = ok && path == folder && e->folder.isEmpty();
            if (ok)
                e->folder = path;
        } else if (kind == QLatin1String("dir")) {
            ok = ok && isMediaPathBeside(path, folder, false);
            if (ok)
                e->dirs.push_back(path);
        } else if (kind == QLatin1String("temp")) {
            ok = ok && isTempPictureBeside(path, folder, tag);
            if (ok)
                e->temps.push_back(path);
        } else if (isFile) {
            FileIdentity id;
            bool n[4] = {false, false, false, false};
            if (numbers.size() == 4) {
                id.device = numbers[0].toULongLong(&n[0]);
                id.inode = numbers[1].toULongLong(&n[1]);
                id.size = numbers[2].toLongLong(&n[2]);
                id.modifiedNs = numbers[3].toLongLong(&n[3]);
            }
            ok = ok && n[0] && n[1] && n[2] && n[3] && id.size >= 0 && isMediaPathBeside(path, folder, true);
            if (ok)
                e->files.emplace_back(path, id);
        } else {
            ok = false;
        }
        if (!ok) {
            *why = QStringLiteral("line %1: %2").arg(i + 1).arg(line.left(300));
            return false;
        }
    }
    if (e->part.isEmpty()) {
        *why = QStringLiteral("no temporary file named");
        return false;
    }
    return true;
}

// The record at the path, opened without following a link: its entries,
// and the identity of the file read; false, logged, when it is none.
bool readRecord(const QString& path, UnfinishedFiles::Entries* e, FileIdentity* identity)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            qWarning("record %s: left alone, not a file this program reads (%s)", qUtf8Printable(path),
                     std::strerror(errno));
        return false;
    }
    struct stat st {};
    QByteArray bytes;
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (plain)
        bytes = readFileStart(fd, kMaxRecordBytes);
    ::close(fd);
    if (!plain) {
        qWarning("record %s: left alone, not a plain file", qUtf8Printable(path));
        return false;
    }
    QString why;
    if (!parseRecord(bytes, e, &why)) {
        qWarning("record %s: left alone, not a record of an export (%s)", qUtf8Printable(path), qUtf8Printable(why));
        return false;
    }
    *identity = identityOf(st);
    return true;
}

} // namespace

QString unfinishedFilesRecordPath(const QString& dataFile)
{
    // Beside the file itself, as its lock: an open through any name of it
    // finds the one record.
    return realDataFilePath(dataFile) + QStringLiteral(".work");
}

bool plainFileIdentity(const QString& path, FileIdentity* identity)
{
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *identity = identityOf(st);
    return true;
}

UnfinishedFiles::~UnfinishedFiles()
{
    end();
}

bool UnfinishedFiles::begin(const QString& dataFile, const QString& partPath, const QString& folder, QString* error)
{
    end();
    m_entries = Entries();
    m_entries.part = partPath;
    m_entries.folder = folder;
    if (!dataFile.isEmpty()) {
        m_path = unfinishedFilesRecordPath(dataFile);
        const QByteArray path = encoded(m_path);
        // Made here or not at all: never through a link, never into a file
        // that is there. One left by a job whose clean-up could not remove
        // it is acted on first, as the open would.
        int openError = 0;
        for (int tries = 0; tries < 2 && m_fd < 0; ++tries) {
            m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
            openError = errno;
            Entries stale;
            FileIdentity id;
            if (m_fd >= 0 || openError != EEXIST || tries > 0 || !readRecord(m_path, &stale, &id))
                break;
            removeUnfinishedFiles(dataFile);
        }
        if (m_fd < 0)
            qWarning("no record of the export's files beside %s (%s): a kill leaves them", qUtf8Printable(dataFile),
                     std::strerror(openError));
    }
    write(kHeader + '\n');
    write("part " + partPath.toUtf8() + '\n');
    if (!folder.isEmpty()) {
        write("folder " + folder.toUtf8() + '\n');
        if (::mkdir(encoded(folder).constData(), 0777) != 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            m_entries.folder.clear();
            end();
            return false;
        }
    }
    return true;
}

void UnfinishedFiles::addFolder(const QString& path)
{
    m_entries.dirs.push_back(path);
    write("dir " + path.toUtf8() + '\n');
}

void UnfinishedFiles::addTemp(const QString& path)
{
    m_entries.temps.push_back(path);
    write("temp " + path.toUtf8() + '\n');
}

void UnfinishedFiles::addFile(const QString& path, const FileIdentity& identity)
{
    m_entries.files.emplace_back(path, identity);
    write(QStringLiteral("file %1 %2 %3 %4 ")
              .arg(identity.device)
              .arg(identity.inode)
              .arg(identity.size)
              .arg(identity.modifiedNs)
              .toUtf8()
          + path.toUtf8() + '\n');
}

QString UnfinishedFiles::tempPicturePath(const QString& mediaFolder, int n) const
{
    QString tag;
    isPartName(QFileInfo(m_entries.part).fileName(), &tag);
    return mediaFolder + QStringLiteral("/.%1-%2.part").arg(tag).arg(n);
}

void UnfinishedFiles::write(const QByteArray& line)
{
    if (m_fd < 0)
        return;
    // A line a path: one that would break its line is left out (and what
    // it names is never removed by the next open).
    if (line.indexOf('\n') != line.size() - 1 || line.contains('\r')) {
        qWarning("not recorded: %s", line.constData());
        return;
    }
    // Written through at once, in one write: a kill right after finds the
    // line whole.
    qint64 done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            qWarning("the record of the export's files is cut short: %s", std::strerror(errno));
            return;
        }
        done += n;
    }
}

int UnfinishedFiles::takeBack()
{
    const int removed = removeEntries(m_entries, true);
    m_entries.files.clear();
    m_entries.temps.clear();
    m_entries.dirs.clear();
    m_entries.folder.clear();
    return removed;
}

void UnfinishedFiles::end()
{
    if (m_fd < 0)
        return;
    // The record this job made, not whatever took its place since.
    struct stat own {};
    struct stat atPath {};
    const bool same = ::fstat(m_fd, &own) == 0 && ::lstat(encoded(m_path).constData(), &atPath) == 0
        && own.st_dev == atPath.st_dev && own.st_ino == atPath.st_ino;
    ::close(m_fd);
    m_fd = -1;
    if (!same || ::unlink(encoded(m_path).constData()) != 0)
        qWarning("the record %s stays until the next open", qUtf8Printable(m_path));
}

int removeUnfinishedFiles(const QString& dataFile)
{
    const QString path = unfinishedFilesRecordPath(dataFile);
    UnfinishedFiles::Entries e;
    FileIdentity read;
    if (!readRecord(path, &e, &read))
        return 0;
    // The temporary file still there: the job never placed its work. Its
    // temporary picture copies are of no file either way.
    const bool unplaced = isPlainFileAt(e.part);
    if (!unplaced) {
        e.files.clear();
        e.dirs.clear();
    }
    const int removed = removeEntries(e, unplaced);
    if (removed > 0)
        qCDebug(vlmLog).noquote() << "removed" << removed << "file(s) and folder(s) of an export killed with its program:"
                                  << e.part;
    FileIdentity now;
    if (!plainFileIdentity(path, &now) || now != read || ::unlink(encoded(path).constData()) != 0)
        qWarning("the record %s stays", qUtf8Printable(path));
    return removed;
}

} // namespace dbp
