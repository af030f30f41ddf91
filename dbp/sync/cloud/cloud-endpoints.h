#pragma once
// Where the cloud client talks to, and the rules every URL it reaches obeys.
//
// Endpoints are settings, never constants of the source: the API host
// (tokens, account, metadata, file operations), the content host (file
// contents) and the web host (the authorisation page). Each is "host",
// "host:port" or "scheme://host[:port]"; the scheme is always https, except
// that plain http is kept for a loopback host (a test server on 127.0.0.1).

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkReply;

namespace dbp {

struct CloudEndpoints {
    QString apiHost;
    QString contentHost;
    QString webHost;
    QString appKey;
    QString appSecret;
    // A transfer that moves no byte for this long fails.
    int transferTimeoutMs = 60000;

    // From the application settings (AppSettings::dbox*).
    static CloudEndpoints fromSettings();
};

// At most this many redirects are followed for one request.
constexpr int kMaxCloudRedirects = 5;

bool isLoopbackHost(const QString& host);

// The base URL of an endpoint setting (scheme, host and port, no path):
// https, or http when the setting names it for a loopback host. Invalid for
// an empty or malformed setting.
QUrl cloudBaseUrl(const QString& endpoint);

// A redirect target may be followed when its scheme is https (http only on a
// loopback host) and its host and port are those of one of the bases.
bool isAllowedCloudUrl(const QUrl& url, const QList<QUrl>& bases);

// Whether an HTTP status sends the request elsewhere.
bool isCloudRedirect(int status);

// Checks a redirect reply of a request that has followed `hops` redirects
// already: empty, with the target (the reply's "Location" resolved against
// its URL) in `target`, when it may be followed; otherwise why not: "Too many
// redirects", or "Redirect refused: " and the target without its query and
// user info. The client's replies and the file device both follow it.
QString cloudRedirectRefusal(const QNetworkReply* reply, int hops, const QList<QUrl>& bases, QUrl* target);

// A text fit for a log line or an error text: every URL loses its query and
// fragment (signed requests carry the token and the secrets there), and any
// of the given secrets still left in the text is masked.
QString cloudSafeText(const QString& text, const QStringList& secrets = {});

} // namespace dbp
