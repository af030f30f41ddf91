// Starts the program on a fresh data folder (the first start copies the
// sample in) and shoots the window as it first comes up, shows each main
// policy in turn as the user does with the main tab strip (the index
// cards among them), then a project of the sample in its task table, Gantt
// chart, WBS and critical-path graph, its project dialog on the task list,
// and last the window with the database closed; one screenshot of the
// whole screen each, into the
// folder given. Not part of the test run:
// tools/screens.sh builds it and starts it under xvfb-run (it needs
// ImageMagick's "import").
#include "../window/windowfixture.h"

#include "plan/edit-project-root.h"
#include "window/workspace-types.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>

#include <cstdio>

namespace {

QString g_outDir;
int g_shot = 0;

void settle(int ms = 700)
{
    QTest::qWait(ms);
}

bool shoot(const QString& name)
{
    settle();
    const QString file = QStringLiteral("%1/%2-%3.png").arg(g_outDir).arg(++g_shot, 2, 10, QLatin1Char('0')).arg(name);
    const int rc = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    std::printf("%s %s\n", rc == 0 ? "wrote" : "FAILED", qPrintable(file));
    return rc == 0;
}

QString fileName(const QString& label)
{
    QString out;
    for (const QChar c : label.toLower())
        out += c.isLetterOrNumber() ? c : QLatin1Char('-');
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    g_outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_outDir);

    bool ok = true;
    wt::Program p;
    MainWindow* w = p.start();
    if (!w) {
        std::fprintf(stderr, "the main window did not start\n");
        return 1;
    }
    settle(1500);
    ok &= shoot(QStringLiteral("first-start"));
    TabControl* strip = w->mainTabs();
    // Every main policy the strip offers, in the strip's order of ids.
    for (int id = op_CLASSIC; id <= op_NOTES_WSPACE; ++id) {
        TabControl::tab* t = strip->findMainTab(id);
        if (!t || !wt::clickTab(strip, id))
            continue;
        ok &= shoot(QStringLiteral("policy%1-%2").arg(id).arg(fileName(t->label)));
    }

    // A task of the sample: its project in the plan views.
    if (ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"))) {
        wt::clickTab(strip, op_CLASSIC);
        locateItemInOutline(task);
        if (wt::clickTab(strip, op_PLAN_TABLE)) {
            TabControl* tabs = p.outline()->workspace()->projectTabs();
            QSplitter* split = p.outline()->splitter();
            for (TabControl::tab* t : tabs->mainTabs()) {
                if (!wt::clickTab(tabs, t->id))
                    continue;
                ok &= shoot(QStringLiteral("plan-%1").arg(fileName(t->label)));
                if (t->label != QLatin1String("WBS") && t->label != QLatin1String("CPM"))
                    continue;
                // The graph again in a pane the user made wide (taken before
                // the Notes tab, which hides this strip behind its own).
                const QList<int> sizes = split->sizes();
                const int shared = split->width() - split->handleWidth();
                split->setSizes({shared - 800, 800});
                ok &= shoot(QStringLiteral("plan-%1-wide").arg(fileName(t->label)));
                split->setSizes(sizes);
            }
        }
    } else {
        std::fprintf(stderr, "no sample task 'Paint the walls'\n");
        ok = false;
    }

    // The project dialog of that project on its task list.
    ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"));
    if (ktTopic* project = task ? task->projectTopic() : nullptr) {
        QTimer::singleShot(300, [&ok] {
            auto* dialog = qobject_cast<EditProjectRoot*>(QApplication::activeModalWidget());
            if (!dialog) {
                ok = false;
                return;
            }
            dialog->resize(900, 560);
            auto* tabs = dialog->findChild<QTabBar*>();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            ok &= shoot(QStringLiteral("project-dialog-tasks"));
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        });
        EditProjectRoot::editProject(project);
    }
    // Closed: what the window says without a database.
    dbp::closeDataDB(false);
    ok &= shoot(QStringLiteral("closed"));
    p.stop();
    return ok ? 0 : 1;
}
