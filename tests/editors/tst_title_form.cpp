// The title form and its hotspot view: loading each kind of item, storing
// the title, priority, completion and task values typed and clicked on the
// shown form, checked in the file after reopening it, and the hotspot view
// painted into an image.
#include "../dialogs/dlgfixture.h"
#include "app/progress-slider.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "app/vlm-model.h"
#include "editors/title-form.h"
#include "frame/fonts.h"
#include "model/ktlink.h"
#include "scene/popup-menu.h"
#include "scripted-prompter.h"
#include "frame/item-look.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using dt::retype;
using dt::pickEntry;
using dt::clickSlider;

namespace {

// The predecessor dialog the form asks for links the task to `addLinkTo`
// (when set).
class FormServices : public at::RecordingServices {
public:
    FormServices()
    {
        // Stands in for the dialog. With a target set, it links the task at once and returns true,
        // as after an accepted dialog; without one it changes nothing and returns false. The
        // lambda captures this, so the object must stay in place while the form can call it.
        dialogs.predecessors = [this](ktItem* item) {
            if (addLinkTo)
                ktLink::linkItems(item, addLinkTo, false);
            return addLinkTo != nullptr;
        };
    }
    ktItem* addLinkTo = nullptr;
};

// A form on screen, waited for until exposed. The tests need that because isVisible() is false for
// children of a hidden window, and typing and clicking need a window that takes events.
struct ShownForm {
    TitleForm form;
    ShownForm()
    {
        form.resize(700, 300);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
};

} // namespace

class TstTitleForm : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests: the form and the hotspot view, as well as the expected sizes,
    // depend on the program's fonts.
    void initTestCase() { dbp::setup_fonts(); }
    void emptyForm();
    void loadsEachKindOfItem_data();
    void loadsEachKindOfItem();
    void predecessorsButton();
    void titleAndPriorityStored();
    void projectMemberKeepsNoKind();
    void completionFromSlider();
    void taskValues_data();
    void taskValues();
    void switchingItemsKeepsTaskEditsOfTheFirst();
    void nothingStoredWhileClosed();
    void hotspotViewPainting();
    void hotspotViewOpensPopup();
    void referenceHeldWhileShown();
};

void TstTitleForm::emptyForm()
{
    ShownForm f;
    QCOMPARE(f.form.priorityBox()->currentText(), QStringLiteral("Normal priority"));
    QCOMPARE(f.form.priorityBox()->count(), 4);
    QCOMPARE(f.form.priorityBox()->itemData(0).toInt(), 0);
    QCOMPARE(f.form.priorityBox()->itemText(3), QStringLiteral("Critical"));
    QVERIFY(!f.form.titleEdit()->isEnabled());
    // Without an item the title is both disabled and greyed, so that the field visibly takes no
    // input.
    QCOMPARE(f.form.titleEdit()->styleSheet(), QStringLiteral("background-color: gray; color: black"));
    // The width comes from a fixed text somewhat longer than the entry, plus one pixel, and so
    // does not change with the chosen priority.
    const int w = QFontMetrics(f.form.priorityBox()->font()).boundingRect("Normal priority item").width() + 1;
    QCOMPARE(f.form.priorityBox()->width(), w);
    QCOMPARE(f.form.warningLabel()->text(), QStringLiteral("---"));
    QCOMPARE(f.form.warningLabel()->styleSheet(), QStringLiteral("QLabel { color : red; }"));
}

void TstTitleForm::loadsEachKindOfItem_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("warning"); // empty: hidden
    QTest::addColumn<bool>("taskShown");
    QTest::addColumn<bool>("taskEnabled");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("button");
    // The three cases differ in how much of the task part is usable: hidden outside a project,
    // shown but disabled for a summary, editable for a task. "--" marks a button that does not
    // apply, while "Predecessors:NONE" is a task without links.
    QTest::newRow("outside") << "outside" << "The topic is outside of project. Project properties are disabled."
                             << false << false << "" << "--";
    QTest::newRow("summary") << "S" << "Summary(read-only)" << true << false << "" << "--";
    QTest::newRow("task") << "A" << "" << true << true << "2.5" << "Predecessors:NONE";
}

void TstTitleForm::loadsEachKindOfItem()
{
    QFETCH(QString, title);
    QFETCH(QString, warning);
    QFETCH(bool, taskShown);
    QFETCH(bool, taskEnabled);
    QFETCH(QString, duration);
    QFETCH(QString, button);
    dt::ProjectDb p;
    // Set for every row, though only the row for A shows it. A fractional duration is loaded as it
    // is, even though typing one is refused, see taskValues_data().
    p.a->setTaskDuration(2.5);
    ShownForm f;
    f.form.setItem(at::findTopic(title));
    QCOMPARE(f.form.titleEdit()->toPlainText(), title);
    QVERIFY(f.form.titleEdit()->isEnabled());
    QCOMPARE(f.form.warningLabel()->isVisible(), !warning.isEmpty());
    if (!warning.isEmpty())
        QCOMPARE(f.form.warningLabel()->text(), warning);
    QCOMPARE(f.form.durationEdit()->isVisible(), taskShown);
    QCOMPARE(f.form.progressSlider()->isVisible(), taskShown);
    QCOMPARE(f.form.predecessorsButton()->isEnabled(), taskEnabled);
    QCOMPARE(f.form.costEdit()->isEnabled(), taskEnabled);
    QCOMPARE(f.form.durationEdit()->text(), duration);
    // A task without a cost shows "0"; where the field is disabled it stays empty.
    QCOMPARE(f.form.costEdit()->text(), taskEnabled ? QStringLiteral("0") : QString());
    QCOMPARE(f.form.predecessorsButton()->text(), button);
    f.form.releaseItem();
}

void TstTitleForm::predecessorsButton()
{
    dt::ProjectDb p;
    // Each link made from A counts as one of its predecessors, which gives the 2 on the button.
    ktLink::linkItems(p.a, p.b, false);
    ktLink::linkItems(p.a, p.c, false);
    FormServices services;
    VlmModel model;
    ShownForm f;
    f.form.setItem(p.a);
    QCOMPARE(f.form.predecessorsButton()->text(), QStringLiteral("Predecessors:2"));
    // The dialog's changes show at once on the button.
    services.addLinkTo = p.s1;
    QTest::mouseClick(f.form.predecessorsButton(), Qt::LeftButton);
    QVERIFY(services.calls.contains(QStringLiteral("selectPredecessors(A)")));
    // The third link was made inside the dialog call, so the form has to count again after the
    // call returns.
    QCOMPARE(f.form.predecessorsButton()->text(), QStringLiteral("Predecessors:3"));
    f.form.releaseItem();
    model.clearDBState();
}

void TstTitleForm::titleAndPriorityStored()
{
    dt::ProjectDb p;
    p.outside->setToDo(2, -1);
    {
        // The block ends the form's life before the file is reopened, so no widget is left holding
        // an item of the old session.
        ShownForm f;
        f.form.setItem(p.outside);
        QCOMPARE(f.form.priorityBox()->currentText(), QStringLiteral("Important"));
        f.form.titleEdit()->setFocus();
        // Moves the cursor behind the existing text so that the typed part is appended.
        QTest::keyClick(f.form.titleEdit(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(f.form.titleEdit(), " renamed");
        pickEntry(f.form.priorityBox(), 0);
        // Typing and picking only change the widgets; letting the item go stores them.
        f.form.releaseItem();
    }
    QVERIFY(p.reload());
    ktTopic* t = at::findTopic("outside renamed");
    QVERIFY(t);
    // Retired keeps the to-do kind.
    QVERIFY(t->isRetired());
    // Retired is kept beside the kind and does not replace it, so the 2 set at the start survives.
    // Picking a kind again, as below, clears the retired state and stores the new kind.
    QCOMPARE(t->toDo(), 2);

    {
        ShownForm f;
        f.form.setItem(t);
        QCOMPARE(f.form.priorityBox()->currentText(), QStringLiteral("Retired"));
        pickEntry(f.form.priorityBox(), 3);
        f.form.releaseItem();
    }
    QVERIFY(p.reload());
    // Items are loaded anew with the file, so the pointer from before the reload must be replaced.
    t = at::findTopic("outside renamed");
    QVERIFY(!t->isRetired());
    QCOMPARE(t->toDo(), 3);

    // The root's title cannot be edited: the edit is greyed.
    ShownForm f;
    f.form.setItem(p.db.root());
    QVERIFY(!f.form.titleEdit()->isEnabled());
    f.form.releaseItem();
}

void TstTitleForm::projectMemberKeepsNoKind()
{
    dt::ProjectDb p;
    ShownForm f;
    f.form.setItem(p.a);
    // Two different picks make sure that at least one changes the box, whichever entry it starts
    // with.
    pickEntry(f.form.priorityBox(), 2);
    pickEntry(f.form.priorityBox(), 1);
    f.form.releaseItem();
    QVERIFY(p.reload());
    QCOMPARE(p.a->toDo(), 0);
}

void TstTitleForm::completionFromSlider()
{
    dt::ProjectDb p;
    ShownForm f;
    f.form.setItem(p.a);
    // Loading alone stores no percentage.
    f.form.store();
    QCOMPARE(p.a->toDoDonePercent(), 0);
    // Only a moved slider gives a percentage to store; the plain store() before had to leave it at
    // 0.
    clickSlider(f.form.progressSlider(), 70);
    f.form.releaseItem();
    QVERIFY(p.reload());
    QCOMPARE(p.a->toDoDonePercent(), 70);
}

void TstTitleForm::taskValues_data()
{
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<double>("storedDuration");
    QTest::addColumn<double>("storedCost");
    QTest::addColumn<bool>("recalc");
    // An unchanged task has duration 1 and the cost 5 set by the test, so rows with these results
    // show that the input was refused. An empty input column means that the field is not touched.
    QTest::newRow("whole days") << "12" << "" << 12.0 << 5.0 << true;
    // Typed durations must be whole numbers: 12.5 is refused altogether and not rounded to 12 or
    // 13.
    QTest::newRow("fraction ignored") << "12.5" << "" << 1.0 << 5.0 << false;
    QTest::newRow("negative ignored") << "-4" << "" << 1.0 << 5.0 << false;
    QTest::newRow("beyond range ignored") << "100001" << "" << 1.0 << 5.0 << false;
    QTest::newRow("cost") << "" << " 7.25 " << 1.0 << 7.25 << true;
    // The typed value is 0.0004 away from the stored 5, which counts as equal: nothing is stored
    // and nothing recalculated.
    QTest::newRow("cost nearly equal") << "" << "5.0004" << 1.0 << 5.0 << false;
    // "inf" is text that Qt turns into a valid number, so a successful conversion alone is not
    // enough to accept a cost.
    QTest::newRow("cost infinite") << "" << "inf" << 1.0 << 5.0 << false;
    QTest::newRow("cost negative") << "" << "-2" << 1.0 << 5.0 << false;
    // Two changed values still cause a single recalculation and a single update of the main view.
    QTest::newRow("both") << "3" << "9" << 3.0 << 9.0 << true;
}

void TstTitleForm::taskValues()
{
    QFETCH(QString, duration);
    QFETCH(QString, cost);
    QFETCH(double, storedDuration);
    QFETCH(double, storedCost);
    QFETCH(bool, recalc);
    dt::ProjectDb p;
    p.a->setTaskCost(5);
    at::RecordingServices services;
    ShownForm f;
    f.form.setItem(p.a);
    // Read after loading, so that only recalculations caused by the edits are counted.
    const int recalcs = p.project->prjRoot()->recalcCount();
    if (!duration.isEmpty())
        retype(f.form.durationEdit(), duration);
    if (!cost.isEmpty())
        retype(f.form.costEdit(), cost);
    f.form.releaseItem();
    QCOMPARE(p.project->prjRoot()->recalcCount(), recalcs + (recalc ? 1 : 0));
    // The complete list is compared, so refused input must not cause any service call at all.
    QCOMPARE(services.calls, recalc ? QStringList({"updateMainView(-1,0)"}) : QStringList());
    QVERIFY(p.reload());
    QCOMPARE(p.a->taskDuration(), storedDuration);
    QCOMPARE(p.a->taskCost(), storedCost);
}

void TstTitleForm::switchingItemsKeepsTaskEditsOfTheFirst()
{
    // The card stores duration and cost itself before it switches items;
    // the switch stores only the title and marks.
    dt::ProjectDb p;
    ShownForm f;
    f.form.setItem(p.a);
    retype(f.form.durationEdit(), "8");
    f.form.titleEdit()->setFocus();
    QTest::keyClick(f.form.titleEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(f.form.titleEdit(), "2");
    f.form.setItem(p.b);
    QCOMPARE(f.form.item(), p.b);
    // The first item's edit must not linger in the field: still marked as modified, the typed 8
    // could be stored into B when it is released.
    QCOMPARE(f.form.durationEdit()->isModified(), false);
    f.form.releaseItem();
    QVERIFY(p.reload());
    QVERIFY(at::findTopic("A2"));
    // The title reached the file as "A2", but the duration is still 1 and not the typed 8.
    QCOMPARE(at::findTopic("A2")->taskDuration(), 1.0);
}

void TstTitleForm::nothingStoredWhileClosed()
{
    dt::ProjectDb p;
    ShownForm f;
    f.form.setItem(p.outside);
    f.form.titleEdit()->setFocus();
    QTest::keyClicks(f.form.titleEdit(), "x");
    pickEntry(f.form.priorityBox(), 3);
    // While the database is closed the form keeps its reference and
    // stores nothing.
    dbp::closeDataDB(false);
    QVERIFY(!dbp::isDataDBOpen());
    f.form.store();
    // The item can still be read after closing because the form's reference keeps it alive; the
    // typed "x" and the picked entry have not reached it.
    QCOMPARE(f.form.item()->title(), QStringLiteral("outside"));
    QCOMPARE(f.form.item()->toDo(), 0);
    QVERIFY(p.reload());
    QCOMPARE(at::findTopic("outside")->toDo(), 0);
    f.form.setItem(nullptr);
    QVERIFY(!f.form.titleEdit()->isEnabled());
}

void TstTitleForm::hotspotViewPainting()
{
    dt::ProjectDb p;
    at::RecordingServices services;
    // Fixed theme colours let the pixels below be compared exactly.
    services.background = QColor(Qt::white);
    services.foreground = QColor(Qt::black);
    HotspotWidget view;
    const QSize text = dbp::text_size("Hotspot: NONE", dbp::main_font());
    QCOMPARE(view.size(), QSize(int(text.width() * 1.5), int(text.height() * 1.5)));

    p.a->setColor(5);
    p.a->setHotspot(6, 0);
    view.setItem(p.a);
    QImage image(view.size(), QImage::Format_ARGB32);
    // A transparent start makes pixels that were not painted differ from both theme colours.
    image.fill(Qt::transparent);
    view.render(&image);
    const QRect box = view.levelBoxRect();
    const int r = dbp::row_height();
    // Level 6: two row heights high and four wide (plus 4), within the
    // widget and leaving room for the text.
    QCOMPARE(box.height(), qMin(2 * r, view.height() - 4));
    const int textRoom = dbp::text_width("Hotspot: 6", dbp::main_font()) + 4;
    // The width is cut in the same way when the text at the left needs the room: 68 for rows of
    // 16, or less in a narrow widget.
    QCOMPARE(box.width(), qMin(4 * r + 4, view.width() - textRoom));
    // QRect's right() is the last column inside the rectangle, so the box ends exactly at the
    // widget's edge.
    QCOMPARE(box.right(), view.width() - 1);
    QVERIFY(box.top() >= 0 && box.bottom() < view.height());
    QCOMPARE(image.pixelColor(box.center()), dbp::paletteColor(5, 0));
    // Left of the box: the theme's background behind the text.
    QCOMPARE(image.pixelColor(0, view.height() / 2), QColor(Qt::black)); // the frame
    QCOMPARE(image.pixelColor(2, view.height() - 3), QColor(Qt::white));

    // The highest level still fits.
    p.a->setHotspot(10, 0);
    // Setting the same item again has to take up its changed level.
    view.setItem(p.a);
    QVERIFY(QRect(QPoint(0, 0), view.size()).contains(view.levelBoxRect()));
    // "Hotspot: 10" is longer than the text of level 6, so the box must leave more room although
    // its level is higher.
    QVERIFY(view.levelBoxRect().left() >= dbp::text_width("Hotspot: 10", dbp::main_font()));

    // Without a hotspot: no box, only the text on the background.
    p.a->clearHotspot();
    view.setItem(p.a);
    QVERIFY(view.levelBoxRect().isEmpty());
    image.fill(Qt::transparent);
    view.render(&image);
    bool anyPalette = false;
    for (int x = 0; x < image.width(); ++x)
        anyPalette |= image.pixelColor(x, image.height() / 2) == dbp::paletteColor(5, 0);
    QVERIFY(!anyPalette);
}

void TstTitleForm::hotspotViewOpensPopup()
{
    dt::ProjectDb p;
    at::RecordingServices services;
    services.popupPos = QPoint(140, 60);
    QStringList opened;
    // Takes the place of the real popup: it notes how it was called and changes the item before
    // returning. It captures the local list by reference and is therefore removed as soon as the
    // click is done.
    setPopupOpener([&](PopupKind kind, const QPoint& pos, ktItem* item) {
        opened << QStringLiteral("%1 %2,%3 %4")
                      .arg(kind == PopupKind::Hotspot ? "hotspot" : "todo")
                      .arg(pos.x())
                      .arg(pos.y())
                      .arg(item->title());
        item->setHotspot(4, 2); // what the popup would choose
    });
    ShownForm f;
    f.form.setItem(p.a);
    HotspotWidget* view = f.form.hotspotView();
    QVERIFY(view->levelBoxRect().isEmpty());
    QTest::mouseClick(view, Qt::LeftButton);
    setPopupOpener({});
    QCOMPARE(opened, QStringList({"hotspot 140,60 A"}));
    // The view shows the choice at once, with the mark of its kind.
    QVERIFY(!view->levelBoxRect().isEmpty());
    // The 2 is the second argument the opener gave to setHotspot(), read back through the view
    // without another setItem().
    QCOMPARE(view->mark().type(), 2);
    QCOMPARE(view->mark().color(), dbp::paletteColor(p.a->color(), 0));
    f.form.releaseItem();
}

void TstTitleForm::referenceHeldWhileShown()
{
    dt::ProjectDb p;
    auto* loose = new ktTopic(QStringLiteral("loose"));
    {
        ShownForm f;
        f.form.setItem(loose);
        // The test holds the first reference from creating the topic, the form the second.
        QCOMPARE(loose->refCount(), 2);
        f.form.setItem(nullptr);
        QCOMPARE(loose->refCount(), 1);
        // Left set on purpose: the form's destructor at the end of the block has to give the
        // reference back, which brings the count to 1 again.
        f.form.setItem(loose);
    }
    QCOMPARE(loose->refCount(), 1);
    // Gives back the test's own reference, the last one, as the topic was never put into the
    // project.
    loose->release();
}

QTEST_MAIN(TstTitleForm)
#include "tst_title_form.moc"
