#include "sync/cloud/dropbox-file.h"

#include "sync/cloud/dropbox-client.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include "frame/clock.h"
#include "sync/sync-archive.h"

namespace {

// The body of an answer that is not content is kept this far, for its
// "error" member.
constexpr int kMaxAnswerBody = 64 * 1024;
// Bytes of a fetch held between the network and the content at most.
constexpr qint64 kReadBufferSize = 4 << 20;

bool isContent(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

// Answers whose "error" member tells why a transfer was refused.
bool isRefusal(int status)
{
    switch (status) {
    case 400:
    case 401:
    case 403:
    case 404:
    case 405:
    case 503:
    case 507:
        return true;
    default:
        return false;
    }
}

// Notes an abort of the client while one whole-file transfer runs: a
// transfer is several requests, and an abort that ended one of them must
// keep the next from being sent.
class AbortWatch {
public:
    explicit AbortWatch(QDropbox* client)
    {
        m_connection = QObject::connect(client, &QDropbox::abortRequested, [this] { m_aborted = true; });
    }
    ~AbortWatch() { QObject::disconnect(m_connection); }
    AbortWatch(const AbortWatch&) = delete;
    AbortWatch& operator=(const AbortWatch&) = delete;
    bool aborted() const { return m_aborted; }

private:
    QMetaObject::Connection m_connection;
    bool m_aborted = false;
};

} // namespace

QDropboxFile::QDropboxFile(const QString& fileName, QDropbox* api, QObject* parent)
    : QIODevice(parent), m_fileName(fileName), m_api(api), m_maxSize(dbp::kMaxArchiveSize)
{
    m_manager = new QNetworkAccessManager(this);
    m_metadata = new QDropboxFileInfo(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &QDropboxFile::networkRequestFinished);
    connect(m_api, &QDropbox::abortRequested, this, &QDropboxFile::abortTransfer);
}

QDropboxFile::~QDropboxFile()
{
    disconnect(m_manager, nullptr, this, nullptr);
}

QUrl QDropboxFile::contentRequestUrl(bool store, const QString& path) const
{
    QUrl url = m_api->contentUrl();
    url.setPath(m_api->apiPath(store ? QStringLiteral("files_put") : QStringLiteral("files"), path),
                QUrl::DecodedMode);
    QList<QPair<QString, QString>> own;
    if (store)
        own.append({QStringLiteral("overwrite"), m_overwrite ? QStringLiteral("true") : QStringLiteral("false")});
    const int timestamp = int(dbp::clock().now().toMSecsSinceEpoch() / 1000);
    url.setQuery(m_api->signedQuery(QDropbox::generateNonce(128), timestamp, true, own), QUrl::StrictMode);
    return url;
}

void QDropboxFile::send(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (m_api->transferTimeout() > 0)
        request.setTransferTimeout(m_api->transferTimeout());
    if (m_waitMode == WaitStore) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        m_reply = m_manager->put(request, m_buffer);
    } else {
        m_reply = m_manager->get(request);
        QNetworkReply* reply = m_reply;
        // The network is read no faster than the content is taken.
        reply->setReadBufferSize(kReadBufferSize);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            if (reply == m_reply)
                checkAnnouncedSize(reply);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (reply == m_reply)
                takeArrivedBytes(reply);
        });
    }
}

void QDropboxFile::checkAnnouncedSize(QNetworkReply* reply)
{
    if (!isContent(reply))
        return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxSize) {
        m_tooLarge = true;
        reply->abort();
    }
}

void QDropboxFile::takeArrivedBytes(QNetworkReply* reply)
{
    if (m_tooLarge || m_sinkFailed)
        return;
    const QByteArray bytes = reply->readAll();
    if (m_waitMode != WaitFetch || !isContent(reply)) {
        m_answerBody += bytes.left(kMaxAnswerBody - m_answerBody.size());
        return;
    }
    m_received += bytes.size();
    // Either ends the transfer at once; it is then handled as one that
    // failed.
    if (m_received > m_maxSize) {
        m_tooLarge = true;
        reply->abort();
    } else if (!m_sink) {
        m_incoming += bytes;
    } else if (m_sink->write(bytes) != bytes.size()) {
        m_sinkFailed = true;
        reply->abort();
    }
}

bool QDropboxFile::transfer(WaitMode mode, const QUrl& url)
{
    m_waitMode = mode;
    m_hops = 0;
    m_lastErrorCode = 0;
    m_lastErrorMessage.clear();
    m_incoming.clear();
    m_answerBody.clear();
    m_received = 0;
    m_tooLarge = false;
    m_sinkFailed = false;
    send(url);
    if (!m_waitLoop)
        m_waitLoop = new QEventLoop(this);
    if (m_reply)
        m_waitLoop->exec();
    return m_lastErrorCode == 0;
}

void QDropboxFile::abortTransfer()
{
    if (!m_reply)
        return;
    // Handled as a transfer that failed (the reply reports the abort).
    m_reply->abort();
}

bool QDropboxFile::fetchContent(const QString& path)
{
    m_remoteMissing = false;
    transfer(WaitFetch, contentRequestUrl(false, path));
    if (m_lastErrorCode == 0)
        return true;
    if (m_lastErrorCode == 404) {
        m_buffer.clear();
        m_remoteMissing = true;
        return true;
    }
    return false;
}

bool QDropboxFile::flush()
{
    return transfer(WaitStore, contentRequestUrl(true, m_fileName));
}

void QDropboxFile::networkRequestFinished(QNetworkReply* rply)
{
    rply->deleteLater();
    if (rply != m_reply || m_waitMode == WaitNone)
        return;
    m_reply = nullptr;
    // An aborted reply is closed and has nothing more to give.
    if (rply->isOpen())
        takeArrivedBytes(rply);
    m_lastErrorCode = 0;
    const int status = rply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool stopped = m_tooLarge || m_sinkFailed;

    QString redirectRefusal;
    if (!stopped && dbp::isCloudRedirect(status) && rply->error() == QNetworkReply::NoError) {
        QUrl location;
        redirectRefusal = dbp::cloudRedirectRefusal(rply, m_hops, m_api->allowedBases(), &location);
        if (redirectRefusal.isEmpty()) {
            ++m_hops;
            m_answerBody.clear();
            send(location);
            return;
        }
    }

    if (stopped) {
        // A failed transfer never passes for content: the buffer stays.
        m_lastErrorCode = -1;
        m_lastErrorMessage = m_tooLarge ? QStringLiteral("content longer than %1 bytes").arg(m_maxSize) : QString();
    } else if (isRefusal(status) || status >= 300 || rply->error() != QNetworkReply::NoError) {
        m_lastErrorCode = status > 0 ? status : -1;
        const QDropboxJson answer(QString::fromUtf8(m_answerBody).trimmed());
        if (!redirectRefusal.isEmpty())
            m_lastErrorMessage = redirectRefusal;
        else
            m_lastErrorMessage =
                answer.isValid() ? m_api->safeText(answer.stringValue(QStringLiteral("error"))) : QString();
    } else if (m_waitMode == WaitFetch) {
        if (!m_sink)
            m_buffer = m_incoming;
        emit readyRead();
    } else {
        emit bytesWritten(m_buffer.size());
    }
    m_incoming.clear();
    m_answerBody.clear();
    if (m_waitLoop)
        m_waitLoop->exit();
}

bool QDropboxFile::open(OpenMode mode)
{
    if (mode & Append)
        mode |= WriteOnly;
    if (!QIODevice::open(mode | Unbuffered))
        return false;
    if ((mode & WriteOnly) && ((mode & Truncate) || !(mode & Append))) {
        m_buffer.clear();
        m_position = 0;
    } else {
        if (!fetchContent(m_fileName)) {
            QIODevice::close();
            return false;
        }
        m_position = (mode & WriteOnly) ? m_buffer.size() : 0;
    }
    loadMetadata();
    return true;
}

void QDropboxFile::loadMetadata()
{
    *m_metadata = m_api->requestMetadataAndWait(m_fileName);
    if (!m_metadata->isValid())
        m_metadata->clear();
}

void QDropboxFile::close()
{
    if (isOpen() && (openMode() & WriteOnly))
        flush();
    QIODevice::close();
}

qint64 QDropboxFile::bytesAvailable() const
{
    return qMax<qint64>(0, m_buffer.size() - m_position) + QIODevice::bytesAvailable();
}

bool QDropboxFile::seek(qint64 offset)
{
    if (offset < 0 || offset > m_buffer.size())
        return false;
    // The base keeps no position of a sequential device.
    m_position = offset;
    return true;
}

bool QDropboxFile::reset()
{
    m_position = 0;
    return true;
}

qint64 QDropboxFile::readData(char* data, qint64 maxlen)
{
    if (m_buffer.isEmpty() || m_position >= m_buffer.size())
        return 0;
    const qint64 n = qMin(maxlen, qint64(m_buffer.size()) - m_position);
    memcpy(data, m_buffer.constData() + m_position, size_t(n));
    m_position += n;
    return n;
}

qint64 QDropboxFile::writeData(const char* data, qint64 len)
{
    m_buffer.insert(int(m_position), data, int(len));
    if (m_buffer.size() % m_flushThreshold == 0)
        flush();
    m_position += len;
    return len;
}

bool QDropbox::downloadFile(const QString& remotePath, const QString& localPath, MissingRemote whenMissing)
{
    m_remoteMissing = false;
    const QFileInfo local(localPath);
    // Replacing the file needs its folder writable; checked before any
    // transfer so a refusal costs nothing.
    if (local.exists() && (local.isDir() || !QFileInfo(local.absolutePath()).isWritable())) {
        emit logUpdated(QStringLiteral("failed to delete local file ") + localPath);
        return false;
    }
    // The content goes into a new file beside the local one as it arrives,
    // never into memory; the local file is replaced only by a whole new
    // content, and is left as it was by any failure.
    QSaveFile out(localPath);
    if (!out.open(QIODevice::WriteOnly)) {
        emit logUpdated(QStringLiteral("failed to open output file ") + localPath);
        return false;
    }

    const AbortWatch watch(this);
    QDropboxFile remote(QStringLiteral("/sandbox/") + remotePath, this);
    remote.setSink(&out);
    remote.setMaxSize(m_maxDownloadSize);
    if (!remote.open(QIODevice::ReadOnly)) {
        out.cancelWriting();
        if (remote.tooLarge())
            emit logUpdated(QStringLiteral("remote file longer than %1 bytes, not read: %2")
                                .arg(m_maxDownloadSize)
                                .arg(remotePath));
        else if (remote.sinkFailed())
            emit logUpdated(QStringLiteral("failed to write output buffer"));
        emit logUpdated(QStringLiteral("failed to open remote file %1").arg(remote.fileName()));
        return false;
    }
    if (watch.aborted()) {
        out.cancelWriting();
        emit logUpdated(QStringLiteral("transfer aborted: ") + remotePath);
        return false;
    }
    emit logUpdated(QStringLiteral("read %1 bytes").arg(remote.received()));
    remote.close();

    if (remote.remoteMissing()) {
        m_remoteMissing = true;
        if (whenMissing == MissingRemote::KeepLocal) {
            out.cancelWriting();
            emit logUpdated(QStringLiteral("remote file not found, local file kept: ") + localPath);
            return true;
        }
    }
    if (!out.commit()) {
        emit logUpdated(QStringLiteral("failed to write output buffer"));
        return false;
    }
    emit logUpdated(QStringLiteral("written %1 bytes").arg(remote.received()));
    return true;
}

bool QDropbox::uploadFile(const QString& localPath, const QString& remotePath)
{
    const QFileInfo info(localPath);
    if (!info.exists()) {
        emit logUpdated(QStringLiteral("local file not found: ") + localPath);
        return false;
    }
    emit logUpdated(
        QStringLiteral("upload file %1 [%2] %3").arg(info.fileName()).arg(info.size()).arg(info.absoluteFilePath()));

    QFile in(localPath);
    if (!in.open(QIODevice::ReadOnly)) {
        emit logUpdated(QStringLiteral("failed to open input file ") + localPath);
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    emit logUpdated(QStringLiteral("locally read %1 bytes").arg(bytes.size()));

    // The metadata request of a file not there yet is answered 404; the
    // expectation ends with this upload whatever the answer was.
    const AbortWatch watch(this);
    m_expectNotFound = true;
    QDropboxFile remote(QStringLiteral("/sandbox/") + remotePath, this);
    const bool opened = remote.open(QIODevice::WriteOnly | QIODevice::Truncate);
    m_expectNotFound = false;
    if (!opened) {
        emit logUpdated(QStringLiteral("failed to open output file ") + remote.fileName());
        return false;
    }
    // Aborted during the metadata request: nothing is stored. (The device is
    // not closed, since closing stores its content.)
    if (watch.aborted()) {
        emit logUpdated(QStringLiteral("transfer aborted: ") + remotePath);
        return false;
    }
    if (remote.write(bytes) != bytes.size()) {
        emit logUpdated(QStringLiteral("failed to write output buffer"));
        return false;
    }
    emit logUpdated(QStringLiteral("cloud written %1 bytes").arg(bytes.size()));
    // A content of a whole number of flush blocks was stored by the write
    // already; an abort there leaves the rest unsent.
    if (watch.aborted())
        return false;
    remote.close();
    return remote.lastErrorCode() == 0 && !watch.aborted();
}
