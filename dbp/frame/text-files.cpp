#include "frame/text-files.h"

#include "frame/file-ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dbp {

namespace {

// The share of the first bytes that is looked at for control characters,
// and how many of them text may hold (one in ten).
constexpr int kSniffBytes = 8192;
constexpr int kControlShare = 10;
constexpr qint64 kReadChunk = 1 << 20;

bool isTextControl(uchar c)
{
    // Tab, line feed, vertical tab, form feed, carriage return, escape
    // (coloured logs) and backspace (man pages) are found in text.
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1b || c == '\b';
}

#ifdef Q_OS_UNIX
QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Opens a regular file for reading. The name is looked at before it is
// opened, so a FIFO or a device is never opened at all; the open itself does
// not wait (a FIFO swapped in meanwhile would block a plain open until a
// writer comes), and the open descriptor has the last word.
bool openRegular(const QString& path, qint64 maxBytes, QFile& file, TextFile& out)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        out.openError = errnoText(errno);
        return false;
    }
    const auto checked = [&out, maxBytes](const struct stat& s) {
        if (!S_ISREG(s.st_mode)) {
            out.status = TextFileStatus::NotRegular;
            return false;
        }
        out.size = qint64(s.st_size);
        if (out.size > maxBytes) {
            out.status = TextFileStatus::TooLarge;
            return false;
        }
        return true;
    };
    if (!checked(st))
        return false;
    // A database file SQLite holds here is no text, and a descriptor of it
    // closed again would drop SQLite's locks on it: it is not opened.
    if (isHeldDatabaseFile(path)) {
        out.status = TextFileStatus::NotText;
        return false;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.openError = errnoText(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !checked(st)) {
        ::close(fd);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        out.openError = file.errorString();
        return false;
    }
    return true;
}
#else
bool openRegular(const QString& path, qint64 maxBytes, QFile& file, TextFile& out)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        out.status = TextFileStatus::NotRegular;
        return false;
    }
    if (info.exists()) {
        out.size = info.size();
        if (out.size > maxBytes) {
            out.status = TextFileStatus::TooLarge;
            return false;
        }
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.openError = file.errorString();
        return false;
    }
    return true;
}
#endif

} // namespace

bool looksLikeText(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return false;
    const int n = int(qMin<qint64>(bytes.size(), kSniffBytes));
    int controls = 0;
    for (int i = 0; i < n; ++i) {
        const auto c = uchar(bytes.at(i));
        if ((c < 0x20 && !isTextControl(c)) || c == 0x7f)
            ++controls;
    }
    return controls * kControlShare <= n;
}

TextFile readOutsideTextFile(const QString& path, qint64 maxBytes)
{
    TextFile out;
    QFile file;
    if (!openRegular(path, maxBytes, file, out))
        return out;
    // The first bytes tell a binary file before the rest is read.
    QByteArray bytes = file.read(qMin<qint64>(kSniffBytes, maxBytes + 1));
    if (!looksLikeText(bytes)) {
        out.status = TextFileStatus::NotText;
        return out;
    }
    while (bytes.size() <= maxBytes && !file.atEnd()) {
        const QByteArray chunk = file.read(qMin<qint64>(kReadChunk, maxBytes + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > maxBytes) {
        out.status = TextFileStatus::TooLarge;
        out.size = qMax<qint64>(out.size, bytes.size());
        return out;
    }
    if (file.error() != QFileDevice::NoError) {
        out.openError = file.errorString();
        return out;
    }
    if (!looksLikeText(bytes)) {
        out.status = TextFileStatus::NotText;
        return out;
    }
    out.size = bytes.size();
    out.text = QString::fromUtf8(bytes);
    // As a file opened in text mode reads on every platform.
    out.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.status = TextFileStatus::Ok;
    return out;
}

QString byteSizeText(qint64 bytes)
{
    const qint64 kb = 1024;
    const qint64 mb = kb * kb;
    if (bytes >= mb)
        return QStringLiteral("%1 MB").arg(double(bytes) / double(mb), 0, 'f', 1);
    if (bytes >= kb)
        return QStringLiteral("%1 KB").arg(bytes / kb);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString textFileRefusal(const TextFile& file, const QString& path, qint64 maxBytes)
{
    const QString name = QDir::toNativeSeparators(path);
    switch (file.status) {
    case TextFileStatus::Ok:
        return QString();
    case TextFileStatus::TooLarge:
        return QStringLiteral("The file '%1' is too large (%2; the limit for text files is %3) and was not read.")
            .arg(name, byteSizeText(file.size), byteSizeText(maxBytes));
    case TextFileStatus::NotText:
        return QStringLiteral("The file '%1' is not a text file and was not read.").arg(name);
    case TextFileStatus::NotRegular:
        return QStringLiteral("The file '%1' is not a regular file and was not read.").arg(name);
    case TextFileStatus::OpenFailed:
        break;
    }
    return QStringLiteral("The file '%1' could not be opened: %2").arg(name, file.openError);
}

} // namespace dbp
