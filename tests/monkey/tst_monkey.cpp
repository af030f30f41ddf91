// The whole main window under seeded random real input, on the sample
// outline and on a larger generated one, each with a code folder and a
// template database of its own for the dialogs to work on. A run fails when the process dies
// (a sanitizer report, a crash), when a unit of work stays open between
// events, or when the tree in memory and the file read back differ; it
// prints its seed and its last 20 events. VLM_MONKEY_SEED runs that seed
// alone, VLM_MONKEY_STEPS sets the number of steps (VLM_MONKEY_VERBOSE
// prints every event, VLM_MONKEY_CHECK_EVERY checks file and memory more
// often, 1 after every step, to find the step that parted them).
#include "monkey.h"

#include "../window/windowfixture.h"
#include "dialog-settle.h"

#include "app/frame-services.h"
#include "dialogs/log-viewer.h"
#include "frame/diff-program.h"
#include "frame/url-opener.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "sync/code-sync.h"
#include "sync/sync-services.h"

#include <QtTest>

using vlmtest::addTopic;

namespace {

constexpr int kDefaultSteps = 150;
constexpr int kCheckEvery = 25;

int steps()
{
    const int n = qEnvironmentVariableIntValue("VLM_MONKEY_STEPS");
    return n > 0 ? n : kDefaultSteps;
}

int checkEvery()
{
    const int n = qEnvironmentVariableIntValue("VLM_MONKEY_CHECK_EVERY");
    return n > 0 ? n : kCheckEvery;
}

QList<quint64> seeds(const QList<quint64>& fixed)
{
    bool ok = false;
    const quint64 one = qEnvironmentVariable("VLM_MONKEY_SEED").toULongLong(&ok);
    return ok ? QList<quint64>{one} : fixed;
}

// The code-sync dialog's "Diff" shows nothing.
class NoDiff : public dbp::DiffProgram {
public:
    bool compare(const QString&, const QString&) override { return true; }
};

// The services main installs before its window; web addresses are only
// recorded, no diff program is started.
void installAsMain()
{
    static NoDiff noDiff;
    installFrameServices();
    dbp::installSyncServices();
    installLogViewer();
    dbp::setUrlOpener([](const QUrl& url) { qInfo() << "monkey: url not opened" << url; });
    dbp::setDiffProgram(&noDiff);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// What the monkey's dialogs work on, inside the data folder: a code folder
// mirrored by a topic, synced once and with one note edited since (so both
// lists of the code-sync dialog have rows), and a template database (a copy
// of the sample) in an installation folder of its own.
bool prepareDialogFixtures(const vlmtest::TempDataRoot& root)
{
    const QString folder = root.file(QStringLiteral("code"));
    if (!writeFile(folder + QStringLiteral("/main.cpp"), "int main() { return 0; }\n")
        || !writeFile(folder + QStringLiteral("/lib/util.h"), "#pragma once\n")
        || !writeFile(folder + QStringLiteral("/lib/util.cpp"), "// util\n"))
        return false;
    ktTopic* code = ktTopic::newCodeRootTopic(folder, QStringLiteral("code/"), QStringLiteral("*.h *.cpp"));
    if (!dbp::dataDB()->root()->appendChild(code)) {
        code->release();
        return false;
    }
    if (!code->ensurePersistant(-1, ktItem::pf_ALL))
        return false;
    {
        dbp::CodeSync sync(code);
        sync.collectModifications();
        if (sync.sync() != dbp::CodeSync::SyncResult::Done)
            return false;
    }
    if (ktTopic* main = code->childTopicByTitle(QStringLiteral("main.cpp")))
        main->firstComment()->setContent(QStringLiteral("<p>int main() { return 1; }</p>"),
                                         QStringLiteral("int main() { return 1; }"));
    // A file new on disk since the sync.
    if (!writeFile(folder + QStringLiteral("/lib/extra.cpp"), "// extra\n"))
        return false;
    const QString install = root.file(QStringLiteral("install"));
    QDir().mkpath(install);
    return QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/outline-sample.n8d"),
                       install + QStringLiteral("/v6-templates.n8d"));
}

// About 400 topics in four levels with notes, marks, a project with linked
// tasks, retired items and a filled recycle bin, all stored.
bool generateOutline(quint64 seed)
{
    QRandomGenerator rng(seed);
    RootTopic* root = dbp::dataDB()->root();
    std::vector<ktTopic*> all;
    for (int a = 0; a < 8; ++a) {
        ktTopic* top = addTopic(root, QStringLiteral("Area %1").arg(a));
        if (!top)
            return false;
        top->setExpanded(a % 2 == 0);
        for (int b = 0; b < 6; ++b) {
            ktTopic* mid = addTopic(top, QStringLiteral("Group %1.%2").arg(a).arg(b));
            mid->setExpanded(b % 3 == 0);
            for (int c = 0; c < 7; ++c) {
                ktTopic* leaf = addTopic(mid, QStringLiteral("Item %1.%2.%3 x").arg(a).arg(b).arg(c));
                all.push_back(leaf);
                if (c == 3)
                    addTopic(leaf, QStringLiteral("Detail of %1.%2").arg(a).arg(b));
            }
        }
    }
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Big project"));
    if (!root->appendChild(project)) {
        project->release();
        return false;
    }
    std::vector<ktTopic*> tasks;
    for (int i = 0; i < 12; ++i)
        tasks.push_back(addTopic(project, QStringLiteral("Task %1").arg(i)));
    ktTopic* bin = ktTopic::recycleBinTopic();
    for (int i = 0; i < 5; ++i)
        addTopic(bin, QStringLiteral("Thrown %1").arg(i));
    if (!root->ensurePersistant(-1, ktItem::pf_ALL))
        return false;
    project->setupProject();
    for (size_t i = 1; i < tasks.size(); ++i) {
        tasks[i]->setTaskDuration(1 + int(i % 4));
        if (i % 3 != 0)
            ktLink::linkItems(tasks[i], tasks[i > 1 ? i - 1 - (i % 2) : 0], false);
    }
    for (ktTopic* t : all) {
        switch (rng.bounded(8)) {
        case 0: t->setToDo(1 + int(rng.bounded(3)), int(rng.bounded(101))); break;
        case 1: t->setColor(1 + int(rng.bounded(6))); break;
        case 2: t->setHotspot(1 + int(rng.bounded(3)), 1); break;
        case 3: t->setRetired(true); break;
        case 4:
            t->addComment(new ktComment(QStringLiteral("<p>note of %1 with x and X</p>").arg(t->title()),
                                        QStringLiteral("note of %1 with x and X").arg(t->title())));
            if (!t->ensurePersistant(0, ktItem::pf_ALL))
                return false;
            break;
        default: break;
        }
    }
    project->setupProject();
    return true;
}

} // namespace

class TstMonkey : public QObject {
    Q_OBJECT
private slots:
    void sample_data();
    void sample();
    void largeOutline_data();
    void largeOutline();

private:
    void runOn(quint64 seed, bool large);
};

void TstMonkey::runOn(quint64 seed, bool large)
{
    const int n = steps();
    qInfo().noquote() << QStringLiteral("monkey seed %1, %2 steps%3").arg(seed).arg(n).arg(large ? " (large)" : "");
    wt::Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    installAsMain();
    QVERIFY(p.start());
    if (large)
        QVERIFY(generateOutline(seed));
    QVERIFY(prepareDialogFixtures(p.root));
    updateMainView(-1, false);
    QVERIFY(vlmtest::settleModel());
    // The start itself leaves memory and file alike.
    QCOMPARE(mk::Monkey::compareWithFile(p.root.file(QStringLiteral("monkey-start"))), QString());
    bool ok = false;
    QString report;
    {
        mk::Monkey monkey(p, seed);
        ok = monkey.run(n, checkEvery());
        report = monkey.report() + QStringLiteral("\n") + monkey.failure();
        qInfo().noquote() << QStringLiteral("monkey seed %1: %2 boxes answered").arg(seed).arg(monkey.boxesAnswered());
    }
    if (!ok)
        qInfo().noquote() << report; // in full: a failure message is cut short
    QVERIFY2(ok, "the monkey's report is above");
    p.stop();
}

void TstMonkey::sample_data()
{
    QTest::addColumn<quint64>("seed");
    for (quint64 s : seeds({1, 54, 20240531}))
        QTest::newRow(qPrintable(QString::number(s))) << s;
}

void TstMonkey::sample()
{
    QFETCH(quint64, seed);
    runOn(seed, false);
}

void TstMonkey::largeOutline_data()
{
    QTest::addColumn<quint64>("seed");
    for (quint64 s : seeds({7}))
        QTest::newRow(qPrintable(QString::number(s))) << s;
}

void TstMonkey::largeOutline()
{
    QFETCH(quint64, seed);
    runOn(seed, true);
}

QTEST_MAIN(TstMonkey)
#include "tst_monkey.moc"
