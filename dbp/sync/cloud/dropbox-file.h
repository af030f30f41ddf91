#pragma once
// One file of the cloud folder as an I/O device. The whole content is held
// in memory: opening for reading (or appending) fetches it from the content
// endpoint, flushing or closing after writing stores it there in one PUT.
// A fetch can instead pour the content into a sink as it arrives (a download
// into a file); either way a content longer than the size limit is not read
// on: the transfer fails as soon as the length is announced or the bytes
// pass the limit.
// The requests are signed with the client's key, token and secrets but sent
// by the device's own network manager, and it waits in a loop of its own;
// the client's abort() ends that wait too.
//
// Only a 2xx answer passes for content; a fetch answered 404 gives an empty
// device (remoteMissing() tells it apart). Redirects follow the client's
// rules. Writing inserts at the position; whenever the content's size
// becomes a whole multiple of the flush threshold it is stored at once.
//
// GUI thread only. The device is unbuffered: reads and writes go straight to
// the content.

#include "sync/cloud/dropbox-records.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUrl>

class QDropbox;
class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

class QDropboxFile : public QIODevice {
    Q_OBJECT

public:
    enum WaitMode { WaitNone = 0, WaitFetch = 1, WaitStore = 2 };

    // fileName: the path the API knows, "/sandbox/" + the path below the
    // application's folder. The client is not owned.
    QDropboxFile(const QString& fileName, QDropbox* api, QObject* parent = nullptr);
    ~QDropboxFile() override;

    bool isSequential() const override { return true; }
    bool open(OpenMode mode) override;
    // Stores the content when open for writing (the outcome is in
    // lastErrorCode()), then closes.
    void close() override;
    qint64 pos() const override { return m_position; }
    qint64 size() const override { return m_buffer.size(); }
    qint64 bytesAvailable() const override;
    // Fails beyond the size of the content.
    bool seek(qint64 offset) override;
    bool reset() override;

    // Replaces the content by the remote file's (true also for a missing
    // file, which leaves the content empty).
    bool fetchContent(const QString& path);
    // Stores the whole content.
    bool flush();
    // Asks the client for the file's metadata; an invalid answer leaves it
    // empty.
    void loadMetadata();

    QString fileName() const { return m_fileName; }
    const QDropboxFileInfo& metadata() const { return *m_metadata; }
    // HTTP status of the last failed transfer (-1 when there was no HTTP
    // answer), 0 after a transfer that succeeded.
    int lastErrorCode() const { return m_lastErrorCode; }
    // The "error" member of the last error answer.
    QString lastErrorMessage() const { return m_lastErrorMessage; }
    // The last fetch found no remote file.
    bool remoteMissing() const { return m_remoteMissing; }
    // Fetched content goes into the sink (not owned) instead of the device;
    // null: kept by the device. The sink gets only a successful answer's
    // bytes, and may hold a part of them after a failed fetch.
    void setSink(QIODevice* sink) { m_sink = sink; }
    // The longest content a fetch reads (the largest archive by default).
    void setMaxSize(qint64 bytes) { m_maxSize = bytes; }
    qint64 maxSize() const { return m_maxSize; }
    // The last fetch stopped at the size limit.
    bool tooLarge() const { return m_tooLarge; }
    // The last fetch stopped because the sink took no more.
    bool sinkFailed() const { return m_sinkFailed; }
    // Content bytes the last fetch took.
    qint64 received() const { return m_received; }
    int waitMode() const { return m_waitMode; }
    qint64 flushThreshold() const { return m_flushThreshold; }
    bool overwrite() const { return m_overwrite; }
    void setOverwrite(bool on) { m_overwrite = on; }

public slots:
    void networkRequestFinished(QNetworkReply* rply);

protected:
    qint64 readData(char* data, qint64 maxlen) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    QUrl contentRequestUrl(bool store, const QString& path) const;
    void send(const QUrl& url);
    bool transfer(WaitMode mode, const QUrl& url);
    void abortTransfer();
    // A fetch's reply: its announced length, and its bytes as they come.
    void checkAnnouncedSize(QNetworkReply* reply);
    void takeArrivedBytes(QNetworkReply* reply);

    QNetworkAccessManager* m_manager = nullptr;
    QByteArray m_buffer;
    QString m_fileName;
    QDropbox* m_api = nullptr;
    int m_waitMode = WaitNone;
    QEventLoop* m_waitLoop = nullptr;
    int m_lastErrorCode = 0;
    QString m_lastErrorMessage;
    qint64 m_flushThreshold = 1024;
    bool m_overwrite = true;
    qint64 m_position = 0;
    QDropboxFileInfo* m_metadata = nullptr;
    // The transfer in progress (redirects replace it) and its hop count.
    QNetworkReply* m_reply = nullptr;
    int m_hops = 0;
    bool m_remoteMissing = false;
    // A fetch in progress: its content (unless it goes into the sink), the
    // body of an answer that is not content (for its "error" member), and
    // how it ended.
    QIODevice* m_sink = nullptr;
    qint64 m_maxSize = 0;
    QByteArray m_incoming;
    QByteArray m_answerBody;
    qint64 m_received = 0;
    bool m_tooLarge = false;
    bool m_sinkFailed = false;
};
