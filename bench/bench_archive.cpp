// Packing a database file into a sync archive and unpacking it again, beside
// qCompress and qUncompress of the same bytes with plain file reads and
// writes; the archive's files are written through QSaveFile, which also
// waits for the disk, so the file ratios carry that wait. The body alone
// (zlib into a buffer of the declared size beside qUncompress) is measured
// in memory too. The ratios should be close to 1.
//
// Usage: bench_archive [topics]   (default: 100000)
// Environment: VLM_BENCH_DIR keeps the generated database (shared with
// bench_data). Prints one "name value unit" line per figure; each time is
// the median of five runs.
#include "bench-outline.h"

#include "sync/sync-archive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtFatalMsg || type == QtWarningMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(msg));
    if (type == QtFatalMsg)
        abort();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& head, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size() || f.write(body) != body.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

int main(int argc, char** argv)
{
    using benchdb::figure;
    using benchdb::medianMs;
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    const int n = benchdb::topicsArgument(argc, argv);
    const QString dir = benchdb::benchDir();
    const QString db = benchdb::outlineFile(n);
    const QString archive = dir + QStringLiteral("/bench-archive.nvz");
    const QString unpacked = dir + QStringLiteral("/bench-unpacked.n8d");
    const QString plainPacked = dir + QStringLiteral("/bench-plain.nvz");
    const QString plainUnpacked = dir + QStringLiteral("/bench-plain.n8d");

    figure("archive_db_size", n, QFileInfo(db).size() / 1048576.0, "MiB");

    const double pack = medianMs(5, [&] {
        if (!dbp::compressArchive(db, archive))
            qFatal("pack failed");
    });
    const double plainPack = medianMs(5, [&] { writeAll(plainPacked, dbp::archiveHeader(), qCompress(readAll(db), 9)); });
    const double unpack = medianMs(5, [&] {
        if (!dbp::uncompressArchive(archive, unpacked))
            qFatal("unpack failed");
    });
    const double plainUnpack = medianMs(5, [&] {
        writeAll(plainUnpacked, QByteArray(), qUncompress(readAll(plainPacked).mid(dbp::kArchiveHeaderSize)));
    });

    const QByteArray body = readAll(archive).mid(dbp::kArchiveHeaderSize);
    const double bodyUnpack = medianMs(5, [&] {
        if (dbp::unpackArchiveBody(body).isEmpty())
            qFatal("unpack failed");
    });
    const double bodyQUncompress = medianMs(5, [&] {
        if (qUncompress(body).isEmpty())
            qFatal("qUncompress failed");
    });

    if (readAll(unpacked) != readAll(db) || readAll(archive) != readAll(plainPacked))
        qFatal("the archive does not give back the database");

    figure("archive_size", n, QFileInfo(archive).size() / 1048576.0, "MiB");
    figure("archive_pack", n, pack, "ms");
    figure("archive_pack_qcompress", n, plainPack, "ms");
    figure("archive_pack_vs_qcompress", n, pack / plainPack, "ratio");
    figure("archive_unpack", n, unpack, "ms");
    figure("archive_unpack_quncompress", n, plainUnpack, "ms");
    figure("archive_unpack_vs_quncompress", n, unpack / plainUnpack, "ratio");
    figure("archive_body_unpack", n, bodyUnpack, "ms");
    figure("archive_body_quncompress", n, bodyQUncompress, "ms");
    figure("archive_body_unpack_vs_quncompress", n, bodyUnpack / bodyQUncompress, "ratio");

    for (const QString& f : {archive, unpacked, plainPacked, plainUnpacked})
        QFile::remove(f);
    return 0;
}
