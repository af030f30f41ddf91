// Images waiting for their download: who is registered, the order of the
// downloads, several images of one URL, the walk over a subtree, and the
// registry forgetting a database that is gone.
#include "imagefixture.h"
#include "testsupport.h"

#include "db/unresolved-images.h"
#include "frame/window-services.h"

#include <QThread>
#include <QUrl>
#include <QtTest>

namespace {

// What the data layer asked of the window.
class WindowRecorder : public dbp::WindowServices {
public:
    WindowRecorder() { dbp::setWindowServices(this); }
    ~WindowRecorder() override { dbp::setWindowServices(nullptr); }
    void detachGui() override { ++detaches; }
    void finalSave() override { threads << QThread::currentThread(); }
    void attachGui() override { threads << QThread::currentThread(); }
    void updateItemInOutline(ktItem* item) override { repaints << item; }
    void downloadImage(const QUrl& url) override { downloads << url; }

    int detaches = 0;
    QList<ktItem*> repaints;
    QList<QUrl> downloads;
    QList<QThread*> threads;
};

// A stored topic of the open data database; the registry is emptied before
// the database goes.
struct Web {
    mt::ModelDb m{mt::kDataDb};
    struct Clear {
        ~Clear() { dbp::clearUnresolvedImages(); }
    } clear;
    ktTopic* topic;

    Web()
    {
        topic = m.addStored(m.root, QStringLiteral("web"));
    }
    // A stored image of the owner with that source and file name.
    ktImageAttachment* image(const QString& source, ktTopic* owner = nullptr,
                             const QString& name = QStringLiteral("pic.png"))
    {
        owner = owner ? owner : topic;
        auto* img = new ktImageAttachment(name, source);
        owner->addImage(img);
        VLM_STORED(owner->ensurePersistant(0, ktItem::pf_ALL));
        return img;
    }
};

const QUrl kA(QStringLiteral("http://example.com/a.png"));
const QUrl kB(QStringLiteral("https://example.com/b.png"));

} // namespace

class UnresolvedTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup()
    {
        QCOMPARE(dbp::unresolvedImageCount(), 0);
        QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects);
    }

    void registration_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("registered");
        QTest::newRow("http") << "http://example.com/a.png" << false << true;
        QTest::newRow("https, padded") << "  https://example.com/a.png " << false << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/a.png" << false << true;
        QTest::newRow("file already there") << "http://example.com/a.png" << true << false;
        QTest::newRow("no source") << "" << false << false;
        QTest::newRow("blank source") << "   " << false << false;
        QTest::newRow("local path") << "/home/me/a.png" << false << false;
        QTest::newRow("file url") << "file:///etc/passwd" << false << false;
        QTest::newRow("ftp") << "ftp://example.com/a.png" << false << false;
        QTest::newRow("data url") << "data:image/png;base64,AAAA" << false << false;
        QTest::newRow("no host") << "http:///a.png" << false << false;
        QTest::newRow("invalid") << "http://exa mple.com/a.png" << false << false;
    }

    void registration()
    {
        QFETCH(QString, source);
        QFETCH(bool, fileThere);
        QFETCH(bool, registered);
        Web w;
        ktImageAttachment* img = w.image(source);
        if (fileThere)
            QVERIFY(it::writePicture(img->imageFilePath(), 20, 20));
        const int refs = img->refCount();
        const int ownerRefs = w.topic->refCount();
        vlmtest::MessageCapture cap;
        dbp::registerUnresolvedImage(img);
        QCOMPARE(cap.contains(QStringLiteral("+unresolved-image:")), registered);
        QCOMPARE(dbp::unresolvedImageCount(), registered ? 1 : 0);
        QCOMPARE(dbp::firstUnresolvedImage(), registered ? img : nullptr);
        QCOMPARE(img->isDownloadPending(), registered);
        QCOMPARE(img->refCount(), refs + (registered ? 1 : 0));
        QCOMPARE(w.topic->refCount(), ownerRefs + (registered ? 1 : 0));
        // The same image again changes nothing.
        dbp::registerUnresolvedImage(img);
        if (registered)
            dbp::addUnresolvedImage(img);
        QCOMPARE(dbp::unresolvedImageCount(), registered ? 1 : 0);
        QCOMPARE(img->refCount(), refs + (registered ? 1 : 0));
    }

    // Several images of one URL are all registered and all get their file
    // from the one download.
    void sameUrlResolvesEveryImage()
    {
        Web w;
        WindowRecorder win;
        ktTopic* other = w.m.addStored(w.m.root, QStringLiteral("other"));
        ktImageAttachment* first = w.image(kA.toString());
        ktImageAttachment* second = w.image(kA.toString(), other, QStringLiteral("copy.jpg"));
        ktImageAttachment* later = w.image(kB.toString(), other, QStringLiteral("b.png"));
        dbp::addUnresolvedImages({first, second, later});
        QCOMPARE(dbp::unresolvedImageCount(), 3);
        QCOMPARE(dbp::unresolvedImageByUrl(kA), first);
        QCOMPARE(dbp::unresolvedImagesByUrl(kA), (std::vector<ktImageAttachment*>{first, second}));
        QVERIFY(second->isDownloadPending());

        dbp::startImageResolve();
        QCOMPARE(win.downloads, QList<QUrl>{kA});
        QCOMPARE(dbp::finishImageDownload(kA, it::pngBytes(2400, 1200)), 2);
        for (ktImageAttachment* img : {first, second}) {
            QVERIFY(!img->isDownloadPending());
            QCOMPARE(QImage(img->imageFilePath()).size(), QSize(1600, 800));
            QCOMPARE(QImage(img->thumbnailPath1()).size(), QSize(100, 50));
            QCOMPARE(img->thumbnail2().size(), QSize(768, 384));
        }
        QCOMPARE(win.repaints, (QList<ktItem*>{w.topic, other}));
        QCOMPARE(dbp::unresolvedImageCount(), 1);
        QCOMPARE(win.downloads, (QList<QUrl>{kA, kB}));
        QVERIFY(later->isDownloadPending());
    }

    // The smallest URL first; an unknown URL takes nothing out; at the end no
    // reference of the registry is left.
    void orderAndTakingOut()
    {
        Web w;
        ktTopic* other = w.m.addStored(w.m.root, QStringLiteral("other"));
        ktImageAttachment* b = w.image(QStringLiteral("http://example.com/b.png"));
        ktImageAttachment* a = w.image(QStringLiteral("http://example.com/a.png"), other);
        const int refsA = a->refCount(), refsB = b->refCount();
        const int refsT = w.topic->refCount(), refsO = other->refCount();
        dbp::registerUnresolvedImage(b);
        dbp::registerUnresolvedImage(a);
        QCOMPARE(dbp::firstUnresolvedImage(), a);
        QCOMPARE(dbp::takeNextUnresolvedImage(QUrl(QStringLiteral("http://example.com/c.png"))),
                 static_cast<ktImageAttachment*>(nullptr));
        QCOMPARE(dbp::unresolvedImageCount(), 2);
        vlmtest::MessageCapture cap;
        QCOMPARE(dbp::takeNextUnresolvedImage(QUrl(QStringLiteral("http://example.com/a.png"))), b);
        QVERIFY(cap.contains(QStringLiteral("removed from unresolved")));
        QVERIFY(cap.contains(QStringLiteral("next 2 download")));
        QCOMPARE(dbp::takeNextUnresolvedImage(QUrl(QStringLiteral("http://example.com/b.png"))),
                 static_cast<ktImageAttachment*>(nullptr));
        QCOMPARE(dbp::firstUnresolvedImage(), static_cast<ktImageAttachment*>(nullptr));
        QCOMPARE(a->refCount(), refsA);
        QCOMPARE(b->refCount(), refsB);
        QCOMPARE(w.topic->refCount(), refsT);
        QCOMPARE(other->refCount(), refsO);
    }

    // Only the descendants of the topic are looked at.
    void subtreeWalk()
    {
        Web w;
        ktTopic* child = w.m.addStored(w.topic, QStringLiteral("child"));
        ktTopic* grandChild = w.m.addStored(child, QStringLiteral("grand child"));
        ktTopic* sibling = w.m.addStored(w.m.root, QStringLiteral("sibling"));
        w.image(QStringLiteral("http://example.com/own.png"));
        ktImageAttachment* c = w.image(QStringLiteral("http://example.com/c.png"), child);
        ktImageAttachment* g = w.image(QStringLiteral("http://example.com/g.png"), grandChild, QStringLiteral("g.png"));
        ktImageAttachment* there = w.image(QStringLiteral("http://example.com/t.png"), grandChild, QStringLiteral("t.png"));
        QVERIFY(it::writePicture(there->imageFilePath(), 10, 10));
        w.image(QStringLiteral("/local/l.png"), grandChild, QStringLiteral("l.png"));
        w.image(QStringLiteral("http://example.com/s.png"), sibling);

        dbp::registerUnresolvedImages(w.topic);
        QCOMPARE(dbp::unresolvedImageCount(), 2);
        QCOMPARE(dbp::unresolvedImageByUrl(QUrl(QStringLiteral("http://example.com/c.png"))), c);
        QCOMPARE(dbp::unresolvedImageByUrl(QUrl(QStringLiteral("http://example.com/g.png"))), g);
        dbp::registerUnresolvedImages(w.m.root);
        QCOMPARE(dbp::unresolvedImageCount(), 4);
    }

    // A sample database's images have no file name yet: it is made from the
    // URL when the picture arrives.
    void downloadGivesMissingFileName()
    {
        Web w;
        WindowRecorder win;
        ktImageAttachment* img = w.image(QStringLiteral("https://example.com/photos/Sun.JPG?w=640"), nullptr, QString());
        dbp::registerUnresolvedImages(w.m.root);
        QCOMPARE(dbp::unresolvedImageCount(), 1);
        {
            vlmtest::MessageCapture cap;
            dbp::startImageResolve();
            QVERIFY(cap.contains(QStringLiteral("init-image-resolve")));
        }
        QCOMPARE(dbp::finishImageDownload(win.downloads.value(0), it::pngBytes(300, 200)), 1);
        QVERIFY(img->fileName().endsWith(QLatin1String(".jpg")));
        QVERIFY(img->imageFileExists());
        QCOMPARE(QImage(img->imageFilePath()).size(), QSize(300, 200));
        vlmtest::MessageCapture cap;
        dbp::startImageResolve();
        QVERIFY(cap.contains(QStringLiteral("no-unresolved-images")));
    }

    // Bytes that are not a picture, or too many, write nothing; the chain
    // goes on with the next URL.
    void refusedDownloads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("failed download") << QByteArray() << "image transfer error";
        QTest::newRow("not a picture") << QByteArray("<html>moved</html>") << "failed to load image file";
        QTest::newRow("too large") << QByteArray(int(dbp::kMaxImageDownloadBytes) + 1, 'x')
                                   << "image download too large";
    }

    void refusedDownloads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        Web w;
        WindowRecorder win;
        ktImageAttachment* a = w.image(kA.toString());
        w.image(kB.toString(), nullptr, QStringLiteral("b.png"));
        dbp::registerUnresolvedImages(w.m.root);
        dbp::startImageResolve();
        // A second start while the first download runs fetches nothing more.
        {
            vlmtest::MessageCapture cap;
            dbp::startImageResolve();
            QVERIFY(cap.contains(QStringLiteral("image resolution already in progress, skipped new process init")));
        }
        QCOMPARE(win.downloads, QList<QUrl>{kA});
        QCOMPARE(dbp::imageDownloadInFlight(), kA);
        vlmtest::MessageCapture cap;
        QCOMPARE(dbp::finishImageDownload(kA, bytes), 0);
        QVERIFY(cap.contains(message));
        QVERIFY(!cap.contains(QStringLiteral("saved:")));
        QVERIFY(!a->imageFileExists());
        QVERIFY(!a->isDownloadPending());
        QCOMPARE(win.downloads, (QList<QUrl>{kA, kB}));
        QCOMPARE(dbp::unresolvedImageCount(), 1);
    }

    // Bytes of exactly the limit (a picture padded after its end) are a
    // picture like any other.
    void downloadOfTheLimitIsKept()
    {
        Web w;
        WindowRecorder win;
        ktImageAttachment* a = w.image(kA.toString());
        dbp::registerUnresolvedImages(w.m.root);
        dbp::startImageResolve();
        QCOMPARE(win.downloads, QList<QUrl>{kA});
        QByteArray bytes = it::pngBytes(30, 20);
        bytes.append(QByteArray(int(dbp::kMaxImageDownloadBytes) - bytes.size(), '\0'));
        vlmtest::MessageCapture cap;
        QCOMPARE(dbp::finishImageDownload(kA, bytes), 1);
        QVERIFY(!cap.contains(QStringLiteral("image download too large")));
        QVERIFY(a->imageFileExists());
        QCOMPARE(QImage(a->imageFilePath()).size(), QSize(30, 20));
    }

    // Detaching the views from a closed database empties the registry: a
    // download that ends later writes nothing anywhere.
    void detachForgetsWaitingImages()
    {
        Web w;
        WindowRecorder win;
        ktImageAttachment* img = w.image(kA.toString());
        const int refs = img->refCount();
        dbp::registerUnresolvedImage(img);
        dbp::startImageResolve();
        dbp::requestDetachGui();
        QCOMPARE(win.detaches, 1);
        QCOMPARE(dbp::unresolvedImageCount(), 0);
        QCOMPARE(img->refCount(), refs);
        QCOMPARE(dbp::finishImageDownload(kA, it::pngBytes(10, 10)), 0);
        QVERIFY(!img->imageFileExists());
        QCOMPARE(win.downloads, QList<QUrl>{kA});
        // With the registry empty, a new start is not blocked by the old one.
        dbp::registerUnresolvedImage(img);
        dbp::startImageResolve();
        QCOMPARE(win.downloads, (QList<QUrl>{kA, kA}));
    }

    // Entries of a database that is no longer the open one, or of an item
    // deleted meanwhile, are dropped with their references.
    void staleEntriesDropped()
    {
        Web w;
        ktTopic* doomed = w.m.addStored(w.m.root, QStringLiteral("doomed"));
        ktImageAttachment* img = w.image(kA.toString());
        w.image(kB.toString(), doomed);
        dbp::registerUnresolvedImages(w.m.root);
        QCOMPARE(dbp::unresolvedImageCount(), 2);
        QVERIFY(doomed->remove(true));
        QCOMPARE(dbp::firstUnresolvedImage(), img);
        QCOMPARE(dbp::unresolvedImageCount(), 1);

        const int refs = img->refCount();
        w.m.breakConnection(); // the data database no longer counts as open
        QCOMPARE(dbp::unresolvedImageByUrl(kA), static_cast<ktImageAttachment*>(nullptr));
        QCOMPARE(dbp::unresolvedImageCount(), 0);
        QCOMPARE(img->refCount(), refs - 1);
        // Nor are images of another database taken in.
        vlmtest::MessageCapture cap;
        dbp::addUnresolvedImage(img);
        QCOMPARE(dbp::unresolvedImageCount(), 0);
        QVERIFY(cap.contains(QStringLiteral("expected image of the data DB")));
    }

    // Requests made from a job thread are carried out in the GUI thread, and
    // the job waits for them; repaints need an open data database.
    void windowRequests()
    {
        WindowRecorder win;
        QThread* job = QThread::create([] {
            dbp::requestFinalSave();
            dbp::requestAttachGui();
        });
        job->start();
        while (!job->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        job->wait();
        delete job;
        QCOMPARE(win.threads, (QList<QThread*>{qApp->thread(), qApp->thread()}));
        dbp::requestFinalSave();
        QCOMPARE(win.threads.size(), 3);

        mt::ModelDb m(mt::kDataDb);
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        m.breakConnection();
        dbp::updateItemInOutline(t);
        QVERIFY(win.repaints.isEmpty());
        m.mendConnection();
        dbp::updateItemInOutline(nullptr);
        dbp::updateItemInOutline(t);
        QCOMPARE(win.repaints, QList<ktItem*>{t});
    }

private:
    int m_startObjects = 0;
};

QTEST_MAIN(UnresolvedTest)
#include "tst_unresolved.moc"
