#include "frame/url-opener.h"

#include <QRegularExpression>

namespace dbp {

namespace {
UrlOpener g_opener;
} // namespace

void setUrlOpener(UrlOpener opener)
{
    g_opener = std::move(opener);
}

void openDesktopUrl(const QUrl& url)
{
    if (g_opener)
        g_opener(url);
    else
        // The query may carry a token (the authorisation page): name the
        // place only.
        qWarning("no URL opener registered: %s",
                 qUtf8Printable(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)));
}

void openUrl(const QString& text)
{
    QString s = text;
    if (s.startsWith(QLatin1String("www.")))
        s.prepend(QLatin1String("http://"));
    openDesktopUrl(QUrl(s, QUrl::TolerantMode));
}

QString extractUrl(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // Without a newline indexOf gives -1, and left(-1) keeps the whole text.
    const QString line = text.left(text.indexOf(QLatin1Char('\n')));
    int start = line.indexOf(QLatin1String("http://"));
    if (start < 0)
        start = line.indexOf(QLatin1String("https://"));
    if (start < 0)
        start = line.indexOf(QLatin1String("www."));
    if (start < 0)
        return QString();
    static const QRegularExpression blank(QStringLiteral("\\s"));
    const int end = line.indexOf(blank, start);
    const QString candidate = line.mid(start, end < 0 ? -1 : end - start);
    return QUrl(candidate, QUrl::TolerantMode).isValid() ? candidate : QString();
}

} // namespace dbp
