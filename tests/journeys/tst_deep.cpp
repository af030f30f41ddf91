// Journey: a database with a chain of 10,000 nested topics, every one of
// them expanded, and a project of 10,000 tasks each waiting for the next.
// The program loads it at the start and shows it in every view that walks
// the tree: the classic outline (the deepest row clicked and left with the
// arrow key), the lists by to-do, colour, date and type, a search, the fit
// and note views, the index cards, the move dialog's outline, the task
// table, the Gantt chart, the work-breakdown graph (with the chain of the
// selected topic's ancestors, and whole) and the critical-path graph along
// the dependency chain. Then it is synced twice with a local folder, an
// image moved between two of its deepest topics in between, exported whole,
// and read back from the file.
//
// The run is held to a 1 MB main-thread stack, what the program's Windows
// target gives its main thread: the test re-executes itself under that
// limit. A walk that recursed once per level would overflow it.
#include "journeyfixture.h"

#include "app/markup-owner.h"
#include "dialogs/topic-select-dlg.h"
#include "model/ktimage.h"
#include "plan/cpm-panel.h"
#include "plan/gv-items.h"
#include "plan/table-panel.h"
#include "plan/wbs-panel.h"
#include "scene/tab-control.h"
#include "sync/bk-job.h"
#include "sync/sync-controller.h"
#include "sync/sync-state.h"
#include "window/workspace-types.h"

#include <QDirIterator>
#include <QImage>
#include <QSqlQuery>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kDepth = 10000;
constexpr int kTasks = 10000;
constexpr rlim_t kStackBytes = 1024 * 1024;
const char* const kReexecMarker = "VLM_DEEP_SMALL_STACK";

const QString kDeepProject = QStringLiteral("Deep project");
const QString kTaskChain = QStringLiteral("Task chain");
const QString kImageName = QStringLiteral("deep.png");
// The topics the image moves between, near the bottom of the chain.
constexpr int kImageFrom = 9000;
constexpr int kImageTo = 9500;

QString level(int i)
{
    return QStringLiteral("level %1").arg(i);
}

// Re-executes the test under the stack limit when it runs with more; false
// when the limit cannot be had.
bool runUnderSmallStack(char** argv)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0)
        return false;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= kStackBytes)
        return true;
    if (qEnvironmentVariableIsSet(kReexecMarker))
        return false; // the limit did not hold across the exec
    limit.rlim_cur = kStackBytes;
    if (setrlimit(RLIMIT_STACK, &limit) != 0)
        return false;
    qputenv(kReexecMarker, "1");
    execv("/proc/self/exe", argv);
    return false;
}

bool exec(QSqlQuery& q, const QVariantList& values)
{
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

// Both chains written into the database file after its own rows, in one
// transaction: "Deep project" (expanded) with "level 1" to "level 10000",
// each the only child of the one before, all expanded; to-do marks and
// colours on every thousandth, a note and a task of two days on the
// deepest, an image on level 9000. "Task chain" (collapsed) with "task 1"
// to "task 10000", task i waiting for task i + 1.
bool writeDeepRows(const QString& path)
{
    bool ok = false;
    {
        QSqlDatabase c;
        const QString name = QStringLiteral("deep-fill");
        if (dbp::openConnection(c, name, path)) {
            QSqlQuery q(c), tree(c), note(c), image(c), prj(c), task(c), link(c);
            ok = q.exec(QStringLiteral("SELECT max(oid) FROM vlm_tree")) && q.next();
            const int base = q.value(0).toInt() + 1;
            const int deepTop = base;
            const int chainTop = base + kDepth + 1;
            ok = ok && c.transaction()
                && tree.prepare(QStringLiteral(
                    "INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, is_expanded, title, todo, todo_done, "
                    "hotspot, color, retired, font_attr, mdc, mvc, outline_label, mod_time, gconfig) "
                    "VALUES(?, ?, ?, 1, ?, ?, ?, ?, 0, 0, ?, 0, 0, 4294967295, 4294967295, 0, 1700000000, 1)"))
                && note.prepare(QStringLiteral("INSERT INTO vlm_notes(oid, nindex, note_text, note_plain_text, mdc, "
                                               "mvc, mod_time) VALUES(?, 1000, ?, ?, 4294967295, 4294967295, "
                                               "1700000000)"))
                && image.prepare(QStringLiteral("INSERT INTO vlm_images(oid, imindex, file_name, source_ref, mdc, "
                                                "mvc, mod_time) VALUES(?, 1000, ?, '', 4294967295, 4294967295, "
                                                "1700000000)"))
                && prj.prepare(QStringLiteral("INSERT INTO vlm_prj(oid, start_time, budget, mdc) "
                                              "VALUES(?, 1715558400, 0, 4294967295)"))
                && task.prepare(QStringLiteral("INSERT INTO vlm_prj_details(oid, duration, cost, mdc) "
                                               "VALUES(?, ?, 0, 4294967295)"))
                && link.prepare(QStringLiteral("INSERT INTO vlm_dlinks(oid, depend_oid, mdc) VALUES(?, ?, 4294967295)"));
            ok = ok && exec(tree, {deepTop, 0, 2000000, 2, 1, kDeepProject, 0, 0}) && exec(prj, {deepTop});
            for (int i = 1; ok && i <= kDepth; ++i) {
                const bool marked = i % 1000 == 0;
                ok = exec(tree, {deepTop + i, deepTop + i - 1, 1000, 0, 1, level(i), marked ? 1 : 0, marked ? 3 : 0});
            }
            const int deepest = deepTop + kDepth;
            ok = ok && exec(note, {deepest, QStringLiteral("<p>the bottom</p>"), QStringLiteral("the bottom")})
                && exec(task, {deepest, 2.0}) && exec(image, {deepTop + kImageFrom, kImageName});
            ok = ok && exec(tree, {chainTop, 0, 2001000, 2, 0, kTaskChain, 0, 0}) && exec(prj, {chainTop});
            for (int i = 1; ok && i <= kTasks; ++i) {
                ok = exec(tree, {chainTop + i, chainTop, 1000 * i, 0, 0, QStringLiteral("task %1").arg(i), 0, 0})
                    && exec(task, {chainTop + i, 1.0});
                if (ok && i < kTasks)
                    ok = exec(link, {chainTop + i, chainTop + i + 1});
            }
            ok = ok && c.commit();
        }
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    return ok;
}

// How deep the chain under the topic runs in the file, and the title at
// its bottom.
QPair<int, QString> fileChain(const QString& path, const QString& top)
{
    QPair<int, QString> out{0, QString()};
    QSqlDatabase c;
    const QString name = QStringLiteral("deep-probe");
    if (dbp::openConnection(c, name, path)) {
        QSqlQuery q(c);
        q.prepare(QStringLiteral("SELECT oid FROM vlm_tree WHERE title = ?"));
        q.addBindValue(top);
        int oid = q.exec() && q.next() ? q.value(0).toInt() : -1;
        QSqlQuery child(c);
        child.prepare(QStringLiteral("SELECT oid, title FROM vlm_tree WHERE pid = ?"));
        while (oid > 0) {
            child.addBindValue(oid);
            if (!child.exec() || !child.next())
                break;
            oid = child.value(0).toInt();
            out.second = child.value(1).toString();
            ++out.first;
        }
    }
    c.close();
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return out;
}

// The owner of the image named so in the file, by title.
QString fileImageOwner(const QString& path)
{
    return wt::fileValue(path, QStringLiteral("SELECT t.title FROM vlm_images i JOIN vlm_tree t ON t.oid = i.oid "
                                              "WHERE i.file_name = '%1'")
                                   .arg(kImageName))
        .toString();
}

// The image files with the name below the sync folder, relative to it.
QStringList syncedImageFiles(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, {kImageName}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    return out;
}

// The controller of a finished sync deletes itself at the next pass of the
// event loop.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ProtoGItem* mainRow(wt::Program& p, ktItem* item)
{
    return item ? p.scene()->findGItem(item) : nullptr;
}

// A click on the workspace tab at the index (Gantt, WBS, CPM, Notes) of
// the strip that shows: beside the project view, or beside the notes.
bool clickProjectTab(wt::Program& p, int index)
{
    TabControl* strip = p.outline()->workspace()->projectTabs();
    if (!strip || !strip->isVisible())
        strip = p.outline()->wspaceTabs();
    if (!strip || !strip->isVisible() || index >= strip->mainTabs().size())
        return false;
    return wt::clickTab(strip, strip->mainTabs().at(index)->id);
}

// The first panel of the project scene, as the panel type wanted.
template <class Panel>
Panel* projectPanel(wt::Program& p)
{
    OutlineSceneBase* s = p.outline()->workspace()->projectScene();
    return s && s->panelCount() > 0 ? dynamic_cast<Panel*>(s->panelAt(0)) : nullptr;
}

// The graph left out for its size says how many boxes it had.
template <class Panel>
bool saysTooLarge(Panel* panel, int nodes)
{
    if (!panel || !panel->lastLayoutTooLarge())
        return false;
    for (const GVGraphLabel* label : panel->labelItems())
        if (label->text() == GraphVizBuilder::tooLargeText(nodes))
            return true;
    return false;
}

} // namespace

class TstDeep : public QObject {
    Q_OBJECT
private slots:
    void theStackIsSmall();
    void deepChainInEveryViewAndSynced();
};

void TstDeep::theStackIsSmall()
{
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_STACK, &limit), 0);
    QVERIFY(limit.rlim_cur != RLIM_INFINITY);
    QVERIFY2(limit.rlim_cur <= kStackBytes, qPrintable(QString::number(limit.rlim_cur)));
}

void TstDeep::deepChainInEveryViewAndSynced()
{
    vlmtest::MessageCapture log;
    wt::Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    const QString file = wt::defaultDbPath(p.root);
    QVERIFY(writeDeepRows(file));
    jr::installAsMain(p, true);
    MainWindow* w = p.start();
    QVERIFY(w);
    const int rh = dbp::row_height();

    // The classic outline: one row per level, each a row height further in.
    ot::showWholeOutline(w, op_CLASSIC);
    ktTopic* deepest = wt::topicTitled(level(kDepth));
    QVERIFY(deepest);
    for (int i : {1, 5000, kDepth}) {
        ProtoGItem* row = mainRow(p, wt::topicTitled(level(i)));
        QVERIFY2(row, qPrintable(level(i)));
        QCOMPARE(row->indent(), i * rh);
    }
    QVERIFY(p.scene()->panelAt(0)->rowCount() > kDepth);
    // Clicked at the bottom, then one up with the arrow key.
    QVERIFY(jr::clickRow(p, deepest));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTRY_COMPARE(p.scene()->selectedGItem(false), mainRow(p, wt::topicTitled(level(kDepth - 1))));

    // The lists and the other outlines.
    mainModel()->setRootTopic(dbp::dataDB()->root());
    for (int policy : {op_TODO, op_COLORS, op_BY_DATE, op_BY_TYPE, op_FIT, op_NOTE, op_ICARD, op_CLASSIC}) {
        w->setMainPolicy(policy);
        QCOMPARE(w->policy(), policy);
    }
    QVERIFY(mainModel()->showToDoList(0).size() >= size_t(kDepth / 1000));
    QCOMPARE(w->policy(), int(op_TODO));
    QVERIFY(mainRow(p, wt::topicTitled(level(kDepth))));
    const std::vector<ktItem*>& found = mainModel()->runSearch(level(kDepth), 3, -1);
    QVERIFY(std::find(found.begin(), found.end(), deepest) != found.end());
    QVERIFY(mainRow(p, deepest));

    // The move dialog's outline reaches the bottom too (the move toolbar
    // shows in the fit view).
    ot::showWholeOutline(w, op_FIT);
    QVERIFY(jr::clickRow(p, wt::topicTitled(level(1))));
    bool dialogShowedBottom = false;
    {
        jr::ModalScript script([&](QWidget* modal) {
            if (auto* dlg = qobject_cast<TopicSelectDlg*>(modal))
                dialogShowedBottom = dlg->scene()->findGItem(deepest) != nullptr;
            modal->close();
        });
        QVERIFY(ot::clickTool(w->moveToolbar, QStringLiteral("Move to")));
        QTRY_COMPARE(script.seen, QStringList{"MoveItemDlg"});
    }
    QVERIFY(dialogShowedBottom);
    QCOMPARE(wt::topicTitled(level(1))->parentTopic(), wt::topicTitled(kDeepProject));

    // The task chain's table, Gantt chart and critical-path graph: the first
    // task waits for all the others, one after the other (with the Begin
    // box).
    ktTopic* firstTask = wt::topicTitled(QStringLiteral("task 1"));
    QVERIFY(firstTask);
    ot::showWholeOutline(w, op_CLASSIC);
    QVERIFY(locateItemInOutline(firstTask));
    QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
    QCOMPARE(w->policy(), int(op_PLAN_TABLE));
    QCOMPARE(mainModel()->outlineRoot(), wt::topicTitled(kTaskChain));
    QTRY_COMPARE(p.outline()->workspace()->wspaceType(), int(op_PLAN_GANTT));
    QTRY_VERIFY(p.outline()->workspace()->projectScene()->findGItem(wt::topicTitled(QStringLiteral("task %1").arg(kTasks))));
    QVERIFY(clickProjectTab(p, 2));
    QTRY_COMPARE(p.outline()->workspace()->wspaceType(), int(op_PLAN_CPM));
    QTRY_VERIFY(saysTooLarge(projectPanel<OutlinePanelCPM>(p), kTasks + 1));
    // The plan table comes back to a Gantt chart or a WBS only.
    QVERIFY(clickProjectTab(p, 1));
    QTRY_COMPARE(p.outline()->workspace()->wspaceType(), int(op_PLAN_WBS));

    // The deep project's task table (its Gantt chart has the same rows), and
    // its WBS: twenty boxes from the top and the chain up from the selected
    // bottom task, then the whole chain.
    ot::showWholeOutline(w, op_CLASSIC);
    QVERIFY(locateItemInOutline(deepest));
    QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
    QCOMPARE(w->policy(), int(op_PLAN_TABLE));
    QCOMPARE(mainModel()->outlineRoot(), wt::topicTitled(kDeepProject));
    ProtoGItem* tableRow = mainRow(p, deepest);
    QVERIFY(tableRow && dynamic_cast<TablePanel*>(tableRow->panel()));
    QCOMPARE(tableRow->indent(), kDepth * rh);
    QTRY_COMPARE(p.outline()->workspace()->wspaceType(), int(op_PLAN_WBS));
    // The project, twenty levels, and the rest of the chain up from the
    // deepest task: every topic of the project once.
    QTRY_VERIFY(saysTooLarge(projectPanel<OutlinePanelWBS>(p), kDepth + 1));
    AppSettings::setGraphNodesLimit(2 * kDepth);
    QVERIFY(clickProjectTab(p, 2));
    QTRY_COMPARE(p.outline()->workspace()->wspaceType(), int(op_PLAN_CPM));
    QVERIFY(clickProjectTab(p, 1));
    QTRY_COMPARE(p.outline()->workspace()->wspaceType(), int(op_PLAN_WBS));
    QTRY_VERIFY(saysTooLarge(projectPanel<OutlinePanelWBS>(p), kDepth + 1));
    AppSettings::setGraphNodesLimit(20);

    // Synced into an empty folder: the file is replaced by the merged copy
    // and shown again.
    ot::showWholeOutline(w, op_CLASSIC);
    ktTopic* from = wt::topicTitled(level(kImageFrom));
    QVERIFY(from);
    from->ensureImagesLoaded();
    QCOMPARE(int(from->images().size()), 1);
    auto* image = dynamic_cast<ktImageAttachment*>(from->images().front());
    QVERIFY(image);
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(QDir().mkpath(QFileInfo(image->imageFilePath()).path()));
    QVERIFY(picture.save(image->imageFilePath()));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(dbp::startLocalSync(folder.path(), true));
    flushDeletes();
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(!dbp::lastSyncWasInSync());
    QVERIFY(dbp::isDataDBOpen());
    QTRY_VERIFY(mainRow(p, wt::topicTitled(level(kDepth))));
    const QStringList before = syncedImageFiles(folder.path());
    QCOMPARE(before.size(), 1);

    // The image moved to a deeper topic; the next sync moves the remote
    // file too, which needs the image's id from the whole merged tree.
    from = wt::topicTitled(level(kImageFrom));
    ktTopic* to = wt::topicTitled(level(kImageTo));
    QVERIFY(from && to);
    from->ensureImagesLoaded();
    image = dynamic_cast<ktImageAttachment*>(from->images().front());
    QVERIFY(image);
    QVERIFY(move_images_to_owner({image}, to, 0));
    QVERIFY(dbp::startLocalSync(folder.path(), true));
    flushDeletes();
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(!dbp::lastSyncWasInSync());
    QTRY_VERIFY(mainRow(p, wt::topicTitled(level(kDepth))));
    const QStringList after = syncedImageFiles(folder.path());
    QCOMPARE(after.size(), 1);
    QVERIFY2(after != before, qPrintable(after.join(' ')));
    QVERIFY(log.contains(QStringLiteral("media resolution completed..")));
    QVERIFY(!log.contains(QStringLiteral("can't locate image")));

    // The chain exported with File / Export selected: the job copies the
    // whole chain into a new file.
    QTemporaryDir exports;
    QVERIFY(exports.isValid());
    ktTopic* top = wt::topicTitled(level(1));
    QTRY_VERIFY(mainRow(p, top));
    QVERIFY(jr::clickRow(p, top));
    p.prompter.answerText(exports.path());
    QAction* exportAction = jr::menuAction(w, QStringLiteral("&File"), QStringLiteral("Export selected"));
    QVERIFY(exportAction);
    exportAction->trigger();
    QVERIFY(vlmtest::waitFor([] { return !dbp::isBKJobRunning(); }));
    const QStringList exported = QDir(exports.path()).entryList({QStringLiteral("velmora-export*")}, QDir::Dirs);
    QCOMPARE(exported.size(), 1);
    const QString exportedFile = QDir(exports.path()).filePath(exported.first() + QStringLiteral("/v6-velmora.n8d"));
    QCOMPARE(fileChain(exportedFile, level(1)), qMakePair(kDepth - 1, level(kDepth)));
    // Expected: a database that never synced has no sync record until its
    // first sync makes one, and its load says so; a WBS built while the
    // plan view comes up with the outline root still selected says that
    // the root has no place in its graph.
    QStringList errors;
    for (const QString& e : log.errors())
        if (!e.endsWith(QLatin1String(":root DB record not found 0 0 1"))
            && !(e.contains(QLatin1String(":expected parent for")) && e.endsWith(QLatin1String(":My Data"))))
            errors << e;
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));

    // Closed: the file holds both chains whole, the image at its new place.
    p.stop();
    QCOMPARE(fileChain(file, kDeepProject), qMakePair(kDepth, level(kDepth)));
    QCOMPARE(fileImageOwner(file), level(kImageTo));
    QVERIFY(wt::fileValue(file, QStringLiteral("SELECT count(*) FROM vlm_dlinks")).toInt() >= kTasks - 1);
}

int main(int argc, char** argv)
{
    if (!runUnderSmallStack(argv)) {
        std::fprintf(stderr, "cannot run under a %d KB stack\n", int(kStackBytes / 1024));
        return 2;
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstDeep test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deep.moc"
