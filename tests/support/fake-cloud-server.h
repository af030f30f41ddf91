#pragma once
// A fake of the cloud storage service on 127.0.0.1 for the client's tests
// and everything built on it.
//
// It speaks plain HTTP/1.1 (keep-alive, Content-Length bodies), records every
// request whole, and answers from a script:
// - rules added with on() are tried in the order they were added; a rule
//   matches a method ("*" for any) and a path (exact, or a prefix when it
//   ends with "*"), and answers a limited or unlimited number of times;
// - then the handler set with setHandler(), when there is one;
// - then, when serveStore() is on, an in-memory version of the API: token
//   requests, account, metadata, create-folder, delete, move, and the
//   content requests files and files_put on a map of files;
// - otherwise 404.
// A reply may come after a delay, never (hang), not at all (the connection
// is dropped), cut short (the connection closes inside the body), stalled
// (half the body, then nothing more on an open connection) or streamed (the
// same bytes again and again, as fast as the client takes them, up to an
// announced length or until the client closes).
//
// Note: the network stack retries a request once or twice when a reused
// connection drops before any answer, so a dropping rule should answer
// more than once (the default: unlimited).

#include "sync/cloud/cloud-endpoints.h"
#include "testsupport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace vlmtest {

// What the tests give the fake service and what it hands out by default,
// with the texts the program shows on the way.
namespace cloudkeys {
inline const QString kAppKey = QStringLiteral("abcdefghijklmno");
inline const QString kAppSecret = QStringLiteral("pqrstuvwxyz0123");
inline const QString kRequestToken = QStringLiteral("reqtoken0000001");
inline const QString kRequestSecret = QStringLiteral("reqsecret000001");
inline const QString kAccessToken = QStringLiteral("acctoken0000001");
inline const QString kAccessSecret = QStringLiteral("accsecret000001");
inline const QString kAuthorizeText = QStringLiteral(
    "Please authorize DropBox access by pressing 'Allow' button in your browser and press ok to proceed.");
inline const QString kArchive = QStringLiteral("v6-velmora.nvz");
} // namespace cloudkeys

class FakeCloudServer : public QObject {
    Q_OBJECT

public:
    using Params = QList<QPair<QString, QString>>;
    // The parameter names, in order.
    static QStringList names(const Params& params);

    struct Request {
        int index = 0;      // 0, 1, ... in arrival order
        int connection = 0; // 1, 2, ... per TCP connection
        QByteArray method;
        QByteArray target; // as sent: path and query, encoded
        QString path;      // decoded
        QByteArray rawQuery;
        Params query; // decoded, in order
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        // The body as a form, decoded, in order.
        Params form() const;
        // The query's and then the form's parameters.
        Params params() const;
        QStringList paramNames() const { return names(params()); }
        bool hasParam(const QString& name) const;
        QString param(const QString& name) const;
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Reply {
        enum Action { Respond, Hang, Drop, Truncate, Stall, Stream };
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool held = false; // sent by releaseHeld() only
        Action action = Respond;
        qint64 announced = -1; // Stream only

        static Reply json(const QByteArray& body, int status = 200);
        static Reply text(const QByteArray& body, int status = 200);
        // A status with the service's error body {"error": message}.
        static Reply error(int status, const QByteArray& message = QByteArray());
        static Reply redirect(const QByteArray& location, int status = 302);
        static Reply hang();
        static Reply drop();
        // Announces the whole body, sends half of it, closes.
        static Reply truncated(const QByteArray& body);
        // Announces the whole body, sends half of it, keeps the connection.
        static Reply stalled(const QByteArray& body);
        // The chunk sent over and over: announced bytes in all, with that
        // Content-Length, or without a length (and the connection closed
        // after the body) for ever when announced is negative.
        static Reply streamed(const QByteArray& chunk, qint64 announced = -1);
        Reply& after(int ms)
        {
            delayMs = ms;
            return *this;
        }
        // Kept back until the test calls releaseHeld(): the request stays
        // open for as long as the test needs, however slow the machine.
        Reply& heldBack()
        {
            held = true;
            return *this;
        }
        Reply& header(const QByteArray& name, const QByteArray& value)
        {
            headers.append({name, value});
            return *this;
        }
    };

    using Handler = std::function<bool(const Request&, Reply*)>;

    explicit FakeCloudServer(QObject* parent = nullptr);
    ~FakeCloudServer() override;

    // Listens on 127.0.0.1, any free port; false when it cannot.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>", fit for an endpoint setting.
    QString hostSetting() const;
    QUrl url(const QString& path = QString()) const;
    // Every endpoint on this server, with the given key and secret. The
    // transfer timeout is the tests' safety cap: a reply this thread is too
    // busy to serve on a loaded machine is no stall (a test of the timeout
    // sets its own).
    dbp::CloudEndpoints endpoints(const QString& appKey = QStringLiteral("abcdefghijklmno"),
                                  const QString& appSecret = QStringLiteral("pqrstuvwxyz0123"),
                                  int timeoutMs = vlmtest::kWaitCapMs) const;

    // Script.
    void on(const QByteArray& method, const QString& path, const Reply& reply, int times = -1);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void clearRules();

    // The in-memory service.
    void serveStore(bool on = true) { m_store = on; }
    // Paths below the application folder, without a leading slash.
    void putFile(const QString& path, const QByteArray& bytes);
    bool hasFile(const QString& path) const { return m_files.contains(path); }
    QByteArray file(const QString& path) const { return m_files.value(path); }
    void addFolder(const QString& path);
    bool hasFolder(const QString& path) const { return m_folders.contains(path); }
    QStringList filePaths() const { return m_files.keys(); }
    // Token answers of the store ("oauth_token_secret=..&oauth_token=..").
    void setRequestToken(const QString& token, const QString& secret);
    void setAccessToken(const QString& token, const QString& secret);
    // How many access-token requests the store refuses with 401 first.
    void setAccessRefusals(int count) { m_accessRefusals = count; }
    // When set, every store request but the request token must carry this
    // key, token and PLAINTEXT signature, or it gets 401.
    void requireAuth(const QString& appKey, const QString& appSecret, const QString& token,
                     const QString& tokenSecret);
    void setAccountJson(const QByteArray& json) { m_accountJson = json; }

    // Recorded requests.
    const QList<Request>& requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }
    Request lastRequest() const { return m_requests.isEmpty() ? Request() : m_requests.last(); }
    // Requests whose method matches ("*" any) and whose path starts so.
    QList<Request> requestsTo(const QByteArray& method, const QString& pathPrefix) const;
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until n requests in all arrived.
    bool waitForRequests(int n, int timeoutMs = kWaitCapMs);
    // Sends the replies kept back so far, on the connections still open.
    void releaseHeld();
    // Connections still open, and those accepted in all.
    int openConnections() const { return m_buffers.size(); }
    int connectionCount() const { return m_connections; }

signals:
    void requestReceived(int index);

private:
    struct Rule {
        QByteArray method;
        QString path;
        Reply reply;
        int times;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // One whole request at the front of the socket's buffer, or false.
    bool takeRequest(QTcpSocket* socket, Request* out);
    Reply answer(const Request& r);
    bool storeAnswer(const Request& r, Reply* reply);
    void send(QTcpSocket* socket, const Reply& reply);
    bool authorised(const Request& r) const;
    QByteArray metadataJson(const QString& path, bool withContents) const;

    QTcpServer m_server;
    QList<Rule> m_rules;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QPair<QPointer<QTcpSocket>, Reply>> m_held;
    QHash<QTcpSocket*, int> m_connectionIds;
    int m_connections = 0;

    bool m_store = false;
    QMap<QString, QByteArray> m_files;
    QSet<QString> m_folders;
    QString m_requestToken = QStringLiteral("reqtoken0000001");
    QString m_requestSecret = QStringLiteral("reqsecret000001");
    QString m_accessToken = QStringLiteral("acctoken0000001");
    QString m_accessSecret = QStringLiteral("accsecret000001");
    int m_accessRefusals = 0;
    bool m_checkAuth = false;
    QString m_authKey;
    QString m_authSignature;
    QString m_authToken;
    QByteArray m_accountJson;
};

} // namespace vlmtest
