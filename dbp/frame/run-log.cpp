#include "frame/run-log.h"

#include "frame/app-paths.h"
#include "frame/clock.h"
#include "frame/installation-id.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

namespace dbp {

RunLogWriter::RunLogWriter(std::function<QString()> logPath, std::function<QString()> backupPath)
    : m_logPath(std::move(logPath))
    , m_backupPath(std::move(backupPath))
{
}

QByteArray RunLogWriter::clippedUtf8(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    int cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that does not fit.
    while (cut > 0 && (quint8(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

QByteArray RunLogWriter::startLine()
{
    const QDateTime now = currentDateTimeUtc().toLocalTime();
    return "s: -------- " + now.toString(Qt::TextDate).toUtf8() + "  ---------\n";
}

QByteArray RunLogWriter::compactionMarker()
{
    const QDateTime now = currentDateTimeUtc().toLocalTime();
    return "------------compacted: " + now.toString(Qt::ISODate).toUtf8() + " ("
        + QByteArray::number(appVersionNumber()) + ") ------------\n";
}

void RunLogWriter::compactIfLarge(const QString& log)
{
    const QFileInfo info(log);
    if (!info.exists() || info.size() <= kCompactAbove)
        return;

    const QString backup = m_backupPath();
    if (!QFile::exists(backup) || QFile::remove(backup))
        QFile::copy(log, backup);

    QFile in(log);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = in.readAll();
    in.close();
    if (all.isEmpty())
        return;
    const int from = qMax(0, all.size() - kKeepBytes);
    const int newline = all.indexOf('\n', from);
    if (newline < 0)
        return;

    // Written beside and renamed over, so a failure never leaves the log
    // half written.
    QSaveFile out(log);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(compactionMarker());
    out.write(all.constData() + newline, all.size() - newline);
    out.commit();
}

bool RunLogWriter::write(QtMsgType type, const QString& text)
{
    const QByteArray message = clippedUtf8(text);
    if (!m_debug && qgetenv("VLM_PRINT_DEBUG_MSG") == "YES")
        m_debug = true;

    const QString log = m_logPath();
    compactIfLarge(log);

    // Only the four kinds have a line; an info message writes nothing.
    const char* prefix = nullptr;
    switch (type) {
    case QtDebugMsg: prefix = m_debug ? "d: " : nullptr; break;
    case QtWarningMsg: prefix = "w: "; break;
    case QtCriticalMsg: prefix = "c: "; break;
    case QtFatalMsg: prefix = "f: "; break;
    default: break;
    }
    if (!prefix)
        return false;

    QFile f(log);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return type == QtFatalMsg;
    QByteArray line;
    if (m_startPending) {
        line = startLine();
        m_startPending = false;
    }
    line += prefix + message + '\n';
    f.write(line);
    f.close();
    return type == QtFatalMsg;
}

namespace {
QMutex g_handlerMutex;
thread_local bool t_inHandler = false;

RunLogWriter& processWriter()
{
    static RunLogWriter writer(run_log_path, run_log_backup_path);
    return writer;
}
} // namespace

bool handleMessage(RunLogWriter& writer, QtMsgType type, const QString& text)
{
    if (t_inHandler) {
        // Raised from inside the handler on this thread: waiting for our own
        // lock would never end.
        std::fprintf(stderr, "%s\n", RunLogWriter::clippedUtf8(text).constData());
        return false;
    }
    // Released on every way out, an exception included: left set, it would
    // send every later message of the thread to stderr.
    struct Inside {
        Inside() { t_inHandler = true; }
        ~Inside() { t_inHandler = false; }
    } inside;
    QMutexLocker lock(&g_handlerMutex);
    return writer.write(type, text);
}

void message_handler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (handleMessage(processWriter(), type, text))
        std::abort();
}

} // namespace dbp
