// The client's replies: status mapping, redirects, token and JSON answers,
// signals, the wait and the results of the blocking operations.
#include "sync/cloud/dropbox-client.h"

#include "frame/diag.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

// Turns the awaited network reply into one outcome for the blocking operation behind it, and into
// the client's error state and signals. An operation waits in a local event loop while
// networkReplyFinished() maps the reply to its request number and requestFinished() judges it by
// size, HTTP status, network error, redirect and body, in that order. endWait() records the
// outcome, which the methods ending in AndWait read once the loop has ended. A redirected request
// goes on under the number of the first one, so the waiting side sees a single request.
#define VLM_UNIT "dropbox-client"

// Blocks in a nested event loop until endWait() is called for this number. Only the awaited number
// is reset afterwards: the outcome stays for the caller to read, until the next wait sets it back
// to Pending.
void QDropbox::waitForReply(int nr)
{
    m_awaited = nr;
    m_outcome = Outcome::Pending;
    if (!m_waitLoop)
        m_waitLoop = new QEventLoop(this);
    if (m_outcome == Outcome::Pending)
        m_waitLoop->exec();
    m_awaited = 0;
}

// The first outcome wins: a call for another number, or a second one for the same wait, changes
// nothing and returns false. exit() only asks the loop to end, so the code after a call here, such
// as dropChain() and the late signals, still runs before the waiting operation resumes.
bool QDropbox::endWait(int nr, Outcome outcome)
{
    if (nr != m_awaited || m_outcome != Outcome::Pending)
        return false;
    m_outcome = outcome;
    if (m_waitLoop)
        m_waitLoop->exit();
    return true;
}

void QDropbox::abort()
{
    // Set even when nothing is being waited for; the steps after the early return concern only a
    // wait in progress.
    m_aborted = true;
    emit abortRequested();
    if (m_awaited == 0 || m_outcome != Outcome::Pending)
        return;
    // The reply of the abandoned request is dropped unread: nothing waits
    // for it, and it must not end or colour a later operation.
    const int root = m_awaited;
    for (auto it = m_replyNumbers.begin(); it != m_replyNumbers.end();) {
        if (rootOf(it.value()) == root) {
            QNetworkReply* reply = it.key();
            // The entry goes before abort(), because QNetworkReply::abort() emits finished() at
            // once: networkReplyFinished() then finds no number for the reply and merely schedules
            // its deletion.
            it = m_replyNumbers.erase(it);
            reply->abort();
        } else {
            ++it;
        }
    }
    // Must follow the loop above, since rootOf() needs the request records to tie a redirected
    // reply to its root.
    dropChain(root);
    setError(CommunicationError, QStringLiteral("Request aborted"));
    endWait(root, Outcome::Aborted);
}

// One lookup is enough however long the chain is, as followRedirect() stores the root in every
// hop: if 7 leads to 8 and 8 to 9, both 8 and 9 hold 7. A number whose record was dropped, or that
// is no redirect, is its own root.
int QDropbox::rootOf(int nr) const
{
    const auto it = m_requests.constFind(nr);
    if (it == m_requests.cend() || it->kind != KindRedirect || it->firstNumber == 0)
        return nr;
    return it->firstNumber;
}

// Forgets the first request together with all its redirects. Anything still needed from the
// records has to be read before this call.
void QDropbox::dropChain(int root)
{
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it.key() == root || (it->kind == KindRedirect && it->firstNumber == root))
            it = m_requests.erase(it);
        else
            ++it;
    }
}

// The reply stays readable after this call: deleteLater() frees it only once control is back in an
// event loop, and requestFinished() still reads its error and redirect target. The oversized mark
// is gone, however, so it has to be tested earlier.
void QDropbox::finishReply(QNetworkReply* rply)
{
    m_replyNumbers.remove(rply);
    m_oversized.remove(rply);
    rply->deleteLater();
}

void QDropbox::networkReplyFinished(QNetworkReply* rply)
{
    const auto it = m_replyNumbers.constFind(rply);
    if (it == m_replyNumbers.cend()) {
        // Abandoned by abort(), or not ours.
        rply->deleteLater();
        return;
    }
    requestFinished(it.value(), rply);
}

void QDropbox::networkTransferProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // Progress of a reply that abort() has dropped is ignored. Without a known total the
    // percentage is 0; with one, 512 of 2048 bytes give 25.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply && !m_replyNumbers.contains(reply))
        return;
    if (bytesTotal > 0)
        emit netProgress(int(double(bytesReceived) * 100.0 / double(bytesTotal)));
    else
        emit netProgress(0);
}

// Sends the next hop, or fails the whole operation when the target is refused. On success the wait
// goes on and the chain's records stay, because the next reply is traced to the root through them.
bool QDropbox::followRedirect(int nr, int root, QNetworkReply* rply)
{
    // Copied, not referenced: adding the record of the next hop can move the entries of the
    // container.
    const RequestRecord record = m_requests.value(nr);
    QUrl location;
    const QString refusal = dbp::cloudRedirectRefusal(rply, record.hops, allowedBases(), &location);
    if (!refusal.isEmpty()) {
        setError(CommunicationError, refusal);
        emit errorOccured(CommunicationError);
        endWait(root, Outcome::Failed);
        dropChain(root);
        return false;
    }
    const RequestRecord first = m_requests.value(root);
    // Method and host come from the first request, while the hop count grows from the direct
    // predecessor: with 0 hops on request 7, its redirect 8 gets 1 and the following 9 gets 2.
    const int next = sendRequest(location, first.method, QByteArray(), first.host);
    RequestRecord& follow = m_requests[next];
    follow.kind = KindRedirect;
    follow.redirectedNumber = nr;
    follow.firstNumber = root;
    follow.hops = record.hops + 1;
    return true;
}

void QDropbox::requestFinished(int nr, QNetworkReply* rply)
{
    // An aborted reply is closed and has no body; one stopped at the size
    // limit is not read at all.
    const bool oversized = m_oversized.contains(rply);
    const QString text = rply->isOpen() && !oversized ? QString::fromUtf8(rply->readAll()) : QString();
    // Stays 0 when no HTTP answer came; the switch below then matches nothing and the network
    // error decides.
    const int status = rply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const int root = rootOf(nr);
    finishReply(rply);
    qCDebug(vlmLog) << "<<< QDropbox reply" << nr << "for" << root << "status" << status;
    if (root != m_awaited || m_outcome != Outcome::Pending) {
        // Only the awaited request may end a wait or set the client's state.
        dropChain(root);
        return;
    }
    if (oversized) {
        // A body without a length keeps its connection busy after the
        // abort; the next request must not queue behind it.
        m_manager->clearConnectionCache();
        setError(CommunicationError, QStringLiteral("Reply longer than %1 bytes, not read").arg(m_maxReplySize));
        emit errorOccured(CommunicationError);
        endWait(root, Outcome::Failed);
        dropChain(root);
        return;
    }
    const int kind = m_requests.value(root).kind;

    Error code = NoError;
    // The status is judged before rply->error(), since Qt reports a 4xx or 5xx as a network error
    // too and the specific code would be lost in CommunicationError.
    switch (status) {
    case 400:
        code = BadInput;
        break;
    case 401:
        // Announced through tokenExpired() alone, without errorOccured(); callers recognise it by
        // the error code, as the account check does before it asks for a new authorisation.
        m_errorState = TokenExpired;
        m_errorText.clear();
        emit tokenExpired();
        endWait(root, Outcome::Failed);
        dropChain(root);
        return;
    case 403:
        if (kind == KindCreateFolder) {
            // The folder is already there.
            endWait(root, Outcome::AcceptedForbidden);
            dropChain(root);
            emit operationFinished(root);
            return;
        }
        code = Forbidden;
        break;
    case 404:
        // No error code is set, so the outcome alone tells the operation: a delete takes it as
        // success, a move as failure. An expected 404 silences fileNotFound() once and uses up the
        // flag.
        endWait(root, Outcome::NotFound);
        dropChain(root);
        if (m_expectNotFound)
            m_expectNotFound = false;
        else
            emit fileNotFound();
        return;
    case 405:
        code = WrongHttpMethod;
        break;
    case 503:
        code = MaxRequestsExceeded;
        break;
    case 507:
        code = UserOverQuota;
        break;
    default:
        break;
    }
    if (code != NoError) {
        m_errorState = code;
        m_errorText.clear();
        emit errorOccured(code);
        endWait(root, Outcome::Failed);
        dropChain(root);
        return;
    }

    // Reached for a status the switch does not name, for example 0 after a lost connection or a
    // plain 500.
    if (rply->error() != QNetworkReply::NoError) {
        QString message = QStringLiteral("%1 - %2").arg(int(rply->error())).arg(rply->errorString());
        // Our own abort drops its reply before this; a cancel here is the
        // transfer timeout.
        if (rply->error() == QNetworkReply::OperationCanceledError)
            message += QStringLiteral(" (no progress for %1 ms)").arg(m_timeoutMs);
        setError(CommunicationError, message);
        emit errorOccured(CommunicationError);
        endWait(root, Outcome::Failed);
        dropChain(root);
        return;
    }

    if (dbp::isCloudRedirect(status)) {
        followRedirect(nr, root, rply);
        return;
    }

    clearError();
    handleAnswer(kind, text);
    dropChain(root);
    // Listeners get the root number, not that of the last hop.
    emit operationFinished(root);
}

// Ends the wait according to the body. Token answers are form text and go to parseToken(); the
// other kinds share one JSON check and differ only in signal and message, so a new JSON kind needs
// a row in the table or it ends as unknown.
void QDropbox::handleAnswer(int kind, const QString& text)
{
    if (kind == KindRequestToken || kind == KindAccessToken) {
        parseToken(kind, text);
        return;
    }
    struct Json {
        int kind;
        void (QDropbox::*signal)(QString);
        const char* message;
    };
    static const Json answers[] = {
        {KindAccountInfo, &QDropbox::accountInfoReceived,
         "Dropbox API did not send correct answer for account information."},
        {KindMetadata, &QDropbox::metadataReceived,
         "Dropbox API did not send correct answer for file/directory metadata."},
        {KindCreateFolder, &QDropbox::folderCreated,
         "Dropbox API did not send correct answer for file/create_directory"},
        {KindDelete, &QDropbox::fileDeleted, "Dropbox API did not send correct answer for file/directory delete."},
        {KindMove, &QDropbox::fileMoved, "Dropbox API did not send correct answer for file/directory move."},
    };
    for (const Json& a : answers) {
        if (a.kind != kind)
            continue;
        // The parsed answer is kept in the member, because the account and metadata operations
        // read it after the wait.
        m_answer.parse(text);
        if (m_answer.isValid()) {
            // The outcome is fixed before the signal, so a slot that calls abort() can no longer
            // turn an answered request into an aborted one.
            endWait(m_awaited, Outcome::Answered);
            emit(this->*a.signal)(text);
        } else {
            setError(APIError, QLatin1String(a.message));
            emit errorOccured(APIError);
            endWait(m_awaited, Outcome::BadAnswer);
        }
        return;
    }
    VLM_FAIL(QStringLiteral("unknown cloud request kind %1").arg(kind));
    endWait(m_awaited, Outcome::Failed);
}

void QDropbox::parseToken(int kind, const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('&'), Qt::KeepEmptyParts);
    // The secret has to come first: "oauth_token_secret=abc&oauth_token=def" gives secret abc and
    // token def, while the reverse order is an APIError and leaves the stored pair as it was.
    // Further parts are ignored.
    if (parts.size() < 2 || !parts.at(0).startsWith(QLatin1String("oauth_token_secret")) ||
        !parts.at(1).startsWith(QLatin1String("oauth_token"))) {
        setError(APIError, QStringLiteral("The Dropbox API did not respond as expected."));
        emit errorOccured(APIError);
        endWait(m_awaited, Outcome::BadAnswer);
    } else {
        m_tokenSecret = parts.at(0).section(QLatin1Char('='), 1, 1);
        m_token = parts.at(1).section(QLatin1Char('='), 1, 1);
        endWait(m_awaited, Outcome::Answered);
        emit tokenChanged(m_token, m_tokenSecret);
    }
    if (kind == KindRequestToken)
        emit requestTokenFinished(m_token, m_tokenSecret);
    else
        emit accessTokenFinished(m_token, m_tokenSecret);
}

bool QDropbox::requestTokenAndWait()
{
    if (!beginOperation())
        return false;
    requestToken();
    return m_outcome == Outcome::Answered && m_errorState == NoError;
}

bool QDropbox::requestAccessTokenAndWait()
{
    if (!beginOperation())
        return false;
    requestAccessToken();
    return m_outcome == Outcome::Answered && m_errorState == NoError;
}

QDropboxAccount QDropbox::requestAccountInfoAndWait()
{
    if (!beginOperation())
        return QDropboxAccount();
    requestAccountInfo();
    if (m_outcome != Outcome::Answered)
        return QDropboxAccount();
    const QString text = m_answer.toText();
    m_account = QDropboxAccount(text);
    // Built anew from the text instead of returning m_account, because a copied account record
    // does not count as valid.
    return QDropboxAccount(text);
}

QDropboxFileInfo QDropbox::requestMetadataAndWait(const QString& path)
{
    if (!beginOperation())
        return QDropboxFileInfo();
    requestMetadata(path);
    if (m_outcome != Outcome::Answered)
        return QDropboxFileInfo();
    return QDropboxFileInfo(m_answer.toText());
}

bool QDropbox::requestCreateFolderAndWait(const QString& path)
{
    if (!beginOperation())
        return false;
    requestCreateFolder(path);
    // A 403 means the folder exists already, so the call can be repeated for the same path.
    return m_outcome == Outcome::Answered || m_outcome == Outcome::AcceptedForbidden;
}

bool QDropbox::requestDeleteAndWait(const QString& path)
{
    if (!beginOperation())
        return false;
    requestDelete(path);
    // A file that is already gone satisfies the delete, which lets a repeated request succeed.
    return m_outcome == Outcome::Answered || m_outcome == Outcome::NotFound;
}

bool QDropbox::requestMoveAndWait(const QString& fromPath, const QString& toPath)
{
    if (!beginOperation())
        return false;
    requestMove(fromPath, toPath);
    // Only a valid answer counts. After false the caller can tell the cases apart by error(): a
    // missing source leaves no code, a 403 leaves Forbidden.
    return m_outcome == Outcome::Answered;
}
