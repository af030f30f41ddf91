// The small widgets, driven by real key and mouse events on shown widgets:
// the panel view base, the in-place title editor, the title plain edit, the
// progress slider and the insert-image window.
#include "app/outline-title-edit.h"
#include "app/progress-slider.h"
#include "app/text-insert-image.h"
#include "app/title-plain-edit.h"
#include "app/vlm-graphics-view.h"
#include "appfixture.h"
#include "frame/fonts.h"
#include "refs.h"

#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollPrepareEvent>
#include <QScroller>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

using at::RecordingServices;
using vlmtest::Ref;

namespace {
// Records, for each main-view update, the item's title at that moment.
class TitleWatch : public RecordingServices {
public:
    // A null item is allowed: the entry then ends right after "title then: ". It holds no
    // reference here, so the test's own Ref has to keep the item alive.
    ktItem* item = nullptr;
    // The base call goes first, so one update leaves two entries in order: the update, then the
    // title read at that instant. After an edit to "Title  more", the entry "title then: Title"
    // proves that the update was asked for while the old title still stood.
    void updateMainView(int policy, bool force) override
    {
        RecordingServices::updateMainView(policy, force);
        calls << QStringLiteral("title then: ") + (item ? item->title() : QString());
    }
};

// A focusable view with the title editor over it, as the outline view has.
struct EditorHost {
    // The view must stay declared before the editor: members are initialised in declaration order,
    // and the editor's constructor is handed the view's address.
    QWidget view;
    OutlineTitleEdit* editor;
    EditorHost() : editor(new OutlineTitleEdit(&view))
    {
        // StrongFocus lets the view take the focus by Tab and by click, so the focus has a place
        // to go when the editor hides. The Escape test waits for it there.
        view.setFocusPolicy(Qt::StrongFocus);
        view.resize(400, 200);
        view.show();
        editor->setGeometry(10, 10, 300, 60);
    }
    // Attaching comes before showing, so the editor already holds the item's title when it
    // appears. setFocus() comes last because a hidden widget cannot take the keyboard focus.
    void edit(ktItem* item)
    {
        editor->attachItem(item);
        editor->show();
        editor->setFocus();
    }
};

// Walks the blocks and, inside each, the fragments, and keeps the name of those whose format is an
// image's. A fragment is a run of one format, so two equal images side by side would give one
// name, not two. Text without images gives an empty list.
QStringList imageNames(const QTextDocument* doc)
{
    QStringList names;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

// The match is on the exact label, so a changed caption or an added mnemonic sign yields nullptr.
// With two buttons of the same label the first one found is returned.
QPushButton* button(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}
} // namespace

class TstWidgets : public QObject {
    Q_OBJECT

private slots:
    void graphicsViewSetUp();
    void sceneRectResetFiresPerRequest();
    void scrollPrepareFollowsKineticDirection();
    void titleEditEscapeKeepsTitle();
    void titleEditReturnApplies_data();
    void titleEditReturnApplies();
    void titleEditFocusOutApplies();
    void titleEditUpDownMoveToNeighbour();
    void titleEditKeypadEnterBreaksLine();
    void titleEditDestructorReleases();
    void titlePlainEditReturn();
    void progressSliderClicks_data();
    void progressSliderClicks();
    void progressSliderWithoutItem();
    void progressSliderPaint();
    void insertImageWindow();
    void insertImageBlankOrCancel();
    void insertImageAddressStaysOneValue();
};

// Checks the state right after construction; the view is not shown.
void TstWidgets::graphicsViewSetUp()
{
    QGraphicsScene scene;
    VlmGraphicsView view(&scene);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view.alignment(), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(view.dragMode(), QGraphicsView::ScrollHandDrag);
    // Either sign is enough: a scroller object already made for the view, or a gesture registered
    // for it. grabbedGesture() gives 0 when no gesture was grabbed.
    QVERIFY(QScroller::hasScroller(&view) || QScroller::grabbedGesture(&view) != Qt::GestureType(0));
    QVERIFY(view.verticalKinetic());
    // The constructor without a scene has to do the same set-up as the one with a scene, so its
    // drag mode and gesture are checked again.
    VlmGraphicsView bare;
    QCOMPARE(bare.dragMode(), QGraphicsView::ScrollHandDrag);
    QVERIFY(QScroller::grabbedGesture(&bare) != Qt::GestureType(0));
}

// Requests are not merged: two calls must give two signals, both delivered later from the event
// loop.
void TstWidgets::sceneRectResetFiresPerRequest()
{
    VlmGraphicsView view;
    QSignalSpy spy(&view, &VlmGraphicsView::onResetSceneBoundingRect);
    view.scheduleSceneRectReset();
    view.scheduleSceneRectReset();
    // Still 0 here because the event loop has not run since the calls. A count above 0 would mean
    // that the signal is emitted inside the call.
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 2);
    // QTRY_COMPARE stops as soon as the count is 2, so this extra wait gives a surplus third
    // signal time to show up.
    QTest::qWait(30);
    QCOMPARE(spy.count(), 2);
}

// Sends the view the event with which a QScroller asks its target for viewport, range and
// position, so the answer is tested without simulating a gesture. The scene is larger than the
// view both ways, which gives both scroll bars a range.
void TstWidgets::scrollPrepareFollowsKineticDirection()
{
    QGraphicsScene scene(0, 0, 2000, 3000);
    VlmGraphicsView view(&scene);
    view.resize(200, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.verticalScrollBar()->maximum() > 0);
    // The two bars get different values, 40 and 25, so an answer taken from the wrong axis cannot
    // pass.
    view.verticalScrollBar()->setValue(40);
    view.horizontalScrollBar()->setValue(25);

    QScrollPrepareEvent vertical(QPointF(5, 5));
    QVERIFY(QCoreApplication::sendEvent(&view, &vertical));
    QVERIFY(vertical.isAccepted());
    QCOMPARE(vertical.viewportSize(), QSizeF(view.size()));
    // The range has a height but no width, and the position has x 0 although the horizontal bar
    // stands at 25: the scroller may move the content along one axis only.
    QCOMPARE(vertical.contentPosRange(), QRectF(0, 0, 0, view.verticalScrollBar()->maximum()));
    QCOMPARE(vertical.contentPos(), QPointF(0, 40));

    // Turning the direction swaps the roles: now x carries 25 and the range, and y stays 0
    // although the vertical bar stands at 40.
    view.setVerticalKinetic(false);
    QScrollPrepareEvent horizontal(QPointF(5, 5));
    QVERIFY(QCoreApplication::sendEvent(&view, &horizontal));
    QCOMPARE(horizontal.contentPosRange(), QRectF(0, 0, view.horizontalScrollBar()->maximum(), 0));
    QCOMPARE(horizontal.contentPos(), QPointF(25, 0));
}

// Escape must drop the typed text and still do all the rest that ends an edit: hide, signal,
// release the item and give the focus back.
void TstWidgets::titleEditEscapeKeepsTitle()
{
    RecordingServices services;
    services.styleSheet = QStringLiteral("QTextEdit { color: #123456; }");
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("Title")));
    EditorHost host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.view));
    QSignalSpy detached(host.editor, &OutlineTitleEdit::onEditDetached);
    host.edit(topic);
    QCOMPARE(host.editor->styleSheet(), services.styleSheet);
    QCOMPARE(host.editor->toPlainText(), QStringLiteral("Title"));
    // One reference belongs to the test's Ref and one to the editor while it is attached. The
    // count has to be back at 1 after the edit, or the item would leak.
    QCOMPARE(topic->refCount(), 2);

    QTest::keyClicks(host.editor, QStringLiteral(" changed"));
    QTest::keyClick(host.editor, Qt::Key_Escape);
    QCOMPARE(topic->title(), QStringLiteral("Title"));
    QCOMPARE(detached.count(), 1);
    QVERIFY(!host.editor->isVisible());
    QCOMPARE(host.editor->item(), nullptr);
    QCOMPARE(topic->refCount(), 1);
    // Focus changes may arrive through the event loop, so this is polled, while the checks above
    // hold at once after the key.
    QTRY_VERIFY(host.view.hasFocus());
    QVERIFY(services.calls.isEmpty());
}

// Each row starts from the title "Title". The typed text is added at the end, and blanks are cut
// only at the outer ends: "Title" with "  more " becomes "Title  more", keeping the two inner
// blanks. An emptied editor is a real change to an empty title.
void TstWidgets::titleEditReturnApplies_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::newRow("blanks only: unchanged") << "   " << "Title";
    QTest::newRow("letter case: changed") << "" << "title";
    QTest::newRow("new text, trimmed") << "  more " << "Title  more";
    QTest::newRow("emptied") << "" << "";
    // Renamed elsewhere while typed (a merge): the newer title stays, as a
    // card's title form keeps it, and the status bar says what gave way.
    QTest::newRow("renamed meanwhile: the newer stays") << " more" << "Renamed";
}

// The column for typed text can only append, so the rows for letter case and for the emptied title
// prepare the editor by their row names. Renaming such a row without changing the name here would
// silently skip its preparation.
void TstWidgets::titleEditReturnApplies()
{
    QFETCH(QString, typed);
    QFETCH(QString, title);
    TitleWatch services;
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("Title")));
    services.item = topic;
    EditorHost host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.view));
    QSignalSpy detached(host.editor, &OutlineTitleEdit::onEditDetached);
    host.edit(topic);
    if (QTest::currentDataTag() == QByteArray("letter case: changed"))
        host.editor->setPlainText(QStringLiteral("title"));
    else if (QTest::currentDataTag() == QByteArray("emptied"))
        host.editor->clear();
    // The rename row is known by its expected title, so no other row may expect "Renamed".
    const bool renamed = title == QLatin1String("Renamed");
    // The rename happens after attaching: the editor still holds "Title", the typing makes it
    // "Title more", and on Return the topic no longer has the title the edit began with.
    if (renamed)
        topic->setTitle(title);
    host.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(host.editor, typed);
    QTest::keyClick(host.editor, Qt::Key_Return);

    QCOMPARE(topic->title(), title);
    QCOMPARE(detached.count(), 1);
    QVERIFY(!host.editor->isVisible());
    QCOMPARE(topic->refCount(), 1);
    // Three outcomes: a rename elsewhere is reported and updates no view, an unchanged title
    // causes no call at all, and a changed one gives the update followed by the old title.
    if (renamed)
        QCOMPARE(services.calls, QStringList({"tellJobResult(The title 'Title more' typed in place gave way to "
                                              "'Renamed', given elsewhere meanwhile.)"}));
    else if (title == QLatin1String("Title"))
        QVERIFY(services.calls.isEmpty());
    else // the main view was asked to update before the title changed
        QCOMPARE(services.calls, QStringList({"updateMainView(-1,0)", "title then: Title"}));
}

// Losing the focus to another widget must apply the text as Return does. The line edit starts at y
// 100, below the editor, which ends before y 70, so the two do not overlap.
void TstWidgets::titleEditFocusOutApplies()
{
    RecordingServices services;
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("Title")));
    EditorHost host;
    QLineEdit elsewhere(&host.view);
    elsewhere.setGeometry(10, 100, 100, 30);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.view));
    host.edit(topic);
    // The editor must really have the focus first; otherwise the click would cause no focus-out
    // and nothing would be applied.
    QTRY_VERIFY(host.editor->hasFocus());
    host.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(host.editor, QStringLiteral("!"));
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    QTRY_VERIFY(!host.editor->isVisible());
    QCOMPARE(topic->title(), QStringLiteral("Title!"));
    QCOMPARE(host.editor->item(), nullptr);
}

// The arrow keys leave the editor only from its first line (Up) or last line (Down); on other
// lines they move the cursor.
void TstWidgets::titleEditUpDownMoveToNeighbour()
{
    RecordingServices services;
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("Title")));
    EditorHost host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.view));

    // Two lines, the cursor on the second: Up only moves the cursor.
    host.edit(topic);
    host.editor->setPlainText(QStringLiteral("first\nsecond"));
    host.editor->moveCursor(QTextCursor::End);
    QTest::keyClick(host.editor, Qt::Key_Up);
    QVERIFY(host.editor->isVisible());
    QCOMPARE(host.editor->item(), static_cast<ktItem*>(topic.get()));
    QVERIFY(services.calls.isEmpty());

    // On the first line Up commits and moves the editing up.
    QTest::keyClick(host.editor, Qt::Key_Up);
    QCOMPARE(topic->title(), QStringLiteral("first\nsecond"));
    QVERIFY(!host.editor->isVisible());
    // The order matters: the title is applied first, then the selection moves, and only then does
    // editing start on the newly selected item. The argument 1 stands for up and 0 for down.
    QCOMPARE(services.calls, QStringList({"updateMainView(-1,0)", "selectNeighbour(1)", "editSelectedTitle"}));

    // Down on the last line moves it down.
    services.calls.clear();
    // The title now has two lines, so the cursor is moved to the end before Down. The text is not
    // changed this time, hence no updateMainView in the calls.
    host.edit(topic);
    host.editor->moveCursor(QTextCursor::End);
    QTest::keyClick(host.editor, Qt::Key_Down);
    QCOMPARE(services.calls, QStringList({"selectNeighbour(0)", "editSelectedTitle"}));
}

// Qt reports the main Return key and the keypad's Enter as different keys. Here Enter breaks the
// line, the edit goes on with the same item, and the title stays as it was until the edit is
// applied.
void TstWidgets::titleEditKeypadEnterBreaksLine()
{
    RecordingServices services;
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("ab")));
    EditorHost host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.view));
    host.edit(topic);
    host.editor->moveCursor(QTextCursor::End);
    QTest::keyClick(host.editor, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(host.editor->toPlainText(), QStringLiteral("ab\n"));
    QVERIFY(host.editor->isVisible());
    QCOMPARE(host.editor->item(), static_cast<ktItem*>(topic.get()));
    QCOMPARE(topic->title(), QStringLiteral("ab"));
}

// Deleting an editor that still has an item must give back its reference and announce the end of
// the edit. The spy still gets the signal because QObject cuts the connections in its own
// destructor, which runs after that of the derived class.
void TstWidgets::titleEditDestructorReleases()
{
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("Title")));
    auto* editor = new OutlineTitleEdit(nullptr);
    QSignalSpy detached(editor, &OutlineTitleEdit::onEditDetached);
    editor->attachItem(topic);
    QCOMPARE(topic->refCount(), 2);
    delete editor;
    QCOMPARE(topic->refCount(), 1);
    QCOMPARE(detached.count(), 1);
}

// Return emits applyEnter and adds nothing to the text when the edit has a parent; Shift with
// Return breaks the line and emits nothing. The parent is set after construction, so it has to be
// looked up when the key comes.
void TstWidgets::titlePlainEditReturn()
{
    QWidget form;
    auto* edit = new TitlePlainEdit;
    edit->setParent(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy enter(edit, &TitlePlainEdit::applyEnter);
    QTest::keyClicks(edit, QStringLiteral("a"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(enter.count(), 1);
    QCOMPARE(edit->toPlainText(), QStringLiteral("a"));
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(enter.count(), 1);
    QCOMPARE(edit->toPlainText(), QStringLiteral("a\n"));

    // Without a parent Return is a line break.
    TitlePlainEdit alone;
    alone.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alone));
    QSignalSpy aloneEnter(&alone, &TitlePlainEdit::applyEnter);
    QTest::keyClick(&alone, Qt::Key_Return);
    QCOMPARE(aloneEnter.count(), 0);
    QCOMPARE(alone.toPlainText(), QStringLiteral("\n"));
}

// A click is rounded up to the next tenth, and the left edge still gives 10: 0.12 of the width
// becomes 20, 0.55 becomes 60. A click can therefore not choose 0.
void TstWidgets::progressSliderClicks_data()
{
    QTest::addColumn<double>("at"); // fraction of the width
    QTest::addColumn<int>("percent");
    QTest::newRow("left edge") << 0.0 << 10;
    QTest::newRow("first tenth") << 0.05 << 10;
    QTest::newRow("just past a tenth") << 0.12 << 20;
    QTest::newRow("middle") << 0.55 << 60;
    QTest::newRow("last tenth") << 0.95 << 100;
}

void TstWidgets::progressSliderClicks()
{
    QFETCH(double, at);
    QFETCH(int, percent);
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("task")));
    topic->setToDo(1, 40);
    ProgressSlider slider;
    const QSize text = dbp::text_size(QStringLiteral(".....Completed: 100%....."));
    // The size is one and a half times that of the widest label, and equal minimum and maximum
    // sizes keep a layout from changing it.
    QCOMPARE(slider.size(), QSize(int(text.width() * 1.5), int(text.height() * 1.5)));
    QCOMPARE(slider.minimumSize(), slider.maximumSize());
    slider.setItem(topic);
    QCOMPARE(slider.percent(), 40);
    QVERIFY(!slider.changedByUser());
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy changed(&slider, &ProgressSlider::progressChanged);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(int(at * slider.width()), 5));
    QCOMPARE(slider.percent(), percent);
    QVERIFY(slider.changedByUser());
    QCOMPARE(changed.count(), 1);
    // The item itself is not changed by the slider.
    QCOMPARE(topic->toDoDonePercent(), 40);
    // Setting the item again starts afresh: the mark left by the user's click is cleared.
    slider.setItem(topic);
    QVERIFY(!slider.changedByUser());
}

// Without an item a click must change nothing. It is aimed near the right edge, where it would
// give 100 if it counted.
void TstWidgets::progressSliderWithoutItem()
{
    ProgressSlider slider;
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy changed(&slider, &ProgressSlider::progressChanged);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider.width() - 2, 5));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(slider.percent(), 0);
    QVERIFY(!slider.changedByUser());
    // Nothing is painted.
    QImage image(slider.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps Qt from filling the background, so an opaque pixel
    // could only come from the slider's own painting.
    slider.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int x = 0; x < slider.width(); x += 3)
        QCOMPARE(image.pixelColor(x, slider.height() / 2).alpha(), 0);
}

// Renders into an image and samples single pixels. The bar ends at 30 percent of the width; the
// samples lie 2 pixels inside and 3 beyond that point, which leaves room for rounding at the edge.
void TstWidgets::progressSliderPaint()
{
    RecordingServices services;
    services.background = QColor(Qt::white);
    services.foreground = QColor(Qt::black);
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("task")));
    topic->setToDo(1, 30);
    ProgressSlider slider;
    slider.setItem(topic);
    const int w = slider.width();
    const int h = slider.height();
    QImage image(slider.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    slider.render(&image);
    const int barEnd = 30 * w / 100;
    // Rows near the top edge hold neither text nor tick marks.
    QCOMPARE(image.pixelColor(barEnd / 2, 2), QColor(0xb0, 0xd7, 0xb0));
    QCOMPARE(image.pixelColor(barEnd - 2, 2), QColor(0xb0, 0xd7, 0xb0));
    QCOMPARE(image.pixelColor(barEnd + 3, 2), QColor(Qt::white));
    // A tick mark at 50 % rises from the bottom edge.
    const int tick = 50 * w / 100;
    // Only darkness is asked for, not pure black, so a softened edge of the mark still passes.
    QVERIFY(image.pixelColor(tick, h - 3).value() < 128);
    QCOMPARE(image.pixelColor(tick, 2), QColor(Qt::white));

    // Disabled: cross-hatched, so the bar area is not one solid colour.
    slider.setEnabled(false);
    image.fill(Qt::transparent);
    slider.render(&image);
    QSet<QRgb> colours;
    // Collects the colours of a strip inside the bar, away from its borders. A solid fill would
    // give exactly one.
    for (int x = 2; x < barEnd - 2; ++x)
        for (int y = 2; y < 6; ++y)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 1);
}

void TstWidgets::insertImageWindow()
{
    QTextEdit note;
    note.setPlainText(QStringLiteral("before"));
    note.moveCursor(QTextCursor::End);
    // The window shows itself from its constructor and deletes itself when done, so it is held by
    // a QPointer, which turns null at that moment.
    QPointer<TextInsertImage> window = new TextInsertImage(&note);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    QCOMPARE(window->size(), QSize(600, 300));
    QTRY_VERIFY(window->sourceEdit()->hasFocus());
    QLabel* label = window->findChild<QLabel*>();
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Please specify image source. For example \"%1\"")
                                .arg(TextInsertImage::exampleAddress()));

    QTest::keyClicks(window->sourceEdit(), QStringLiteral("  http://example.org/a.png "));
    QTest::mouseClick(button(window, QStringLiteral("Insert")), Qt::LeftButton);
    QTRY_VERIFY(window.isNull());
    QCOMPARE(imageNames(note.document()), QStringList({"http://example.org/a.png"}));
    // The cursor stood at the end, so the image follows the text instead of replacing it.
    QVERIFY(note.toPlainText().startsWith(QStringLiteral("before")));
}

// The note's HTML is compared as a whole, so a stray empty image or a changed format would show as
// well as changed text.
void TstWidgets::insertImageBlankOrCancel()
{
    QTextEdit note;
    note.setPlainText(QStringLiteral("text"));
    const QString html = note.toHtml();

    QPointer<TextInsertImage> blank = new TextInsertImage(&note);
    QVERIFY(QTest::qWaitForWindowExposed(blank));
    QTest::keyClicks(blank->sourceEdit(), QStringLiteral("   "));
    QTest::mouseClick(button(blank, QStringLiteral("Insert")), Qt::LeftButton);
    QTRY_VERIFY(blank.isNull());
    QCOMPARE(note.toHtml(), html);

    QPointer<TextInsertImage> cancelled = new TextInsertImage(&note);
    QVERIFY(QTest::qWaitForWindowExposed(cancelled));
    QTest::keyClicks(cancelled->sourceEdit(), QStringLiteral("http://example.org/b.png"));
    QTest::mouseClick(button(cancelled, QStringLiteral("Cancel")), Qt::LeftButton);
    QTRY_VERIFY(cancelled.isNull());
    QCOMPARE(note.toHtml(), html);

    // The note editor closed while the window was open.
    auto* gone = new QTextEdit;
    // The window has to outlive the note it was opened for: it still takes typing, and Insert just
    // closes it.
    QPointer<TextInsertImage> orphan = new TextInsertImage(gone);
    delete gone;
    QTest::keyClicks(orphan->sourceEdit(), QStringLiteral("http://example.org/c.png"));
    QTest::mouseClick(button(orphan, QStringLiteral("Insert")), Qt::LeftButton);
    QTRY_VERIFY(orphan.isNull());
}

void TstWidgets::insertImageAddressStaysOneValue()
{
    // An address with quotes and markup becomes one image name, nothing
    // else: it cannot close the attribute and add markup of its own.
    const QString address = QStringLiteral("http://example.org/a'b\".png?x=1&y=2'><b>bold</b><img src='x.png");
    QTextEdit note;
    QPointer<TextInsertImage> window = new TextInsertImage(&note);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->sourceEdit()->setText(address);
    QTest::mouseClick(button(window, QStringLiteral("Insert")), Qt::LeftButton);
    QTRY_VERIFY(window.isNull());
    QCOMPARE(imageNames(note.document()), QStringList({address}));
    // An image takes up one object replacement character. The word "bold" in the text, or a second
    // image name above, would mean that the address was read as markup.
    QCOMPARE(note.toPlainText(), QString(QChar::ObjectReplacementCharacter));
}

// Widgets need a QApplication, which QTEST_MAIN creates when the widgets module is in use.
QTEST_MAIN(TstWidgets)
#include "tst_widgets.moc"
