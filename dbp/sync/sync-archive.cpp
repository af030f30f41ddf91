#include "sync/sync-archive.h"

#include "frame/diag.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <vector>
#include <zlib.h>

#define VLM_UNIT "syncpoint"

namespace dbp {

namespace {

// Deflate never packs more than 1032 bytes into one; a declared length
// beyond what the compressed bytes could give is a lie, refused before any
// byte is written for it.
constexpr qint64 kMaxDeflateRatio = 1032;
constexpr int kLengthFieldSize = 4;
// Bytes read or written at a time.
constexpr int kChunk = 256 * 1024;

QString corrupted(const QString& why)
{
    return QStringLiteral("corrupted archive data, failed to uncompress (%1)").arg(why);
}

// How a stream ended: done, the archive's fault (its reason in the text),
// or one of the two devices failing.
struct Streamed {
    enum Kind { Ok, Corrupt, ReadFailed, WriteFailed } kind = Ok;
    QString why;
};

Streamed corrupt(const QString& why)
{
    return Streamed{Streamed::Corrupt, why};
}

// The length field of a body and the checks that need no inflating.
Streamed checkDeclared(const QByteArray& field, qint64 packedSize, qint64* declared)
{
    if (field.size() < kLengthFieldSize)
        return corrupt(QStringLiteral("no length"));
    const auto* b = reinterpret_cast<const uchar*>(field.constData());
    *declared = (qint64(b[0]) << 24) | (qint64(b[1]) << 16) | (qint64(b[2]) << 8) | qint64(b[3]);
    // An archive of an empty file holds no database either.
    if (*declared == 0)
        return corrupt(QStringLiteral("empty"));
    if (*declared > kMaxArchivedFileSize)
        return corrupt(QStringLiteral("declared length %1 above the limit").arg(*declared));
    if (*declared > packedSize * kMaxDeflateRatio)
        return corrupt(QStringLiteral("declared length %1 for %2 compressed bytes").arg(*declared).arg(packedSize));
    return {};
}

// The zlib stream read from in inflated into out: exactly declared bytes,
// never more than one past them, a chunk at a time.
Streamed inflateStream(QIODevice& in, qint64 declared, QIODevice& out)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return corrupt(QStringLiteral("no inflater"));
    std::vector<char> inBuf(kChunk);
    std::vector<char> outBuf(kChunk);
    qint64 total = 0;
    bool atEnd = false;
    Streamed result;
    for (;;) {
        if (zs.avail_in == 0 && !atEnd) {
            const qint64 got = in.read(inBuf.data(), kChunk);
            if (got < 0) {
                result = Streamed{Streamed::ReadFailed, QString()};
                break;
            }
            atEnd = got == 0;
            zs.next_in = reinterpret_cast<Bytef*>(inBuf.data());
            zs.avail_in = uInt(got);
        }
        const qint64 room = qMin<qint64>(kChunk, declared - total + 1);
        zs.next_out = reinterpret_cast<Bytef*>(outBuf.data());
        zs.avail_out = uInt(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const qint64 produced = room - zs.avail_out;
        if (total + produced > declared) {
            result = corrupt(QStringLiteral("longer than the declared length"));
            break;
        }
        if (produced > 0 && out.write(outBuf.data(), produced) != produced) {
            result = Streamed{Streamed::WriteFailed, QString()};
            break;
        }
        total += produced;
        if (rc == Z_STREAM_END) {
            if (total < declared)
                result = corrupt(QStringLiteral("%1 bytes short of the declared length").arg(declared - total));
            break;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0)) {
            // Input used up: more is read, unless there is none.
            if (atEnd) {
                result = corrupt(QStringLiteral("truncated"));
                break;
            }
            continue;
        }
        if (rc != Z_OK) {
            result = corrupt(QStringLiteral("zlib error %1").arg(rc));
            break;
        }
    }
    inflateEnd(&zs);
    return result;
}

// The file read from in (size bytes) deflated into out after its length,
// as qCompress at level 9 gives it, a chunk at a time.
Streamed::Kind deflateFile(QIODevice& in, qint64 size, QIODevice& out)
{
    const uchar length[kLengthFieldSize] = {uchar(size >> 24), uchar(size >> 16), uchar(size >> 8), uchar(size)};
    if (out.write(reinterpret_cast<const char*>(length), kLengthFieldSize) != kLengthFieldSize)
        return Streamed::WriteFailed;
    // qCompress writes no stream at all for no bytes.
    if (size == 0)
        return Streamed::Ok;
    z_stream zs{};
    if (deflateInit(&zs, 9) != Z_OK)
        return Streamed::WriteFailed;
    std::vector<char> inBuf(kChunk);
    std::vector<char> outBuf(kChunk);
    qint64 read = 0;
    Streamed::Kind result = Streamed::Ok;
    for (int flush = Z_NO_FLUSH; result == Streamed::Ok && flush != Z_FINISH;) {
        const qint64 got = in.read(inBuf.data(), kChunk);
        if (got < 0) {
            result = Streamed::ReadFailed;
            break;
        }
        read += got;
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(inBuf.data());
        zs.avail_in = uInt(got);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(outBuf.data());
            zs.avail_out = kChunk;
            const int rc = deflate(&zs, flush);
            const qint64 produced = kChunk - zs.avail_out;
            if (rc == Z_STREAM_ERROR || out.write(outBuf.data(), produced) != produced)
                result = Streamed::WriteFailed;
        } while (result == Streamed::Ok && zs.avail_out == 0);
    }
    deflateEnd(&zs);
    // A file that changed while it was read would not match its length.
    if (result == Streamed::Ok && read != size)
        result = Streamed::ReadFailed;
    return result;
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
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        VLM_FAIL(QStringLiteral("Failed to open source file ") + source);
        return false;
    }
    const qint64 size = in.size();
    if (size > kMaxArchivedFileSize) {
        VLM_FAIL(QStringLiteral("file too large to archive (%1 bytes) ").arg(size) + source);
        return false;
    }
    // The target is replaced only once every byte is written.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        VLM_FAIL(QStringLiteral("Failed to open dest file ") + target);
        return false;
    }
    const QByteArray header = archiveHeader();
    const Streamed::Kind packed =
        out.write(header) == header.size() ? deflateFile(in, size, out) : Streamed::WriteFailed;
    if (packed == Streamed::ReadFailed) {
        out.cancelWriting();
        VLM_FAIL(QStringLiteral("Failed to read source file ") + source);
        return false;
    }
    if (packed != Streamed::Ok)
        out.cancelWriting();
    if (packed != Streamed::Ok || !out.commit()) {
        VLM_FAIL(QStringLiteral("Failed to write dest file ") + target);
        return false;
    }
    return true;
}

QByteArray unpackArchiveBody(const QByteArray& body, QString* error)
{
    qint64 declared = 0;
    Streamed r = checkDeclared(body.left(kLengthFieldSize), body.size() - kLengthFieldSize, &declared);
    QByteArray out;
    if (r.kind == Streamed::Ok) {
        QByteArray packed = body.mid(kLengthFieldSize);
        QBuffer in(&packed);
        in.open(QIODevice::ReadOnly);
        out.reserve(int(declared));
        QBuffer sink(&out);
        sink.open(QIODevice::WriteOnly);
        r = inflateStream(in, declared, sink);
    }
    if (r.kind == Streamed::Ok)
        return out;
    if (error)
        *error = corrupted(r.why);
    return QByteArray();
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
    // An archive longer than any we write is not read.
    if (f.size() > kMaxArchiveSize) {
        VLM_FAIL(corrupted(QStringLiteral("archive of %1 bytes").arg(f.size())) + QLatin1Char(' ') + source);
        return false;
    }
    qint64 declared = 0;
    Streamed r = checkDeclared(f.read(kLengthFieldSize), f.size() - kArchiveHeaderSize - kLengthFieldSize, &declared);
    if (r.kind == Streamed::Ok) {
        // The target is replaced only by a whole, checked database file.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) {
            VLM_FAIL(QStringLiteral("Failed to open dest file ") + target);
            return false;
        }
        r = inflateStream(f, declared, out);
        if (r.kind != Streamed::Ok)
            out.cancelWriting();
        else if (!out.commit())
            r.kind = Streamed::WriteFailed;
    }
    switch (r.kind) {
    case Streamed::Ok:
        return true;
    case Streamed::Corrupt:
        VLM_FAIL(corrupted(r.why) + QLatin1Char(' ') + source);
        break;
    case Streamed::ReadFailed:
        VLM_FAIL(QStringLiteral("Failed to read source file ") + source);
        break;
    case Streamed::WriteFailed:
        VLM_FAIL(QStringLiteral("Failed to write dest file ") + target);
        break;
    }
    return false;
}

} // namespace dbp
