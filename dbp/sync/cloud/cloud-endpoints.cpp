/*
 * Turns endpoint settings into base URLs and decides which URLs a cloud request may reach. A
 * setting passes through cloudBaseUrl, and the resulting bases are what isAllowedCloudUrl compares
 * a target with. cloudRedirectRefusal resolves a redirect and applies that same check after the
 * hop limit. cloudSafeText separately strips texts of queries and secrets.
 */
#include "sync/cloud/cloud-endpoints.h"

#include "db/app-settings.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QRegularExpression>

namespace dbp {

CloudEndpoints CloudEndpoints::fromSettings()
{
    CloudEndpoints e;
    e.apiHost = AppSettings::dboxApiHost();
    e.contentHost = AppSettings::dboxContentHost();
    e.webHost = AppSettings::dboxWebHost();
    e.appKey = AppSettings::dboxAppKey();
    e.appSecret = AppSettings::dboxAppSecret();
    e.transferTimeoutMs = AppSettings::dboxTimeoutSecs() * 1000;
    return e;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here; no name is looked up, so another name for this machine
    // is not loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl cloudBaseUrl(const QString& endpoint)
{
    const QString text = endpoint.trimmed();
    if (text.isEmpty())
        return QUrl();
    // Without the leading slashes "localhost:8080" would parse as scheme "localhost" with path
    // "8080", not as host and port.
    QUrl url = text.contains(QLatin1String("://")) ? QUrl(text, QUrl::StrictMode)
                                                    : QUrl(QStringLiteral("//") + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const bool plainLoopback = url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
    url.setScheme(plainLoopback ? QStringLiteral("http") : QStringLiteral("https"));
    url.setPath(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    url.setUserInfo(QString());
    return url;
}

bool isCloudRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString cloudRedirectRefusal(const QNetworkReply* reply, int hops, const QList<QUrl>& bases, QUrl* target)
{
    const QUrl location =
        reply->url().resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location")), QUrl::StrictMode));
    // Set before the checks, so the caller gets the target even when it is refused.
    if (target)
        *target = location;
    // With a limit of 5, hops 0 to 4 may go on and 5 is refused.
    if (hops >= kMaxCloudRedirects)
        return QStringLiteral("Too many redirects");
    if (!isAllowedCloudUrl(location, bases))
        return QStringLiteral("Redirect refused: %1").arg(location.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    return QString();
}

bool isAllowedCloudUrl(const QUrl& url, const QList<QUrl>& bases)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return false;
    for (const QUrl& base : bases) {
        if (!base.isValid() || base.scheme() != scheme)
            continue;
        const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
        if (base.host().compare(url.host(), Qt::CaseInsensitive) == 0 &&
            base.port(defaultPort) == url.port(defaultPort))
            return true;
    }
    return false;
}

QString cloudSafeText(const QString& text, const QStringList& secrets)
{
    static const QRegularExpression withQuery(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^\\s?#]*)[?#]\\S*"));
    QString out = text;
    out.replace(withQuery, QStringLiteral("\\1"));
    // An empty secret is skipped because replacing an empty string would insert the mask around
    // every character.
    for (const QString& secret : secrets)
        if (!secret.isEmpty())
            out.replace(secret, QStringLiteral("***"));
    return out;
}

} // namespace dbp
