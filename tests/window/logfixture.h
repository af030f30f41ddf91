#pragma once
// Logs for the log viewer's tests, its look harness and its benchmark: a run
// log written by the program's own message handler, sync logs in sync work
// folders, and archived sync logs. Needs only the program's libraries.

#include "frame/app-paths.h"
#include "frame/run-log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lt {

// Writes the file whole (its folder made first).
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The messages go through the program's message handler into the run log of
// the data folder, as the program writes them.
class RunLogMessages {
public:
    RunLogMessages() : m_previous(qInstallMessageHandler(dbp::message_handler)) {}
    ~RunLogMessages() { qInstallMessageHandler(m_previous); }
    RunLogMessages(const RunLogMessages&) = delete;
    RunLogMessages& operator=(const RunLogMessages&) = delete;

    void warn(const QString& text) { qWarning().noquote() << text; }

private:
    QtMessageHandler m_previous;
};

// The kinds of message a day of work leaves in the run log, numbered n. Every
// 50th is a run of three equal lines; every 7th names a topic by its sync
// identity, as failed checks do.
inline QStringList dayOfWork(int n)
{
    const QString sid = QStringLiteral("[id=%1 L=2 t=T sid=1A2B-%2/%3/1]").arg(n).arg(n, 4, 16, QLatin1Char('0')).arg(n % 9);
    if (n % 50 == 0) {
        const QString again = QStringLiteral("image resolution already in progress, skipped new process init");
        return {again, again, again};
    }
    if (n % 7 == 0)
        return {QStringLiteral("[error]vlm-db:%1 [stack]:---:failed to locate by SYID ").arg(200 + n % 40) + sid};
    if (n % 3 == 0)
        return {QStringLiteral("init-image-resolve /home/user/mp/%1/picture-%2.png https://example.com/p/%2.png")
                    .arg(n % 97)
                    .arg(n)};
    return {QStringLiteral("saved: topic %1 with a note of ordinary length, %2 words").arg(n).arg(n * 7 % 300)};
}

// Writes the messages of dayOfWork(0), (1), ... until the run log holds at
// least the given number of bytes (below the size at which it is compacted),
// then one line that ends the day. Returns the number of messages written.
inline int writeRunLog(qint64 bytes)
{
    if (bytes > dbp::RunLogWriter::kCompactAbove - 300)
        bytes = dbp::RunLogWriter::kCompactAbove - 300;
    RunLogMessages messages;
    int written = 0;
    for (int n = 0; QFileInfo(dbp::run_log_path()).size() < bytes; ++n) {
        for (const QString& m : dayOfWork(n)) {
            messages.warn(m);
            ++written;
        }
    }
    messages.warn(QStringLiteral("end of the day"));
    return written + 1;
}

// A sync log with its three sections.
inline QByteArray syncLogText(const QString& tag)
{
    return QStringLiteral("sync started %1\n"
                          "archive fetched\n"
                          "sanity test passed\n"
                          "merged 12 topics\n"
                          "VLM_ERROR: failed to copy picture.png\n"
                          "uploaded archive\n"
                          "sync completed %1\n"
                          "archived\n")
        .arg(tag)
        .toUtf8();
}

// A sync log archived with errors: the summary lines carry the count in
// square brackets.
inline QByteArray archiveText(int errors)
{
    return QStringLiteral("sync started\n"
                          "============== errors [%1] ==============\n"
                          "sync completed\n")
        .arg(errors)
        .toUtf8();
}

} // namespace lt
