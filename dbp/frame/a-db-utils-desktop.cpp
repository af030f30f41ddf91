// Wait cursor, error box, URL handling and the guarded layout call.
#include "frame/a-db-utils-desktop.h"

#include "frame/prompter.h"
#include "frame/url-opener.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QThread>
#include <csetjmp>
#include <csignal>

// Gives GUI code a scoped wait cursor, an error box, finding and opening of web addresses, image
// drawing and a call that returns after a fatal signal. Addresses go from openUrl through
// openDesktopUrl to the opener given to setUrlOpener; until one is set, only a warning is written.
// guardedPanelCall and abortSignalHandler share the return point through a global, and each
// guarded call keeps the outer call's values in locals so that calls can nest.
#define VLM_UNIT "a-db-utils"

namespace dbp {

namespace {
UrlOpener g_opener;

bool isGuiThreadOfGuiApp()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The cast gives null without an application or with a plain QCoreApplication, so the threads
    // are compared only in a GUI application.
    return app && QThread::currentThread() == app->thread();
}

// The innermost guarded call's return point; null outside guarded calls.
sigjmp_buf* g_guardReturn = nullptr;
struct sigaction g_previousAbort;
struct sigaction g_previousSegv;

void abortSignalHandler(int signalNumber)
{
    // The signal number becomes the second return value of sigsetjmp. It is never 0, so the jump
    // cannot be taken for the first return.
    if (g_guardReturn)
        siglongjmp(*g_guardReturn, signalNumber);
}

void restoreHandlers(const struct sigaction& abrt, const struct sigaction& segv)
{
    sigaction(SIGABRT, &abrt, nullptr);
    sigaction(SIGSEGV, &segv, nullptr);
}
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

WaitCursor::WaitCursor()
{
    if (isGuiThreadOfGuiApp()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        // Override cursors form a stack, so the destructor may pop only what this scope has
        // pushed.
        m_set = true;
    }
}

WaitCursor::~WaitCursor()
{
    if (m_set)
        QGuiApplication::restoreOverrideCursor();
}

void showErrorBox(const QString& text)
{
    prompter().errorBox(text);
}

void openUrl(const QString& text)
{
    QString s = text;
    // Without a scheme QUrl would read the host name as a relative path.
    if (s.startsWith(QLatin1String("www.")))
        s.prepend(QLatin1String("http://"));
    openDesktopUrl(QUrl(s, QUrl::TolerantMode));
}

QString extractUrl(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // With no line break indexOf gives -1, and left(-1) keeps the whole text.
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
    // A start of 4 and a blank at 11 take 7 characters; without a blank, -1 takes the rest of the
    // line.
    const QString candidate = line.mid(start, end < 0 ? -1 : end - start);
    return QUrl(candidate, QUrl::TolerantMode).isValid() ? candidate : QString();
}

void drawPixmapFile(QPainter* painter, const QString& fileName, const QRectF& rect)
{
    const QImage img(fileName);
    if (painter && !img.isNull())
        painter->drawImage(rect, img, QRectF(img.rect()));
}

bool guardedPanelCall(PanelRoutine routine, void* panel)
{
    sigjmp_buf here;
    // These locals are set before sigsetjmp and not changed after it, so they still hold their
    // values after the jump.
    sigjmp_buf* const outer = g_guardReturn;
    const struct sigaction outerAbort = g_previousAbort;
    const struct sigaction outerSegv = g_previousSegv;

    // The signal mask is saved too: the jump leaves the handler, and the
    // signal must not stay blocked for the rest of the process.
    const int signalNumber = sigsetjmp(here, 1);
    if (signalNumber != 0) {
        restoreHandlers(g_previousAbort, g_previousSegv);
        g_guardReturn = outer;
        g_previousAbort = outerAbort;
        g_previousSegv = outerSegv;
        qWarning("aborted: %d", signalNumber);
        return false;
    }

    struct sigaction guard = {};
    guard.sa_handler = abortSignalHandler;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGABRT, &guard, &g_previousAbort);
    sigaction(SIGSEGV, &guard, &g_previousSegv);
    g_guardReturn = &here;

    routine(panel);

    restoreHandlers(g_previousAbort, g_previousSegv);
    g_guardReturn = outer;
    g_previousAbort = outerAbort;
    g_previousSegv = outerSegv;
    return true;
}

} // namespace dbp
