#pragma once
// The message handler and the run log "log/velmora-run.log".
//
// Every Qt message of the process becomes one line "d: ", "w: ", "c: " or
// "f: " + text (at most 255 bytes of UTF-8, cut between characters); an info
// message writes nothing. The
// first written line of a process is preceded by a start line. Above 204800
// bytes the log is copied to the backup and cut to its last whole lines
// within 10240 bytes after a "------------compacted: " marker. Debug lines
// are written only once VLM_PRINT_DEBUG_MSG has been seen as exactly "YES".

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace dbp {

// The Qt message handler; install it with qInstallMessageHandler as the
// first step of main. Safe from any thread: lines are written whole, one
// thread at a time. A message raised while the handler runs on the same
// thread (a path helper warning from inside it) is sent to stderr instead.
void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

class RunLogWriter;
// One message through the writer the way message_handler handles it: under
// the handler's lock, and sent to stderr instead when the handler already
// runs on this thread. True when the message was fatal.
bool handleMessage(RunLogWriter& writer, QtMsgType type, const QString& text);

// The writer behind message_handler, one per log file. message_handler uses
// one for run_log_path; tests make their own on files of their choice.
class RunLogWriter {
public:
    static constexpr qint64 kCompactAbove = 204800;
    static constexpr int kKeepBytes = 10240;
    static constexpr int kMaxMessageBytes = 255;

    // The two paths are asked for at each message (the folder may be made
    // again by the path helpers).
    RunLogWriter(std::function<QString()> logPath, std::function<QString()> backupPath);

    // One message: size check, then the line. Returns true when the message
    // was fatal (the caller ends the process). Not thread-safe by itself.
    bool write(QtMsgType type, const QString& text);

    bool debugEnabled() const { return m_debug; }

    // The first maxBytes bytes of the UTF-8 form of the text, never ending
    // inside a multi-byte character.
    static QByteArray clippedUtf8(const QString& text, int maxBytes = kMaxMessageBytes);
    static QByteArray startLine();
    static QByteArray compactionMarker();

private:
    void compactIfLarge(const QString& log);

    std::function<QString()> m_logPath;
    std::function<QString()> m_backupPath;
    bool m_debug = false;
    bool m_startPending = true;
};

} // namespace dbp
