// Peak memory of the sync's outside input at its limits, each beside an
// ordinary transfer of the same kind measured in the same run:
// - cloud downloads: a reply that announces 4 GB, and one that streams
//   without a length until the client stops it at the archive limit;
//   baseline: a 64 MiB file;
// - archives: the unpack of an archive of 1 MiB that declares 1 GiB of
//   zeros, alone and as the remote copy of a whole sync with a local folder
//   (which must fail, leaving no work copy behind); the pack of the 1 GiB
//   file; baseline: unpack and pack of 64 MiB.
// A peak is the process's peak resident size (VmHWM, reset before each
// run) above its resident size before the run; Linux only.
//
// Usage: bench_sync_memory
// Environment: VLM_BENCH_DIR for the files (about 2.2 GB on the way, removed
// at the end). Prints one "name value unit" line per figure.
#include "bench-main.h"
#include "bench-memory.h"
#include "bench-outline.h"

#include "db/dbp-lifecycle.h"
#include "frame/app-paths.h"
#include "sync/cloud/dropbox-client.h"
#include "sync/sync-archive.h"
#include "sync/sync-controller.h"
#include "sync/sync-state.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

using benchmem::line;

// The peak of the work in MiB, and its time.
double peakMiB(const std::function<void()>& work, double* ms = nullptr)
{
    QElapsedTimer t;
    const double peak = benchmem::peakMiB([&] {
        t.start();
        work();
        if (ms)
            *ms = t.nsecsElapsed() / 1e6;
    });
    return peak;
}

// A content server on 127.0.0.1: "/1/files/sandbox/<name>" streams
// 1 MiB chunks, "announced" with a Content-Length of 4 GiB, "endless"
// without a length, "plain" 64 MiB with its length; anything else is 404.
class StreamServer : public QObject {
public:
    StreamServer()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        });
    }
    QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void serve(QTcpSocket* s)
    {
        m_requests[s] += s->readAll();
        if (!m_requests[s].contains("\r\n\r\n"))
            return;
        const QByteArray path = m_requests[s].split(' ').value(1).split('?').first();
        m_requests.remove(s);
        const QByteArray chunk(1 << 20, 'z');
        qint64 total = -1;
        QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (path.endsWith("/announced.nvz")) {
            total = qint64(4) << 30;
        } else if (path.endsWith("/plain.nvz")) {
            total = qint64(64) << 20;
        } else if (!path.endsWith("/endless.nvz")) {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            s->disconnectFromHost();
            return;
        }
        if (total >= 0)
            head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        s->write(head + "\r\n");
        auto sent = std::make_shared<qint64>(0);
        auto pump = [s, sent, chunk, total] {
            while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * chunk.size()) {
                if (total >= 0 && *sent >= total) {
                    s->disconnectFromHost();
                    return;
                }
                s->write(chunk);
                *sent += chunk.size();
            }
        };
        connect(s, &QTcpSocket::bytesWritten, s, pump);
        pump();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

void download(QDropbox& client, const char* name, const QString& target, bool expectOk)
{
    if (client.downloadFile(QString::fromLatin1(name), target) != expectOk)
        qFatal("the download of %s did not go as expected", name);
}

int countFiles(const QString& folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(benchmain::quietHandler);
    QTemporaryDir root(benchdb::benchDir() + QStringLiteral("/memory-XXXXXX"));
    const QString work = root.path();

    // --- cloud downloads ---
    StreamServer server;
    dbp::CloudEndpoints endpoints;
    endpoints.apiHost = endpoints.contentHost = endpoints.webHost = server.host();
    endpoints.appKey = QStringLiteral("abcdefghijklmno");
    endpoints.appSecret = QStringLiteral("pqrstuvwxyz0123");
    QDropbox client(endpoints);
    const QString target = work + QStringLiteral("/remote_db_clone.nvz");
    line("download_limit", client.maxDownloadSize() / 1048576.0, "MiB");
    double ms = 0;
    line("download_plain_64mib_peak_over_before", peakMiB([&] { download(client, "plain.nvz", target, true); }, &ms),
         "MiB");
    line("download_plain_64mib_time", ms, "ms");
    line("download_announced_4gb_peak_over_before",
         peakMiB([&] { download(client, "announced.nvz", target, false); }, &ms), "MiB");
    line("download_announced_4gb_time", ms, "ms");
    line("download_endless_peak_over_before", peakMiB([&] { download(client, "endless.nvz", target, false); }, &ms),
         "MiB");
    line("download_endless_time", ms, "ms");
    // The local file is the 64 MiB one still; nothing else is left.
    line("download_files_left", countFiles(work), "files");
    QFile::remove(target);

    // --- archives ---
    const QString zeros = work + QStringLiteral("/zeros.n8d");
    const QString bomb = work + QStringLiteral("/bomb.nvz");
    const QString out = work + QStringLiteral("/out.n8d");
    {
        QFile f(zeros);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(dbp::kMaxArchivedFileSize))
            qFatal("cannot make the zeros");
    }
    line("pack_1gib_peak_over_before", peakMiB([&] {
             if (!dbp::compressArchive(zeros, bomb))
                 qFatal("pack failed");
         }, &ms),
         "MiB");
    line("pack_1gib_time", ms, "ms");
    line("bomb_archive_size", QFileInfo(bomb).size() / 1048576.0, "MiB");
    line("unpack_1gib_declared_peak_over_before", peakMiB([&] {
             if (!dbp::uncompressArchive(bomb, out))
                 qFatal("unpack failed");
         }, &ms),
         "MiB");
    line("unpack_1gib_declared_time", ms, "ms");
    QFile::remove(out);
    {
        QFile f(zeros);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(64) << 20))
            qFatal("cannot make the zeros");
    }
    const QString small = work + QStringLiteral("/small.nvz");
    line("pack_64mib_peak_over_before", peakMiB([&] { dbp::compressArchive(zeros, small); }, &ms), "MiB");
    line("unpack_64mib_peak_over_before", peakMiB([&] { dbp::uncompressArchive(small, out); }, &ms), "MiB");
    QFile::remove(zeros);
    QFile::remove(out);
    QFile::remove(small);

    // A whole sync whose remote copy is the bomb: it fails when the unpacked
    // file is no database, and leaves no work copy.
    const QString data = work + QStringLiteral("/data");
    const QString remote = work + QStringLiteral("/remote");
    if (!QDir().mkpath(data) || !QDir().mkpath(remote)
        || !QFile::rename(bomb, remote + QStringLiteral("/v6-velmora.nvz")))
        qFatal("cannot prepare the sync");
    qputenv("VLM_ROOT_DIR", data.toUtf8());
    dbp::setInstallDirOverride(work);
    if (!dbp::switchToDB(QStringLiteral("default")))
        qFatal("cannot open the database");
    line("sync_1gib_declared_remote_peak_over_before", peakMiB([&] {
             dbp::startLocalSync(remote, true);
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         }, &ms),
         "MiB");
    line("sync_1gib_declared_remote_time", ms, "ms");
    if (dbp::lastSyncSucceeded())
        qFatal("the sync did not fail");
    line("sync_work_copies_left", QFileInfo::exists(dbp::tmp_sync_area_dir(QString()) + "remote_db_clone.n8d") ? 1 : 0,
         "files");
    dbp::closeDataDB(false);
    dbp::setInstallDirOverride(QString());
    return 0;
}
