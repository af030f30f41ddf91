// A window that shows the frame's small widgets and painting helpers side
// by side, to look at them (not part of the test run: build the target
// vlm_gallery and start it; with an argument it saves a picture of itself
// there and quits).
#include "app/mark-painters.h"
#include "app/outline-title-edit.h"
#include "app/progress-slider.h"
#include "app/text-insert-image.h"
#include "app/text-painters.h"
#include "app/title-plain-edit.h"
#include "app/vlm-graphics-view.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QTimer>

namespace {

// Puts painted samples and live widgets into one window and runs the event loop until it ends. The
// Canvas paints the marks, pixmaps and texts at fixed places from topics it builds once, and
// main() lays it out above widgets that share the single topic task1. The fonts must be set up
// before the first painting, because the canvas uses them. Topics are given back with release();
// those made by task() hang below their project and are not released separately. With a path as
// argument, a timer saves a picture of the window and quits.
ktTopic* task(ktTopic* project, int done)
{
    auto* t = new ktTopic(QStringLiteral("task"));
    project->appendChild(t);
    t->setToDoDonePercent(done);
    return t;
}

// Builds its topics and pixmaps once in the constructor, so that a repaint only reads them.
class Canvas : public QWidget {
public:
    Canvas()
    {
        // Must hold the fixed coordinates of paintEvent, which reach 740 to the right (590 + 150)
        // and 410 down (320 + 90).
        setMinimumSize(760, 420);
        // The first project gets no task, which is the case of a disc without progress.
        for (int i = 0; i < 4; ++i)
            m_projects[i] = ktTopic::newProjectTopic(QStringLiteral("project"));
        task(m_projects[1], 50);
        task(m_projects[1], 0);
        task(m_projects[2], 50);
        task(m_projects[3], 100);
        m_todo = new ktTopic(QStringLiteral("todo"));
        m_todo->setToDo(2, 0);
        m_critical = new ktTopic(QStringLiteral("critical"));
        m_critical->setToDo(3, 0);
        // Larger than its 200 by 200 frame and twice as wide as high; the other pixmap is smaller
        // than the frame in both directions.
        m_wide = QPixmap(2000, 1000);
        m_wide.fill(QColor(70, 130, 180));
        m_small = QPixmap(50, 40);
        m_small.fill(QColor(200, 120, 60));
    }
    ~Canvas() override
    {
        for (ktTopic* p : m_projects)
            p->release();
        m_todo->release();
        m_critical->release();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // The font pointer is dereferenced unchecked, so dbp::setup_fonts() must have run before
        // the window is shown.
        p.setFont(*dbp::main_font());
        // The top row is laid out in multiples of the row height, so it grows with the font.
        const int rh = dbp::row_height();
        int x = 10;
        // Check boxes and progress bars.
        const int percents[] = {0, 1, 30, 75, 100};
        for (int i = 0; i < 5; ++i) {
            // The box is ticked only at 100; the last argument is true at both ends, 0 and 100,
            // and false for 1, 30 and 75.
            draw_check_box(&p, QRect(x + i * (rh + 8), 10, rh, rh), percents[i] == 100, percents[i],
                           percents[i] == 0 || percents[i] == 100);
            p.drawText(QRect(x + i * (rh + 8) - 4, 12 + rh, rh + 8, rh), Qt::AlignCenter,
                       QString::number(percents[i]));
        }
        // Continues the columns of the check boxes at places 5 and 6. Place 7 stays free, and the
        // discs start at 8.
        draw_priority_mark(m_todo, QRect(x + 5 * (rh + 8), 10, rh, rh), &p);
        draw_priority_mark(m_critical, QRect(x + 6 * (rh + 8), 10, rh, rh), &p);
        // Project discs: none, 50 % and 0 %, one at 50 %, all done.
        for (int i = 0; i < 4; ++i)
            draw_project_progress(m_projects[i], &p, QRect(x + 8 * (rh + 8) + i * (2 * rh + 8), 10, 2 * rh, 2 * rh));
        // Fitted pixmaps in their frames, and the two marks.
        const int y = 70;
        // The percent labels end at 12 + 2 * rh, so they stay clear of the frames at 70 up to a
        // row height of 29.
        const QRect frames[] = {QRect(10, y, 200, 200), QRect(220, y, 200, 200), QRect(430, y, 150, 150),
                                QRect(590, y, 150, 150)};
        for (const QRect& f : frames) {
            p.setPen(Qt::lightGray);
            // A one-pixel outline covers one pixel more than the rectangle's width and height;
            // taking one off keeps it inside the frame.
            p.drawRect(f.adjusted(0, 0, -1, -1));
        }
        // The contents are painted after the outlines and so lie on top of them.
        draw_pixmap_fitted(m_wide, &p, frames[0]);
        draw_pixmap_fitted(m_small, &p, frames[1]);
        draw_missing_image_mark(&p, frames[2]);
        draw_pending_image_mark(&p, frames[3]);
        // Titles with the filter "ana" marked, a prefix and wrapped text.
        p.setPen(Qt::black);
        // In "Banana" the filter occurs twice with a shared letter, so the line also shows how
        // overlapping matches are marked.
        draw_highlighted_text(QStringLiteral("ana"), &p, QRectF(10, 290, 360, rh),
                              QStringLiteral("Banana plantation in Havana"), Qt::AlignLeft);
        const QRectF card(10, 320, 360, 90);
        p.setPen(Qt::lightGray);
        p.drawRect(card);
        p.setPen(Qt::black);
        // Flush with the upper right corner: card.right() is 370, so the picture runs from 290 to
        // 370.
        const QRectF picture(card.right() - 80, card.top(), 80, 40);
        p.fillRect(picture, QColor(230, 230, 250));
        // The picture rectangle is passed along so that the wrapped text leaves that corner free.
        draw_highlighted_wrapped_text(
            QStringLiteral("ana"), &p, card,
            QStringLiteral("A card text that wraps over several lines, keeps the corner of its picture free and "
                           "marks banana and ananas wherever they come"),
            QStringLiteral("1.2"), false, &picture);
        p.setPen(theme_contrast_color());
        p.drawLine(400, 300, 740, 300);
        draw_highlighted_wrapped_text(QString(), &p, QRectF(400, 320, 340, 90),
                                      QStringLiteral("Centred text\nof two lines"), QString(), true);
    }

private:
    ktTopic* m_projects[4];
    ktTopic* m_todo;
    ktTopic* m_critical;
    QPixmap m_wide;
    QPixmap m_small;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    dbp::setup_fonts();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Frame widgets and painters"));
    // Widgets added to the grid become children of the window and are destroyed with it.
    auto* grid = new QGridLayout(&window);
    auto* canvas = new Canvas;
    grid->addWidget(canvas, 0, 0, 1, 3);

    auto* task1 = new ktTopic(QStringLiteral("Write the report"));
    task1->setToDo(1, 40);
    auto* slider = new ProgressSlider;
    slider->setItem(task1);
    auto* disabled = new ProgressSlider;
    disabled->setItem(task1);
    disabled->setEnabled(false);
    grid->addWidget(slider, 1, 0);
    grid->addWidget(disabled, 1, 1);

    // The title edit is placed by hand and not by a layout, so the host needs room for it: 10 +
    // 280 wide and 10 + 40 high.
    auto* host = new QWidget;
    host->setMinimumSize(300, 60);
    host->setStyleSheet(QStringLiteral("background: #eef"));
    auto* titleEdit = new OutlineTitleEdit(host);
    titleEdit->attachItem(task1);
    titleEdit->setGeometry(10, 10, 280, 40);
    grid->addWidget(host, 1, 2);

    auto* plain = new TitlePlainEdit;
    plain->setPlainText(QStringLiteral("Title plain edit\nShift+Return breaks lines"));
    plain->setMaximumHeight(80);
    grid->addWidget(plain, 2, 0);

    auto* scene = new QGraphicsScene(0, 0, 600, 600, &window);
    // The last rectangle ends at 550, far below the 120 pixels the view may take, so there is
    // something to scroll.
    for (int i = 0; i < 8; ++i)
        scene->addRect(10, 10 + i * 70, 250, 50, QPen(Qt::darkGray), QBrush(QColor(180, 200, 230)));
    auto* view = new VlmGraphicsView(scene);
    view->setMaximumHeight(120);
    grid->addWidget(view, 2, 1, 1, 2);

    window.show();
    // Has no parent and is a window of its own, so it is deleted by hand after the loop.
    auto* note = new QTextEdit;
    note->setWindowTitle(QStringLiteral("Note"));
    note->resize(400, 200);
    // Uses the window's position, so it comes after show().
    note->move(window.x() + 900, window.y());
    note->show();
    auto* insert = new TextInsertImage(note);
    insert->move(window.x() + 900, window.y() + 260);

    if (argc > 1) {
        const QString out = QString::fromLocal8Bit(argv[1]);
        // The delay lets the window be shown and painted first. The path is captured by copy
        // because it goes out of scope before the timer fires, while the window outlives the loop.
        QTimer::singleShot(500, [&window, out] {
            // Takes only this window with its children; the separate note window is not in the
            // picture.
            window.grab().save(out);
            QApplication::quit();
        });
    }
    // The code is kept so that the cleanup can run before it is returned.
    const int rc = app.exec();
    delete note;
    task1->release();
    dbp::release_fonts();
    return rc;
}
