// Files, web addresses and rich text dragged from another application onto
// the rows of a shown outline view: drag events go to the view's viewport
// as the window system sends them. Where the new topics land (above, below,
// into), what they hold once the file is opened again, which one gets
// selected, the marker under the drag, and the drags that are refused (the
// root row, data of another kind, a panel that takes no drops, a running
// job).
#include "db-dump.h"
#include "db/app-settings.h"
#include "db/vlm-db.h"
#include "dragsim.h"
#include "faults.h"
#include "frame/fonts.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "scene/singleton-panel-builder.h"
#include "scenefixture.h"
#include "scripted-prompter.h"
#include "app/job-end.h"
#include "sync/bk-job.h"
#include "sync/dropped-texts.h"
#include "testsupport.h"
#include "sync/image-import-start.h"
#include "frame/text-files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLineEdit>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using st::SceneDb;
using st::SceneServices;
using st::ViewHost;
using vlmtest::ScriptedPrompter;

namespace {

// Root, A, B (expanded: B1), C, and a folder of files to drop.
struct Outline {
    Outline()
    {
        AppSettings::load();
        a = db.add(QStringLiteral("A"));
        b = db.add(QStringLiteral("B"));
        b1 = db.add(QStringLiteral("B1"), b);
        c = db.add(QStringLiteral("C"));
        b->setExpanded(true);
    }

    SceneDb db;
    st::DropFolder files{db.dir()};
    VlmModel model;
    SceneServices services;
    ScriptedPrompter prompter;
    st::ImportRecorder imports;
    ktTopic* a;
    ktTopic* b;
    ktTopic* b1;
    ktTopic* c;
};

// "A,B[B1],C": the titles below the topic, children in brackets.
QString outlineOf(const ktTopic* topic)
{
    QStringList parts;
    for (snc::cit* child : topic->children()) {
        auto* item = static_cast<ktItem*>(child);
        QString text = item->title();
        auto* sub = dynamic_cast<ktTopic*>(item);
        if (sub && sub->hasChildren())
            text += QLatin1Char('[') + outlineOf(sub) + QLatin1Char(']');
        parts << text;
    }
    return parts.join(QLatin1Char(','));
}

ktTopic* childByTitle(const ktTopic* parent, const QString& title)
{
    return dynamic_cast<ktTopic*>(parent->findChildByTitle(title));
}

// The hoisted topic in a plain panel (no drops).
class PlainBuilder : public SingletonPanelBuilder<OutlinePanel> {
public:
    explicit PlainBuilder(OutlineSceneBase* scene) : SingletonPanelBuilder(scene, new OutlinePanel(scene, 0), true, 0)
    {
    }
    void build(double y) override
    {
        SingletonPanelBuilder::build(y);
        panel()->attachTopic(scene()->hoisted(), 0.0);
    }
};

enum Where { Upper, Lower, Middle };

// A viewport point over the row: in its upper or lower half, or on its
// vertical middle.
QPoint over(ViewHost& host, ktItem* item, Where where)
{
    const auto* row = dynamic_cast<ktGItem*>(host.row(item));
    const QRectF b = row->outlineBoundingRect();
    const double quarter = b.height() / 4;
    const double y = where == Upper ? b.center().y() - quarter
        : where == Lower            ? b.center().y() + quarter
                                    : b.center().y();
    return host.at(item, QPointF(row->contentRect().center().x(), y));
}

// Shows the outline of the root with its root row.
struct Shown {
    explicit Shown(Outline& o)
    {
        host.showTopic(o.db.root());
        host.shown()->show();
    }
    ViewHost host;
};

// The pixels in which two pictures differ.
st::Ink differences(const QImage& a, const QImage& b)
{
    st::Ink ink;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ink.left = qMin(ink.left, x);
                ink.right = qMax(ink.right, x);
                ink.top = qMin(ink.top, y);
                ink.bottom = qMax(ink.bottom, y);
            }
    return ink;
}

} // namespace

class TstDrops : public QObject {
    Q_OBJECT
private slots:
    void fileLandsByHalf_data();
    void fileLandsByHalf();
    void markerFollowsTheDrag_data();
    void markerFollowsTheDrag();
    void threeTextFilesInReverse();
    void imagesAndTextFile();
    void webAddressMakesNothing();
    void htmlTakesOnlyListedFiles();
    void refusedDrags();
    void dropWhileJobRuns();
    void refusedFilesMakeNoTopic_data();
    void refusedFilesMakeNoTopic();
    void messagesComeAfterTheRebuild();
    void failedFileOrStoreMakesNoTopic_data();
    void failedFileOrStoreMakesNoTopic();
    void picturesTheStoreCannotWrite();
    void noPictureMakesNoTopic();
    void muchTextIsReadInTheBackground_data();
    void muchTextIsReadInTheBackground();
    void textPastTheDropTotalIsRefused();
    void textOfExactlyTheDropTotalIsRead();
};

void TstDrops::fileLandsByHalf_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("where");
    QTest::addColumn<QString>("outline");
    QTest::newRow("upper half of a collapsed topic") << "A" << int(Upper) << "note,A,B[B1],C";
    QTest::newRow("lower half of a collapsed topic") << "A" << int(Lower) << "A,note,B[B1],C";
    QTest::newRow("lower half of an expanded topic") << "B" << int(Lower) << "A,B[note,B1],C";
    QTest::newRow("upper half of an expanded topic") << "B" << int(Upper) << "A,note,B[B1],C";
    QTest::newRow("lower half of the last child") << "B1" << int(Lower) << "A,B[B1,note],C";
}

void TstDrops::fileLandsByHalf()
{
    QFETCH(QString, row);
    QFETCH(int, where);
    QFETCH(QString, outline);
    Outline o;
    const QString path = o.files.textFile(QStringLiteral("note.txt"), "first line\nsecond \xc3\xa9");
    QVERIFY(!path.isEmpty());
    {
        Shown s(o);
        ktItem* target = childByTitle(o.db.root(), row);
        if (!target)
            target = o.b1;
        std::unique_ptr<QMimeData> mime(st::fileMime({path}));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, target, Where(where))));
        QCOMPARE(outlineOf(o.db.root()), outline);
        QCOMPARE(o.services.calls,
            (QStringList{QStringLiteral("updateMainView(-1,0)"), QStringLiteral("locateItemInOutline(note)")}));
        QVERIFY(o.prompter.asked().isEmpty());
    }
    // Stored, with the file's text as the note.
    QVERIFY(o.db.reopen());
    QCOMPARE(outlineOf(o.db.root()), outline);
    std::vector<ktItem*> all;
    o.db.root()->collectDescendants(all);
    ktItem* made = nullptr;
    for (ktItem* i : all)
        if (i->title() == QStringLiteral("note"))
            made = i;
    QVERIFY(made);
    made->ensureCommentsLoaded();
    QVERIFY(made->firstComment());
    QCOMPARE(made->firstComment()->plainText(), QStringLiteral("first line\nsecond \u00e9"));
}

void TstDrops::markerFollowsTheDrag_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("where");
    QTest::addColumn<int>("position");
    QTest::newRow("above") << "A" << int(Upper) << 0;
    QTest::newRow("below") << "A" << int(Lower) << 1;
    QTest::newRow("into") << "B" << int(Lower) << 2;
}

void TstDrops::markerFollowsTheDrag()
{
    QFETCH(QString, row);
    QFETCH(int, where);
    QFETCH(int, position);
    Outline o;
    Shown s(o);
    auto* item = childByTitle(o.db.root(), row);
    auto* g = dynamic_cast<ktGItem*>(s.host.row(item));
    const QImage plain = st::paintRow(g);
    std::unique_ptr<QMimeData> mime(st::fileMime({o.files.file(QStringLiteral("x.txt"))}));
    st::Drag drag(s.host.view->viewport(), mime.get());
    QVERIFY(drag.enter(over(s.host, o.c, Upper)));
    QCOMPARE(g->dropPos(), -1);
    QVERIFY(drag.move(over(s.host, item, Where(where))));
    QCOMPARE(g->dropPos(), position);
    // Moving on within the same half keeps the position.
    QVERIFY(drag.move(over(s.host, item, Where(where)) + QPoint(3, 0)));
    QCOMPARE(g->dropPos(), position);

    // The marker: a 3-pixel line two row heights long from the content's
    // left edge, at the top, the bottom or the middle (with end ticks).
    const st::Ink marker = differences(plain, st::paintRow(g));
    QVERIFY(!marker.empty());
    const QRectF r = g->contentRect();
    const int rh = dbp::row_height();
    QVERIFY2(qAbs(marker.left - r.x()) <= 2 && qAbs(marker.right - (r.x() + 2 * rh)) <= 2,
        qPrintable(QStringLiteral("%1..%2").arg(marker.left).arg(marker.right)));
    const int y = position == 0 ? int(r.top()) : position == 1 ? int(r.bottom()) - 1 : int(r.center().y());
    if (position == 2) {
        QVERIFY(qAbs(marker.top - (y - 5)) <= 2 && qAbs(marker.bottom - (y + 5)) <= 2);
    } else {
        QVERIFY(marker.height() <= 3);
        QVERIFY(marker.top <= y + 1 && marker.bottom >= y - 1);
    }

    // On the exact middle the row refuses; leaving clears the marker.
    QVERIFY(!drag.move(over(s.host, item, Middle)));
    QCOMPARE(g->dropPos(), -1);
    QVERIFY(drag.move(over(s.host, item, Where(where))));
    drag.leave();
    QCOMPARE(g->dropPos(), -1);
    QCOMPARE(st::paintRow(g), plain);
    QVERIFY(o.services.calls.isEmpty());
}

void TstDrops::threeTextFilesInReverse()
{
    Outline o;
    const QStringList paths{o.files.textFile(QStringLiteral("one.txt"), "1"),
        o.files.textFile(QStringLiteral("two.md"), "2"), o.files.textFile(QStringLiteral("three.cpp"), "3")};
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime(paths));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.c, Upper)));
        QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],three,two,one,C"));
        // The last one made, the first in the outline, is selected.
        QCOMPARE(o.services.calls.last(), QStringLiteral("locateItemInOutline(three)"));
        QCOMPARE(o.services.count(QStringLiteral("locate")), 1);
        QVERIFY(o.imports.calls.isEmpty());
    }
    QVERIFY(o.db.reopen());
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],three,two,one,C"));
    ktTopic* two = childByTitle(o.db.root(), QStringLiteral("two"));
    two->ensureCommentsLoaded();
    QCOMPARE(two->firstComment()->plainText(), QStringLiteral("2"));
}

void TstDrops::imagesAndTextFile()
{
    Outline o;
    const QStringList paths{o.files.picture(QStringLiteral("sea.png")),
        o.files.textFile(QStringLiteral("doc.txt"), "text"), o.files.picture(QStringLiteral("Hill.JPG"))};
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime(paths));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Lower)));
    }
    // One text topic, and one topic for both images, named after the
    // first; both at the same index, the image topic made last.
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,sea,doc,B[B1],C"));
    QCOMPARE(o.imports.calls, QStringList{QStringLiteral("sea:sea.png,Hill.JPG:-1")});
    QCOMPARE(o.services.calls,
        (QStringList{QStringLiteral("updateMainView(-1,0)"), QStringLiteral("locateItemInOutline(sea)")}));
    ktTopic* sea = childByTitle(o.db.root(), QStringLiteral("sea"));
    QVERIFY(sea->id() > 0);
    QVERIFY(sea->comments().empty());
}

void TstDrops::webAddressMakesNothing()
{
    Outline o;
    Shown s(o);
    std::unique_ptr<QMimeData> mime(st::urlMime({QUrl(QStringLiteral("https://example.org/page?q=1"))}));
    QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Lower)));
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],C"));
    QCOMPARE(o.prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(o.prompter.last().text, QStringLiteral("https://example.org/page?q=1"));
    QCOMPARE(o.services.calls, QStringList{QStringLiteral("updateMainView(-1,0)")});

    // Plain text alone is taken but makes nothing either.
    o.services.calls.clear();
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    QVERIFY(st::dragAndDrop(s.host.view->viewport(), &text, over(s.host, o.a, Upper)));
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],C"));
    QCOMPARE(o.services.calls, QStringList{QStringLiteral("updateMainView(-1,0)")});
}

void TstDrops::htmlTakesOnlyListedFiles()
{
    Outline o;
    const QString listed = o.files.picture(QStringLiteral("listed.png"));
    const QString other = o.files.picture(QStringLiteral("other.png"));
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<p>Trip report</p><p>day one <img src=\"%1\"> and <img src=\"%2\"></p>")
                      .arg(QUrl::fromLocalFile(listed).toString(), QUrl::fromLocalFile(other).toString()));
    mime->setUrls({QUrl::fromLocalFile(listed)});
    std::unique_ptr<QMimeData> owner(mime);
    {
        Shown s(o);
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime, over(s.host, o.b, Lower)));
        // Html wins over the URL list: no file topic, one html topic.
        QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[Trip report,B1],C"));
        QCOMPARE(o.services.calls.last(), QStringLiteral("locateItemInOutline(Trip report)"));
        QVERIFY(o.imports.calls.isEmpty());
    }
    QVERIFY(o.db.reopen());
    ktTopic* b = childByTitle(o.db.root(), QStringLiteral("B"));
    ktTopic* trip = childByTitle(b, QStringLiteral("Trip report"));
    QVERIFY(trip);
    trip->ensureImagesLoaded();
    trip->ensureCommentsLoaded();
    QCOMPARE(int(trip->images().size()), 1);
    QCOMPARE(static_cast<ktImageAttachment*>(trip->images()[0])->sourceRef(), QFileInfo(listed).canonicalFilePath());
    QVERIFY(trip->firstComment()->plainText().contains(QStringLiteral("day one")));
}

void TstDrops::refusedDrags()
{
    Outline o;
    const QString path = o.files.textFile(QStringLiteral("t.txt"), "t");
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime({path}));
        // The root row: no position anywhere on it.
        ktItem* root = o.db.root();
        for (Where w : {Upper, Lower}) {
            st::Drag drag(s.host.view->viewport(), mime.get());
            QVERIFY(drag.enter(over(s.host, o.a, Upper)));
            QVERIFY(!drag.move(over(s.host, root, w)));
            QCOMPARE(dynamic_cast<ktGItem*>(s.host.row(root))->dropPos(), -1);
            QVERIFY(!drag.drop());
        }
        // Data with neither URLs, text nor html.
        QMimeData other;
        other.setData(QStringLiteral("application/x-other"), "bytes");
        st::Drag drag(s.host.view->viewport(), &other);
        drag.enter(over(s.host, o.a, Upper));
        QVERIFY(!drag.move(over(s.host, o.a, Lower)));
        QVERIFY(!drag.drop());
    }
    // A plain panel takes no drops at all.
    {
        ViewHost host;
        host.scene->setBuilder(new PlainBuilder(host.scene));
        host.showTopic(o.db.root());
        host.shown()->show();
        QVERIFY(host.row(o.a));
        QVERIFY(!host.panel()->testFlag(ProtoPanel::pf_DROPS));
        std::unique_ptr<QMimeData> mime(st::fileMime({path}));
        st::Drag drag(host.view->viewport(), mime.get());
        drag.enter(over(host, o.a, Upper));
        QVERIFY(!drag.move(over(host, o.a, Lower)));
        QVERIFY(!drag.drop());
    }
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],C"));
    QVERIFY(o.services.calls.isEmpty());
}

void TstDrops::dropWhileJobRuns()
{
    Outline o;
    Shown s(o);
    std::unique_ptr<QMimeData> mime(st::fileMime({o.files.textFile(QStringLiteral("t.txt"), "t")}));
    QVERIFY(dbp::beginBKJob(QStringLiteral("Export items")));
    const bool dropped = st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Lower));
    dbp::abandonBKJob();
    QVERIFY(dropped);
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],C"));
    QVERIFY(o.prompter.last().text.contains(QStringLiteral("Export items")));
    QVERIFY(o.services.calls.isEmpty());
}

void TstDrops::refusedFilesMakeNoTopic_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QString notRegular = QStringLiteral("The file '%1' is not a regular file and was not read.");
    QTest::newRow("200 MB sparse file")
        << "sparse" << "The file '%1' is too large (200.0 MB; the limit for text files is 2.0 MB) and was not read.";
    QTest::newRow("binary file") << "binary" << "The file '%1' is not a text file and was not read.";
    QTest::newRow("folder") << "folder" << notRegular;
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO") << "fifo" << notRegular;
    QTest::newRow("device file") << "/dev/zero" << notRegular;
#endif
}

// A file that is too large, not text or not a regular file makes no topic
// (not even an empty one) and is named in a message; the good file of the
// same drop is made, stored and selected. Nothing blocks on the FIFO.
void TstDrops::refusedFilesMakeNoTopic()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Outline o;
    QString bad = o.files.file(QStringLiteral("bad.txt"));
    if (kind == "sparse") {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(200) * 1024 * 1024));
    } else if (kind == "binary") {
        QVERIFY(!o.files.textFile(QStringLiteral("bad.txt"), QByteArray("MZ\x90\0\x03\0\0\0", 8)).isEmpty());
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(bad));
#ifdef Q_OS_UNIX
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
#endif
    } else {
        bad = kind;
    }
    const QString good = o.files.textFile(QStringLiteral("good.txt"), "fine");
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime({bad, good}));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Upper)));
        QCOMPARE(outlineOf(o.db.root()), QStringLiteral("good,A,B[B1],C"));
        QCOMPARE(o.prompter.asked().size(), 1);
        QCOMPARE(o.prompter.last().text, message.arg(QDir::toNativeSeparators(bad)));
        QCOMPARE(o.services.calls.last(), QStringLiteral("locateItemInOutline(good)"));
    }
    QVERIFY(o.db.reopen());
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("good,A,B[B1],C"));
    auto* made = childByTitle(o.db.root(), QStringLiteral("good"));
    QCOMPARE(made->firstComment()->plainText(), QStringLiteral("fine"));
}

// The boxes of a drop open once the drop is done and the view asked to
// rebuild: a box runs an event loop, in which the row may go.
void TstDrops::messagesComeAfterTheRebuild()
{
    Outline o;
    const QString big = o.files.file(QStringLiteral("big.log"));
    QFile f(big);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(8) * 1024 * 1024));
    f.close();
    Shown s(o);
    // Each box shows in the services' record where it opened.
    struct Recording : ScriptedPrompter {
        QStringList* calls = nullptr;
        void message(const QString& text) override
        {
            *calls << QStringLiteral("box:") + text.left(9);
            ScriptedPrompter::message(text);
        }
    } prompter;
    prompter.calls = &o.services.calls;
    std::unique_ptr<QMimeData> mime(st::urlMime({QUrl(QStringLiteral("https://example.org/")), QUrl::fromLocalFile(big)}));
    QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Lower)));
    QCOMPARE(o.services.calls, (QStringList{"updateMainView(-1,0)", "box:https://e", "box:The file "}));
    QVERIFY(prompter.last().text.contains(QDir::toNativeSeparators(big)));
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],C"));
}

// A text file that cannot be read makes no topic, and neither does one
// the file refuses to store: the user is told, memory and file stay as
// they were.
void TstDrops::failedFileOrStoreMakesNoTopic_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("message");
    // The start of the reader's refusal, which goes on with the system's reason.
    QTest::newRow("missing file") << false << "The file '%1' ";
    QTest::newRow("refused commit") << true << "Failed to store the topics dropped into 'B'.";
}

void TstDrops::failedFileOrStoreMakesNoTopic()
{
    QFETCH(bool, refused);
    QFETCH(QString, message);
    Outline o;
    const QString path = refused ? o.files.textFile(QStringLiteral("note.txt"), "text")
                                 : QDir(o.db.dir()).filePath(QStringLiteral("gone.txt"));
    QVERIFY(!path.isEmpty());
    const QString file = QDir(o.db.dir()).filePath(QStringLiteral("v6-velmora.n8d"));
    const QStringList rows = vlmtest::dumpFile(file);
    {
        Shown s(o);
        // A reader holds the file: no write can be committed.
        std::unique_ptr<vlmtest::RefusedCommits> reader;
        if (refused) {
            reader.reset(new vlmtest::RefusedCommits(file));
            QVERIFY(reader->isHeld());
        }
        std::unique_ptr<QMimeData> mime(st::fileMime({path}));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.b1, Lower)));
        QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],C"));
        QCOMPARE(o.prompter.count(QStringLiteral("message")), 1);
        QCOMPARE(o.prompter.lastOwn().kind, QStringLiteral("message"));
        QVERIFY2(o.prompter.lastOwn().text.startsWith(message.arg(path)), qPrintable(o.prompter.lastOwn().text));
    }
    QCOMPARE(vlmtest::dumpFile(file), rows);
    const QStringList memory = vlmtest::dumpModel(*dbp::dataDB());
    QVERIFY(o.db.reopen());
    QCOMPARE(vlmtest::dumpModel(*dbp::dataDB()), memory);
}

namespace {
// A picture of 1 x 1 in GIF, a format the image reader reads but cannot
// write.
const QByteArray kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01"
                      "\x00\x00\x02\x02\x44\x01\x00\x3b",
                      35);
const QByteArray kSvg("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                      "<rect width='20' height='10' fill='red'/></svg>");

QStringList imageNames(ktItem* item)
{
    item->ensureImagesLoaded();
    QStringList names;
    for (snc::image* i : item->images())
        names << i->fileName();
    return names;
}

// Waits until no job runs for a while: the end of a job may start the
// next (the texts read, then the pictures imported).
bool settleJobs()
{
    for (int quiet = 0; quiet < 5;) {
        if (!vlmtest::waitForJobEnd())
            return false;
        QTest::qWait(20);
        quiet = dbp::isBKJobRunning() ? 0 : quiet + 1;
    }
    return true;
}
} // namespace

// GIF and SVG pictures dropped onto a row are stored as PNG under their own
// names, by the real album import: the topic gets both, stored with their
// files. A file that is no picture is named in a message and left out.
void TstDrops::picturesTheStoreCannotWrite()
{
    Outline o;
    dbp::setImageImportStarters({});
    const QString gif = o.files.textFile(QStringLiteral("anim.gif"), kGif);
    const QString svg = o.files.textFile(QStringLiteral("Drawing.svg"), kSvg);
    const QString broken = o.files.textFile(QStringLiteral("broken.gif"), "GIF89a and then nothing");
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime({gif, broken, svg}));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Lower)));
        QVERIFY(settleJobs());
    }
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,anim,B[B1],C"));
    QCOMPARE(o.prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(o.prompter.last().text,
             QStringLiteral("The file '%1' is not a picture that can be read and was not imported.")
                 .arg(QDir::toNativeSeparators(broken)));
    QVERIFY(o.db.reopen());
    ktTopic* anim = childByTitle(o.db.root(), QStringLiteral("anim"));
    QVERIFY(anim);
    QCOMPARE(imageNames(anim), QStringList({"anim.png", "drawing.png"}));
    const QList<QSize> sizes{QSize(1, 1), QSize(20, 10)};
    for (int i = 0; i < 2; ++i) {
        auto* img = static_cast<ktImageAttachment*>(anim->imageAt(i));
        QImageReader stored(img->imageFilePath());
        QCOMPARE(stored.format(), QByteArray("png"));
        QCOMPARE(stored.size(), sizes.at(i));
        QVERIFY(QFileInfo::exists(img->thumbnailPath1()));
    }
}

// A drop of files that only look like pictures makes no topic at all (it
// used to leave an empty one).
void TstDrops::noPictureMakesNoTopic()
{
    Outline o;
    const QString broken = o.files.textFile(QStringLiteral("broken.gif"), "GIF89a and then nothing");
    const QString fake = o.files.textFile(QStringLiteral("fake.png"), "not a PNG");
    const QStringList rows = vlmtest::dumpFile(QDir(o.db.dir()).filePath(QStringLiteral("v6-velmora.n8d")));
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime({broken, fake}));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Upper)));
    }
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],C"));
    QVERIFY(o.imports.calls.isEmpty());
    QCOMPARE(o.prompter.count(QStringLiteral("message")), 2);
    QVERIFY(o.prompter.last().text.contains(QDir::toNativeSeparators(fake)));
    QCOMPARE(vlmtest::dumpFile(QDir(o.db.dir()).filePath(QStringLiteral("v6-velmora.n8d"))), rows);
}

void TstDrops::muchTextIsReadInTheBackground_data()
{
    QTest::addColumn<bool>("keyTyped");
    QTest::newRow("nothing typed meanwhile") << false;
    QTest::newRow("a key typed meanwhile") << true;
}

// Text past what a drop reads at once is read in the background job: the
// drop returns before the files are read, the topics come at the job's
// end, in the order of a drop read at once, with the pictures of the same
// drop after them. The last is selected, unless the user typed in the
// window while the files were read: the status bar says where it is then.
void TstDrops::muchTextIsReadInTheBackground()
{
    QFETCH(bool, keyTyped);
    JobEnd::watchUserInput();
    QLineEdit elsewhere;
    elsewhere.show();
    Outline o;
    const QByteArray line(99, 'x');
    QByteArray big;
    while (big.size() < 300 * 1024)
        big += line + '\n';
    const QStringList paths{o.files.textFile(QStringLiteral("one.log"), big),
                            o.files.textFile(QStringLiteral("two.log"), "small"),
                            o.files.textFile(QStringLiteral("three.log"), big), o.files.picture(QStringLiteral("sea.png"))};
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime(paths));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.c, Upper)));
        // Back from the drop before anything was read or made.
        QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],C"));
        QVERIFY(o.services.calls.isEmpty());
        if (keyTyped)
            QTest::keyClick(&elsewhere, Qt::Key_A);
        VLM_TRY_COMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],sea,three,two,one,C"));
        QVERIFY(settleJobs());
        QCOMPARE(o.imports.calls, QStringList{QStringLiteral("sea:sea.png:-1")});
        const QString located = QStringLiteral("locateItemInOutline(sea)");
        const QString told = QStringLiteral("tellJobResult(Dropped 'sea' is under '%1'.)").arg(o.db.root()->title());
        QCOMPARE(o.services.calls.contains(located), !keyTyped);
        QCOMPARE(o.services.calls.contains(told), keyTyped);
        if (!keyTyped)
            QCOMPARE(o.services.calls.last(), located);
    }
    QVERIFY(o.db.reopen());
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("A,B[B1],sea,three,two,one,C"));
    ktTopic* three = childByTitle(o.db.root(), QStringLiteral("three"));
    three->ensureCommentsLoaded();
    QCOMPARE(three->firstComment()->plainText(), QString::fromLatin1(big).trimmed());
    QCOMPARE(o.prompter.asked().size(), 0);
}

// A drop of more text than the directory import takes in all (16 MB) is
// refused before anything is read; the pictures of the drop still come.
void TstDrops::textPastTheDropTotalIsRefused()
{
    Outline o;
    QByteArray text;
    while (text.size() < 2 * 1024 * 1024 - 100)
        text += QByteArray(99, 'y') + '\n';
    QStringList paths;
    for (int i = 0; i < 9; ++i)
        paths << o.files.textFile(QStringLiteral("part%1.log").arg(i), text);
    paths << o.files.picture(QStringLiteral("hill.png"));
    const qint64 total = 9 * qint64(text.size());
    QElapsedTimer t;
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime(paths));
        t.start();
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Upper)));
        QVERIFY(settleJobs());
    }
    qInfo("drop of %lld bytes of text refused in %lld ms", total, t.elapsed());
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("hill,A,B[B1],C"));
    QCOMPARE(o.prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(o.prompter.last().text, QStringLiteral("The dropped files hold %1 of text; one drop takes at most "
                                                    "16.0 MB. Nothing of them was imported.")
                                         .arg(dbp::byteSizeText(total)));
    QVERIFY(o.db.reopen());
    QCOMPARE(outlineOf(o.db.root()), QStringLiteral("hill,A,B[B1],C"));
}

// Exactly the total, in files of exactly the cap of one text file (2 MB):
// the drop's first look lets it through, the reading takes all of it.
void TstDrops::textOfExactlyTheDropTotalIsRead()
{
    Outline o;
    const qint64 cap = AppSettings::maxTextFileBytes();
    QCOMPARE(cap * 8, dbp::kMaxDropTextBytes);
    QByteArray text(int(cap), 'z');
    for (int at = 999; at < text.size(); at += 1000)
        text[at] = '\n';
    QStringList paths;
    QStringList titles;
    for (int i = 0; i < 8; ++i) {
        paths << o.files.textFile(QStringLiteral("part%1.log").arg(i), text);
        titles.prepend(QStringLiteral("part%1").arg(i));
    }
    const QString expected = QStringLiteral("%1,A,B[B1],C").arg(titles.join(QLatin1Char(',')));
    {
        Shown s(o);
        std::unique_ptr<QMimeData> mime(st::fileMime(paths));
        QVERIFY(st::dragAndDrop(s.host.view->viewport(), mime.get(), over(s.host, o.a, Upper)));
        VLM_TRY_COMPARE(outlineOf(o.db.root()), expected);
        QVERIFY(settleJobs());
    }
    QCOMPARE(o.prompter.asked().size(), 0);
    QVERIFY(o.db.reopen());
    QCOMPARE(outlineOf(o.db.root()), expected);
    ktTopic* last = childByTitle(o.db.root(), QStringLiteral("part7"));
    last->ensureCommentsLoaded();
    QCOMPARE(last->firstComment()->plainText().size(), text.trimmed().size());
}

QTEST_MAIN(TstDrops)
#include "tst_drops.moc"
