// How long the window is held up (the GUI thread busy, not waiting for
// events) by outside input of many files:
//  - a drop of 40 text files of 2 MB onto an outline row (80 MB, past the
//    total a drop takes), and of 8 of them (16 MB, the most a drop takes);
//  - the image-folder import of 6,000 folders holding one picture each
//    (past the entry limit), and of 400 such folders.
// For each: the GUI thread's busy time from the drop or command until all
// it started has ended (its jobs included), the longest stretch of it
// without a return to the event loop (what the user feels as a freeze),
// and the wall time. Prints one "name value unit" line per figure.
#include "bench-main.h"
#include "bench-services.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "sync/bk-job.h"
#include "sync/image-import-job.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGraphicsItem>
#include <QImage>
#include <QMainWindow>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

void must(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_drops: could not %s\n", what);
        std::exit(1);
    }
}

void print(const QByteArray& name, double value, const char* unit)
{
    std::printf("%s %.1f %s\n", name.constData(), value, unit);
    std::fflush(stdout);
}

// The GUI thread's time outside the event dispatcher's waits: busy in
// total, and its longest stretch between two waits.
class BusyMeter {
public:
    BusyMeter()
    {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        m_block = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { blocked(); });
        m_awake = QObject::connect(d, &QAbstractEventDispatcher::awake, [this] { woke(); });
        m_clock.start();
        m_stretchStart = 0;
    }
    ~BusyMeter()
    {
        QObject::disconnect(m_block);
        QObject::disconnect(m_awake);
    }
    // Ends the measure: the figures in ms.
    void stop()
    {
        if (!m_waiting)
            blocked();
        m_wall = m_clock.nsecsElapsed();
    }
    double busyMs() const { return double(m_wall - m_waited) / 1e6; }
    double longestMs() const { return double(m_longest) / 1e6; }
    double wallMs() const { return double(m_wall) / 1e6; }

private:
    void blocked()
    {
        if (m_waiting)
            return;
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_stretchStart);
        m_waitStart = now;
        m_waiting = true;
    }
    void woke()
    {
        if (!m_waiting)
            return;
        const qint64 now = m_clock.nsecsElapsed();
        m_waited += now - m_waitStart;
        m_stretchStart = now;
        m_waiting = false;
    }

    QMetaObject::Connection m_block;
    QMetaObject::Connection m_awake;
    QElapsedTimer m_clock;
    qint64 m_stretchStart = 0;
    qint64 m_waitStart = 0;
    qint64 m_waited = 0;
    qint64 m_longest = 0;
    qint64 m_wall = 0;
    bool m_waiting = false;
};

// Lets the event loop run until no job holds the slot for 300 ms in a row
// (a job's end may start the next one), at most five minutes.
void settleJobs()
{
    QElapsedTimer idle;
    idle.start();
    QElapsedTimer all;
    all.start();
    while (all.elapsed() < 300000) {
        // A loop of its own, so the thread waits for events as the
        // program's loop does.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        if (dbp::isBKJobRunning())
            idle.restart();
        else if (idle.elapsed() > 300)
            return;
    }
}

void measure(const QByteArray& name, const std::function<void()>& start)
{
    BusyMeter meter;
    start();
    settleJobs();
    meter.stop();
    // The settling's own last 300 ms are waits, not work.
    print(name + "_gui_busy", meter.busyMs(), "ms");
    print(name + "_gui_longest_stretch", meter.longestMs(), "ms");
    print(name + "_wall", meter.wallMs(), "ms");
}

QString textFiles(const QString& folder, int count, int bytes)
{
    QDir().mkpath(folder);
    QByteArray line = QByteArray("a line of plain text in a log file, ") + QByteArray(40, 'x') + '\n';
    QByteArray text;
    while (text.size() < bytes)
        text += line;
    text.truncate(bytes);
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QStringLiteral("/file%1.log").arg(i, 2, 10, QLatin1Char('0')));
        must(f.open(QIODevice::WriteOnly) && f.write(text) == text.size(), "write a text file");
    }
    return folder;
}

void pictureFolders(const QString& folder, int count)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/%1").arg(i, 4, 10, QLatin1Char('0'));
        must(QDir().mkpath(sub) && image.save(sub + QStringLiteral("/p.png")), "write a picture");
    }
}

// The files dragged onto the lower half of the row, as the window system
// delivers a drop.
void dropOnto(OutlineView* view, OutlineSceneBase* scene, ktItem* item, const QString& folder)
{
    ProtoGItem* row = scene->findGItem(item);
    must(row, "find the row");
    const QRectF r = row->gItem()->sceneBoundingRect();
    const QPoint at = view->mapFromScene(QPointF(r.center().x(), r.center().y() + r.height() / 4));
    QMimeData mime;
    QList<QUrl> urls;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        urls << QUrl::fromLocalFile(f.absoluteFilePath());
    mime.setUrls(urls);
    QWidget* target = view->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(enter.isAccepted());
    QApplication::sendEvent(target, &move);
    must(move.isAccepted(), "have the drag taken");
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

int main(int argc, char** argv)
{
    benchmain::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    benchmain::useDataRoot(dir, false);
    QMainWindow window;
    BenchServices services(&window);
    VlmModel model;
    if (!benchmain::openBenchDB(dir))
        return 1;

    auto* target = new ktTopic(QStringLiteral("target"));
    must(dbp::rootTopic()->appendChild(target) && target->ensurePersistant(0, ktItem::pf_ALL), "store a topic");
    window.resize(800, 600);
    auto* view = new OutlineView(&window);
    window.setCentralWidget(view);
    auto* scene = new OutlineSceneBase(view);
    window.show();
    scene->setHoisted(dbp::rootTopic());
    view->rebuild();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();

    const QString many = textFiles(dir.filePath(QStringLiteral("drop40")), 40, 2 * 1024 * 1024);
    measure("drop_40_text_files_of_2mb", [&] { dropOnto(view, scene, target, many); });
    print("drop_40_text_files_of_2mb_topics_made", dbp::rootTopic()->childCount() - 1, "topics");
    view->rebuild();
    QApplication::processEvents();

    const QString some = textFiles(dir.filePath(QStringLiteral("drop8")), 8, 2 * 1024 * 1024);
    const int before = dbp::rootTopic()->childCount();
    measure("drop_8_text_files_of_2mb", [&] { dropOnto(view, scene, target, some); });
    print("drop_8_text_files_of_2mb_topics_made", dbp::rootTopic()->childCount() - before, "topics");

    const QString library = dir.filePath(QStringLiteral("library"));
    pictureFolders(library, 6000);
    int children = dbp::rootTopic()->childCount();
    measure("image_folder_6000_folders", [&] { dbp::importImageFolder(dbp::rootTopic(), 0, library); });
    print("image_folder_6000_folders_topics_made", dbp::rootTopic()->childCount() - children, "topics");

    const QString album = dir.filePath(QStringLiteral("albums"));
    pictureFolders(album, 400);
    children = dbp::rootTopic()->childCount();
    measure("image_folder_400_folders", [&] { dbp::importImageFolder(dbp::rootTopic(), 0, album); });
    print("image_folder_400_folders_topics_made", dbp::rootTopic()->childCount() - children, "topics");

    delete scene;
    dbp::closeDataDB(false);
    return 0;
}
