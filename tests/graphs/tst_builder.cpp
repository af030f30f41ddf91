// The graph builder: box and label sizes, what stored configurations may
// set, the placing of a one-node drawing, the final shift, edges added
// twice or onto themselves, and 1,000 rebuilds without growth of the heap
// or of the layout contexts.
#include "graphfixture.h"

#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/fonts.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"

#include <QFontMetrics>
#include <QImage>

#include <graphviz/cgraph.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the bytes allocated now (its interface
// header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace gt;

namespace {

// Bytes allocated and not yet freed. The result is signed so that the difference of two readings
// can be negative when the heap has shrunk.
qint64 heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer puts its own allocator in place of malloc, so the C library's figures would
    // miss these allocations.
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    // mallinfo2() counts in size_t, where the older mallinfo() has int fields that wrap on a large
    // heap.
    return qint64(mallinfo2().uordblks);
#endif
}

// A work-breakdown panel that records the rectangles handed to its boxes.
class SpyWbs : public OutlinePanelWBS {
public:
    using OutlinePanelWBS::OutlinePanelWBS;
    // One entry per box in the order of creation, as passed by the builder and so before the final
    // shift.
    QList<QRectF> rects;
    // Records first, then lets the base class make the real box, so that the drawing is the same
    // as without the spy.
    ProtoGItem* createNodeItem(ktItem* item, const QRectF& rect) override
    {
        rects << rect;
        return OutlinePanelWBS::createNodeItem(item, rect);
    }
};

// Works out the expected header width independently of taskNodeSize(). Each field adds its text
// width and one gap, the last field too, and the sum is at least 50: fields of 30, 40 and 20 with
// a gap of 6 give 108, while a sum of 40 gives 50.
int headerWidth(const ktItem* item)
{
    int w = 0;
    for (const QString& f : taskHeaderFields(item))
        w += dbp::text_width(f, dbp::box_label_font()) + dbp::item_gap();
    return qMax(w, 50);
}

} // namespace

class TestBuilder : public QObject {
    Q_OBJECT

private slots:
    // Sizes come back in inches, so multiplying by 72 recovers the measured whole units; qRound()
    // removes the floating-point error of the way there and back.
    void taskBoxSizes()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* plain = db.add(QStringLiteral("Task"));
        ktTopic* costly = db.add(QStringLiteral("Task"));
        costly->setTaskCost(1250.5);
        double w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        taskNodeSize(plain, w1, h1);
        taskNodeSize(costly, w2, h2);
        QCOMPARE(taskHeaderFields(plain).size(), 3);
        QCOMPARE(taskHeaderFields(costly).size(), 4);
        // The cost is the third of four fields, so it goes in before the last one instead of being
        // appended.
        QCOMPARE(taskHeaderFields(costly).at(2), QStringLiteral("1250.5$"));
        QCOMPARE(qRound(w1 * 72.0), headerWidth(plain));
        QCOMPARE(qRound(w2 * 72.0), headerWidth(costly));
        QVERIFY(w2 > w1);
        // A one-line title: the minimum height.
        QCOMPARE(qRound(h1 * 72.0), dbp::box_label_height() + dbp::row_height() + 5);

        // 540 characters, far more than fit, to show that the height stops at 80 below the header
        // however long the title is.
        ktTopic* wordy = db.add(QString(QStringLiteral("many words in a long title ")).repeated(20));
        double w3 = 0, h3 = 0;
        taskNodeSize(wordy, w3, h3);
        QVERIFY(qRound(h3 * 72.0) <= dbp::box_label_height() + 80);

        // With an image: at least 150 wide and label height + 80 high.
        QImage pic(40, 30, QImage::Format_RGB32);
        // A new QImage holds undefined pixels until it is filled.
        pic.fill(Qt::red);
        const QString file = db.dir() + QStringLiteral("/pic.png");
        // The picture must exist on disk before it can be attached by its file name.
        QVERIFY(pic.save(file));
        ktTopic* pictured = db.add(QStringLiteral("P"));
        QVERIFY(dbp::make_image_attachment(pictured, file, -1));
        double w4 = 0, h4 = 0;
        taskNodeSize(pictured, w4, h4);
        QVERIFY(qRound(w4 * 72.0) >= 150);
        QVERIFY(qRound(h4 * 72.0) >= dbp::box_label_height() + 80);
    }

    // The expected sizes come from wrapping the same text in 200 by three rows. If "End" measures
    // 24 by 15 and a row is 16, the plain label is 44 by 16; with the first flag set it is 154
    // wide and, as 16 + 5 is less than 80, 80 high.
    void textLabelSizes()
    {
        double w = 0, h = 0;
        textNodeSize(QStringLiteral("End"), w, h, false, false);
        const QRect r = QFontMetrics(*dbp::main_font())
                            .boundingRect(QRect(0, 0, 200, 3 * dbp::row_height()), Qt::TextWordWrap, QStringLiteral("End"));
        QCOMPARE(qRound(w * 72.0), r.width() + 20);
        QCOMPARE(qRound(h * 72.0), qMax(r.height(), dbp::row_height()));
        double ww = 0, wh = 0;
        textNodeSize(QStringLiteral("End"), ww, wh, true, false);
        QCOMPARE(qRound(ww * 72.0), r.width() + 20 + 110);
        QCOMPARE(qRound(wh * 72.0), qMax(80, qMax(r.height(), dbp::row_height()) + 5));
    }

    void storedAttributesAreWhitelisted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("splines") << "splines" << "ortho" << true;
        QTest::newRow("overlap") << "overlap" << "false" << true;
        QTest::newRow("rankdir") << "rankdir" << "TB" << true;
        QTest::newRow("dpi") << "dpi" << "300" << false;
        QTest::newRow("resolution") << "resolution" << "300" << false;
        QTest::newRow("imagepath") << "imagepath" << "/etc" << false;
        QTest::newRow("fontpath") << "fontpath" << "/tmp" << false;
        QTest::newRow("stylesheet") << "stylesheet" << "x.css" << false;
        // A name that is not known is refused, so a new attribute has no effect from a stored
        // configuration until it is added to the allowed ones.
        QTest::newRow("unknown") << "bogus" << "1" << false;
        // This row and the next are about the value: a line break in it, or a length of 65, is
        // enough for refusal.
        QTest::newRow("control char") << "nodesep" << "0.5\n" << false;
        QTest::newRow("too long") << "nodesep" << QString(65, QLatin1Char('1')) << false;
        // Names are compared with their case: the same value passes under "splines" in the first
        // row.
        QTest::newRow("case") << "Splines" << "ortho" << false;
    }
    void storedAttributesAreWhitelisted()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedGraphAttribute(name, value), allowed);
    }

    void oneNodeDrawingAndTheFinalShift_data()
    {
        QTest::addColumn<double>("yOffset");
        QTest::newRow("at 0") << 0.0;
        QTest::newRow("above") << -215.0;
        QTest::newRow("far below") << 1000.0;
        QTest::newRow("a little below") << 10.0;
    }
    // Calls buildGraph() directly to choose the offset at which the drawing starts, then compares
    // the box with the rectangle the spy recorded before the shift.
    void oneNodeDrawingAndTheFinalShift()
    {
        QFETCH(double, yOffset);
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("alone"));
        st::ViewHost host;
        host.show();
        auto* panel = new SpyWbs(host.scene, 0);
        host.scene->addPanel(panel);
        panel->setTopic(root);
        // The scene is emptied by hand because this test does not go through the scene's own
        // rebuild.
        host.scene->clearItems();
        QVERIFY(panel->buildGraph(yOffset));
        QCOMPARE(panel->rowCount(), 1);
        QVERIFY(panel->edgeItems().isEmpty());
        QCOMPARE(panel->rects.size(), 1);
        const QRectF handed = panel->rects.front();
        // The rectangle is centre and size; the box is drawn at the dpi of
        // 96: 4/3 of the measured size.
        double w = 0, h = 0;
        taskNodeSize(root, w, h);
        QCOMPARE(handed.width(), w * 96.0);
        QCOMPARE(handed.height(), h * 96.0);
        // The scene rectangle is the box's bounding rectangle (its pen
        // included) before and after the shift.
        QGraphicsItem* box = panel->rows().front()->gItem();
        const QRectF bounds = box->boundingRect();
        // The recorded y is the centre, so half the height is taken off to reach the upper edge;
        // bounds.top() adds the overhang of the pen.
        const double top = yOffset + handed.y() - handed.height() / 2 + bounds.top();
        // The drawing moves up by its top, but by no more than half its height. With a height of
        // 61, a top of 10 or of -215 ends at 0, while a top of 1000 moves by 30.5 and ends at
        // 969.5.
        const double t = qMin(bounds.height() / 2, top);
        QCOMPARE(box->sceneBoundingRect().top(), top - t);
        QCOMPARE(panel->sceneRect(), box->sceneBoundingRect());
        // The shift is vertical only, so the centre keeps its x.
        QCOMPARE(box->sceneBoundingRect().center().x(), handed.x());
    }

    void edgesTwiceAndOntoThemselves()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        ktTopic* a = db.add(QStringLiteral("a"), root);
        st::ViewHost host;
        auto* panel = new OutlinePanelWBS(host.scene, 0);
        host.scene->addPanel(panel);
        panel->setTopic(root);
        // Opens the graph without laying it out, so the test can add nodes and edges itself;
        // freeGraph() has to close it at the end.
        QVERIFY(panel->initGraph());
        Agnode_t* n1 = addGraphNode(panel->graph(), root);
        Agnode_t* n2 = addGraphNode(panel->graph(), a);
        // An item has one node: adding it again returns the node made before.
        QCOMPARE(addGraphNode(panel->graph(), a), n2);
        // The items and the nodes go in opposite order: the child item before its parent, but the
        // parent's node before the child's.
        Agedge_t* e1 = panel->addEdge(panel->graph(), a, root, n1, n2, 0);
        Agedge_t* e2 = panel->addEdge(panel->graph(), a, root, n1, n2, 0);
        // The strict graph gives the first edge again (maybe its other half).
        QVERIFY(e1 && e2);
        // cgraph keeps each edge as an out half and an in half with different addresses. AGMKOUT
        // turns either into the out half, so the comparison is of edges and not of halves.
        QCOMPARE(AGMKOUT(e2), AGMKOUT(e1));
        // Both calls leave a record although the graph holds a single edge, so the two counts must
        // not be taken for each other.
        QCOMPARE(int(panel->edgeRecords().size()), 2);
        vlmtest::MessageCapture capture;
        QVERIFY(!panel->addEdge(panel->graph(), a, a, n2, n2, 0));
        QVERIFY(capture.contains(QStringLiteral("parent & child items are equal")));
        QVERIFY(capture.contains(QStringLiteral("parent & child nodes are equal")));
        // The refused edge left neither a record nor an edge behind.
        QCOMPARE(int(panel->edgeRecords().size()), 2);
        QCOMPARE(agnedges(panel->graph()), 1);
        panel->freeGraph();
        QVERIFY(!panel->graph());
    }

    void unknownEngineLaysNothingOut()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        st::ViewHost host;
        auto* panel = new OutlinePanelWBS(host.scene, 0);
        host.scene->addPanel(panel);
        panel->setTopic(root);
        QVERIFY(panel->initGraph());
        // With a node in the graph, the row count of 0 below comes from the refusal and not from
        // an empty graph.
        addGraphNode(panel->graph(), root);
        vlmtest::MessageCapture capture;
        // The name has to match as a whole: beginning with a real engine, "dot", does not help
        // when more text follows.
        QVERIFY(!panel->layoutGraph(QStringLiteral("dot -o/tmp/out")));
        QVERIFY(capture.contains(QStringLiteral("unknown graph layout engine")));
        QCOMPARE(panel->rowCount(), 0);
        panel->freeGraph();
    }

    // The whole rebuild, 1,000 times: one layout context for all of them
    // and no growth of the heap (a context or a layout left behind per
    // build would show here).
    void thousandRebuildsKeepNothing()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        ktTopic* a = db.add(QStringLiteral("a"), root);
        db.add(QStringLiteral("b"), root);
        db.add(QStringLiteral("c"), a);
        root->setGConfig(2);
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        // Read after the first drawing, when the context has been made, so any later increase
        // comes from the rebuilds.
        const int contexts = GraphVizBuilder::contextsMade();
        // The scene's rebuild: the view's own would queue a delayed reset
        // of its scene rectangle per call, which only an idle event loop
        // runs.
        auto rebuild = [&] {
            host.scene->rebuild();
            // Runs what a rebuild has queued before the next one starts, so waiting events do not
            // pile up and count as growth.
            QCoreApplication::processEvents();
        };
        // Warm-up: caches and containers reach their working size before the first reading is
        // taken.
        for (int i = 0; i < 50; ++i)
            rebuild();
        const qint64 before = heapInUse();
        for (int i = 0; i < 1000; ++i) {
            rebuild();
            // With the variable set, progress is printed after every hundredth rebuild, at i = 99,
            // 199 and so on up to 999.
            if (qEnvironmentVariableIsSet("VLM_HEAP_STEPS") && i % 100 == 99)
                qInfo("%d %lld", i, heapInUse() - before);
        }
        const qint64 growth = heapInUse() - before;
        qInfo("heap growth over 1000 rebuilds: %lld bytes", growth);
        QCOMPARE(GraphVizBuilder::contextsMade(), contexts);
        // Four topics in one tree give 4 boxes and 3 edges. This also rules out a flat heap that
        // comes from drawing nothing.
        QCOMPARE(host.wbs()->rowCount(), 4);
        QCOMPARE(host.wbs()->edgeItems().size(), 3);
        // The limit of 262144 bytes allows about 262 per rebuild, enough for noise; a block of 300
        // bytes left behind each time would add up to 300000 and fail.
        QVERIFY2(growth < 256 * 1024, qPrintable(QString::number(growth)));
    }
};

QTEST_MAIN(TestBuilder)
#include "tst_builder.moc"
