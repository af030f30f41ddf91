/*
 * Answers HTTP requests on a local port so that client code can run against scripted or simulated
 * cloud responses. Bytes gather per socket until a whole request can be cut off the front; it is
 * then recorded, announced by a signal and matched against the rules, the handler and the
 * in-memory store, in that order. The chosen reply goes out at once, after a timer, or when the
 * test releases it. Everything runs on the event loop of the object's thread, so a test has to
 * keep that loop turning while it waits for an answer.
 */
#include "fake-cloud-server.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <utility>
#include <QUrlQuery>

#include <memory>

namespace vlmtest {

namespace {

// Splits before decoding, so an encoded %26 or %3D stays inside its name or value. "a=1&b&c=x%3Dy"
// gives (a, 1), (b, empty), (c, x=y). Order and duplicates are kept, and a plus sign is not turned
// into a space.
FakeCloudServer::Params decodeItems(const QByteArray& encoded)
{
    FakeCloudServer::Params out;
    if (encoded.isEmpty())
        return out;
    for (const QByteArray& item : encoded.split('&')) {
        const int eq = item.indexOf('=');
        const QByteArray name = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        out.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    return out;
}

// Serves both the status line and the default message of Reply::error(), so a new status used in
// tests needs an entry here to get its own text in either place.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 507:
        return "Insufficient Storage";
    default:
        return "Status";
    }
}

// "a//b/" -> "a/b": paths of the store have no leading, doubled or
// trailing slash.
QString storePath(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// A path without a slash has the empty string as its parent, which is what ends the loops that
// walk up the folders: "a/b/c" gives "a/b", then "a", then "".
QString parentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Backslashes have to be escaped before quotes; the other way round, the backslash put in front of
// each quote would itself be doubled and the JSON string would end early.
QByteArray quoted(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\");
    out.replace('"', "\\\"");
    return '"' + out + '"';
}

} // namespace

// Decodes the body whatever its Content-Type says, so an uploaded file is also read as form items
// when parameters are looked up.
FakeCloudServer::Params FakeCloudServer::Request::form() const
{
    return decodeItems(body);
}

FakeCloudServer::Params FakeCloudServer::Request::params() const
{
    return query + form();
}

QStringList FakeCloudServer::names(const Params& params)
{
    QStringList out;
    for (const auto& p : params)
        out << p.first;
    return out;
}

bool FakeCloudServer::Request::hasParam(const QString& name) const
{
    return paramNames().contains(name);
}

// The first match wins, and params() puts the query first, so a name given in both places yields
// the query's value. An absent name and an empty value both give an empty string; hasParam() tells
// them apart.
QString FakeCloudServer::Request::param(const QString& name) const
{
    for (const auto& p : params())
        if (p.first == name)
            return p.second;
    return QString();
}

FakeCloudServer::Reply FakeCloudServer::Reply::json(const QByteArray& body, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", "application/json");
    return r;
}

FakeCloudServer::Reply FakeCloudServer::Reply::text(const QByteArray& body, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", "text/plain");
    return r;
}

// Without a message the reason phrase stands in: error(503) has the body {"error": "Service
// Unavailable"}.
FakeCloudServer::Reply FakeCloudServer::Reply::error(int status, const QByteArray& message)
{
    return json("{\"error\": " + quoted(QString::fromUtf8(message.isEmpty() ? reasonPhrase(status) : message)) + "}",
                status);
}

FakeCloudServer::Reply FakeCloudServer::Reply::redirect(const QByteArray& location, int status)
{
    Reply r = text(QByteArray(), status);
    r.header("Location", location);
    return r;
}

// send() returns on this action before it writes anything, so status, body and headers play no
// part and the connection stays open.
FakeCloudServer::Reply FakeCloudServer::Reply::hang()
{
    Reply r;
    r.action = Hang;
    return r;
}

FakeCloudServer::Reply FakeCloudServer::Reply::drop()
{
    Reply r;
    r.action = Drop;
    return r;
}

FakeCloudServer::Reply FakeCloudServer::Reply::truncated(const QByteArray& body)
{
    Reply r;
    r.action = Truncate;
    r.body = body;
    return r;
}

FakeCloudServer::Reply FakeCloudServer::Reply::stalled(const QByteArray& body)
{
    Reply r;
    r.action = Stall;
    r.body = body;
    return r;
}

// The body holds a single chunk, not the whole response; send() repeats it until the announced
// count is reached.
FakeCloudServer::Reply FakeCloudServer::Reply::streamed(const QByteArray& chunk, qint64 announced)
{
    Reply r;
    r.action = Stream;
    r.body = chunk;
    r.announced = announced;
    return r;
}

FakeCloudServer::FakeCloudServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeCloudServer::onNewConnection);
}

// The sockets have to go here, while the maps still exist. abort() emits disconnected, whose
// handler changes m_buffers and schedules a second deletion, so the handlers are cut off first.
// The key list is a copy taken before any socket is deleted.
FakeCloudServer::~FakeCloudServer()
{
    const auto sockets = m_buffers.keys();
    for (QTcpSocket* s : sockets) {
        s->disconnect(this);
        s->abort();
        delete s;
    }
}

// Port 0 lets the system choose a free port, so servers in parallel test runs do not collide. The
// real number is known only afterwards, so hostSetting(), url() and endpoints() are to be called
// after this succeeded.
bool FakeCloudServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeCloudServer::port() const
{
    return m_server.serverPort();
}

QString FakeCloudServer::hostSetting() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// The path is appended directly behind the port number, so a non-empty one has to begin with a
// slash.
QUrl FakeCloudServer::url(const QString& path) const
{
    return QUrl(hostSetting() + path);
}

// API, content and web hosts are all this one server, so calls of each kind land in the same
// request list, in arrival order.
dbp::CloudEndpoints FakeCloudServer::endpoints(const QString& appKey, const QString& appSecret, int timeoutMs) const
{
    dbp::CloudEndpoints e;
    e.apiHost = hostSetting();
    e.contentHost = hostSetting();
    e.webHost = hostSetting();
    e.appKey = appKey;
    e.appSecret = appSecret;
    e.transferTimeoutMs = timeoutMs;
    return e;
}

// A negative count never runs out. Rules are tried oldest first, so a 503 rule with a count of 2
// followed by an unlimited 200 rule for the same path gives two failures and then successes.
void FakeCloudServer::on(const QByteArray& method, const QString& path, const Reply& reply, int times)
{
    m_rules.append(Rule{method, path, reply, times});
}

// Drops the handler along with the rules. The store, the recorded requests and the replies held
// back stay as they are.
void FakeCloudServer::clearRules()
{
    m_rules.clear();
    m_handler = nullptr;
}

// Replaces an existing file and records each folder above it: "a/b/c.txt" adds "a/b" and "a".
// Metadata and the folder checks rely on these entries, so files should enter the map through
// here.
void FakeCloudServer::putFile(const QString& path, const QByteArray& bytes)
{
    const QString p = storePath(path);
    m_files.insert(p, bytes);
    for (QString dir = parentOf(p); !dir.isEmpty(); dir = parentOf(dir))
        m_folders.insert(dir);
}

void FakeCloudServer::addFolder(const QString& path)
{
    for (QString dir = storePath(path); !dir.isEmpty(); dir = parentOf(dir))
        m_folders.insert(dir);
}

void FakeCloudServer::setRequestToken(const QString& token, const QString& secret)
{
    m_requestToken = token;
    m_requestSecret = secret;
}

void FakeCloudServer::setAccessToken(const QString& token, const QString& secret)
{
    m_accessToken = token;
    m_accessSecret = secret;
}

// The expected signature is the two secrets joined by an ampersand, as OAuth 1.0 PLAINTEXT
// prescribes: "s1" and "s2" give "s1&s2". It is compared with the decoded parameter, so it is kept
// unencoded here.
void FakeCloudServer::requireAuth(const QString& appKey, const QString& appSecret, const QString& token,
                                  const QString& tokenSecret)
{
    m_checkAuth = true;
    m_authKey = appKey;
    m_authSignature = appSecret + QLatin1Char('&') + tokenSecret;
    m_authToken = token;
}

QList<FakeCloudServer::Request> FakeCloudServer::requestsTo(const QByteArray& method, const QString& pathPrefix) const
{
    QList<Request> out;
    for (const Request& r : m_requests)
        if ((method == "*" || r.method == method) && r.path.startsWith(pathPrefix))
            out << r;
    return out;
}

// n counts the requests recorded since the last clearRequests(), not those that arrive from now
// on. With 2 already recorded, waiting for one more means passing 3.
bool FakeCloudServer::waitForRequests(int n, int timeoutMs)
{
    return QTest::qWaitFor([this, n] { return m_requests.size() >= n; }, timeoutMs);
}

void FakeCloudServer::releaseHeld()
{
    // The list is emptied before anything is sent, so a reply held back from now on waits for the
    // next release. The guarded pointer is null for a socket deleted meanwhile, and its reply is
    // skipped.
    const auto held = std::exchange(m_held, {});
    for (const auto& h : held)
        if (h.first)
            send(h.first, h.second);
}

void FakeCloudServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is drained each time.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        m_connectionIds.insert(socket, ++m_connections);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket is the sender of this signal and may still be in use further up the call
        // stack, for instance when send() aborts it, so it is deleted later rather than here.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_connectionIds.remove(socket);
            socket->deleteLater();
        });
    }
}

// Leaves the buffer untouched until head and body are complete, so it can be tried again on each
// arrival of data. On success it removes exactly one request, and what remains is the start of the
// next one on the same connection.
bool FakeCloudServer::takeRequest(QTcpSocket* socket, Request* out)
{
    QByteArray& buffer = m_buffers[socket];
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    QMap<QByteArray, QByteArray> headers;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // The body is measured by Content-Length alone; without that header it counts as empty.
    const int length = headers.value("content-length", "0").toInt();
    if (buffer.size() < headEnd + 4 + length)
        return false;

    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    out->method = requestLine.value(0);
    out->target = requestLine.value(1);
    // The target is cut at the question mark before the path is decoded, so an encoded %3F remains
    // part of the path: "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1".
    const int q = out->target.indexOf('?');
    const QByteArray rawPath = q < 0 ? out->target : out->target.left(q);
    out->rawQuery = q < 0 ? QByteArray() : out->target.mid(q + 1);
    out->path = QUrl::fromPercentEncoding(rawPath);
    out->query = decodeItems(out->rawQuery);
    out->headers = headers;
    out->body = buffer.mid(headEnd + 4, length);
    out->connection = m_connectionIds.value(socket);
    buffer.remove(0, headEnd + 4 + length);
    return true;
}

void FakeCloudServer::onReadyRead(QTcpSocket* socket)
{
    m_buffers[socket].append(socket->readAll());
    Request r;
    // Data may hold several requests, or only part of one. An answer can drop the connection,
    // which removes the buffer at once, so its presence is checked before each round;
    // takeRequest() would otherwise create a new entry for the closed socket.
    while (m_buffers.contains(socket) && takeRequest(socket, &r)) {
        r.index = m_requests.size();
        // Recorded and announced before the answer is chosen, so a directly connected slot can
        // look the request up by its index and still add a rule that applies to it.
        m_requests.append(r);
        emit requestReceived(r.index);
        const Reply reply = answer(r);
        // Holding back takes precedence over a delay: releaseHeld() sends at once, whatever
        // delayMs says.
        if (reply.held) {
            m_held.append({QPointer<QTcpSocket>(socket), reply});
        } else if (reply.delayMs > 0) {
            // The client may close the connection before the timer fires; the guarded pointer then
            // turns null and the reply is discarded.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
                if (guard)
                    send(guard, reply);
            });
        } else {
            send(socket, reply);
        }
    }
}

FakeCloudServer::Reply FakeCloudServer::answer(const Request& r)
{
    // Taken by reference, so that the countdown below changes the stored rule and not a copy.
    for (Rule& rule : m_rules) {
        // A used-up rule stays in the list but is passed over, which lets later rules, the handler
        // or the store answer instead.
        if (rule.times == 0)
            continue;
        if (rule.method != "*" && rule.method != r.method)
            continue;
        const bool prefix = rule.path.endsWith(QLatin1Char('*'));
        if (prefix ? !r.path.startsWith(rule.path.chopped(1)) : r.path != rule.path)
            continue;
        if (rule.times > 0)
            --rule.times;
        return rule.reply;
    }
    Reply reply;
    // A handler that returns false declines the request, and it goes on to the store.
    if (m_handler && m_handler(r, &reply))
        return reply;
    if (m_store && storeAnswer(r, &reply))
        return reply;
    return Reply::error(404, "No such request");
}

void FakeCloudServer::send(QTcpSocket* socket, const Reply& reply)
{
    switch (reply.action) {
    case Reply::Hang:
        return;
    case Reply::Drop:
        socket->abort();
        return;
    default:
        break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& h : reply.headers)
        head += h.first + ": " + h.second + "\r\n";
    // Without an announced length the end of the body can only be the end of the connection, hence
    // the close header; with one, the client can count the bytes itself.
    if (reply.action == Reply::Stream) {
        head += reply.announced < 0 ? QByteArray("Connection: close\r\n\r\n")
                                    : "Content-Length: " + QByteArray::number(reply.announced)
                + "\r\nConnection: keep-alive\r\n\r\n";
        socket->write(head);
        // Refilled as the client takes the bytes, so only a few chunks ever
        // wait in memory on either side.
        auto sent = std::make_shared<qint64>(0);
        const QByteArray chunk = reply.body;
        const qint64 total = reply.announced;
        // Tops up the socket's queue to about four chunks and is run again whenever bytes have
        // gone out. connect() stores a copy of this lambda, so the counter is shared through a
        // pointer; separate counters would send too much. With chunks of 1000 bytes and 2500
        // announced, the parts are 1000, 1000 and 500.
        auto pump = [socket, sent, chunk, total] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()
                   && (total < 0 || *sent < total)) {
                const QByteArray part = total < 0 ? chunk : chunk.left(int(qMin<qint64>(chunk.size(), total - *sent)));
                socket->write(part);
                *sent += part.size();
            }
        };
        // The socket is the context object as well, so the connection ends with it and the
        // captured pointer is not used after its deletion.
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
        return;
    }
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    // The length announced above is that of the full body: for 5 bytes the client is told 5 and
    // receives 2, then waits on an open connection.
    if (reply.action == Reply::Stall) {
        socket->write(head + reply.body.left(reply.body.size() / 2));
        return;
    }
    if (reply.action == Reply::Truncate) {
        socket->write(head + reply.body.left(reply.body.size() / 2));
        // Pushes the half body towards the network before closing. disconnectFromHost() still lets
        // pending data out, whereas abort() would discard it and the client would see a drop
        // instead of a short body.
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(head + reply.body);
}

// Looks at query and form parameters, not at an Authorization header. Without requireAuth() every
// request passes.
bool FakeCloudServer::authorised(const Request& r) const
{
    if (!m_checkAuth)
        return true;
    return r.param(QStringLiteral("oauth_consumer_key")) == m_authKey &&
           r.param(QStringLiteral("oauth_token")) == m_authToken &&
           r.param(QStringLiteral("oauth_signature")) == m_authSignature;
}

// Expects a path already normalised by storePath(). A folder reports 0 bytes; with withContents it
// also lists its direct children, each without contents of its own, so the recursion ends after
// one level.
QByteArray FakeCloudServer::metadataJson(const QString& path, bool withContents) const
{
    const bool isDir = m_folders.contains(path);
    const qint64 bytes = isDir ? 0 : m_files.value(path).size();
    QByteArray out = "{\"size\": " + quoted(QStringLiteral("%1 bytes").arg(bytes)) +
                     ", \"rev\": \"1\", \"thumb_exists\": false, \"bytes\": " + QByteArray::number(bytes) +
                     ", \"modified\": \"Sat, 21 Aug 2010 22:31:20 +0000\", \"path\": " +
                     quoted(QLatin1Char('/') + path) + ", \"is_dir\": " + (isDir ? "true" : "false") +
                     ", \"icon\": \"page_white\", \"root\": \"app_folder\", \"mime_type\": "
                     "\"application/octet-stream\", \"revision\": 1";
    if (isDir && withContents) {
        QList<QByteArray> children;
        const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('/');
        // Keeps direct children only: for "a" the prefix is "a/", so "a/b" passes, while "a/b/c"
        // still has a slash in the remainder and "ab" lacks the prefix.
        auto addChild = [&](const QString& child) {
            if (child.startsWith(prefix) && !child.mid(prefix.size()).contains(QLatin1Char('/')) && child != path)
                children << metadataJson(child, false);
        };
        for (const QString& f : m_files.keys())
            addChild(f);
        for (const QString& d : m_folders)
            addChild(d);
        out += ", \"contents\": [" + children.join(", ") + "]";
    }
    return out + "}";
}

// Returning true means the reply is filled in, errors included; false leaves the request to the
// general 404 in answer(). The order matters: both token requests are handled before the
// authorisation check, since they serve to obtain the token it asks for.
bool FakeCloudServer::storeAnswer(const Request& r, Reply* reply)
{
    const QString path = r.path;
    if (r.method == "GET" && path == QLatin1String("/1/oauth/request_token")) {
        *reply = Reply::text(
            QStringLiteral("oauth_token_secret=%1&oauth_token=%2").arg(m_requestSecret, m_requestToken).toUtf8());
        return true;
    }
    if (r.method == "POST" && path == QLatin1String("/1/oauth/access_token")) {
        // Counts down with each refusal: after setAccessRefusals(2) two requests get 401 and the
        // third gets the token, like a client polling before the user has given consent.
        if (m_accessRefusals > 0) {
            --m_accessRefusals;
            *reply = Reply::error(401, "Unauthorized");
            return true;
        }
        *reply = Reply::text(QStringLiteral("oauth_token_secret=%1&oauth_token=%2&uid=12345")
                                 .arg(m_accessSecret, m_accessToken)
                                 .toUtf8());
        return true;
    }
    if (!authorised(r)) {
        *reply = Reply::error(401, "Unauthorized");
        return true;
    }
    // Sets rest only on a match, and normalises it: "/1/files/sandbox/a//b" leaves "a/b" for the
    // prefix "/1/files/sandbox".
    const auto below = [&path](const char* prefix, QString* rest) {
        const QString p = QLatin1String(prefix);
        if (!path.startsWith(p))
            return false;
        *rest = storePath(path.mid(p.size()));
        return true;
    };
    QString rest;
    if (r.method == "GET" && path == QLatin1String("/1/account/info")) {
        *reply =
            Reply::json(m_accountJson.isEmpty()
                            ? QByteArray("{\"referral_link\": \"https://www.example.com/referrals/r1\", "
                                         "\"display_name\": \"Test User\", \"uid\": 12345, \"country\": \"US\", "
                                         "\"quota_info\": {\"shared\": 100, \"quota\": 2147483648, \"normal\": 200}, "
                                         "\"email\": \"user@example.com\"}")
                            : m_accountJson);
        return true;
    }
    if (r.method == "GET" && below("/1/metadata/sandbox", &rest)) {
        if (!rest.isEmpty() && !m_files.contains(rest) && !m_folders.contains(rest))
            *reply = Reply::error(404, "Path not found");
        else
            *reply = Reply::json(metadataJson(rest, true));
        return true;
    }
    if (r.method == "GET" && below("/1/files/sandbox", &rest)) {
        if (!m_files.contains(rest))
            *reply = Reply::error(404, "File not found");
        else
            *reply = Reply::text(m_files.value(rest));
        return true;
    }
    if (r.method == "PUT" && below("/1/files_put/sandbox", &rest)) {
        // A file must not take the name of a folder, as the two maps would then disagree about the
        // path. An existing file is simply replaced.
        if (rest.isEmpty() || m_folders.contains(rest)) {
            *reply = Reply::error(400, "Bad path");
            return true;
        }
        putFile(rest, r.body);
        *reply = Reply::json(metadataJson(rest, false));
        return true;
    }
    // The operations below are POST only and name their paths in parameters, which may come in the
    // query or the form.
    if (r.method != "POST")
        return false;
    const QString target = storePath(r.param(QStringLiteral("path")));
    if (path == QLatin1String("/1/fileops/create_folder")) {
        if (m_folders.contains(target) || m_files.contains(target)) {
            *reply = Reply::error(403, "Already exists");
            return true;
        }
        addFolder(target);
        *reply = Reply::json(metadataJson(target, false));
        return true;
    }
    if (path == QLatin1String("/1/fileops/delete")) {
        if (!m_folders.contains(target) && !m_files.contains(target)) {
            *reply = Reply::error(404, "Path not found");
            return true;
        }
        // Taken before the removal, because afterwards the size and the folder flag could no
        // longer be found.
        const QByteArray json = metadataJson(target, false);
        // The slash keeps neighbours alive: deleting "a" removes "a/x" but not "ab". The loops run
        // over copies of the keys, so removing entries inside them is sound.
        const QString prefix = target + QLatin1Char('/');
        m_files.remove(target);
        m_folders.remove(target);
        for (const QString& f : m_files.keys())
            if (f.startsWith(prefix))
                m_files.remove(f);
        for (const QString& d : m_folders.values())
            if (d.startsWith(prefix))
                m_folders.remove(d);
        QByteArray deleted = json;
        // Takes off the closing brace so that one more field can be added to the finished object.
        deleted.chop(1);
        *reply = Reply::json(deleted + ", \"is_deleted\": true}");
        return true;
    }
    if (path == QLatin1String("/1/fileops/move")) {
        const QString from = storePath(r.param(QStringLiteral("from_path")));
        const QString to = storePath(r.param(QStringLiteral("to_path")));
        // Only files can be moved; a folder as the source gets 404. Moving a file onto itself gets
        // 403, because the destination exists.
        if (!m_files.contains(from)) {
            *reply = Reply::error(404, "Path not found");
            return true;
        }
        if (m_files.contains(to) || m_folders.contains(to)) {
            *reply = Reply::error(403, "Destination exists");
            return true;
        }
        // take() removes the source while handing over its bytes, and putFile() creates the
        // folders above the destination. The source's folder remains, even when it is now empty.
        putFile(to, m_files.take(from));
        *reply = Reply::json(metadataJson(to, false));
        return true;
    }
    return false;
}

} // namespace vlmtest
