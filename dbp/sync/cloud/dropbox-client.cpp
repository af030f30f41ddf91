// The client's requests: construction, endpoints, OAuth parameters, nonce,
// timestamp, signature, and how a request is built, sent and numbered.
#include "sync/cloud/dropbox-client.h"

#include "db/app-settings.h"
#include "frame/clock.h"
#include "frame/diag.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

// Turns each cloud API call into a signed HTTP request and waits for its reply. A request builder
// renews the shared timestamp where needed and calls sendAndWait, which signs the parameters,
// hands the URL or form body to sendRequest and then blocks in waitForReply. sendRequest starts
// the transfer, guards its size and files it under a new number, by which the reply is matched
// later. The nonce, timestamp and token pair are members shared by successive requests, so the
// token request has to come before the access-token request. The file device borrows signedQuery
// and apiPath for its own content transfers.
#define VLM_UNIT "dropbox-client"

QDropbox::QDropbox(const QString& key, const QString& sharedSecret, int method, const QString& apiHost,
                   QObject* parent)
    : QObject(parent)
{
    m_appKey = key;
    m_appSecret = sharedSecret;
    m_signatureMethod = method;
    m_version = QStringLiteral("1.0");
    setApiUrl(apiHost);
    setContentHost(AppSettings::dboxContentHost());
    setWebHost(AppSettings::dboxWebHost());
    m_timeoutMs = AppSettings::dboxTimeoutSecs() * 1000;
    init();
}

// The delegated constructor first fills the content host, web host and timeout from the
// application settings; the body then replaces them with the given endpoints. The timeout is
// already in milliseconds here, while the settings hold seconds.
QDropbox::QDropbox(const dbp::CloudEndpoints& endpoints, QObject* parent)
    : QDropbox(endpoints.appKey, endpoints.appSecret, Plaintext, endpoints.apiHost, parent)
{
    setContentHost(endpoints.contentHost);
    setWebHost(endpoints.webHost);
    m_timeoutMs = endpoints.transferTimeoutMs;
}

// The manager is a child object and is destroyed only after this body, in the QObject destructor,
// so the disconnect has to happen here.
QDropbox::~QDropbox()
{
    // Replies still running are the manager's children; nothing may be
    // handled once the client is going.
    disconnect(m_manager, nullptr, this, nullptr);
}

void QDropbox::init()
{
    m_token.clear();
    m_tokenSecret.clear();
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &QDropbox::networkReplyFinished);
}

// The host is also kept as given, because setAuthMethod derives the URL from it again.
void QDropbox::setApiUrl(const QString& host)
{
    m_apiHostSetting = host;
    m_apiUrl = dbp::cloudBaseUrl(host);
    if (!m_apiUrl.isValid())
        VLM_FAIL(QStringLiteral("expected cloud API host"));
}

void QDropbox::setContentHost(const QString& host)
{
    m_contentUrl = dbp::cloudBaseUrl(host);
}

void QDropbox::setWebHost(const QString& host)
{
    m_webUrl = dbp::cloudBaseUrl(host);
}

void QDropbox::setAuthMethod(int method)
{
    m_signatureMethod = method;
    m_apiUrl = dbp::cloudBaseUrl(m_apiHostSetting);
}

QString QDropbox::signatureMethodName() const
{
    return QStringLiteral("PLAINTEXT");
}

QUrl QDropbox::authorizeLink() const
{
    QUrl url = m_webUrl;
    url.setPath(apiPath(QStringLiteral("oauth/authorize")));
    // Encoding the token keeps a character such as & or = in it from splitting the query.
    url.setQuery(QStringLiteral("oauth_token=") + QString::fromLatin1(QUrl::toPercentEncoding(m_token)));
    return url;
}

// The result has no fixed length: a draw of 32767 scales to 16 and adds the two characters "10",
// while 1927 gives 0 and 1928 gives 1. The 128 draws of freshNonce thus yield 128 to 256
// characters.
QString QDropbox::generateNonce(int draws)
{
    QString nonce;
    for (int i = 0; i < draws; ++i) {
        // A draw of 0..32767 scaled to 0..16; drawn from the system's
        // generator, so nonces cannot be foretold.
        const quint32 r = QRandomGenerator::system()->bounded(32768u);
        nonce += QString::number(int(double(r) / 32768.0 * 17.0), 16).toUpper();
    }
    return nonce;
}

QString QDropbox::oAuthSign() const
{
    // Both values go into one arg() call, so a "%2" inside the app secret is not taken for a
    // placeholder. Before a token secret is set the result simply ends in "&".
    return QStringLiteral("%1&%2").arg(m_appSecret, m_tokenSecret);
}

QString QDropbox::signedQuery(const QString& nonce, int timestamp, bool withToken,
                              const QList<QPair<QString, QString>>& own) const
{
    QList<QPair<QString, QString>> params = {
        {QStringLiteral("oauth_consumer_key"), m_appKey},
        {QStringLiteral("oauth_nonce"), nonce},
        {QStringLiteral("oauth_signature_method"), signatureMethodName()},
        {QStringLiteral("oauth_timestamp"), QString::number(timestamp)},
    };
    if (withToken)
        params.append({QStringLiteral("oauth_token"), m_token});
    params.append({QStringLiteral("oauth_version"), m_version});
    params.append(own);
    params.append({QStringLiteral("oauth_signature"), oAuthSign()});

    QStringList items;
    // Name and value are encoded separately, so only the joining = and & stay bare: a signature
    // "abc&def" is sent as oauth_signature=abc%26def. The encoded bytes are plain ASCII, which
    // makes the Latin-1 conversion lossless.
    for (const auto& p : qAsConst(params))
        items << QString::fromLatin1(QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second));
    return items.join(QLatin1Char('&'));
}

// With version "1.0", "metadata" and "/a/b" give "/1/metadata/a/b", and "a/b" gives the same. Just
// one leading slash is dropped. The result is not percent-encoded; the caller does that when
// setting it on a URL.
QString QDropbox::apiPath(const QString& what, const QString& path) const
{
    QString out = QStringLiteral("/%1/%2").arg(m_version.left(1), what);
    if (!path.isEmpty())
        out += QLatin1Char('/') + (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
    return out;
}

QString QDropbox::safeText(const QString& text) const
{
    return dbp::cloudSafeText(text, {m_token, m_tokenSecret, m_appSecret});
}

void QDropbox::clearError()
{
    m_errorState = NoError;
    m_errorText.clear();
}

void QDropbox::setError(Error code, const QString& text)
{
    m_errorState = code;
    m_errorText = safeText(text);
}

void QDropbox::freshNonce()
{
    m_nonce = generateNonce(128);
}

void QDropbox::freshTimestamp()
{
    m_timestamp = int(dbp::clock().now().toMSecsSinceEpoch() / 1000);
}

// Callers must ask this before sending, since sendAndWait does not check it. An awaited number of
// 0 means that no wait is running.
bool QDropbox::beginOperation()
{
    if (m_awaited == 0)
        return true;
    // A handler run inside a wait asked for another request: the one wait
    // loop cannot serve two operations.
    VLM_FAIL(QStringLiteral("cloud request while another one waits"));
    return false;
}

void QDropbox::sendAndWait(int kind, const QString& method, const QString& path, bool withToken,
                           const QList<QPair<QString, QString>>& own)
{
    clearError();
    QUrl url = m_apiUrl;
    // The path is plain text, so a literal % in a file name must be encoded rather than read as an
    // escape. The query below is already encoded and is therefore set in strict mode.
    url.setPath(path, QUrl::DecodedMode);
    const QString query = signedQuery(m_nonce, m_timestamp, withToken, own);
    QByteArray body;
    if (method == QLatin1String("GET"))
        url.setQuery(query, QUrl::StrictMode);
    else
        body = query.toUtf8();
    const int nr = sendRequest(url, method, body, QString());
    // The kind must be stored before the wait starts its event loop, because the reply is handled
    // from there and read according to it.
    m_requests[nr].kind = kind;
    qCDebug(vlmLog) << "<<< QDropbox request" << nr << "kind" << kind;
    waitForReply(nr);
}

// The host is only noted in the request's record, with the API host standing in for a blank one;
// the URL alone decides where the request goes. Any method other than "POST" is sent as a GET and
// its body ignored.
int QDropbox::sendRequest(const QUrl& url, const QString& method, const QByteArray& body, const QString& host)
{
    const QString useHost = host.trimmed().isEmpty() ? m_apiUrl.host() : host.trimmed();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (m_timeoutMs > 0)
        request.setTransferTimeout(m_timeoutMs);
    QNetworkReply* reply = nullptr;
    if (method == QLatin1String("POST")) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        reply = m_manager->post(request, body);
    } else {
        reply = m_manager->get(request);
    }
    connect(reply, &QNetworkReply::downloadProgress, this, &QDropbox::networkTransferProgress);
    connect(reply, &QNetworkReply::uploadProgress, this, &QDropbox::networkTransferProgress);
    // An answer is read whole only when it is within the limit: a longer
    // one is stopped as soon as its length is announced or its bytes pass
    // the limit.
    const auto checkSize = [this, reply](qint64 bytes) {
        if (bytes > m_maxReplySize && m_replyNumbers.contains(reply) && !m_oversized.contains(reply)) {
            // Marked before the abort, because abort() itself makes the reply emit finished, and
            // the handler must already find it among the oversized ones. The mark also stops a
            // second abort. A reply of exactly the limit passes.
            m_oversized.insert(reply);
            reply->abort();
        }
    };
    // The announced length stops a long answer early, but a server may leave it out, so the bytes
    // received are checked as well.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, checkSize] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [checkSize](qint64 received, qint64) { checkSize(received); });

    // Counting starts at 1, which leaves 0 free to mean that no request is awaited.
    const int nr = ++m_lastRequestNumber;
    m_replyNumbers.insert(reply, nr);
    RequestRecord& record = m_requests[nr];
    record.method = method;
    record.host = useHost;
    return nr;
}

// Sent without oauth_token, since this request is the one that obtains it.
void QDropbox::requestToken()
{
    freshNonce();
    freshTimestamp();
    sendAndWait(KindRequestToken, QStringLiteral("GET"), apiPath(QStringLiteral("oauth/request_token")), false);
}

void QDropbox::requestAccessToken()
{
    // Nonce and timestamp of the request-token request.
    sendAndWait(KindAccessToken, QStringLiteral("POST"), apiPath(QStringLiteral("oauth/access_token")), true);
}

// Only the timestamp is renewed; the nonce stays the one last generated. The metadata and file
// operation requests do the same.
void QDropbox::requestAccountInfo()
{
    freshTimestamp();
    sendAndWait(KindAccountInfo, QStringLiteral("GET"), apiPath(QStringLiteral("account/info")), true);
}

// The remote path becomes part of the URL path, so it has to name its root itself, as the file
// device does with "/sandbox/".
void QDropbox::requestMetadata(const QString& path)
{
    freshTimestamp();
    sendAndWait(KindMetadata, QStringLiteral("GET"), apiPath(QStringLiteral("metadata"), path), true);
}

namespace {
// The file operations name their root in this parameter, so their paths are sent beside it as form
// values and not in the URL.
const QPair<QString, QString> kSandboxRoot{QStringLiteral("root"), QStringLiteral("sandbox")};
}

// The path travels in the signed form body, where its slashes are encoded too: "/a b" becomes
// path=%2Fa%20b.
void QDropbox::requestCreateFolder(const QString& path)
{
    freshTimestamp();
    sendAndWait(KindCreateFolder, QStringLiteral("POST"), apiPath(QStringLiteral("fileops/create_folder")), true,
                {kSandboxRoot, {QStringLiteral("path"), path}});
}

void QDropbox::requestDelete(const QString& path)
{
    freshTimestamp();
    sendAndWait(KindDelete, QStringLiteral("POST"), apiPath(QStringLiteral("fileops/delete")), true,
                {kSandboxRoot, {QStringLiteral("path"), path}});
}

void QDropbox::requestMove(const QString& fromPath, const QString& toPath)
{
    freshTimestamp();
    sendAndWait(KindMove, QStringLiteral("POST"), apiPath(QStringLiteral("fileops/move")), true,
                {kSandboxRoot, {QStringLiteral("from_path"), fromPath}, {QStringLiteral("to_path"), toPath}});
}
