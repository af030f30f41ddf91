#pragma once
// The client of the cloud storage API (version 1, OAuth 1.0 with the
// PLAINTEXT signature).
//
// Every operation blocks its caller, not the GUI: it sends one request and
// runs a local event loop until that request's reply has been handled, so
// other events (the sync status dialog and its break button) keep being
// served, and abort() ends the wait at once. Only the awaited request can
// end a wait; a reply left behind by an aborted wait is dropped unread.
// Failures are reported through error() and errorString() and the signals,
// never by exceptions.
//
// Nothing the client logs or reports holds the token, a secret or a signed
// URL: it logs no request line, query or body, and error texts lose the
// query of every URL they name. Redirects are followed only to the
// configured hosts, over https (http for a loopback test server), at most
// kMaxCloudRedirects times; a transfer that stalls fails after the timeout.
//
// GUI thread only; one blocking operation at a time.

#include "sync/cloud/cloud-endpoints.h"
#include "sync/cloud/dropbox-json.h"
#include "sync/cloud/dropbox-records.h"
#include "sync/sync-archive.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

class QDropbox : public QObject {
    Q_OBJECT

public:
    enum Error {
        NoError = 0,
        CommunicationError = 1, // no usable HTTP answer (also a refused redirect, a timeout, an abort)
        APIError = 5,           // the answer does not have the expected form
        BadInput = 7,           // 400
        Forbidden = 8,          // 403 (but for a create-folder request)
        WrongHttpMethod = 9,    // 405
        MaxRequestsExceeded = 10, // 503
        UserOverQuota = 11,     // 507
        TokenExpired = 12,      // 401
    };
    Q_ENUM(Error)

    enum OAuthMethod { Plaintext = 0 };

    // What a download does when the remote file does not exist.
    enum class MissingRemote {
        WriteEmpty, // the local file becomes empty (a first sync's archive)
        KeepLocal,  // the local file is left as it is (an image)
    };

    // Request kinds, kept per request number.
    enum RequestKind {
        KindRedirect = 4,
        KindRequestToken = 7,
        KindAccessToken = 8,
        KindAccountInfo = 10,
        KindMetadata = 11,
        KindDelete = 242,
        KindMove = 244,
        KindCreateFolder = 246,
    };

    // The API host only; content and web hosts keep the service's own
    // until set.
    QDropbox(const QString& key, const QString& sharedSecret, int method, const QString& apiHost,
             QObject* parent = nullptr);
    // Every endpoint, the key, the secret and the timeout.
    explicit QDropbox(const dbp::CloudEndpoints& endpoints, QObject* parent = nullptr);
    ~QDropbox() override;

    // "host", "host:port" or "scheme://host[:port]"; https unless http is
    // named for a loopback host.
    void setApiUrl(const QString& host);
    QUrl apiUrl() const { return m_apiUrl; }
    void setContentHost(const QString& host);
    QUrl contentUrl() const { return m_contentUrl; }
    void setWebHost(const QString& host);
    QUrl webUrl() const { return m_webUrl; }
    void setTransferTimeout(int msecs) { m_timeoutMs = msecs; }
    int transferTimeout() const { return m_timeoutMs; }

    Error error() const { return m_errorState; }
    QString errorString() const { return m_errorText; }
    void setToken(const QString& token) { m_token = token; }
    void setTokenSecret(const QString& secret) { m_tokenSecret = secret; }
    QString token() const { return m_token; }
    QString tokenSecret() const { return m_tokenSecret; }
    QString appKey() const { return m_appKey; }
    QString apiVersion() const { return m_version; }
    // Stores the method and makes the API URL's scheme safe again.
    void setAuthMethod(int method);
    QString signatureMethodName() const;
    // The web page where the user authorises the request token.
    QUrl authorizeLink() const;

    bool requestTokenAndWait();
    bool requestAccessTokenAndWait();
    // Invalid unless this request got a complete account answer.
    QDropboxAccount requestAccountInfoAndWait();
    // Invalid unless this request got a valid metadata answer.
    QDropboxFileInfo requestMetadataAndWait(const QString& path);
    // True for this request's valid answer, or a 403 (the folder exists).
    bool requestCreateFolderAndWait(const QString& path);
    // True for this request's valid answer, or a 404 (already gone).
    bool requestDeleteAndWait(const QString& path);
    // True for this request's valid answer only.
    bool requestMoveAndWait(const QString& fromPath, const QString& toPath);

    // Ends the wait in progress at once (the operation fails with error 1
    // "Request aborted"), and the transfer of a file device of this client.
    void abort();
    bool isAborted() const { return m_aborted; }

    // Whole-file transfers of the file device; their steps are logUpdated
    // lines. The remote path is below the application's folder. A download
    // writes the local file only once the remote content is in.
    bool downloadFile(const QString& remotePath, const QString& localPath,
                      MissingRemote whenMissing = MissingRemote::WriteEmpty);
    bool uploadFile(const QString& localPath, const QString& remotePath);
    // The last downloadFile found no remote file.
    bool remoteWasMissing() const { return m_remoteMissing; }
    // The longest file a download reads (the largest archive by default).
    void setMaxDownloadSize(qint64 bytes) { m_maxDownloadSize = bytes; }
    qint64 maxDownloadSize() const { return m_maxDownloadSize; }
    // The longest answer of the API read (a longer one is an error 1, not
    // read on): what the JSON reader would still take.
    static constexpr qint64 kMaxReplySize = QDropboxJson::kMaxTextLength;
    // Lowered by tests only: an answer of the whole limit takes long to parse.
    void setMaxReplySize(qint64 bytes) { m_maxReplySize = bytes; }
    qint64 maxReplySize() const { return m_maxReplySize; }

    // One 404 answer is expected: it raises no fileNotFound.
    bool expectNotFound() const { return m_expectNotFound; }

    // For the file device and tests.
    int lastRequestNumber() const { return m_lastRequestNumber; }
    QString nonce() const { return m_nonce; }
    int timestamp() const { return m_timestamp; }
    const QDropboxJson& lastAnswer() const { return m_answer; }
    const QDropboxAccount& account() const { return m_account; }
    // Digits 0..16 in upper-case hexadecimal, one per draw (16 gives "10").
    static QString generateNonce(int draws);
    // The PLAINTEXT signature, not yet encoded: "<app secret>&<token secret>".
    QString oAuthSign() const;
    // The query of a signed request, encoded: the common OAuth parameters
    // (oauth_token left out when withToken is off), the request's own ones,
    // and oauth_signature last. It carries the secrets: never log it.
    QString signedQuery(const QString& nonce, int timestamp, bool withToken,
                        const QList<QPair<QString, QString>>& own = {}) const;
    // "/<version digit>/" + what, then the path below it with one slash
    // between them.
    QString apiPath(const QString& what, const QString& path = QString()) const;
    // The hosts a redirect may lead to.
    QList<QUrl> allowedBases() const { return {m_apiUrl, m_contentUrl}; }
    // A text without URL queries and without the token or the secrets.
    QString safeText(const QString& text) const;

signals:
    void errorOccured(QDropbox::Error errorcode);
    void tokenExpired();
    void fileNotFound();
    void operationFinished(int requestnr);
    void requestTokenFinished(QString token, QString secret);
    void accessTokenFinished(QString token, QString secret);
    void tokenChanged(QString token, QString secret);
    void accountInfoReceived(QString accountJson);
    void metadataReceived(QString metadataJson);
    void sharedLinkReceived(QString sharedLink);
    void revisionsReceived(QString revisionJson);
    void fileDeleted(QString revisionJson);
    void fileMoved(QString revisionJson);
    void folderCreated(QString revisionJson);
    void logUpdated(QString logString);
    void netProgress(int percentages);
    // For the file devices of this client: abort() was called.
    void abortRequested();

public slots:
    void networkReplyFinished(QNetworkReply* rply);
    void requestFinished(int nr, QNetworkReply* rply);
    void networkTransferProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    // Tests set the state a transfer is in through this seam.
    friend struct DropboxTestSeam;
    struct RequestRecord {
        int kind = 0;
        QString method;
        QString host;
        // A follow-up: the request it was sent for, and the first request
        // of the chain, whose kind decides how the answer is read.
        int redirectedNumber = 0;
        int firstNumber = 0;
        int hops = 0;
    };

    // How the awaited request ended.
    enum class Outcome { Pending, Answered, BadAnswer, Failed, AcceptedForbidden, NotFound, Aborted };

    void init();
    void clearError();
    void setError(Error code, const QString& text);
    void freshNonce();
    void freshTimestamp();

    // Builders: each sends its request and waits for it.
    void requestToken();
    void requestAccessToken();
    void requestAccountInfo();
    void requestMetadata(const QString& path);
    void requestCreateFolder(const QString& path);
    void requestDelete(const QString& path);
    void requestMove(const QString& fromPath, const QString& toPath);
    // GET with the parameters in the query; POST with them as a form body.
    void sendAndWait(int kind, const QString& method, const QString& path, bool withToken,
                     const QList<QPair<QString, QString>>& own = {});
    int sendRequest(const QUrl& url, const QString& method, const QByteArray& body, const QString& host);
    void waitForReply(int nr);
    bool beginOperation();
    bool endWait(int nr, Outcome outcome);
    // The first request a chain of redirects stands for.
    int rootOf(int nr) const;
    // Forgets the first request and its follow-ups.
    void dropChain(int root);
    void finishReply(QNetworkReply* rply);
    bool followRedirect(int nr, int root, QNetworkReply* rply);
    void handleAnswer(int kind, const QString& text);
    void parseToken(int kind, const QString& text);

    QNetworkAccessManager* m_manager = nullptr;
    Error m_errorState = NoError;
    QString m_errorText;
    QString m_appKey;
    QString m_appSecret;
    QUrl m_apiUrl;
    QString m_apiHostSetting;
    QUrl m_contentUrl;
    QUrl m_webUrl;
    QString m_nonce;
    int m_timestamp = 0;
    int m_signatureMethod = Plaintext;
    QString m_version;
    QString m_token;
    QString m_tokenSecret;
    QMap<QNetworkReply*, int> m_replyNumbers;
    int m_lastRequestNumber = 0;
    QMap<int, RequestRecord> m_requests;
    bool m_expectNotFound = false;
    bool m_aborted = false;
    QEventLoop* m_waitLoop = nullptr;
    QDropboxJson m_answer;
    QDropboxAccount m_account;
    int m_timeoutMs = 60000;
    // The request the running operation waits for (0: none) and how it ended.
    int m_awaited = 0;
    Outcome m_outcome = Outcome::Pending;
    bool m_remoteMissing = false;
    qint64 m_maxDownloadSize = dbp::kMaxArchiveSize;
    qint64 m_maxReplySize = kMaxReplySize;
    // Replies stopped at the reply size limit.
    QSet<QNetworkReply*> m_oversized;
};
