#include "sync/sync-archive.h"

#include "frame/diag.h"

#include <QFile>
#include <QSaveFile>

#include <zlib.h>

#define VLM_UNIT "syncpoint"

namespace dbp {

namespace {

// Deflate never packs more than 1032 bytes into one; a declared length
// beyond what the compressed bytes could give is a lie, refused before any
// memory is taken for it.
constexpr qint64 kMaxDeflateRatio = 1032;
constexpr int kLengthFieldSize = 4;

bool readWhole(const QString& path, qint64 maxSize, QByteArray& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        VLM_FAIL(QStringLiteral("Failed to open source file ") + path);
        return false;
    }
    if (f.size() > maxSize) {
        VLM_FAIL(QStringLiteral("file too large to archive (%1 bytes) ").arg(f.size()) + path);
        return false;
    }
    out = f.readAll();
    if (f.error() != QFileDevice::NoError || out.size() != f.size()) {
        VLM_FAIL(QStringLiteral("Failed to read source file ") + path);
        return false;
    }
    return true;
}

// The target is replaced only once every byte is written.
bool writeWhole(const QString& path, const QByteArray& head, const QByteArray& body)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        VLM_FAIL(QStringLiteral("Failed to open dest file ") + path);
        return false;
    }
    if (f.write(head) != head.size() || f.write(body) != body.size() || !f.commit()) {
        VLM_FAIL(QStringLiteral("Failed to write dest file ") + path);
        return false;
    }
    return true;
}

QString corrupted(const QString& why)
{
    return QStringLiteral("corrupted archive data, failed to uncompress (%1)").arg(why);
}

} // namespace

QByteArray archiveHeader()
{
    QByteArray h("1vlm");
    h.append(QByteArray(kArchiveHeaderSize - h.size(), '\0'));
    return h;
}

bool compressArchive(const QString& source, const QString& target)
{
    QByteArray data;
    if (!readWhole(source, kMaxArchivedFileSize, data))
        return false;
    const QByteArray packed = qCompress(data, 9);
    if (packed.isEmpty()) {
        VLM_FAIL(QStringLiteral("failed to compress ") + source);
        return false;
    }
    return writeWhole(target, archiveHeader(), packed);
}

QByteArray unpackArchiveBody(const QByteArray& body, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = corrupted(why);
        return QByteArray();
    };
    if (body.size() < kLengthFieldSize)
        return fail(QStringLiteral("no length"));
    const auto* b = reinterpret_cast<const uchar*>(body.constData());
    const qint64 declared = (qint64(b[0]) << 24) | (qint64(b[1]) << 16) | (qint64(b[2]) << 8) | qint64(b[3]);
    const qint64 packedSize = body.size() - kLengthFieldSize;
    // An archive of an empty file holds no database either.
    if (declared == 0)
        return fail(QStringLiteral("empty"));
    if (declared > kMaxArchivedFileSize)
        return fail(QStringLiteral("declared length %1 above the limit").arg(declared));
    if (declared > packedSize * kMaxDeflateRatio)
        return fail(QStringLiteral("declared length %1 for %2 compressed bytes").arg(declared).arg(packedSize));

    QByteArray out(int(declared), Qt::Uninitialized);
    z_stream zs{};
    zs.next_in = const_cast<Bytef*>(b + kLengthFieldSize);
    zs.avail_in = uInt(packedSize);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(declared);
    if (inflateInit(&zs) != Z_OK)
        return fail(QStringLiteral("no inflater"));
    const int rc = inflate(&zs, Z_FINISH);
    const uInt left = zs.avail_out;
    inflateEnd(&zs);
    if (rc == Z_STREAM_END && left == 0)
        return out;
    if (rc == Z_STREAM_END)
        return fail(QStringLiteral("%1 bytes short of the declared length").arg(left));
    if (rc == Z_BUF_ERROR && left == 0)
        return fail(QStringLiteral("longer than the declared length"));
    if (rc == Z_BUF_ERROR)
        return fail(QStringLiteral("truncated"));
    return fail(QStringLiteral("zlib error %1").arg(rc));
}

bool uncompressArchive(const QString& source, const QString& target)
{
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly)) {
        VLM_FAIL(QStringLiteral("Failed to open source file ") + source);
        return false;
    }
    const QByteArray head = f.read(8);
    if (!head.isEmpty() && uchar(head.at(0)) > uchar('1')) {
        QStringList numbers;
        for (int i = 0; i < 4 && i < head.size(); ++i)
            numbers << QString::number(uchar(head.at(i)));
        VLM_FAIL(QStringLiteral("unsupported archive version or corrupted data ") + source + QLatin1Char(' ')
                 + numbers.join(QLatin1Char(' ')));
        return false;
    }
    // The rest of the header is reserved and not looked at.
    f.read(8);
    // A body longer than any archive we write could be is not read in.
    const qint64 bodySize = f.size() - kArchiveHeaderSize;
    if (bodySize > kMaxArchivedFileSize + (kMaxArchivedFileSize >> 8)) {
        VLM_FAIL(corrupted(QStringLiteral("archive of %1 bytes").arg(f.size())) + QLatin1Char(' ') + source);
        return false;
    }
    const QByteArray body = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        VLM_FAIL(QStringLiteral("Failed to read source file ") + source);
        return false;
    }
    f.close();

    QString why;
    const QByteArray data = unpackArchiveBody(body, &why);
    if (data.isEmpty()) {
        VLM_FAIL(why + QLatin1Char(' ') + source);
        return false;
    }
    return writeWhole(target, QByteArray(), data);
}

} // namespace dbp
