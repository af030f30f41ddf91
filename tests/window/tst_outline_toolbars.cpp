// The outline window's five policy toolbars and the view filter: their
// order, titles and contents, the toolbar each policy shows, the filter
// text shared by every search line with one rebuild per change, the filter
// button, the list combos of the search toolbar and the card toolbar.
#include "outlinefixture.h"

#include "app/outline-filter.h"
#include "dialogs/search-box.h"
#include "editors/card-holder.h"
#include "vlm-resources.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTextEdit>
#include <QtTest>

using wt::Program;

namespace {

// A main window that counts the main-view updates the outline asks for.
class CountingWindow : public MainWindow {
public:
    // Counts the call first, then forwards it, so the window still rebuilds as usual. The count is
    // never reset, so a test takes the value before an action and compares the difference.
    void updateMainView(int policy, bool force) override
    {
        ++updates;
        MainWindow::updateMainView(policy, force);
    }
    int updates = 0;
};

// Turns a toolbar into one string per action, in bar order: "-" for a separator, the class name
// for an embedded widget, otherwise the action's text. A button without text gives an empty
// string, which is how the filter button appears in the expected lists.
QStringList toolTexts(QToolBar* bar)
{
    QStringList out;
    for (QAction* a : bar->actions()) {
        // QToolBar makes a QToolButton for each ordinary action, so widgetForAction() returns a
        // widget for those too. Only other widget kinds are named by class.
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (QWidget* w = bar->widgetForAction(a); w && !qobject_cast<QToolButton*>(w))
            out << QString::fromLatin1(w->metaObject()->className());
        else
            out << a->text();
    }
    return out;
}

// Hands the base fixture a factory for the main window. The unchecked cast in window() relies on
// that factory, because w has to be a CountingWindow.
struct Started : ot::Started {
    Started() : ot::Started(op_CLASSIC, {}, [] { return new CountingWindow; }) {}
    CountingWindow* window() const { return static_cast<CountingWindow*>(w); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. Each test that needs an open
// outline builds its own Started.
class TstOutlineToolbars : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vlm::initResources(); }
    // Runs after each test function and each data row. The filter is global state that outlives
    // the windows, so text left in it would carry over into the next test.
    void cleanup() { outline_filter() = OutlineFilter(); }
    void noToolbarsWithoutDatabase();
    void fiveToolbarsInOrder();
    // Qt Test pairs this slot with toolbarOfEachPolicy() by the _data suffix and runs that test
    // once per row.
    void toolbarOfEachPolicy_data();
    void toolbarOfEachPolicy();
    void filterSharedWithOneRebuild();
    void filterButtonKeepsTheText();
    void notesSearchAfterTheFilter();
    void listCombos();
    void cardToolbar();
};

void TstOutlineToolbars::noToolbarsWithoutDatabase()
{
    Program p;
    MainWindow w;
    QVERIFY(!dbp::isDataDBOpen());
    // Called explicitly, so the null pointers below show that the call made nothing without a
    // database, not just that nobody asked for toolbars.
    w.outline()->createToolbars();
    QVERIFY(!w.outlineToolbar && !w.planToolbar && !w.searchToolbar && !w.moveToolbar && !w.cardToolbar);
    QVERIFY(w.toolbars().isEmpty());
}

void TstOutlineToolbars::fiveToolbarsInOrder()
{
    Started s;
    QVERIFY(s.ok);
    MainWindow* w = s.w;
    // Compares pointers, so both identity and order count. The outer parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    QCOMPARE(w->toolbars(), (QList<QToolBar*>{w->outlineToolbar, w->planToolbar, w->searchToolbar,
                                               w->moveToolbar, w->cardToolbar}));
    QCOMPARE(w->outlineToolbar->windowTitle(), QStringLiteral("Outline Actions"));
    QCOMPARE(w->planToolbar->windowTitle(), QStringLiteral("Plan Actions"));
    QCOMPARE(w->searchToolbar->windowTitle(), QString());
    QCOMPARE(w->moveToolbar->windowTitle(), QString());
    QCOMPARE(w->cardToolbar->windowTitle(), QStringLiteral("Card Actions"));

    // toolTexts() reports embedded widgets by their meta-object class name, so the filter line and
    // the spacer are expected under these names.
    const QString filter = QStringLiteral("SearchLineEdit");
    const QString spacer = QStringLiteral("QWidget");
    QCOMPARE(toolTexts(w->outlineToolbar),
             (QStringList{"Up", "Select", "New", "Image", "Synchronize", "Delete", "-", spacer, "", filter}));
    QCOMPARE(toolTexts(w->planToolbar),
             (QStringList{"Select", "New", "Done %", "Duration", "Cost", "Depend", spacer, "", filter}));
    QCOMPARE(toolTexts(w->searchToolbar),
             (QStringList{"Refresh", "Search", "Locate", "QComboBox", "QComboBox", "QComboBox"}));
    // Only the first 11 entries of the move toolbar are compared; whatever follows the filter line
    // is left unchecked. The other four toolbars are compared whole.
    QStringList move{"Up", "Select", "Move Up", "Down", "Left", "Right", "Recycle", "Move to", spacer, "", filter};
    QCOMPARE(toolTexts(w->moveToolbar).mid(0, move.size()), move);
    QCOMPARE(toolTexts(w->cardToolbar), (QStringList{"Up", "Select", "QCheckBox", "QRadioButton", "QRadioButton",
                                                      "QRadioButton", "QRadioButton", spacer, "", filter}));

    // The filter controls of the four toolbars, in making order.
    OutlineMain* om = s.p.outline();
    // Four and not five, because the search toolbar has combos in place of a filter line and
    // button.
    QCOMPARE(om->searchEdits().size(), 4);
    QCOMPARE(om->filterButtons().size(), 4);
    QCOMPARE(om->searchEdits().first()->parentWidget(), static_cast<QWidget*>(w->outlineToolbar));
    for (SearchLineEdit* e : om->searchEdits()) {
        // Equal minimum and maximum widths fix the width, so the layout can't stretch or shrink
        // the line.
        QCOMPARE(e->minimumWidth(), OutlineMain::kFilterEditWidth);
        QCOMPARE(e->maximumWidth(), OutlineMain::kFilterEditWidth);
    }
    for (QAction* b : om->filterButtons())
        QVERIFY(b->isCheckable() && b->text().isEmpty());

    // Made once: another call makes nothing new.
    om->createToolbars();
    QCOMPARE(w->toolbars().size(), 5);
    QCOMPARE(om->searchEdits().size(), 4);
}

void TstOutlineToolbars::toolbarOfEachPolicy_data()
{
    QTest::addColumn<int>("policy");
    // Holds a key of the map in toolbarOfEachPolicy(), not a window title; two of the toolbars
    // have an empty title.
    QTest::addColumn<QString>("toolbar");
    QTest::newRow("classic") << int(op_CLASSIC) << "outline";
    QTest::newRow("todo") << int(op_TODO) << "search";
    QTest::newRow("by-date") << int(op_BY_DATE) << "search";
    QTest::newRow("by-type") << int(op_BY_TYPE) << "search";
    QTest::newRow("fit") << int(op_FIT) << "move";
    QTest::newRow("i-card") << int(op_ICARD) << "card";
    QTest::newRow("plan-table") << int(op_PLAN_TABLE) << "plan";
}

void TstOutlineToolbars::toolbarOfEachPolicy()
{
    QFETCH(int, policy);
    QFETCH(QString, toolbar);
    Started s;
    QVERIFY(s.ok);
    MainWindow* w = s.w;
    // The plan-table opens on a project.
    if (policy == op_PLAN_TABLE)
        QVERIFY(ot::selectRow(s.p, wt::topicTitled(QStringLiteral("Kitchen renovation"))));
    w->setMainPolicy(policy);
    QCOMPARE(w->policy(), policy);
    const QMap<QString, QToolBar*> bars{{"outline", w->outlineToolbar}, {"plan", w->planToolbar},
                                        {"search", w->searchToolbar}, {"move", w->moveToolbar},
                                        {"card", w->cardToolbar}};
    // Goes through all five bars, so the test fails if the expected one is hidden and also if a
    // second one is visible.
    for (auto it = bars.cbegin(); it != bars.cend(); ++it)
        QCOMPARE(it.value()->isVisible(), it.key() == toolbar);
}

void TstOutlineToolbars::filterSharedWithOneRebuild()
{
    Started s;
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    const QList<SearchLineEdit*> edits = om->searchEdits();
    SearchLineEdit* first = edits.first();
    QVERIFY(first->isVisible());
    // Baseline for the count, since starting the window may already have caused updates.
    const int before = s.window()->updates;

    QTest::keyClick(first, Qt::Key_K);
    QCOMPARE(outline_filter().text, QStringLiteral("k"));
    // Exactly one more: copying the "k" into the other three lines must not start a rebuild from
    // each of them, which would add up to four.
    QCOMPARE(s.window()->updates, before + 1);
    for (SearchLineEdit* e : edits) {
        QCOMPARE(e->text(), QStringLiteral("k"));
        QVERIFY(!e->styleSheet().contains(QLatin1String("none")));
    }
    for (QAction* b : om->filterButtons())
        QVERIFY(b->isChecked());
    // The search in the notes is still waiting when the key press has been handled, so it runs
    // later and not inside the key handler.
    QVERIFY(om->notesSearchPending());

    // The same text applied from another line rebuilds nothing.
    s.w->setMainPolicy(op_FIT);
    // The lines are in making order: outline 0, plan 1, move 2, card 3.
    SearchLineEdit* moveLine = edits[2];
    QVERIFY(moveLine->isVisible());
    // A fresh baseline, because the policy switch may update the main view itself.
    const int afterSwitch = s.window()->updates;
    QTest::keyClick(moveLine, Qt::Key_Return);
    QCOMPARE(s.window()->updates, afterSwitch);

    // A second character from the move toolbar's line reaches every line.
    QTest::keyClick(moveLine, Qt::Key_I);
    // The move line already held the shared "k", so the new key extends it to "ki" instead of
    // starting a new text.
    QCOMPARE(outline_filter().text, QStringLiteral("ki"));
    QCOMPARE(s.window()->updates, afterSwitch + 1);
    for (SearchLineEdit* e : edits)
        QCOMPARE(e->text(), QStringLiteral("ki"));
}

void TstOutlineToolbars::filterButtonKeepsTheText()
{
    Started s;
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    // Escape without a filter changes nothing.
    QTest::keyClick(om->searchEdits().first(), Qt::Key_Escape);
    QVERIFY(!has_outline_filter());
    QCOMPARE(om->savedFilterText(), QString());

    QTest::keyClicks(om->searchEdits().first(), QStringLiteral("A1"));
    QCOMPARE(outline_filter().text, QStringLiteral("A1"));

    // Off by the outline toolbar's filter button.
    QAction* button = om->filterButtons().first();
    // An action can't be clicked; the mouse event has to go to the button that the toolbar made
    // for it.
    QWidget* tool = s.w->outlineToolbar->widgetForAction(button);
    QVERIFY(tool && tool->isVisible());
    QTest::mouseClick(tool, Qt::LeftButton);
    QVERIFY(!has_outline_filter());
    // The active filter and the saved text are separate: switching off clears the first and every
    // line, while the saved "A1" stays for the next click.
    QCOMPARE(om->savedFilterText(), QStringLiteral("A1"));
    for (SearchLineEdit* e : om->searchEdits())
        QVERIFY(e->text().isEmpty());
    for (QAction* b : om->filterButtons())
        QVERIFY(!b->isChecked());

    // On again: the kept text is applied.
    QTest::mouseClick(tool, Qt::LeftButton);
    QCOMPARE(outline_filter().text, QStringLiteral("A1"));
    for (SearchLineEdit* e : om->searchEdits())
        QCOMPARE(e->text(), QStringLiteral("A1"));
    for (QAction* b : om->filterButtons())
        QVERIFY(b->isChecked());

    // Escape switches it off.
    QTest::keyClick(om->searchEdits().first(), Qt::Key_Escape);
    QVERIFY(!has_outline_filter());
    QCOMPARE(om->savedFilterText(), QStringLiteral("A1"));
}

void TstOutlineToolbars::notesSearchAfterTheFilter()
{
    Started s;
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    // The note view's editor holds a note with the text once, before the
    // cursor; another without it.
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    a1->setNoteFromText(QStringLiteral("alpha beta gamma"));
    s.w->setMainPolicy(op_NOTE);
    s.w->showComment(a1->ensureComment());
    QTextEdit* editor = s.w->mainCard()->noteEdit();
    QCOMPARE(editor->toPlainText(), QStringLiteral("alpha beta gamma"));
    QCOMPARE(current_note_editor(), static_cast<NoteCardView*>(s.w->mainCard()));
    QTextCursor end(editor->document());
    // This moves only a local cursor object. The editor's own cursor follows when setTextCursor()
    // hands it over, leaving it at position 16, behind the only match.
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);

    om->applyFilterText(QStringLiteral("BETA"));
    QVERIFY(om->notesSearchPending());
    // The search is deferred, so the macro keeps processing events until it has run or the time
    // limit is reached.
    QTRY_VERIFY(!om->notesSearchPending());
    // Found from the start after the end gave nothing, case-insensitively.
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("beta"));

    // Not in the note: the cursor ends at the start.
    om->applyFilterText(QStringLiteral("delta"));
    QTRY_VERIFY(!om->notesSearchPending());
    QVERIFY(!editor->textCursor().hasSelection());
    // The previous search left "beta" selected at 6 to 10, so position 0 without a selection shows
    // that a failed search resets the cursor.
    QCOMPARE(editor->textCursor().position(), 0);
}

void TstOutlineToolbars::listCombos()
{
    Started s;
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    // Writes each entry as text=data, to check the label together with the kind number stored
    // behind it.
    auto entries = [](QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << QStringLiteral("%1=%2").arg(c->itemText(i)).arg(c->itemData(i).toInt());
        return out;
    };
    QCOMPARE(entries(om->todoCombo()), (QStringList{"All todos=1", "Done=2", "Not done=3", "Normal=4",
                                                     "Important=5", "Critical=6"}));
    // Index 4 is "Important", whose data is 5: indexes count from 0 and the kinds in this combo
    // from 1.
    QVERIFY(!om->todoCombo()->itemIcon(4).isNull());
    QCOMPARE(entries(om->dateCombo()), (QStringList{"Today=1", "Since Yesterday=2", "One Week=3", "One Month=4",
                                                     "One Year=5", "> Year=6"}));
    // The numbers have gaps, so a kind can't be worked out from the index: "Images" is at index 2
    // but carries 4.
    QCOMPARE(entries(om->typeCombo()),
             (QStringList{"Projects=1", "Notes=2", "Images=4", "Retired=6", "Hotspots=7"}));

    // Names each combo by its first entry, so the result doesn't depend on the current choice.
    // Visibility is asked of the toolbar action that holds the combo.
    auto shown = [om] {
        QStringList out;
        for (QComboBox* c : {om->todoCombo(), om->dateCombo(), om->typeCombo()})
            if (om->comboAction(c)->isVisible())
                out << c->itemText(0);
        return out;
    };
    s.w->setMainPolicy(op_COLORS);
    QVERIFY(s.w->searchToolbar->isVisible());
    QCOMPARE(shown(), QStringList());
    s.w->setMainPolicy(op_TODO);
    QCOMPARE(shown(), QStringList{"All todos"});
    s.w->setMainPolicy(op_BY_DATE);
    QCOMPARE(shown(), QStringList{"Today"});

    // Each shown combo names the kind its list is built with: the type
    // list starts with the notes.
    s.w->setMainPolicy(op_BY_TYPE);
    QTRY_VERIFY(om->comboAction(om->typeCombo())->isVisible());
    // The combo has to agree with the model: "Notes" carries 2, although "Projects" with 1 is the
    // first entry.
    QCOMPARE(om->typeCombo()->currentData().toInt(), mainModel()->typeKind());
    QCOMPARE(om->typeCombo()->currentText(), QStringLiteral("Notes"));
    QCOMPARE(om->dateCombo()->currentData().toInt(), mainModel()->dateKind());

    // A choice in the to-do combo builds its list.
    s.w->setMainPolicy(op_TODO);
    QComboBox* todo = om->todoCombo();
    QTRY_VERIFY(todo->isVisible());
    todo->setFocus();
    // Down moves the choice from index 0 to index 1, "Done", whose data 2 must arrive in the model
    // as the to-do kind.
    QTest::keyClick(todo, Qt::Key_Down);
    QCOMPARE(todo->currentIndex(), 1);
    QCOMPARE(mainModel()->toDoKind(), 2);
    QCOMPARE(s.w->policy(), int(op_TODO));
}

void TstOutlineToolbars::cardToolbar()
{
    Started s;
    QVERIFY(s.ok);
    s.w->setMainPolicy(op_ICARD);
    QToolBar* bar = s.w->cardToolbar;
    QVERIFY(bar->isVisible());
    OutlineMain* om = s.p.outline();
    QButtonGroup* sizes = om->cardSizeGroup();
    QCOMPARE(sizes->buttons().size(), 4);
    QCOMPARE(sizes->checkedId(), AppSettings::cardSizeId());
    // Button ids count from 0 and labels from 1, so id 2 is the button marked "3".
    QAbstractButton* third = sizes->button(2);
    QCOMPARE(third->text(), QStringLiteral("3"));
    QCOMPARE(third->maximumHeight(), sizes->button(0)->maximumHeight());
    QTest::mouseClick(third, Qt::LeftButton);
    QCOMPARE(AppSettings::cardSizeId(), 2);
    // Reads the value through a separate QSettings object on the settings file, so the choice must
    // be stored under its key and not just held by AppSettings.
    QCOMPARE(QSettings(AppSettings::settingsFilePath(), QSettings::IniFormat).value("card-size").toInt(), 2);

    // A search by type alone is enough, because the card toolbar has a single check box.
    QCheckBox* summary = bar->findChild<QCheckBox*>();
    QVERIFY(summary);
    QCOMPARE(summary->text(), QStringLiteral("+Summary"));
    QCOMPARE(summary->isChecked(), AppSettings::cardSelType() == 9);
}

// Makes the main() that runs the test object. The moc include after it is needed because a
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstOutlineToolbars)
#include "tst_outline_toolbars.moc"
