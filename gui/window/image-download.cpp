// One image download at a time, with the checks that decide whether its
// bytes are handed to the data layer.
#include "window/image-download.h"

#include "db/dbp-lifecycle.h"
#include "db/unresolved-images.h"
#include "model/ktsyncdb.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The url as logged: never with a password.
QString shown(const QUrl& url)
{
    return url.toString(QUrl::RemovePassword);
}

// Servers label pictures "image/..."; many also send them as plain bytes or
// without any type. A page (an error or login page answered with 200) is
// no picture: its bytes are not even looked at.
//
// After a redirect the reply may carry the types of every answer of the
// chain, joined by commas ("text/plain, image/png"): the last is the one of
// the bytes that came.
bool isPictureType(const QByteArray& contentType)
{
    const QByteArray last = contentType.mid(contentType.lastIndexOf(',') + 1);
    const QByteArray type = last.split(';').value(0).trimmed().toLower();
    return type.isEmpty() || type.startsWith("image/") || type == "application/octet-stream"
        || type == "binary/octet-stream";
}

} // namespace

ImageDownloader::ImageDownloader(QObject* parent) : QObject(parent), m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { refuse(Refusal::Timeout); });
}

ImageDownloader::~ImageDownloader()
{
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_manager)
            m_manager->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

void ImageDownloader::setTimeouts(int transferMs, int totalMs)
{
    m_transferTimeoutMs = qMax(1, transferMs);
    m_totalTimeoutMs = qMax(1, totalMs);
}

bool ImageDownloader::startImageDownload(const QUrl& url)
{
    if (m_busy) {
        qWarning("image resolution already in progress, skipped new process init");
        return false;
    }
    m_busy = true;
    m_url = url;
    m_body.clear();
    m_refusal = Refusal::None;
    if (!isWebScheme(url)) {
        qWarning().noquote() << "image download refused, not a web address:" << shown(url);
        // Later, not here: the data layer may be asking from inside the end
        // of the previous download, and a long run of such URLs must not
        // nest.
        QTimer::singleShot(0, this, [this, url] { complete(url, QByteArray()); });
        return true;
    }
    m_redirects = 0;
    m_deadline->start(m_totalTimeoutMs);
    sendRequest(url);
    return true;
}

void ImageDownloader::sendRequest(const QUrl& url)
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &ImageDownloader::downloadExternalFinished);
    }
    m_body.clear();
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "image/*");
    request.setRawHeader("User-Agent", "Mozilla/Firefox 3.6.12");
    // Redirects are followed here, one new reply per hop: when the network
    // stack follows them itself, the reply may still receive the first
    // hop's answer after the second hop began (its headers merged into the
    // final ones, its GET sent twice), whenever the GUI thread outruns the
    // network thread.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply* reply = m_manager->get(request);
    m_reply = reply;
    // Only the transfer that runs counts: an ended one may still be
    // delivering its last signals.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == m_reply)
            onMetaData();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply)
            onReadyRead();
    });
}

QUrl ImageDownloader::redirectTarget(QNetworkReply* r) const
{
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return QUrl();
    const QUrl location = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (location.isEmpty())
        return QUrl();
    const QUrl target = r->url().resolved(location);
    // A redirect never leaves the web, nor falls back from https.
    const bool fromHttps = r->url().scheme().toLower() == QLatin1String("https");
    if (!isWebScheme(target) || (fromHttps && target.scheme().toLower() != QLatin1String("https")))
        return QUrl();
    return target;
}

void ImageDownloader::abort()
{
    if (m_reply)
        m_reply->abort();
}

void ImageDownloader::onMetaData()
{
    if (!m_reply)
        return;
    // A size announced too large is refused before its bytes come.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > dbp::kMaxImageDownloadBytes)
        refuse(Refusal::TooLarge);
}

void ImageDownloader::onReadyRead()
{
    if (!m_reply || m_refusal != Refusal::None)
        return;
    m_body += m_reply->read(dbp::kMaxImageDownloadBytes + 1 - m_body.size());
    if (m_body.size() > dbp::kMaxImageDownloadBytes)
        refuse(Refusal::TooLarge);
}

void ImageDownloader::refuse(Refusal why)
{
    if (!m_reply || m_refusal != Refusal::None)
        return;
    m_refusal = why;
    m_reply->abort();
}

QByteArray ImageDownloader::keptBody(QNetworkReply* r) const
{
    const QString url = shown(m_url);
    switch (m_refusal) {
    case Refusal::TooLarge:
        qWarning().noquote() << "image download too large" << url;
        return QByteArray();
    case Refusal::Timeout:
        qWarning().noquote() << "image download timed out" << url;
        return QByteArray();
    default:
        break;
    }
    // An answer of the server first: a 404 is also a network error.
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        qWarning().noquote() << "image download refused, status" << status.toInt() << url;
        return QByteArray();
    }
    if (r->error() != QNetworkReply::NoError || !status.isValid()) {
        qWarning().noquote() << "image download failed" << int(r->error()) << r->errorString() << url;
        return QByteArray();
    }
    if (!isWebScheme(r->url())) {
        qWarning().noquote() << "image download refused, not a web address:" << shown(r->url());
        return QByteArray();
    }
    const QByteArray type = r->rawHeader("Content-Type");
    if (!isPictureType(type)) {
        qWarning().noquote() << "image download refused, content type" << QString::fromLatin1(type) << url;
        return QByteArray();
    }
    return m_body;
}

void ImageDownloader::downloadExternalFinished(QNetworkReply* r)
{
    if (!r)
        return;
    // Not ours: a reply of a download already handed over.
    if (r != m_reply) {
        r->deleteLater();
        return;
    }
    m_deadline->stop();
    m_reply = nullptr;
    r->deleteLater();
    if (!r->isFinished()) {
        m_busy = false;
        return;
    }
    if (m_refusal == Refusal::None && r->bytesAvailable() > 0)
        m_body += r->read(dbp::kMaxImageDownloadBytes + 1 - m_body.size());
    if (m_body.size() > dbp::kMaxImageDownloadBytes)
        m_refusal = Refusal::TooLarge;
    if (m_refusal == Refusal::None && r->error() == QNetworkReply::NoError && m_redirects < kMaxRedirects) {
        const QUrl next = redirectTarget(r);
        if (next.isValid()) {
            ++m_redirects;
            sendRequest(next);
            return;
        }
    }
    // The address asked for, not the one a redirect ended at: the images
    // wait under it.
    qWarning().noquote() << "downloadExternalFinished" << shown(m_url);
    complete(m_url, keptBody(r));
}

void ImageDownloader::complete(QUrl url, const QByteArray& bytes)
{
    m_busy = false;
    m_body.clear();
    const int written = dbp::finishImageDownload(url, bytes);
    emit downloadFinished(url, written);
    // A download the data layer asked for while this one still ran (a
    // database switched meanwhile) was refused; it runs now.
    const QUrl waiting = dbp::imageDownloadInFlight();
    if (!m_busy && waiting.isValid() && waiting != url)
        startImageDownload(waiting);
}

void resolveImages()
{
    dbp::registerUnresolvedImages(dbp::rootTopic());
    dbp::startImageResolve();
}
