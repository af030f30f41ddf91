#include "wiring-guard.h"

#include <QCoreApplication>
#include <QThread>
#include <QTest>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

// The guard stands in front of every message handler: this definition of
// qInstallMessageHandler is the one the test library, the fixtures and the
// tests call (the executable's own symbols come first), so the guard's
// handler stays installed in Qt and the handler asked for runs behind it.
// The test library's handler does not pass messages on, so nothing short of
// this sees the warnings of a running test function.

namespace {

using Handler = QtMessageHandler;
using Install = Handler (*)(Handler);

std::atomic<Handler> g_behind{nullptr};
std::atomic<int> g_expecting{0};
std::atomic<int> g_expectedSeen{0};
std::atomic<int> g_lateFaults{0};

Install qtInstall()
{
    static const Install real = [] {
        // Qt's own function, the next definition after ours.
        void* f = dlsym(RTLD_NEXT, "_Z22qInstallMessageHandlerPFv9QtMsgTypeRK18QMessageLogContextRK7QStringE");
        if (!f) {
            std::fprintf(stderr, "wiring guard: Qt's qInstallMessageHandler not found; the guard cannot run\n");
            std::abort();
        }
        return reinterpret_cast<Install>(f);
    }();
    return real;
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void report(const QMessageLogContext& context, const QString& message)
{
    if (g_expecting.load() > 0) {
        ++g_expectedSeen;
        return;
    }
    const QByteArray text = QStringLiteral("Qt wiring warning: %1").arg(message).toLocal8Bit();
    if (onGuiThread() && QTest::currentTestFunction()) {
        QTest::qFail(text.constData(), context.file ? context.file : "wiring-guard", context.file ? context.line : 0);
        return;
    }
    ++g_lateFaults;
    std::fprintf(stderr, "%s (outside a test function or off the GUI thread: the run fails)\n", text.constData());
}

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && vlmtest::isWiringFault(message))
        report(context, message);
    if (Handler behind = g_behind.load()) {
        behind(type, context, message);
        return;
    }
    // Qt's default handler is not reachable from here; what it writes, we
    // write.
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
    std::fflush(stderr);
}

void failLateFaults()
{
    if (g_lateFaults.load() > 0) {
        std::fprintf(stderr, "wiring guard: %d Qt wiring warning(s) outside test functions\n", g_lateFaults.load());
        std::fflush(stderr);
        std::_Exit(1);
    }
}

void ensureInstalled()
{
    static const bool once = [] {
        qtInstall()(guardHandler);
        std::atexit(failLateFaults);
        return true;
    }();
    (void)once;
}

// Installed before main runs.
[[maybe_unused]] const bool g_installed = (ensureInstalled(), true);

} // namespace

QtMessageHandler qInstallMessageHandler(QtMessageHandler handler)
{
    ensureInstalled();
    const Handler previous = g_behind.exchange(handler);
    // Whoever installed a handler directly in Qt before us is put behind.
    const Handler inQt = qtInstall()(guardHandler);
    return inQt != guardHandler ? inQt : previous;
}

namespace vlmtest {

bool isWiringFault(const QString& message)
{
    static const char* const kinds[] = {"No such method", "No such slot", "No such signal"};
    for (const char* k : kinds)
        if (message.contains(QLatin1String(k)))
            return true;
    return message.startsWith(QLatin1String("QObject::connect")) || message.startsWith(QLatin1String("QMetaObject::invokeMethod"))
        || message.startsWith(QLatin1String("QMetaMethod::invoke"));
}

ExpectWiringFaults::ExpectWiringFaults() : m_start(g_expectedSeen.load())
{
    ++g_expecting;
}

ExpectWiringFaults::~ExpectWiringFaults()
{
    --g_expecting;
}

int ExpectWiringFaults::count() const
{
    return g_expectedSeen.load() - m_start;
}

} // namespace vlmtest
