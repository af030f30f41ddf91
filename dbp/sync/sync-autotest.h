#pragma once
// The automatic sync self-test: it switches to a database of its own
// ("sync-auto-test"), wipes it, fills it with generated topics, a project
// and word groups (from level 4 on also images, an export of a branch and
// its import), then retitles and moves items and words at random, and after
// every step synchronises with a local folder, twice when the first sync
// changed anything: the second must find both copies identical.
//
// Its two folders (the local sync folder and the folder of images to
// import) are settings that name folders inside the data folder; a value
// that leads out of it, or through a symbolic link, is refused, since the
// test deletes and rewrites what it finds there.
//
// Log: each line is a debug line "[s-auto][" + text ("[s-auto][error]" +
// text for a failure) and is kept in lines(), without that prefix (an error
// as "[error]" + text).
//
// GUI thread; it waits for the background jobs it starts.

#include <QString>
#include <QStringList>

#include <functional>

class ktTopic;

namespace dbp {
class WordsGroupManager;
}
namespace snc {
class cit;
}

class SyncAutoTest {
public:
    static constexpr int kDrawPercent = 30;
    static const QString kDatabaseName;  // "sync-auto-test"
    static const QString kWorkingBranch; // "WORKING-BRANCH-swig-3.0.5"

    explicit SyncAutoTest(int level);

    // Runs every step with its sync check; true when all passed. The first
    // failure ends the run (nothing is rolled back).
    bool run();

    int level() const { return m_level; }
    // 7 below level 4, else 10.
    int stepCount() const { return m_level < 4 ? 7 : 10; }
    const QStringList& lines() const { return m_lines; }

    // The local sync folder and the image folder of the settings, absolute;
    // empty (with the reason in the run log) when the setting leads out of
    // the data folder or through a symbolic link.
    static QString syncFolder();
    static QString imagesFolder();
    // The same test for any folder named relative to the data folder (an
    // absolute path inside it is accepted too).
    static QString folderInDataRoot(const QString& setting);

    // The random draws: 0 (the default) seeds each randomising pass from the
    // current time; another seed makes the run repeatable. The default for
    // every run without a seed of its own can be set process-wide.
    void setSeed(quint32 seed) { m_seed = seed; }
    quint32 seed() const { return m_seed; }
    static void setDefaultSeed(quint32 seed);

    // Called after each step that succeeded, before its sync check, with the
    // step's number; false fails the run. Lets a long test edit or break
    // things between the steps.
    using StepHook = std::function<bool(int step)>;
    void setStepHook(StepHook hook) { m_stepHook = std::move(hook); }

private:
    void log(const QString& text);
    void logError(const QString& text);

    bool runStep(int step);
    bool syncCheck();
    bool syncOnce();
    void waitForJob();

    bool openTestDatabase();
    bool cleanOutline();
    bool generateTree();
    bool generateProject();
    bool generateTags();
    bool importImages();
    bool exportWorkingBranch();
    bool importExported();
    bool randomizeTitles();
    bool randomizePositions();

    ktTopic* workingBranch();
    bool titlePass(snc::cit* root, const QString& title);
    bool wordTextPass(dbp::WordsGroupManager* manager);
    bool itemMovePass();
    bool wordMovePass(dbp::WordsGroupManager* manager);
    // Seeds the draws of one randomising pass.
    void seedDraws();
    bool draw();
    quint32 bounded(quint32 n);

    QString exportArea() const;
    QString exportedFile() const;

    int m_level;
    QStringList m_lines;
    QString m_syncFolder;
    quint32 m_seed;
    int m_passes = 0;
    quint64 m_state = 0;
    StepHook m_stepHook;
};
