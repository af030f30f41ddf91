// The task table, the Gantt chart and their headers on stored projects in
// shown views: column sizes and layout, cells painted and pressed, the
// chart's bars, weekend marks and dependency arrows, the link starter, the
// calendar and the summary line.
#include "app/mark-painters.h"
#include "dialog-settle.h"
#include "app/outline-filter.h"
#include "planfixture.h"
#include "plan/plan-builders.h"
#include "plan/plan-headers.h"
#include "plan/gantt-panel.h"
#include "plan/table-panel.h"
#include "scene/plan-panels.h"
#include "refs.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsLineItem>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>

using pl::PlanDb;
using pl::PlanHost;
using pl::PlanServices;
using st::Ink;

namespace {

// Waits until the window system has exposed the window, by default for up to five seconds. False
// means it never appeared, so callers wrap this in QVERIFY before they paint or press.
bool shown(QWidget* w)
{
    w->show();
    return QTest::qWaitForWindowExposed(w);
}

// The caption strings of the table's columns, left to right.
QStringList captions(const TablePanel* table)
{
    QStringList out;
    for (const auto& c : table->columns())
        out << c->caption();
    return out;
}

// The type must be present in the table; debug builds assert it. The result refers to the table's
// own column, not a copy, so a later layout shows through it.
const TableColumn& column(const TablePanel* table, int type)
{
    const TableColumn* c = table->findColumn(type);
    Q_ASSERT(c);
    return *c;
}

// The ink of a cell of a painted table row.
Ink cellInk(ktGTableItem* row, const TableColumn& c)
{
    // The row is painted alone into an image, so the cell rectangle in row coordinates can be used
    // as image pixels directly.
    const QImage image = st::paintRow(row);
    QRect cell = row->cellRect(c).toRect();
    cell.setBottom(cell.bottom() - 2); // the row's bottom line
    return st::inkIn(image, cell);
}

// Width of one day in the chart. The expected positions below are multiples of it, so they hold
// for whatever size the fonts lead to.
int dw()
{
    return gantt::dayWidth();
}

// A row of the table painted alone, scene-free, at its own size.
QImage paintItem(QGraphicsItem* item, bool selected = false)
{
    return st::paintRow(item, selected);
}

// Closes the next popup menu as soon as it shows (returns its titles).
void closeNextPopup(QStringList* titles)
{
    // Has to be called before the click that opens the menu, because a running menu holds up the
    // caller. The timer belongs to the application and so survives this function; the list behind
    // titles must stay alive until the menu has come.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, titles]() {
        // Until a menu is up there is no active popup and the tick does nothing; the next one
        // comes 10 ms later.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                *titles << a->text();
            // Stopped before the menu closes, so that no further tick can add the titles twice.
            // The timer is deleted later because its own signal is still being handled here.
            timer->stop();
            timer->deleteLater();
            menu->close();
        }
    });
    timer->start();
}

} // namespace

// A slot ending in _data fills rows that Qt Test feeds one by one to the slot of the same name
// without the ending. Columns go by type number throughout: 1 check, 2 number, 3 task, 4 depends,
// 5 time, 6 completed, 7 cost.
class TstViews : public QObject {
    Q_OBJECT
private slots:
    void init() { pl::freshSettings(m_root, {}); }
    void cleanup() { m_root.reset(); }

    void columnSizes_data();
    void columnSizes();
    void captionsFollowStoredColumns();
    void separatorLinesBetweenColumns_data();
    void separatorLinesBetweenColumns();
    void projectWithoutTasksShowsOneRow();
    void widerViewWidensOnlyTask();
    void cellTexts();
    void priorityMark();
    void hitKindsAndPresses();
    void titleEditRectangle();

    void weekendOffsets_data();
    void weekendOffsets();
    void chartOfAProject();
    void zeroSpanTaskStillShowsItsStart();
    void titlesPastTheLastDayShowWhole();
    void edgesBetweenBars();
    void linkStarterFromTheBarStart();
    void hitKindsOfBars();
    void durationsOutOfRangeRefused();

    void ganttCalendar();
    void calendarFollowsTheFirstWeekday();
    void tableHeader();
    void narrowSummaryClearsTheDisc();
    void headerPressOnANonProject();
    void outlineScenePlugsInThePlanPanels();

private:
    QScopedPointer<vlmtest::TempDataRoot> m_root;
};

// --- task table -------------------------------------------------------------------------

void TstViews::columnSizes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("shortCaption");
    QTest::addColumn<QString>("longCaption");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<int>("minimum");
    // Minimum widths are given in row heights: the check cell is at least square and the task
    // column three rows wide. Type 8 is no known column; it has no captions and no minimum.
    const int rh = dbp::row_height();
    QTest::newRow("check") << 1 << "" << "" << "" << rh;
    QTest::newRow("number") << 2 << "#" << "#" << "1.2.3.4" << 0;
    QTest::newRow("task") << 3 << "Task" << "Task" << "" << 3 * rh;
    QTest::newRow("depends") << 4 << "-->*" << "Depends" << "-->* " << 0;
    QTest::newRow("time") << 5 << "Time" << "Time" << "331" << 0;
    QTest::newRow("completed") << 6 << "%" << "Completed" << "1.2" << rh;
    QTest::newRow("cost") << 7 << "Cost" << "Cost" << "10000" << 0;
    QTest::newRow("unknown") << 8 << "" << "" << "" << 0;
}

// A column is as wide as the largest of three: its minimum, its sample text, and its short caption
// plus three gaps. For "completed" that is one row height, the width of "1.2", or the width of "%"
// with the gaps.
void TstViews::columnSizes()
{
    QFETCH(int, type);
    QFETCH(QString, shortCaption);
    QFETCH(QString, longCaption);
    QFETCH(QString, sample);
    QFETCH(int, minimum);
    QCOMPARE(columnCaption(type, true), shortCaption);
    QCOMPARE(columnCaption(type, false), longCaption);
    OutlineSceneBase scene(nullptr);
    auto* table = new TablePanel(&scene, 0);
    scene.addPanel(table);
    table->addColumn(type);
    const QFont* f = dbp::small_bold_font();
    // An empty sample adds nothing, so the minimum alone counts, as for the check and task
    // columns.
    const int sampleWidth = qMax(minimum, sample.isEmpty() ? 0 : dbp::text_width(sample, f));
    const int expected = qMax(sampleWidth, dbp::text_width(shortCaption, f) + 3 * dbp::item_gap());
    QCOMPARE(table->columns().front()->width, double(expected));
    // The check column is at least one row height even with no caption.
    if (type == 1)
        QVERIFY(expected >= dbp::row_height() && expected >= 6);
}

// The number and task columns are there without any setting, and the optional ones follow them in
// stored order: {5, 4, 7, 6} gives Time, -->*, Cost, %.
void TstViews::captionsFollowStoredColumns()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    {
        PlanHost host(op_PLAN_TABLE);
        host.showTopic(project);
        QCOMPARE(captions(host.table()), (QStringList{"#", "Task"}));
        QVERIFY(host.table()->isMainView());
        QCOMPARE(host.table()->hintId(), 2);
    }
    // Set before the second host is made. The first one has already been destroyed with its block,
    // so its table cannot mix in.
    AppSettings::setOptionalColumns({5, 4, 7, 6});
    PlanHost host(op_PLAN_TABLE);
    host.showTopic(project);
    QCOMPARE(captions(host.table()), (QStringList{"#", "Task", "Time", "-->*", "Cost", "%"}));
}

void TstViews::separatorLinesBetweenColumns_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::newRow("one") << QList<int>{3};
    QTest::newRow("two") << QList<int>{2, 3};
    QTest::newRow("six") << QList<int>{2, 3, 5, 4, 7, 6};
}

// Lines stand between columns, so n columns have n - 1 of them: none for one column, five for six.
void TstViews::separatorLinesBetweenColumns()
{
    QFETCH(QList<int>, types);
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    db.addTask(project, QStringLiteral("a"));
    st::ViewHost host;
    auto* table = new TablePanel(host.scene, 0);
    for (int t : types)
        table->addColumn(t);
    host.scene->addPanel(table);
    table->attachTopic(project, 0);
    // The checks read positions that this layout pass sets, so it has to come after the columns
    // and the topic.
    host.scene->updateLayout();
    QCOMPARE(int(table->separatorLines().size()), types.size() - 1);
    // Line i stands at the right edge of column i and runs the full height of the panel. The last
    // column has no line to its right, so the index stays inside columns().
    for (size_t i = 0; i < table->separatorLines().size(); ++i) {
        const QLineF line = table->separatorLines()[i]->line();
        const auto& c = table->columns()[i];
        QCOMPARE(line.x1(), c->x + c->width);
        QCOMPARE(line.y1(), 0.0);
        QCOMPARE(line.y2(), table->panelHeight());
        QCOMPARE(table->separatorLines()[i]->pen().color(), QColor(255, 127, 39));
        QVERIFY(!table->separatorLines()[i]->isEnabled());
    }
}

// Without tasks the project itself takes the single row, so the table is not empty.
void TstViews::projectWithoutTasksShowsOneRow()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    PlanHost host(op_PLAN_TABLE);
    host.showTopic(project);
    QCOMPARE(host.table()->rowCount(), 1);
    QCOMPARE(host.table()->rows().front()->item(), static_cast<ktItem*>(project));
}

void TstViews::widerViewWidensOnlyTask()
{
    AppSettings::setOptionalColumns({5, 7});
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* task = db.addTask(project, QStringLiteral("task"));
    PlanHost host(op_PLAN_TABLE, QSize(600, 300));
    QVERIFY(shown(&host));
    host.showTopic(project);
    TablePanel* table = host.table();
    // QRect::bottomRight() is the last pixel inside the rectangle; one more step gives the outer
    // edge, which is where the table has to end.
    const double right = host.view->mapToScene(host.view->viewport()->rect().bottomRight() + QPoint(1, 1)).x();
    QCOMPARE(table->tableRight(), right);
    // Takes copies of position and width. The columns are changed in place by the resize, so
    // references would show the new values on both sides of the comparisons.
    const auto before = [&](int type) { return std::make_pair(column(table, type).x, column(table, type).width); };
    const auto number = before(2), title = before(3), time = before(5), cost = before(7);
    QCOMPARE(title.first, number.first + number.second);
    // The task column reaches exactly to the start of the Time column: it takes up the width that
    // the others leave.
    QCOMPARE(title.second, time.first - title.first);
    QCOMPARE(table->labelWidth(), title.second);
    // The rows span the visible width.
    QCOMPARE(host.row(task)->gItem()->boundingRect().width(), right);

    // From 600 to 800 the view gains 200, and the task column takes all of it. The number column
    // stays put, while Time and Cost move right by 200 at the same width. The resize arrives
    // through events, hence the waiting comparison.
    host.resize(800, 300);
    QTRY_COMPARE(column(table, 3).width, title.second + 200);
    QCOMPARE(column(table, 2).x, number.first);
    QCOMPARE(column(table, 3).x, title.first);
    QCOMPARE(column(table, 5).x, time.first + 200);
    QCOMPARE(column(table, 7).x, cost.first + 200);
    QCOMPARE(column(table, 7).width, cost.second);
}

// Reads the cells as painted: the width of the ink is compared with the width of the expected text
// in the main font, with two pixels to spare for the way glyphs are drawn.
void TstViews::cellTexts()
{
    AppSettings::setOptionalColumns({5, 7});
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* zero = db.addTask(project, QStringLiteral("zero"), 0.0);
    ktTopic* cheap = db.addTask(project, QStringLiteral("cheap"));
    ktTopic* dear = db.addTask(project, QStringLiteral("dear"), 12);
    cheap->setTaskCost(0.01);
    dear->setTaskCost(2.5);
    PlanHost host(op_PLAN_TABLE);
    QVERIFY(shown(&host));
    host.showTopic(project);
    TablePanel* table = host.table();
    const TableColumn& time = column(table, 5);
    const TableColumn& cost = column(table, 7);
    const QFontMetrics fm(*dbp::main_font());

    // A duration of 0 shows "0", right-aligned in its cell.
    const Ink zeroTime = cellInk(host.tableRow(zero), time);
    QVERIFY(!zeroTime.empty());
    QVERIFY(qAbs(zeroTime.width() - fm.boundingRect(QStringLiteral("0")).width()) <= 2);
    // The digit must end within two gaps and one pixel of the cell's right edge, which tells right
    // alignment from left in a cell much wider than "0".
    QVERIFY(host.tableRow(zero)->cellRect(time).right() - zeroTime.right <= 2 * dbp::item_gap() + 1);
    const Ink twelve = cellInk(host.tableRow(dear), time);
    QVERIFY(qAbs(twelve.width() - fm.boundingRect(QStringLiteral("12")).width()) <= 2);
    // A cost of 0.01 or less shows nothing; above, the number.
    QVERIFY(cellInk(host.tableRow(cheap), cost).empty());
    const Ink dearCost = cellInk(host.tableRow(dear), cost);
    QVERIFY(qAbs(dearCost.width() - fm.boundingRect(QStringLiteral("2.5")).width()) <= 2);
}

void TstViews::priorityMark()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* normal = db.addTask(project, QStringLiteral("n"));
    ktTopic* important = db.addTask(project, QStringLiteral("i"));
    ktTopic* done = db.addTask(project, QStringLiteral("d"));
    // setToDo() takes the priority and the percentage done. The three tasks are normal, important,
    // and of still higher priority but finished; only the important one shows a mark, since being
    // done removes it.
    normal->setToDo(1, 0);
    important->setToDo(2, 0);
    done->setToDo(3, 100);
    PlanHost host(op_PLAN_TABLE);
    QVERIFY(shown(&host));
    host.showTopic(project);
    const TableColumn& task = column(host.table(), 3);
    const int rh = dbp::row_height();
    // The mark sits at the right end of the task cell and is as wide as the row is high. Two
    // pixels are left off below so that the row's bottom line does not count as ink.
    auto square = [&](ktItem* item) {
        ktGTableItem* row = host.tableRow(item);
        const QRectF cell = row->cellRect(task);
        return QRect(int(cell.right()) - rh, int(cell.top()), rh, rh - 2);
    };
    QVERIFY(!host.tableRow(important)->prioritySquare(host.tableRow(important)->cellRect(task)).isEmpty());
    QVERIFY(!st::inkIn(paintItem(host.tableRow(important)), square(important)).empty());
    QVERIFY(st::inkIn(paintItem(host.tableRow(normal)), square(normal)).empty());
    QVERIFY(st::inkIn(paintItem(host.tableRow(done)), square(done)).empty());
    ktItem* hit = nullptr;
    int col = -1;
    const QPointF inSquare = QRectF(square(important)).center();
    QCOMPARE(host.tableRow(important)->hitTest(inSquare, &hit, &col), int(hitToDoPrio));
    // For a Normal task that square is a plain part of the label cell.
    QCOMPARE(host.tableRow(normal)->hitTest(QRectF(square(normal)).center(), &hit, &col), int(hitTableColumn));
    // The hit test reports the column's index and not its type: the task column has type 3 but
    // comes second, after the number column.
    QCOMPARE(col, 1);
}

void TstViews::hitKindsAndPresses()
{
    // One press per entry. The string is the one service call expected from it, and an empty
    // string means that no call may be made.
    struct Case {
        bool mainView;
        int type;
        QString call;
    };
    const Case cases[] = {
        {true, 5, "editTaskDuration(t)"},
        {true, 7, "editTaskCost(t)"},
        {true, 6, "editTaskComplete(t,1)"},
        {true, 4, "selectPredecessors(t)"},
        {true, 2, "invokeSlot(toggleLabelFormat)"},
        // Without the main-view flag the task cells do nothing.
        {false, 5, ""},
        {false, 7, ""},
        {false, 6, ""},
        {false, 4, ""},
        {false, 2, "invokeSlot(toggleLabelFormat)"},
    };
    AppSettings::setOptionalColumns({4, 5, 6, 7});
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* t = db.addTask(project, QStringLiteral("t"));
    PlanHost host(op_PLAN_TABLE);
    QVERIFY(shown(&host));
    host.showTopic(project);
    for (const Case& c : cases) {
        // The flag is switched on the same table between cases, so the two halves of the list
        // differ in nothing else. The label format press in the number column works either way.
        host.table()->setMainView(c.mainView);
        ktGTableItem* row = host.tableRow(t);
        const QPointF local = row->cellRect(column(host.table(), c.type)).center();
        ktItem* hit = nullptr;
        int index = -1;
        QCOMPARE(row->hitTest(local, &hit, &index), int(hitTableColumn));
        QCOMPARE(host.table()->columnType(index), c.type);
        // Cleared right before the press, so that the comparison sees the calls of this press
        // alone.
        services.calls.clear();
        QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, host.at(t, local));
        // An empty string must become an empty list here; a list holding one empty string would
        // not equal "no calls".
        QCOMPARE(services.calls, c.call.isEmpty() ? QStringList() : QStringList{c.call});
        // The press selects the row in every case, also where the cell itself does nothing.
        QCOMPARE(host.selectedItem(), static_cast<ktItem*>(t));
    }
}

void TstViews::titleEditRectangle()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* parent = db.addTask(project, QStringLiteral("parent"));
    ktTopic* leaf = db.addTask(parent, QStringLiteral("leaf"));
    // The parent has to be expanded, or leaf would have no row to ask.
    parent->setExpanded(true);
    PlanHost host(op_PLAN_TABLE);
    QVERIFY(shown(&host));
    host.showTopic(project);
    const TableColumn& task = column(host.table(), 3);
    ktGTableItem* row = host.tableRow(leaf);
    // leaf lies two levels below the project and is indented by two row heights.
    QCOMPARE(row->indent(), 2 * dbp::row_height());
    QRectF rect;
    QString text;
    QFont font;
    QVERIFY(row->getTitleEditParams(rect, text, font));
    // The rectangle is in scene coordinates, as the row's scenePos() in it shows. It starts after
    // the indent but keeps the full column width.
    QCOMPARE(rect, QRectF(task.x + row->indent(), row->scenePos().y(), task.width, row->boundingRect().height()));
    QCOMPARE(text, QStringLiteral("leaf"));

    // A table without a label column refuses.
    vlmtest::MessageCapture log;
    OutlineSceneBase scene(nullptr);
    auto* bare = new TablePanel(&scene, 0);
    // With just the check column there is no place for a title, so the request returns false and
    // logs a message instead of giving a rectangle.
    bare->addColumn(1);
    scene.addPanel(bare);
    bare->attachTopic(project, 0);
    auto* bareRow = dynamic_cast<ktGTableItem*>(bare->rows().front());
    QVERIFY(!bareRow->getTitleEditParams(rect, text, font));
    QVERIFY(log.contains(QStringLiteral("Label column not found")));
}

// --- Gantt chart ------------------------------------------------------------------------

void TstViews::weekendOffsets_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<double>("span");
    QTest::addColumn<QList<int>>("offsets");
    // The first mark is at 6 minus the weekday number of the start: 5 from Monday, 3 from
    // Wednesday, -1 from Sunday. Further marks follow every 7 days while the week's start is
    // inside the span, so span 7 gives one, span 8 gives two and span 30 gives five, the last at
    // 33.
    const QDate monday = pl::monday();
    QTest::newRow("span 0") << monday << 0.0 << QList<int>{};
    QTest::newRow("span 7") << monday << 7.0 << QList<int>{5};
    QTest::newRow("span 8") << monday << 8.0 << QList<int>{5, 12};
    QTest::newRow("span 30") << monday << 30.0 << QList<int>{5, 12, 19, 26, 33};
    // The marks keep to Saturdays whatever the first weekday.
    QTest::newRow("wednesday") << monday.addDays(2) << 8.0 << QList<int>{3, 10};
    QTest::newRow("saturday") << monday.addDays(5) << 8.0 << QList<int>{0, 7};
    QTest::newRow("sunday") << monday.addDays(6) << 8.0 << QList<int>{-1, 6};
}

void TstViews::weekendOffsets()
{
    QFETCH(QDate, start);
    QFETCH(double, span);
    QFETCH(QList<int>, offsets);
    const std::vector<int> got = gantt::weekendOffsets(start, span);
    QCOMPARE(QList<int>(got.begin(), got.end()), offsets);
    // Day 6 is Saturday in QDate, and two days on must be a Monday. The offset can be negative, as
    // for a Sunday start, so dayLetter() has to work before the start too.
    for (int o : offsets) {
        QCOMPARE(start.addDays(o).dayOfWeek(), 6);
        QCOMPARE(gantt::dayLetter(start, o), QChar('S'));
        QCOMPARE(gantt::dayLetter(start, o + 2), QChar('M'));
    }
}

void TstViews::chartOfAProject()
{
    PlanDb db;
    // Stored on a Wednesday: the schedule counts from that week's Monday.
    ktTopic* project = db.addProject(QStringLiteral("plan"), pl::monday().addDays(2));
    ktTopic* first = db.addTask(project, QStringLiteral("first"), 3);
    ktTopic* second = db.addTask(project, QStringLiteral("second"), 2);
    // The dependent comes first and its predecessor second, so second may start only when first
    // has ended.
    QVERIFY(PlanDb::link(second, first));
    vlmtest::MessageCapture log;
    PlanHost host(op_PLAN_GANTT);
    QVERIFY(shown(&host));
    host.showTopic(project);
    GanttPanel* chart = host.gantt();
    QVERIFY(chart);
    QVERIFY(!log.contains(QStringLiteral("expected Monday")));
    QCOMPARE(chart->rowCount(), 3);
    // The two tasks need five days of work, yet the project is charted over 30. The widths and the
    // number of weekend marks below follow from this 30.
    const double span = project->prjRoot()->spanDays();
    QCOMPARE(span, 30.0);
    // The first row is the project, a summary bracket over its tasks.
    ktGanttItem* summary = host.bar(project);
    QVERIFY(summary->isSummaryRow());
    QCOMPARE(summary->rowRect().width(), dw() * span);
    ktGanttItem* a = host.bar(first);
    ktGanttItem* b = host.bar(second);
    QCOMPARE(a->barX(), 0.0);
    // Bars are drawn in calendar days, taken from taskSpanDays(), and not in the duration that was
    // entered; weekends inside a task make its bar longer.
    QCOMPARE(a->barWidth(), dw() * first->taskSpanDays());
    QCOMPARE(b->barX(), dw() * double(pl::monday().daysTo(second->taskStartDate())));
    QVERIFY(b->barX() >= a->barX() + a->barWidth());
    QCOMPARE(a->barRect().height(), double(dbp::row_height() / 3 + 4));
    QCOMPARE(summary->barRect().height(), 5.0);

    const auto& marks = chart->weekendMarks();
    // A span of 30 days from a Monday gives the offsets 5, 12, 19, 26 and 33. Each mark is two
    // days wide for Saturday and Sunday and reaches 5 below the last row.
    QCOMPARE(int(marks.size()), 5);
    const QGraphicsItem* last = chart->rows().back()->gItem();
    for (size_t i = 0; i < marks.size(); ++i) {
        QCOMPARE(marks[i]->x(), double(dw() * (5 + 7 * int(i))));
        QCOMPARE(marks[i]->rect().width(), 2.0 * dw());
        QCOMPARE(marks[i]->rect().height(), last->y() + last->boundingRect().height() + 5);
        QCOMPARE(marks[i]->opacity(), 0.2);
        // Below zero puts the marks behind items at the default depth of 0.
        QCOMPARE(marks[i]->zValue(), -1.0);
    }
    // A rebuild makes the decorations anew, not twice.
    host.view->rebuild();
    QCOMPARE(int(chart->weekendMarks().size()), 5);
    QCOMPARE(int(chart->edges().size()), 1);
}

// A task without duration has a bar of width 0 and would leave nothing to see or press at its
// start. When it is selected, a marker is drawn there.
void TstViews::zeroSpanTaskStillShowsItsStart()
{
    PlanDb db;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    db.addTask(project, QStringLiteral("before"), 2);
    ktTopic* milestone = db.addTask(project, QStringLiteral("milestone"), 0.0);
    PlanHost host(op_PLAN_GANTT);
    QVERIFY(shown(&host));
    host.showTopic(project);
    ktGanttItem* row = host.bar(milestone);
    QCOMPARE(row->barWidth(), 0.0);
    const int rh = dbp::row_height();
    const QRectF b = row->boundingRect();
    // The marker's place: the lowest 8 pixels of the row, one row height wide from the bar's
    // start.
    const QRect marker(int(row->barX()), int(b.bottom()) - 8, rh, 8);
    QVERIFY(st::inkIn(paintItem(row, false), marker).empty());
    // The row learns of the selection through the plan services; the paint flag stays false in
    // both pictures, so the marker depends on this assignment alone.
    services.selected = milestone;
    const QImage selected = paintItem(row, false);
    // Green start marker on the selection fill.
    bool green = false;
    for (int x = marker.left(); x < marker.right(); ++x)
        for (int y = marker.top(); y <= marker.bottom(); ++y)
            green = green || QColor(selected.pixel(x, y)) == QColor(Qt::green);
    QVERIFY(green);
}

// A row's bounding rectangle has to cover its text, because Qt repaints and scrolls by that
// rectangle. The long project title and a task filling the whole span both push their text beyond
// the last day.
void TstViews::titlesPastTheLastDayShowWhole()
{
    PlanDb db;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("Kitchen renovation of the whole ground floor"));
    ktTopic* task = db.addTask(project, QStringLiteral("Fit the cabinets and hang every door"), 30);
    PlanHost host(op_PLAN_GANTT);
    QVERIFY(shown(&host));
    host.showTopic(project);
    for (ktTopic* item : {project, task}) {
        ktGanttItem* row = host.bar(item);
        QVERIFY(row);
        const QString label = item->outlineLabel();
        // The text is the outline label in the small bold font, a gap, and then the title in the
        // main font. Without a label both the label and the gap drop out.
        double width = dbp::text_width(item->title(), dbp::main_font());
        if (!label.isEmpty())
            width += dbp::text_width(label, dbp::small_bold_font()) + dbp::item_gap();
        // The text ends past the project's last day...
        QVERIFY2(row->textX() + width > row->rowRect().right() + 20, qPrintable(item->title()));
        // ... and the row reaches that far, so the scene and the repaints do.
        QVERIFY(row->boundingRect().right() >= row->textX() + width);
        // The row grows to the right only; a change in height or left edge would shift the layout
        // of the chart.
        QCOMPARE(row->boundingRect().height(), row->rowRect().height());
        QCOMPARE(row->boundingRect().left(), 0.0);
        QVERIFY(host.view->sceneRect().right() >= row->mapRectToScene(row->boundingRect()).right() - 1);
        // The last letters are drawn, not cut at the row's end.
        const QImage image = paintItem(row, false);
        // Looks at the last third of the text, which lies where a row ending at the last day would
        // have cut it off.
        const int third = int(width / 3);
        const st::Ink ink
            = st::inkIn(image, QRect(int(row->textX() + width) - third, 0, third, dbp::row_height()));
        QVERIFY2(!ink.empty(), qPrintable(item->title()));
    }
}

void TstViews::edgesBetweenBars()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* other = db.addProject(QStringLiteral("other"));
    ktTopic* outside = db.addTask(other, QStringLiteral("outside"));
    ktTopic* a = db.addTask(project, QStringLiteral("a"));
    ktTopic* b = db.addTask(project, QStringLiteral("b"));
    ktTopic* c = db.addTask(project, QStringLiteral("c"));
    ktTopic* d = db.addTask(project, QStringLiteral("d"));
    // PlanDb::link() takes the dependent first, then its predecessor. The four links give three
    // lines that run down and one, from c to a, that runs up.
    QVERIFY(PlanDb::link(b, a)); // b below a
    QVERIFY(PlanDb::link(a, c)); // a above its predecessor c
    // d starts when b ends, long after c ends: its line from c goes across.
    QVERIFY(PlanDb::link(d, b));
    QVERIFY(PlanDb::link(d, c));
    // A link out of the project is refused by the model; one forced in
    // still draws nothing.
    auto* far = new ktLink(nullptr);
    // The link is added empty and gets its target afterwards, so it does not pass through
    // PlanDb::link(). The four edges expected below are the regular links without this one.
    QVERIFY(c->addLink(far));
    far->setDependItem(outside);
    PlanHost host(op_PLAN_GANTT);
    QVERIFY(shown(&host));
    host.showTopic(project);
    const auto& edges = host.gantt()->edges();
    QCOMPARE(int(edges.size()), 4);
    QCOMPARE(int(host.gantt()->arrows().size()), 4);
    // Where each row's label is drawn, right of its bar.
    QList<QRectF> labels;
    for (ktTopic* t : {project, a, b, c, d}) {
        ktGanttItem* row = host.bar(t);
        QVERIFY(row);
        const double width = dbp::text_width(t->title(), dbp::main_font());
        labels << row->mapRectToScene(QRectF(row->textX(), 0, width, row->rowRect().height()));
    }
    int across = 0;
    for (GEdge4Gantt* e : edges) {
        // Each row has its own coordinates. Bars of different rows can be compared only in the
        // scene, where the edge's path is given too.
        const QRectF dep = e->dependentRow()->mapRectToScene(e->dependentRow()->barRect());
        const QRectF pred = e->predecessorRow()->mapRectToScene(e->predecessorRow()->barRect());
        const QPainterPath& path = e->path();
        const QPointF start = path.elementAt(0);
        const QPointF end = path.elementAt(path.elementCount() - 1);
        // True when the dependent starts where the predecessor ends, to within one unit. The line
        // can then go straight from one bar to the other.
        const bool meet = qAbs(dep.left() - pred.right()) < 1;
        // a is the only task whose predecessor lies below it. Its line leaves the predecessor's
        // top corner and goes up; the others leave the bottom corner and go down.
        if (e->dependentRow()->item() != a) {
            QCOMPARE(start, pred.bottomRight());
            QCOMPARE(end, meet ? dep.topLeft() : QPointF(dep.left(), dep.center().y()));
        } else {
            QCOMPARE(start, pred.topRight());
            QCOMPARE(end, meet ? dep.bottomLeft() : QPointF(dep.left(), dep.center().y()));
        }
        across += meet ? 0 : 1;
        // Up or down first, then across in the dependent's row; a straight
        // line when the bars meet end to start.
        if (meet) {
            QCOMPARE(path.elementCount(), 2);
            QCOMPARE(start.x(), end.x());
        } else {
            QCOMPARE(path.elementCount(), 3);
            // The corner has the x of the predecessor's end and the y of the dependent's middle,
            // so the vertical piece comes first.
            QCOMPARE(QPointF(path.elementAt(1)), QPointF(start.x(), end.y()));
        }
        // No point of the line lies on a label.
        for (int i = 0; i <= 100; ++i) {
            // Checks 101 points along the path. The labels are shrunk by one on each side, so a
            // line may touch a label's edge but not enter it.
            const QPointF at = path.pointAtPercent(i / 100.0);
            for (const QRectF& label : labels)
                QVERIFY2(!label.adjusted(1, 1, -1, -1).contains(at),
                         qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        }
        // The arrow head's point (the middle of its V) is the path's end.
        QCOMPARE(QPointF(e->arrow()->path().elementAt(1)), end);
        QCOMPARE(e->paintPen().color(), QColor(128, 128, 192));
        QCOMPARE(e->paintPen().widthF(), 3.0);
        QCOMPARE(e->arrow()->paintPen(), e->paintPen());
        QCOMPARE(e->zValue(), 0.05);
    }
    // The bent line is the one from c to d: a and b run between c's end and d's start, while the
    // other three pairs meet end to start.
    QCOMPARE(across, 1);
}

void TstViews::linkStarterFromTheBarStart()
{
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* a = db.addTask(project, QStringLiteral("a"));
    ktTopic* b = db.addTask(project, QStringLiteral("b"));
    PlanHost host(op_PLAN_GANTT);
    QVERIFY(shown(&host));
    host.showTopic(project);
    // A point two units inside the bar's left end at half the row's height, turned into a viewport
    // position for the mouse.
    auto startZone = [&](ktItem* item) {
        ktGanttItem* row = host.bar(item);
        return host.at(item, QPointF(row->barX() + 2, row->boundingRect().height() / 2));
    };
    // With no starter set, pressing a bar's start makes that task the starter. What later presses
    // do depends on this state in the model.
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, startZone(a));
    QCOMPARE(model.linkStarter(), a);
    // Another task's start opens the link menu for it.
    QStringList menu;
    // Set up before the press, since the menu stays open until something closes it.
    closeNextPopup(&menu);
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, startZone(b));
    QTRY_VERIFY(!menu.isEmpty());
    QVERIFY(menu.contains(QStringLiteral("Cancel")));
    // Closing the menu without a choice leaves the link mode on, with a still the starter.
    QCOMPARE(model.linkStarter(), a);
    // The starter's own start ends the link mode.
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, startZone(a));
    QCOMPARE(model.linkStarter(), static_cast<ktTopic*>(nullptr));
}

void TstViews::hitKindsOfBars()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* t = db.addTask(project, QStringLiteral("task"), 4);
    PlanHost host(op_PLAN_GANTT);
    host.showTopic(project);
    ktGanttItem* row = host.bar(t);
    const int rh = dbp::row_height();
    // The first row height of a bar, measured from its start, is the border zone; beyond it the
    // bar proper begins. Four days make the bar long enough to have both.
    QCOMPARE(row->hitTest(QPointF(row->barX() + rh / 2, 3), nullptr, nullptr), int(hitGanttBarBorder));
    QCOMPARE(row->hitTest(QPointF(row->barX() + rh + 3, 3), nullptr, nullptr), int(hitGanttBar));
    QCOMPARE(row->hitTest(QPointF(row->textX() + 5, 3), nullptr, nullptr), int(hitTitle));
    vlmtest::MessageCapture log;
    // Chart rows do not offer this rectangle and log a message instead. The place for editing a
    // title comes from getTitleEditParams().
    QVERIFY(row->calcTitleRect().isEmpty());
    QVERIFY(log.contains(QStringLiteral("NA - ktGanttItem::calcTitleRect")));
    QRectF rect;
    QString text;
    QFont font;
    QVERIFY(row->getTitleEditParams(rect, text, font));
    const QString label = t->outlineLabel();
    QVERIFY(!label.isEmpty());
    // The editor starts after the bar and the outline label, so the label stays readable, and it
    // ends 5 before the row's right edge. Both are scene coordinates.
    QCOMPARE(rect.left(), row->scenePos().x() + row->barX() + row->barWidth()
                              + dbp::text_width(label, dbp::small_bold_font()));
    QCOMPARE(rect.right(), row->scenePos().x() + row->boundingRect().right() - 5);
}

void TstViews::durationsOutOfRangeRefused()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* t = db.addTask(project, QStringLiteral("task"), 3);
    vlmtest::MessageCapture log;
    // -0.001 and 100000.5 lie just outside the two limits, which are themselves accepted further
    // down. NaN is in the list because it compares false with everything, so a check for "too
    // small or too large" alone would let it through.
    for (double bad : {-1.0, -0.001, 100000.5, qInf(), -qInf(), qQNaN()}) {
        t->setTaskDuration(bad);
        QCOMPARE(t->taskDuration(), 3.0);
    }
    // One message for each refused value, six in all; the accepted 0 that follows logs nothing of
    // the kind.
    QCOMPARE(log.count(QStringLiteral("task duration out of range")), 6);
    t->setTaskDuration(0);
    QCOMPARE(t->taskDuration(), 0.0);
    t->setTaskDuration(100000);
    project->setupProject();
    // The longest task still charts: about 140,000 days wide, and the
    // calendar draws only the weeks it is asked to show.
    PlanHost host(op_PLAN_GANTT);
    host.showTopic(project);
    // Five working days take seven calendar days, so 100,000 days of work span about 140,000.
    QVERIFY(host.bar(t)->barWidth() > 100000.0 * dw());
    QImage image(400, dbp::header_height(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QRectF all(0, 0, project->prjRoot()->spanDays() * dw(), dbp::header_height());
    // The second argument is the whole calendar, the last one the part to be shown. Without that
    // limit the loop over weeks would run through some 20,000 of them.
    paint_gantt_calendar(&p, all, pl::monday(), QRectF(0, 0, 400, all.height()));
    p.end();
    // The first week's label is there.
    QVERIFY(!st::inkIn(image, QRect(0, 0, 400, dbp::header_height())).empty());
    QVERIFY(db.reopen());
    ktTopic* stored = db.root()->childTopicByTitle(QStringLiteral("plan"))->childTopicByTitle(QStringLiteral("task"));
    QCOMPARE(stored->taskDuration(), 100000.0);
}

// --- headers ----------------------------------------------------------------------------

void TstViews::ganttCalendar()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    db.addTask(project, QStringLiteral("t"));
    PlanHost host(op_PLAN_GANTT);
    GanttHeader header;
    header.resize(700, dbp::header_height());
    header.setControlView(host.view);
    vlmtest::MessageCapture log;
    // No topic is shown yet, so the view has no panel: the header logs that and makes no button.
    // The second rebuild, after showTopic(), gets one.
    header.rebuild();
    QVERIFY(log.contains(QStringLiteral("expected panel")));
    QVERIFY(!header.button());
    host.showTopic(project);
    header.rebuild();
    GanttHeaderButton* button = header.button();
    QVERIFY(button);
    QCOMPARE(header.startDate(), pl::monday());
    QCOMPARE(button->rect(), QRectF(0, 0, 30.0 * dw(), dbp::header_height()));
    QCOMPARE(header.minimumHeight(), dbp::header_height());
    QCOMPARE(header.maximumHeight(), dbp::header_height());

    // Five weeks begin inside 30 days; each draws its line at the top,
    // where only week lines are.
    const QRectF r = button->rect();
    // Ten days wider than the button, so that what is drawn past its right edge can be seen as
    // well.
    QImage image(int(r.width()) + 10 * dw(), int(r.height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBackground(Qt::white);
    // The empty rectangle sets no limit on the visible part, so all weeks are drawn.
    paint_gantt_calendar(&p, r, header.startDate(), QRectF());
    p.end();
    // A week line runs from 2 gaps below the top to the bottom.
    QList<int> lines;
    // A column of pixels counts as a week line if none of it is white from just below the line's
    // top to the bottom. Letters and ticks cover only part of that height and do not qualify. The
    // mask leaves the alpha value out.
    for (int x = 0; x < image.width(); ++x) {
        bool full = true;
        for (int y = 2 * dbp::item_gap() + 1; y < image.height() - 1 && full; ++y)
            full = (image.pixel(x, y) & 0xffffff) != 0xffffff;
        if (full)
            lines << x;
    }
    QCOMPARE(lines, (QList<int>{0, 7 * dw(), 14 * dw(), 21 * dw(), 28 * dw()}));
    // The last week's letters and ticks run past the right edge.
    const int hW = dbp::text_height(QStringLiteral("W"));
    // The fifth week begins on day 28 and runs to day 35, five days beyond the button. The strip
    // tested covers the first three of them.
    QVERIFY(!st::inkIn(image, QRect(int(r.right()) + 2, int(r.bottom()) - hW, 3 * dw(), hW)).empty());
}

void TstViews::calendarFollowsTheFirstWeekday()
{
    // The letter drawn in the first day cell is the start's weekday.
    const QRectF r(0, 0, 14.0 * dw(), dbp::header_height());
    const int hW = dbp::text_height(QStringLiteral("W"));
    // The bottom strip of the first day, one letter high, starting a gap in from the left where
    // the letter is drawn.
    const QRect firstCell(dbp::item_gap(), int(r.bottom()) - hW, dw() - dbp::item_gap(), hW);
    // The calendar and the reference letter go through the same image format, size and background,
    // so their cells can be compared pixel by pixel.
    auto paintCell = [&](const std::function<void(QPainter&)>& fn) {
        QImage image(int(r.width()), int(r.height()), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setBackground(Qt::white);
        fn(p);
        p.end();
        QImage cell = image.copy(firstCell);
        return cell;
    };
    auto letter = [&](const QString& text) {
        return paintCell([&](QPainter& p) {
            p.setFont(*dbp::main_font());
            p.setPen(Qt::black);
            p.drawText(QRectF(firstCell), Qt::AlignLeft | Qt::AlignBottom, text);
        });
    };
    const QImage fromWednesday = paintCell(
        [&](QPainter& p) { paint_gantt_calendar(&p, r, pl::monday().addDays(2), QRectF()); });
    const QImage fromMonday =
        paintCell([&](QPainter& p) { paint_gantt_calendar(&p, r, pl::monday(), QRectF()); });
    QCOMPARE(fromWednesday, letter(QStringLiteral("W")));
    QCOMPARE(fromMonday, letter(QStringLiteral("M")));
}

void TstViews::tableHeader()
{
    AppSettings::setOptionalColumns({5, 7});
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("Plan"));
    project->prjRoot()->setBudget(1500);
    db.addTask(project, QStringLiteral("t"), 3);
    project->setupProject();
    PlanHost host(op_PLAN_TABLE);
    // As a child of the host, the header is shown together with it. It is declared after the host
    // and so destroyed first, which takes it off the host's list of children.
    TablePanelHeader header(&host);
    header.setControlView(host.view);
    QVERIFY(shown(&host));
    host.showTopic(project);
    QTRY_VERIFY(header.button());
    QCOMPARE(header.button()->rect().width(), host.table()->tableRight());
    // The start date is written in the system's short format, so the expected text is built with
    // the same locale and holds on any machine.
    const QString summary = TablePanelHeader::summaryText(project);
    QCOMPARE(summary, QStringLiteral("Plan (3 days) started:%1   budget:1500  cost:0")
                          .arg(QLocale::system().toString(pl::monday(), QLocale::ShortFormat)));
    // Budgets and costs keep every digit they have, also those a single
    // precision number would lose.
    project->prjRoot()->setBudget(1e9 + 0.3);
    project->childItemAt(0)->setTaskCost(0.1);
    // The project is set up again after the task's cost has changed, so that the summary shows the
    // new total.
    project->setupProject();
    QVERIFY(TablePanelHeader::summaryText(project).contains(QStringLiteral("budget:1000000000.3  cost:0.1")));

    // The column captions sit in their columns' cells.
    QImage image(int(host.table()->tableRight()), dbp::header_height(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBackground(Qt::white);
    header.button()->paint(&p, nullptr, nullptr);
    p.end();
    // The header has two lines: the project summary in the upper half, the column captions in the
    // lower.
    const int half = dbp::header_height() / 2;
    for (const auto& c : host.table()->columns()) {
        // One pixel is left out on each side, so that a line at the column's edge is not taken for
        // a caption.
        const Ink ink = st::inkIn(image, QRect(int(c->x) + 1, half + 1, int(c->width) - 2, half - 1));
        QVERIFY2(!ink.empty(), qPrintable(c->caption()));
        QVERIFY(ink.width() <= dbp::text_width(c->caption()) + 2);
    }

    // No columns: a header 100 wide.
    vlmtest::MessageCapture log;
    auto* bare = new TablePanel(host.scene, 0);
    host.scene->deletePanels();
    host.scene->addPanel(bare);
    // Called directly, so that the header takes up the exchanged panel at once and not on a later
    // event.
    header.onControlViewResetSceneBoundingRect();
    QCOMPARE(header.button()->rect().width(), 100.0);
}

// In a table narrower than the summary line the summary ends in "…" a gap
// short of the progress disc; nothing of it is drawn on or under the disc.
void TstViews::narrowSummaryClearsTheDisc()
{
    // No optional columns, to keep the table narrow; the long project title then makes the summary
    // wider than its room.
    AppSettings::setOptionalColumns({});
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("Garden and house works for the whole of the coming year"));
    project->prjRoot()->setBudget(1500);
    ktTopic* task = db.addTask(project, QStringLiteral("t"), 3);
    task->setToDo(1, 40);
    project->setupProject();
    PlanHost host(op_PLAN_TABLE);
    TablePanelHeader header(&host);
    header.setControlView(host.view);
    QVERIFY(shown(&host));
    host.showTopic(project);
    QTRY_VERIFY(header.button());
    const QRectF r = header.button()->rect();
    const int half = int(r.height() / 2);
    // Paints either the whole header or just the progress disc into images of the same size, so
    // the two can be laid over each other.
    auto paint = [&](bool whole) {
        QImage image(int(r.width()), int(r.height()), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setBackground(Qt::white);
        if (whole)
            header.button()->paint(&p, nullptr, nullptr);
        else
            draw_project_progress(project, &p, QRectF(r.right() - half, r.top(), half, half).toRect());
        p.end();
        return image;
    };
    const QImage image = paint(true);
    const QImage discOnly = paint(false);
    // The metrics are taken for the image, the device painted on, because text widths can differ
    // with a device's resolution.
    const QFontMetricsF fm(*dbp::main_font(), &image);
    const QString summary = TablePanelHeader::summaryText(project);
    const double room = r.width() - half - dbp::item_gap();
    // A condition for the test to mean anything: if the summary fitted, nothing would be shortened
    // and the checks below would pass without showing much.
    QVERIFY2(fm.horizontalAdvance(summary) > room, qPrintable(QString::number(r.width())));
    // From a gap left of the disc to the right edge, the upper half is the
    // disc and nothing else.
    const QRect discBand(int(r.width()) - half - dbp::item_gap(), 0, half + dbp::item_gap(), half);
    // Equal pixels mean that the summary has drawn nothing in the disc's square or in the gap
    // before it.
    QCOMPARE(image.copy(discBand), discOnly.copy(discBand));
    // The summary uses its room: it ends where its elided text ends.
    const QString shown = fm.elidedText(summary, Qt::ElideRight, room);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    const Ink ink = st::inkIn(image, QRect(0, 0, int(room), half - 1));
    QVERIFY(!ink.empty());
    // Both sides are checked this way: text ending too early would waste room, and text ending too
    // late would not be the elided string. Three pixels allow for the shape of the last glyph.
    QVERIFY2(qAbs(ink.right - fm.horizontalAdvance(shown)) <= 3,
             qPrintable(QStringLiteral("%1 %2").arg(ink.right).arg(fm.horizontalAdvance(shown))));
}

void TstViews::headerPressOnANonProject()
{
    PlanDb db;
    ktTopic* topic = db.add(QStringLiteral("plain"));
    st::ViewHost host;
    host.scene->setPolicy(op_PLAN_TABLE);
    // The table is put together by hand and given an ordinary topic, so that the header has a
    // button to press but no project behind it.
    auto* table = new TablePanel(host.scene, 0);
    host.scene->addPanel(table);
    table->addColumn(3);
    table->attachTopic(topic, 0);
    TablePanelHeader header;
    header.setControlView(host.view);
    header.onControlViewResetSceneBoundingRect();
    QVERIFY(header.button());
    QVERIFY(shown(&header));
    vlmtest::MessageCapture log;
    bool opened = false;
    // If a dialog did open, it would block the click for good; closing it here turns that into a
    // failed check.
    pl::onNextModal([&](QWidget* w) {
        opened = true;
        w->close();
    });
    QTest::mouseClick(header.headerView()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    // Lets deferred work finish first, so a dialog opened with a delay would be noticed as well.
    QVERIFY(vlmtest::settleModel());
    QVERIFY(!opened);
    QVERIFY(log.contains(QStringLiteral("expected project topic")));
}

// The outline scene asks for the panels of the plan policies by policy:
// once registered, it gets the real task table and Gantt chart instead of
// their placeholders.
void TstViews::outlineScenePlugsInThePlanPanels()
{
    st::ViewHost host;
    // Before the real panels are registered, the same request yields a placeholder. It was not
    // added to the scene, so it is deleted here, as are the two panels made later.
    auto* before = makePlanPanel(op_PLAN_TABLE, host.scene, 0, {TaskColumns::ct_LABEL});
    QVERIFY(dynamic_cast<PlanPanelPlaceholder*>(before));
    delete before;
    installPlanPanels();
    auto* table = dynamic_cast<TablePanel*>(
        makePlanPanel(op_PLAN_TABLE, host.scene, 0, {TaskColumns::ct_LABEL, TaskColumns::ct_TITLE, 99, TaskColumns::ct_COST}));
    QVERIFY(table);
    QCOMPARE(table->panelTypeName(), planPanelTypeName(op_PLAN_TABLE));
    QList<int> types;
    for (const auto& c : table->columns())
        types << c->type;
    // The unknown type 99 is dropped without disturbing the others, which keep the order of the
    // request.
    QCOMPARE(types, (QList<int>{TaskColumns::ct_LABEL, TaskColumns::ct_TITLE, TaskColumns::ct_COST}));
    delete table;
    auto* gantt = dynamic_cast<GanttPanel*>(makePlanPanel(op_PLAN_GANTT, host.scene, 0));
    QVERIFY(gantt);
    QCOMPARE(gantt->panelTypeName(), planPanelTypeName(op_PLAN_GANTT));
    delete gantt;
    // Clears the two entries made by installPlanPanels(). They are not tied to this test's scene
    // and would otherwise still be in force for whatever runs next.
    registerPlanPanel(op_PLAN_TABLE, {});
    registerPlanPanel(op_PLAN_GANTT, {});
}

// The tests use widgets, fonts and a clickable viewport, so main() has to create a full
// QApplication, which this macro does when Qt Widgets is in use.
QTEST_MAIN(TstViews)
#include "tst_views.moc"
