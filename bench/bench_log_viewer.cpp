// Opening the log viewer on a run log of 200 KB written by the program's
// message handler (goal: under a second from the dialog's construction to
// its laid-out scenes), beside reading the same file line by line.
//
// Usage: bench_log_viewer [kilobytes]   (offscreen unless a display is set)
#include "../tests/window/logfixture.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "dialogs/log-viewer.h"
#include "frame/fonts.h"
#include "scene/outline-scene-base.h"
#include "scene/proto-panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void print(const char* name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int kb = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTemporaryDir root;
    qputenv("VLM_ROOT_DIR", root.path().toUtf8());
    AppSettings::load();
    dbp::setup_fonts();
    auto* model = new VlmModel;
    lt::writeRunLog(qint64(kb) * 1024);
    const QString path = dbp::run_log_path();

    constexpr int kRuns = 5;
    std::vector<double> reads, loads, opens, layouts;
    qint64 sink = 0;
    int lines = 0;
    int rows = 0;
    for (int r = 0; r < kRuns; ++r) {
        // What any viewer has to do: read every line.
        QElapsedTimer t;
        t.start();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("no run log");
        lines = 0;
        while (!f.atEnd()) {
            sink += QString::fromUtf8(f.readLine()).size();
            ++lines;
        }
        reads.push_back(msSince(t));

        t.start();
        ktTopic* log = logview::loadWorkingLog(path, logview::LogFilter{});
        loads.push_back(msSince(t));
        log->release();

        // The dialog as the "&Log" entry opens it: constructed, shown (the
        // logs are read and the scenes built), then laid out.
        t.start();
        {
            LogView view(-1, QString());
            view.show();
            const double shown = msSince(t);
            QElapsedTimer l;
            l.start();
            view.initPostBuild();
            layouts.push_back(msSince(l));
            opens.push_back(shown + layouts.back());
            rows = view.workingScene->panelAt(0) ? view.workingScene->panelAt(0)->rowCount() : 0;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const double readMs = median(reads);
    const double openMs = median(opens);
    print("log_bytes", double(QFileInfo(path).size()), "bytes");
    print("log_lines", lines, "lines");
    print("working_rows", rows, "rows");
    print("read_lines", readMs, "ms");
    print("load_working_log", median(loads), "ms");
    print("layout_scenes", median(layouts), "ms");
    print("open_viewer", openMs, "ms");
    print("open_viewer_vs_read", openMs / std::max(readMs, 1e-6), "ratio");

    delete model;
    dbp::release_fonts();
    return sink == -1 ? 1 : 0;
}
