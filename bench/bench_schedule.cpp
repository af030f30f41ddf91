// Recomputing a project schedule: each item is computed once per run, so the
// cost per task should stay flat as the project grows. Prints "name value
// unit" lines, the per-task cost at two sizes and their ratio.
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

namespace {

// A project of n tasks in phases of 50; every task waits for the one before
// it and for the one seven places back, so the walk follows long chains.
ktTopic* buildProject(int n)
{
    auto* project = new ktTopic(QStringLiteral("P"), ktTopic::ft_PROJECT);
    project->setupProject();
    project->prjRoot()->setStartDate(QDate(2024, 5, 13));
    std::vector<ktTopic*> tasks;
    ktTopic* phase = nullptr;
    for (int i = 0; i < n; ++i) {
        if (i % 50 == 0) {
            phase = new ktTopic(QStringLiteral("phase %1").arg(i / 50));
            project->insertChild(phase, project->childCount(), true);
        }
        auto* t = new ktTopic(QStringLiteral("task %1").arg(i));
        phase->insertChild(t, phase->childCount(), true);
        tasks.push_back(t);
    }
    // Latest first: a new link's target has no links yet, so the cycle
    // test stays short while the project is built.
    for (int i = n - 1; i > 0; --i) {
        tasks[size_t(i)]->addLink(new ktLink(tasks[size_t(i) - 1]));
        if (i >= 7)
            tasks[size_t(i)]->addLink(new ktLink(tasks[size_t(i) - 7]));
    }
    return project;
}

// Microseconds per task of one recalculation (the best of three runs).
double perTask(int n)
{
    ktTopic* project = buildProject(n);
    qint64 best = -1;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        project->prjRoot()->recalcSchedule();
        const qint64 ns = t.nsecsElapsed();
        if (best < 0 || ns < best)
            best = ns;
    }
    std::printf("recalc_%d_tasks %.1f ms\n", n, double(best) / 1e6);
    project->release();
    return double(best) / 1e3 / n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The walk writes debug lines only on failures; keep the output clean.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const double small = perTask(10000);
    const double large = perTask(40000);
    std::printf("recalc_per_task_10000 %.3f us\n", small);
    std::printf("recalc_per_task_40000 %.3f us\n", large);
    std::printf("recalc_per_task_ratio %.2f x\n", large / small);
    return 0;
}
