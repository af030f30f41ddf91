#pragma once
// Fetching the pictures of images that reference their source by URL (the
// images of a new sample database, pictures of pasted web pages): the main
// window's side of the download chain of db/unresolved-images.h.
//
// The main window owns one ImageDownloader and hands it the data layer's
// requests (its WindowServices::downloadImage calls startImageDownload);
// "Resolve Images" calls resolveImages(). One GET runs at a time. A
// transfer is kept only when it came over http or https (redirects too, at
// most kMaxRedirects of them), ended with a 2xx status, announced a picture
// or no particular type, and stayed within dbp::kMaxImageDownloadBytes; a
// transfer that moves nothing for the transfer timeout, or takes longer than
// the total timeout, ends as failed. Whatever the outcome, the data layer is
// told (dbp::finishImageDownload, with no bytes on failure), so one broken
// URL never stops the chain.
//
// GUI thread only.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class ImageDownloader : public QObject {
    Q_OBJECT
public:
    // Nothing received for this long ends a transfer.
    static constexpr int kTransferTimeoutMs = 30000;
    // No transfer takes longer than this, however slowly it trickles.
    static constexpr int kTotalTimeoutMs = 300000;
    static constexpr int kMaxRedirects = 5;

    explicit ImageDownloader(QObject* parent = nullptr);
    // A transfer still running is dropped; the data layer is not told.
    ~ImageDownloader() override;

    // Sends the GET for the url ("Accept": "image/*" and a fixed
    // "User-Agent"). While a download runs the request is refused with the
    // warning "image resolution already in progress, skipped new process
    // init" and false. A url that is not http or https is not fetched: it
    // ends as a failed transfer once control is back in the event loop.
    bool startImageDownload(const QUrl& url);
    bool isBusy() const { return m_busy; }
    // The url of the download that runs; empty when none.
    QUrl currentUrl() const { return m_busy ? m_url : QUrl(); }
    void setTimeouts(int transferMs, int totalMs);
    // Ends the download that runs as failed (the views detach from the data
    // database: nothing must arrive afterwards).
    void abort();

signals:
    // The data layer has handled the end of the download of url; written
    // is the number of images that got their files.
    void downloadFinished(const QUrl& url, int written);

public slots:
    // The end of a transfer (the network access manager's finished()).
    void downloadExternalFinished(QNetworkReply* r);

private:
    enum class Refusal { None, Scheme, TooLarge, Timeout };

    void onReadyRead();
    void onMetaData();
    // Drops the transfer with the reason; finished() follows.
    void refuse(Refusal why);
    // The bytes to keep of the finished reply; empty, with the reason
    // logged, when the transfer is not kept.
    QByteArray keptBody(QNetworkReply* r) const;
    // Hands the end of the download to the data layer and goes on (url by
    // value: the next download replaces m_url meanwhile).
    void complete(QUrl url, const QByteArray& bytes);

    QNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
    QTimer* m_deadline;
    QUrl m_url;
    QByteArray m_body;
    Refusal m_refusal = Refusal::None;
    bool m_busy = false;
    int m_transferTimeoutMs = kTransferTimeoutMs;
    int m_totalTimeoutMs = kTotalTimeoutMs;
};

// "Resolve Images": registers every image of the data database whose source
// is a web address not yet fetched, then starts the download of the first
// ("no-unresolved-images" when there is none).
void resolveImages();
