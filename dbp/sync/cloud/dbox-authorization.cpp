// The cloud sync point's authorisation: the token file and the OAuth flow
// with the user's approval in the browser.
//
// The token file holds a credential: it is written whole through a save
// file, readable and writable by the user alone, and neither its lines nor
// the pair in the client ever reach a log.
#include "sync/cloud/dbox-sync-point.h"

#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/url-opener.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#define VLM_UNIT "dbox-syncpoint"

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Attempts at the user's approval before the authorisation fails.
constexpr int kAuthorizationAttempts = 3;

} // namespace

QString DBoxSyncPoint::tokenFilePath()
{
    return dbp::dbox_tokens_path();
}

void DBoxSyncPoint::dropStoredToken()
{
    const QString path = tokenFilePath();
    if (QFileInfo::exists(path) && !QFile::remove(path))
        VLM_FAIL(QStringLiteral("failed to delete token file ") + path);
    m_client.setToken(QString());
    m_client.setTokenSecret(QString());
    m_tokenReused = false;
}

bool DBoxSyncPoint::readTokenFile()
{
    const QString path = tokenFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // A file left readable by others by an older version is closed to them.
    if (file.permissions() & kOthers) {
        if (file.setPermissions(kOwnerOnly))
            qCDebug(vlmLog).noquote() << "token file made private:" << path;
        else
            VLM_FAIL(QStringLiteral("failed to restrict token file ") + path);
    }
    QTextStream in(&file);
    const QString token = in.readLine().trimmed();
    const QString secret = in.readLine().trimmed();
    file.close();
    if (token.isEmpty() || secret.isEmpty())
        return false;
    m_client.setToken(token);
    m_client.setTokenSecret(secret);
    return true;
}

bool DBoxSyncPoint::writeTokenFile()
{
    const QString path = tokenFilePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCDebug(vlmLog).noquote() << "token file not written:" << path;
        return false;
    }
    // Closed to others before the secret is in it; an existing file's
    // looser permissions are not kept.
    if (!file.setPermissions(kOwnerOnly)) {
        file.cancelWriting();
        VLM_FAIL(QStringLiteral("failed to restrict token file ") + path);
        return false;
    }
    QTextStream out(&file);
    out << m_client.token() << '\n' << m_client.tokenSecret() << '\n';
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        qCDebug(vlmLog).noquote() << "token file not written:" << path;
        return false;
    }
    return true;
}

bool DBoxSyncPoint::authenticate()
{
    m_tokenReused = false;
    if (QFileInfo::exists(tokenFilePath())) {
        logLine(QStringLiteral("reusing token"));
        // Not tried here: a refused pair shows at the account request.
        if (readTokenFile()) {
            m_tokenReused = true;
            return true;
        }
    }
    logLine(QStringLiteral("acquire new token"));
    // The request-token request is signed without a token secret.
    m_client.setToken(QString());
    m_client.setTokenSecret(QString());
    if (!m_client.requestTokenAndWait()) {
        logLine(QStringLiteral("ERROR. Failed to get DropBox access ticket."));
        return false;
    }
    m_client.setAuthMethod(QDropbox::Plaintext);
    m_accessGranted = m_client.requestAccessTokenAndWait();
    for (int attempt = 0; !m_accessGranted && attempt < kAuthorizationAttempts; ++attempt) {
        if (m_client.error() != QDropbox::TokenExpired)
            break;
        if (!authorizeInBrowser())
            return false;
    }
    // Only an answered access-token request gives a pair: a request that
    // ended without an error code (a 404) holds the request token still.
    if (!m_accessGranted) {
        logLine(QStringLiteral("Error: %1 - %2").arg(int(m_client.error())).arg(m_client.errorString()));
        return false;
    }
    // Not kept when the file cannot be written: the pair serves this sync
    // and the next one asks again.
    if (writeTokenFile())
        logLine(QStringLiteral("token stored"));
    return true;
}

bool DBoxSyncPoint::authorizeInBrowser()
{
    // A silent sync shows nothing: it cannot ask for an approval.
    if (isSilent()) {
        qCDebug(vlmLog) << "[dbox] authorisation needs the user; not asked in a silent sync";
        return false;
    }
    dbp::openDesktopUrl(m_client.authorizeLink());
    if (!dbp::confirm_box(QStringLiteral(
            "Please authorize DropBox access by pressing 'Allow' button in your browser and press ok to proceed.")))
        return false;
    m_accessGranted = m_client.requestAccessTokenAndWait();
    return true;
}
