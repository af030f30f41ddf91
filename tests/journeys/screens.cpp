// Starts the program on a fresh data folder (the first start copies the
// sample in) and shoots the window as it first comes up, shows each main
// policy in turn as the user does with the main tab strip (the index
// cards among them), then a project of the sample in its task table, Gantt
// chart, WBS and critical-path graph, and last the window with the
// database closed; one screenshot of the whole screen each, into the
// folder given. Not part of the test run:
// tools/screens.sh builds it and starts it under xvfb-run (it needs
// ImageMagick's "import").
#include "../window/windowfixture.h"

#include "window/workspace-types.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSplitter>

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
            for (TabControl::tab* t : tabs->mainTabs()) {
                if (wt::clickTab(tabs, t->id))
                    ok &= shoot(QStringLiteral("plan-%1").arg(fileName(t->label)));
            }
            // The graphs again in a pane the user made wide.
            QSplitter* split = p.outline()->splitter();
            const int shared = split->width() - split->handleWidth();
            split->setSizes({shared - 800, 800});
            for (TabControl::tab* t : tabs->mainTabs()) {
                if (t->label != QLatin1String("WBS") && t->label != QLatin1String("CPM"))
                    continue;
                if (wt::clickTab(tabs, t->id))
                    ok &= shoot(QStringLiteral("plan-%1-wide").arg(fileName(t->label)));
            }
        }
    } else {
        std::fprintf(stderr, "no sample task 'Paint the walls'\n");
        ok = false;
    }
    // Closed: what the window says without a database.
    dbp::closeDataDB(false);
    ok &= shoot(QStringLiteral("closed"));
    p.stop();
    return ok ? 0 : 1;
}
