#pragma once
// The desktop's URL opener as a seam: the GUI registers one that hands the
// URL to the desktop; tests register one that records it. With none
// registered a URL is logged and dropped.

#include <QString>
#include <QUrl>
#include <functional>

namespace dbp {

using UrlOpener = std::function<void(const QUrl&)>;

// Registers the opener; an empty function restores the logging default.
void setUrlOpener(UrlOpener opener);
// Hands the URL to the registered opener.
void openDesktopUrl(const QUrl& url);

// Opens a web address with the desktop's opener; "www." gets "http://".
void openUrl(const QString& text);
// The first web address ("http://", else "https://", else "www.") on the
// first line of the text, up to the next blank; empty text when none.
QString extractUrl(const QString& text);

} // namespace dbp
