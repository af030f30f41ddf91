// The log viewer: how the logs become rows (repeats folded, filters, the
// sections of a sync log, archive error counts, sync work folders, sync ids
// in lines), then the dialog itself over a run log of 200 KB written by the
// program's message handler, driven by clicks and keys: tabs, the sync
// folder combo, the archives, the filter editor, copy and find.
#include "../dialogs/dialogsfixture.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "dialogs/log-viewer.h"
#include "frame/fonts.h"
#include "frame/sync-status-view.h"
#include "logfixture.h"
#include "scene/hud-button.h"
#include "scene/outline-gitem.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

using logview::LogFilter;

// The rows of a tree as text: one per line, the display title, "*" after a
// bold one, group members indented by two blanks.
QStringList dump(ktTopic* root, const QString& indent = QString())
{
    // The root itself gives no row; its children start at the given indent. With indent "" a group
    // "BEGIN SYNC" prints flush left and its lines as "  start", so the tests can tell a line
    // inside a group from one beside it.
    QStringList out;
    for (snc::cit* c : root->children()) {
        auto* item = static_cast<ktItem*>(c);
        out << indent + item->displayTitle() + ((item->fontAttr() & ktItem::fa_BOLD) ? QStringLiteral("*") : QString());
        // Only a topic that is not a log line is descended into. The second cast is what keeps a
        // log line a single row even where the first cast accepts it as a topic.
        if (auto* t = dynamic_cast<ktTopic*>(item); t && !dynamic_cast<ktLogLine*>(item))
            out << dump(t, indent + QStringLiteral("  "));
    }
    return out;
}

// Releases a loaded root at the end of the scope.
struct Loaded {
    // The loaders hand their result over with a reference that the caller has to give back.
    // cleanup() compares the count of live objects with the one at the start of the test, so a
    // root kept here would fail the test there.
    ktTopic* root;
    ~Loaded() { root->release(); }
};

// The rows of a scene's panel, as display titles.
QStringList rowTitles(OutlineSceneBase* scene)
{
    // Reads the panel's rows rather than the tree, so the lines of a folded group are missing
    // here. Unlike dump(), it marks neither bold nor depth. A scene without a first panel gives an
    // empty list.
    QStringList out;
    if (ProtoPanel* p = scene->panelAt(0))
        for (ProtoGItem* row : p->rows())
            out << row->item()->displayTitle();
    return out;
}

// Returns the first button with the id, or null when the scene has none; callers test for null
// before they use it.
HudButton* hudButton(OutlineSceneBase* scene, int id)
{
    for (HudButton* b : scene->hudButtons())
        if (b->id() == id)
            return b;
    return nullptr;
}

// A click on a HUD button where the view shows it; its press is delivered
// queued.
void clickHud(OutlineView* view, int id)
{
    HudButton* b = hudButton(view->outlineScene(), id);
    // A failing check returns from this helper only: the test is marked as failed, but its caller
    // runs on. The same holds for the check in clickRow().
    QVERIFY2(b && b->isVisible(), "HUD button not shown");
    // The button lives in scene coordinates while mouse events go to the viewport of a graphics
    // view, hence the mapping. As the press is queued, callers wait for its effect with the QTRY_
    // macros.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->mapFromScene(b->sceneBoundingRect().center()));
}

// A click on the row's title, scrolled into view first.
void clickRow(OutlineView* view, ProtoGItem* row)
{
    QVERIFY(row);
    QGraphicsItem* g = row->gItem();
    // Scrolling has to come before mapFromScene() below, since it changes where a scene point
    // falls in the viewport.
    view->ensureVisible(g, 0, 0);
    const QRectF title = row->calcTitleRect();
    // The title rectangle is in the item's own coordinates. The point lies 4 units in from the
    // left edge and at half height, so a short title is hit as well as a long one.
    const QPointF at = g->mapToScene(QPointF(title.left() + 4, title.center().y()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(at));
}

// With several rows of the same title the first one is returned. Null, when there is none, is
// caught by the check at the top of clickRow().
ProtoGItem* rowTitled(OutlineSceneBase* scene, const QString& title)
{
    if (ProtoPanel* p = scene->panelAt(0))
        for (ProtoGItem* row : p->rows())
            if (row->item()->displayTitle() == title)
                return row;
    return nullptr;
}

void clickTab(QTabWidget* tabs, int index)
{
    QTabBar* bar = tabs->tabBar();
    // Both tabRect() and the click use the coordinates of the bar, so no mapping is needed; the
    // bar is clicked, not the page below it.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
}

// What the settings file holds for the key (read from the file itself).
QString storedSetting(const QString& key)
{
    // A key that was not stored reads as an empty string, so a check against a non-empty value
    // also proves that the key was written.
    QSettings ini(AppSettings::settingsFilePath(), QSettings::IniFormat);
    return ini.value(key).toString();
}

// A shown viewer whose scenes are built and laid out, over a run log of
// 200 KB.
struct Shown {
    // Members are built in the order of declaration: the log has to be written before the viewer
    // that reads it is constructed. The value kept is the number of messages written, which
    // runLogOf200KB() balances against the rows.
    int messages = lt::writeRunLog(200 * 1024);
    LogView view;
    Shown(int tab, const QString& area) : view(tab, area)
    {
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Waits 50 ms past the viewer's own delay after a build, so that the work it puts off is
        // done before a test looks at rows or clicks on buttons.
        QTest::qWait(LogView::kPostBuildDelayMs + 50);
    }
};

} // namespace

// Qt Test calls init() and cleanup() around every test function, and for a function with a _data()
// partner around each of its data rows. So each row starts with a new data root and ends with the
// check for objects left over; the fonts and the model are shared by the whole run.
class LogViewerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The fonts are set up before the model and released after it in cleanupTestCase(), the
        // reverse order.
        QVERIFY(dbp::setup_fonts());
        m_model = new VlmModel;
    }
    void cleanupTestCase()
    {
        delete m_model;
        dbp::release_fonts();
    }
    void init()
    {
        // The settings are loaded after the new root is in place, so that they are read with it.
        // The object count is taken last, which keeps whatever the loading creates out of the
        // comparison in cleanup().
        m_root.reset(new vlmtest::TempDataRoot);
        AppSettings::load();
        m_startObjects = snc::smart_counter::liveObjects();
    }
    void cleanup()
    {
        // Objects handed to deleteLater() still exist until their event is handled. Delivering
        // these events first keeps them from being counted as left over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects);
        m_root.reset();
    }

    // --- the logs as rows -------------------------------------------------

    void workingLog_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("rows");
        // The number in the note is that of the repeats folded away, not the length of the run:
        // three equal lines give the first line and a note with 2. The star is the mark dump()
        // puts after a bold title.
        const QString note = QStringLiteral("<LAST LINE REPEATED %1 times>*");
        // The second and third "A" are folded, and the note comes out when "B" ends the run. "B"
        // is not the last line here, which matters for the next case.
        QTest::newRow("three equal, two others")
            << QByteArray("A\nA\nA\nB\nC\n") << "" << "" << QStringList{"A", note.arg(2), "B", "C"};
        // The run is folded as before, but the line that ends it is also the last of the log, and
        // then no note is shown.
        QTest::newRow("three equal, then the last line")
            << QByteArray("A\nA\nA\nB\n") << "" << "" << QStringList{"A", "B"};
        // The last line of the log gets its own row even if it equals the one before, so this run
        // of two is not folded.
        QTest::newRow("last two equal") << QByteArray("X\nY\nY\n") << "" << "" << QStringList{"X", "Y", "Y"};
        // Two equal lines leave one repeat, four leave three. "C" ends the second run and is not
        // the last line, since "D" follows without a line end, so both notes appear.
        QTest::newRow("two runs") << QByteArray("A\nA\nB\nB\nB\nB\nC\nD")
                                  << "" << "" << QStringList{"A", note.arg(1), "B", note.arg(3), "C", "D"};
        QTest::newRow("no line end at the end") << QByteArray("X\nY") << "" << "" << QStringList{"X", "Y"};
        QTest::newRow("empty") << QByteArray() << "" << "" << QStringList{};
        // The filter compares case, so "KEEP 3" is dropped. The note for the two repeats of "keep
        // 2" goes through the filter too, and is dropped because it does not contain "keep".
        QTest::newRow("in-filter") << QByteArray("keep 1\ndrop\nkeep 2\nkeep 2\nkeep 2\nKEEP 3\nlast keep\n")
                                   << "keep" << "" << QStringList{"keep 1", "keep 2", "last keep"};
        // Both "b 2" lines are filtered out, yet the note on their one repeat stays, since its
        // text has no small "b". It then follows "a 1", a line that was not repeated.
        QTest::newRow("out-filter") << QByteArray("a 1\nb 2\nb 2\nc 3\nd\n")
                                    << "" << "b" << QStringList{"a 1", note.arg(1), "c 3", "d"};
        // A line has to pass both filters: "w: y 2" lacks the "x", and "d: x 3" has it but also
        // contains "d:".
        QTest::newRow("both") << QByteArray("w: x 1\nw: y 2\nd: x 3\nw: x 4\n")
                              << "x" << "d:" << QStringList{"w: x 1", "w: x 4"};
    }

    void workingLog()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(QStringList, rows);
        const QString path = m_root->file(QStringLiteral("run.log"));
        QVERIFY(lt::writeFile(path, text));
        Loaded log{logview::loadWorkingLog(path, LogFilter{in, out})};
        // The five header rows are not filtered themselves: with "keep" as the in-filter they are
        // still expected in full. The size is in bytes because the texts of this test are far
        // below 1 KB.
        const QStringList header{QStringLiteral("Working log"), path, QStringLiteral("Log size %1 (Bytes)").arg(text.size()),
                                 out.isEmpty() ? QStringLiteral("filter-out: NONE") : QStringLiteral("filter-out:") + out,
                                 in.isEmpty() ? QStringLiteral("filter-in: NONE") : QStringLiteral("filter-in:") + in};
        QCOMPARE(dump(log.root), header + rows);
        // A line keeps its line end in its title.
        if (!rows.isEmpty() && text.endsWith('\n'))
            QCOMPARE(static_cast<ktItem*>(log.root->children().back())->title(), rows.last() + QLatin1Char('\n'));
    }

    void sizeLine_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("line");
        // Up to and including 1024 the size is given in bytes, above that in whole KB rounded
        // down: 1025 and 2047 both give 1, and 2048 gives 2.
        QTest::newRow("1 byte") << 1 << "Log size 1 (Bytes)";
        QTest::newRow("1024 bytes") << 1024 << "Log size 1024 (Bytes)";
        QTest::newRow("1025 bytes") << 1025 << "Log size 1 (KB)";
        QTest::newRow("2047 bytes") << 2047 << "Log size 1 (KB)";
        QTest::newRow("2048 bytes") << 2048 << "Log size 2 (KB)";
    }

    void sizeLine()
    {
        QFETCH(int, bytes);
        QFETCH(QString, line);
        const QString path = m_root->file(QStringLiteral("run.log"));
        QVERIFY(lt::writeFile(path, QByteArray(bytes, 'x')));
        Loaded log{logview::loadWorkingLog(path, LogFilter{})};
        // The third row, index 2, is the size line, after the heading and the path.
        QCOMPARE(dump(log.root).value(2), line);
    }

    void missingLogs()
    {
        const QString nowhere = m_root->file(QStringLiteral("none/run.log"));
        // A missing file gives this single row in place of the five header rows.
        Loaded run{logview::loadWorkingLog(nowhere, LogFilter{})};
        QCOMPARE(dump(run.root), QStringList{QStringLiteral("Log file not found")});
        // The line is filtered like any other.
        Loaded filtered{logview::loadWorkingLog(nowhere, LogFilter{QStringLiteral("sid="), QString()})};
        // "Log file not found" does not contain "sid=", so nothing at all is left.
        QCOMPARE(dump(filtered.root), QStringList{});
        Loaded sync{logview::loadSyncLog(nowhere)};
        // No blanks before the message: it stands beside the "BEGIN SYNC" group, not inside it.
        QCOMPARE(dump(sync.root), (QStringList{QStringLiteral("BEGIN SYNC"), QStringLiteral("Log file not found")}));
        QCOMPARE(logview::countArchiveErrors(nowhere), 0);
    }

    void syncLog_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("rows");
        // The header rows of a sync log are the first lines of the "BEGIN SYNC" group. Path and
        // size differ from run to run and case to case, so syncLog() checks them apart and then
        // puts these placeholders in.
        const QStringList head{"BEGIN SYNC", "  History sync log", "  <path>", "  <size>"};
        // The line "sanity test passed" is the last of the first group; what follows stands at the
        // top level until "sync completed", which opens "END SYNC" and is itself the first line in
        // it.
        QTest::newRow("three sections")
            << QByteArray("start\nsanity test passed\nmerged\nsync completed now\nafter\n")
            << head + QStringList{"  start", "  sanity test passed", "merged", "END SYNC", "  sync completed now", "  after"};
        // Without the sanity line the first group is never closed, and "sync completed" then opens
        // no second group.
        QTest::newRow("no sanity test")
            << QByteArray("start\nmerged\nsync completed\n")
            << head + QStringList{"  start", "  merged", "  sync completed"};
        QTest::newRow("not completed") << QByteArray("start\nsanity test passed\nmerged\n")
                                       << head + QStringList{"  start", "  sanity test passed", "merged"};
        // The closing group opens even for the last line of the log, here one without a line end.
        QTest::newRow("completed last")
            << QByteArray("sanity test passed\nsync completed") << head + QStringList{"  sanity test passed", "END SYNC", "  sync completed"};
        // Both marks count only as the beginning of a line: "a sanity test passed" leaves the
        // first group open, and "not sync completed" stays an ordinary line at the top level.
        QTest::newRow("only at the start of a line")
            << QByteArray("a sanity test passed\nsanity test passed\nnot sync completed\n")
            << head + QStringList{"  a sanity test passed", "  sanity test passed", "not sync completed"};
    }

    void syncLog()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, rows);
        // This has to be the log of the default folder, because the end of the test loads it a
        // second time with an empty path and expects the same rows.
        const QString path = m_root->file(QStringLiteral("tmp_sync_area/sync.log"));
        QVERIFY(lt::writeFile(path, text));
        Loaded log{logview::loadSyncLog(path)};
        QStringList got = dump(log.root);
        QCOMPARE(got.value(2), QStringLiteral("  ") + path);
        QCOMPARE(got.value(3), QStringLiteral("  Log size %1 (Bytes)").arg(text.size()));
        got[2] = QStringLiteral("  <path>");
        got[3] = QStringLiteral("  <size>");
        QCOMPARE(got, rows);
        // The groups are open, so that their lines show.
        for (snc::cit* c : log.root->children())
            if (auto* t = dynamic_cast<ktTopic*>(c); t && !dynamic_cast<ktLogLine*>(c))
                QVERIFY(t->isExpanded());
        // The default folder's log when no path is given.
        Loaded byDefault{logview::loadSyncLog(QString())};
        // Compared without the placeholders, so the real path and size have to agree too.
        QCOMPARE(dump(byDefault.root), dump(log.root));
    }

    void archiveErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("errors");
        QTest::newRow("three") << QByteArray("============== [3] ==============\n") << 3;
        // The numbers of the marked lines are added up, 2 + 5 + 1 = 8, whether the brackets come
        // after the equals signs or before them.
        QTest::newRow("summed over lines")
            << QByteArray("a\n==============[2]\nb\n[5]==============\n==============[1]") << 8;
        QTest::newRow("empty brackets") << QByteArray("============== [] ==============\n") << 0;
        QTest::newRow("a letter") << QByteArray("============== [x] ==============\n") << 0;
        // Brackets count only on a line with the full row of equals signs: the first line has
        // none, and the row on the second is shorter than in the other cases.
        QTest::newRow("no equals signs") << QByteArray("errors [3]\n============= [4]\n") << 0;
        // The first closing bracket comes before the opening one, so the pair is not read as a
        // number, although "[3]" follows.
        QTest::newRow("closing first") << QByteArray("==============] [3]\n") << 0;
        // One number per line: the result is 2, neither 7 nor 9.
        QTest::newRow("first brackets count") << QByteArray("============== [2] [7]\n") << 2;
    }

    void archiveErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, errors);
        const QString path = m_root->file(QStringLiteral("a-sync.log"));
        QVERIFY(lt::writeFile(path, text));
        QCOMPARE(logview::countArchiveErrors(path), errors);
    }

    // Archives by name without regard to case, each with its error count.
    void archiveList()
    {
        const QString dir = m_root->file(QStringLiteral("archives/"));
        // The files are written in another order than the list is expected in, so the names decide
        // and not the order of creation.
        QVERIFY(lt::writeFile(dir + QStringLiteral("b-sync.log"), lt::archiveText(0)));
        QVERIFY(lt::writeFile(dir + QStringLiteral("A-sync.log"), lt::archiveText(4)));
        QVERIFY(lt::writeFile(dir + QStringLiteral("c-sync.log"), lt::archiveText(12)));
        Loaded list{logview::loadLogArchives(dir)};
        QCOMPARE(dump(list.root), (QStringList{"A-sync.log", "b-sync.log", "c-sync.log"}));
        QStringList annotations;
        for (snc::cit* c : list.root->children())
            annotations << static_cast<ktLogLine*>(c)->annotation;
        // An archive without errors has an empty annotation rather than "0".
        QCOMPARE(annotations, (QStringList{"4", "", "12"}));
    }

    void syncAreas()
    {
        // Taken are the plain name, as "DEFAULT", and names with a "4" after it, where the rest
        // becomes the label: "tmp_sync_area4abc" gives "abc". The prefix is compared without case,
        // while the label keeps its own, as in "Zed". "tmp_sync_area_x" and "other" match neither
        // form.
        for (const char* name : {"tmp_sync_area4abc", "tmp_sync_area", "TMP_SYNC_AREA4Zed", "tmp_sync_area_x", "other"})
            QVERIFY(QDir(m_root->path()).mkpath(QString::fromLatin1(name)));
        // The name fits, but it belongs to a file, so it must not be listed.
        QVERIFY(lt::writeFile(m_root->file(QStringLiteral("tmp_sync_area4file")), "not a folder"));
        QStringList got;
        for (const logview::SyncArea& a : logview::listSyncAreas(m_root->path()))
            got << a.label + QLatin1Char('|') + QFileInfo(a.logPath).dir().dirName() + QLatin1Char('/')
                    + QFileInfo(a.logPath).fileName();
        // The default comes first, then "abc" before "Zed", although a capital "Z" has the lower
        // character code. No sync.log exists in these folders: a folder is listed with the path
        // its log would have.
        QCOMPARE(got, (QStringList{"DEFAULT synclog|tmp_sync_area/sync.log", "abc synclog|tmp_sync_area4abc/sync.log",
                                   "Zed synclog|TMP_SYNC_AREA4Zed/sync.log"}));
    }

    void syncIds_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("syid");
        QTest::addColumn<int>("kind");
        // The sync id is the text between "sid=" and the first slash, here "1A2B-0C"; the "/3/1"
        // after it is left out. The kind follows the letter after "t=".
        QTest::newRow("topic") << "w: [id=12 L=2 t=T sid=1A2B-0C/3/1]:Plans" << true << "1A2B-0C" << 1;
        QTest::newRow("image") << "[id=3 L=1 t=I sid=1A2B-0C-2/3/1]:x" << true << "1A2B-0C-2" << 11;
        QTest::newRow("note") << "[id=3 L=1 t=C sid=AB-1/1/1]" << true << "AB-1" << 5;
        QTest::newRow("link") << "[id=3 L=1 t=L sid=AB-1/1/1]" << true << "AB-1" << 12;
        // Without a "t=" the kind is 1, the same as for "t=T".
        QTest::newRow("no type") << "sid=AB-12/7" << true << "AB-12" << 1;
        // One dash before the slash is enough for a valid id. "sid=/-" below has the same
        // characters, but nothing stands before its slash.
        QTest::newRow("shortest") << "sid=-/" << true << "-" << 1;
        // The dash has to be part of the id itself; one that comes after the slash does not count.
        QTest::newRow("dash after the slash") << "sid=AB12/3-1" << false << "" << 0;
        QTest::newRow("no dash") << "sid=AB12/31" << false << "" << 0;
        QTest::newRow("no slash") << "sid=AB-12" << false << "" << 0;
        QTest::newRow("too short") << "sid=/-" << false << "" << 0;
        QTest::newRow("no sid") << "id=AB-12/3" << false << "" << 0;
        QTest::newRow("upper case") << "SID=AB-12/3" << false << "" << 0;
    }

    void syncIds()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(QString, syid);
        QFETCH(int, kind);
        // These start values are also what the invalid cases expect after the call, so a rejected
        // line must leave no half-read id or kind behind.
        QString gotId;
        int gotKind = 0;
        QCOMPARE(logview::parseSyncIdLine(line, &gotId, &gotKind), valid);
        QCOMPARE(gotId, syid);
        QCOMPARE(gotKind, kind);
    }

    // --- the dialog ---------------------------------------------------------

    // The run log as the message handler wrote it, 200 KB: every run of
    // three equal messages shows once with its bold note; then the filter
    // editor, opened from the sync tab, narrows the run log and keeps the
    // filters in the settings.
    void runLogOf200KB()
    {
        // With -1 for the tab and no folder name the viewer is expected to open on the run log.
        Shown s(-1, QString());
        LogView& v = s.view;
        const int messages = s.messages;
        const qint64 size = QFileInfo(dbp::run_log_path()).size();
        // The log must come within 1 KB below its target of 204800 bytes. Any size in this range
        // gives 199 when divided by 1024, so the size line reads "Log size 199 (KB)".
        QVERIFY2(size > 199 * 1024 && size < 204800, qPrintable(QString::number(size)));
        QCOMPARE(v.tabs->currentIndex(), int(LogView::tab_WORKING));
        const QStringList rows = rowTitles(v.workingScene);
        QCOMPARE(rows.mid(0, 5), (QStringList{QStringLiteral("Working log"), dbp::run_log_path(),
                                              QStringLiteral("Log size %1 (KB)").arg(size / 1024),
                                              QStringLiteral("filter-out: NONE"), QStringLiteral("filter-in: NONE")}));
        // The start line of the run (when this process wrote none before),
        // then every message once, less the folded repeats.
        const int start = rows.value(5).startsWith(QLatin1String("s: ")) ? 1 : 0;
        const int runs = rows.count(QStringLiteral("w: image resolution already in progress, skipped new process init"));
        // Makes sure there is something to fold; with no runs the checks below would hold without
        // proving anything.
        QVERIFY(runs > 10);
        QCOMPARE(rows.count(QStringLiteral("<LAST LINE REPEATED 2 times>")), runs);
        // Three equal messages become two rows, the line and its note, so each run costs one row.
        // With 300 messages and 12 runs, 288 rows would follow the header and the start line.
        QCOMPARE(rows.size(), 5 + start + messages - runs);
        ProtoPanel* panel = v.workingScene->panelAt(0);
        // Starts at 1 because the row before is looked at too. The same index serves for the
        // titles and the panel's rows, as rowTitles() lists the rows in their order.
        for (int i = 1; i < rows.size(); ++i) {
            if (rows[i] != QLatin1String("<LAST LINE REPEATED 2 times>"))
                continue;
            QVERIFY(rows[i - 1].startsWith(QLatin1String("w: image resolution")));
            QVERIFY(panel->rows()[size_t(i)]->item()->fontAttr() & ktItem::fa_BOLD);
        }
        // Nothing of the log can be edited or marked.
        QVERIFY(!panel->testFlag(ProtoPanel::pf_EDITABLE_TITLES | ProtoPanel::pf_TODO_BOX));
        QVERIFY(panel->testFlag(ProtoPanel::pf_WRAPPED_TITLES | ProtoPanel::pf_ANNOTATIONS));

        // The filters are edited from the sync tab's "Filter".
        clickTab(v.tabs, LogView::tab_SYNC);
        QCOMPARE(v.tabs->currentIndex(), int(LogView::tab_SYNC));
        {
            // The handler is set up before the click because the dialog is modal and has to be
            // answered while it is open. The block ends its life before the next handler is made.
            dt::OnModal<EditLogFilter> edit([](EditLogFilter* e) {
                QCOMPARE(e->inFilterEdit->text(), QString());
                dt::typeInto(e->inFilterEdit, QStringLiteral("sid="));
                dt::typeInto(e->outFilterEdit, QStringLiteral("vlm-db:21"));
                dt::click(e->okButton);
            });
            clickHud(v.syncView, LogView::hb_FILTER);
            QTRY_VERIFY(edit.ran());
        }
        QCOMPARE(storedSetting(QStringLiteral("log-in-filter")), QStringLiteral("sid="));
        QCOMPARE(storedSetting(QStringLiteral("log-out-filter")), QStringLiteral("vlm-db:21"));
        QCOMPARE(v.inFilter(), QStringLiteral("sid="));
        // The run log has been built anew with the filters even though the sync tab is the one in
        // front.
        const QStringList filtered = rowTitles(v.workingScene);
        QCOMPARE(filtered.value(3), QStringLiteral("filter-out:vlm-db:21"));
        QCOMPARE(filtered.value(4), QStringLiteral("filter-in:sid="));
        // More than 20 lines have to pass, so that the loop below does not succeed on an empty
        // list.
        QVERIFY(filtered.size() > 5 + 20);
        // The header is skipped: its row "filter-out:vlm-db:21" contains the very text that no log
        // line may contain.
        for (const QString& row : filtered.mid(5))
            QVERIFY2(row.contains(QLatin1String("sid=")) && !row.contains(QLatin1String("vlm-db:21")), qPrintable(row));

        // Cancel changes nothing.
        {
            dt::OnModal<EditLogFilter> edit([](EditLogFilter* e) {
                // The editor opens with the filter in force, not empty as the first time.
                QCOMPARE(e->inFilterEdit->text(), QStringLiteral("sid="));
                dt::typeInto(e->inFilterEdit, QStringLiteral("nothing"));
                dt::click(e->cancelButton);
            });
            clickHud(v.syncView, LogView::hb_FILTER);
            QTRY_VERIFY(edit.ran());
        }
        QCOMPARE(storedSetting(QStringLiteral("log-in-filter")), QStringLiteral("sid="));
        QCOMPARE(rowTitles(v.workingScene), filtered);

        // "Close".
        clickTab(v.tabs, LogView::tab_WORKING);
        // The run log's own button is used, which is why its tab is brought to the front first:
        // clickHud() requires a visible button.
        clickHud(v.workingView, LogView::hb_CLOSE);
        QTRY_VERIFY(!v.isVisible());
        QCOMPARE(v.result(), int(QDialog::Rejected));
    }

    // The sync log of the folder asked for; another one chosen in the combo;
    // a group folded with the keyboard.
    void syncLogSections()
    {
        QVERIFY(lt::writeFile(m_root->file(QStringLiteral("tmp_sync_area/sync.log")), lt::syncLogText(QStringLiteral("default"))));
        // This log has no "sync completed" line, so there must be no "END SYNC" group, and its
        // last row is a line at the top level.
        QVERIFY(lt::writeFile(m_root->file(QStringLiteral("tmp_sync_area4abc/sync.log")),
                              "sync started abc\nsanity test passed\nmerged 3 topics\n"));
        Shown s(LogView::tab_SYNC, QStringLiteral("abc"));
        LogView& v = s.view;
        QCOMPARE(v.tabs->currentIndex(), int(LogView::tab_SYNC));
        // One entry for each folder, the default first. "abc" is therefore the second, and one
        // step up in the combo reaches the default.
        QCOMPARE(v.syncAreaCombo->count(), 2);
        QCOMPARE(v.syncAreaCombo->currentText(), QStringLiteral("abc synclog"));
        QStringList rows = rowTitles(v.syncScene);
        QCOMPARE(rows.first(), QStringLiteral("BEGIN SYNC"));
        QVERIFY(rows.contains(QStringLiteral("sync started abc")));
        QCOMPARE(rows.last(), QStringLiteral("merged 3 topics"));
        QVERIFY(!rows.contains(QStringLiteral("END SYNC")));

        // The default folder, chosen with the keyboard.
        v.syncAreaCombo->setFocus();
        QTest::keyClick(v.syncAreaCombo, Qt::Key_Up);
        QCOMPARE(v.syncAreaCombo->currentText(), QStringLiteral("DEFAULT synclog"));
        // Read without waiting: the scene has to be rebuilt by the time the key press returns.
        rows = rowTitles(v.syncScene);
        // Rows carry no indent here, so the lines of both groups and those between them form one
        // flat list, from the end of the first group to the end of the log.
        QCOMPARE(rows.mid(rows.indexOf(QStringLiteral("sanity test passed"))),
                 (QStringList{"sanity test passed", "merged 12 topics", "VLM_ERROR: failed to copy picture.png",
                              "uploaded archive", "END SYNC", "sync completed default", "archived"}));
        // The buttons stay after a build that no layout follows.
        for (int id : {LogView::hb_CLOSE, LogView::hb_COPY, LogView::hb_FIND, LogView::hb_FILTER})
            QVERIFY(hudButton(v.syncScene, id) && hudButton(v.syncScene, id)->isVisible());

        // Folding "BEGIN SYNC": its lines go, the rest stays.
        clickRow(v.syncView, rowTitled(v.syncScene, QStringLiteral("BEGIN SYNC")));
        QCOMPARE(v.syncScene->selectedGItem(true)->item()->displayTitle(), QStringLiteral("BEGIN SYNC"));
        // The left arrow folds the selected group, so the click above, which selects the row, has
        // to come first.
        QTest::keyClick(v.syncView, Qt::Key_Left);
        QTRY_VERIFY(!rowTitles(v.syncScene).contains(QStringLiteral("History sync log")));
        // With the lines of the first group gone, its heading is followed directly by the first
        // line at the top level.
        QCOMPARE(rowTitles(v.syncScene).mid(0, 2), (QStringList{"BEGIN SYNC", "merged 12 topics"}));
        // The "END SYNC" group was not folded, so its lines still show.
        QVERIFY(rowTitles(v.syncScene).contains(QStringLiteral("sync completed default")));
    }

    // An archive chosen on its tab shows on the sync tab, once.
    void archives()
    {
        QVERIFY(lt::writeFile(m_root->file(QStringLiteral("tmp_sync_area/sync.log")), lt::syncLogText(QString())));
        const QString dir = dbp::sync_log_archives_dir();
        QVERIFY(lt::writeFile(dir + QStringLiteral("121420-sync.log"), lt::archiveText(2)));
        // The additional line tells this archive's log from the other one when the sync tab is
        // checked below.
        QVERIFY(lt::writeFile(dir + QStringLiteral("121520-sync.log"), lt::archiveText(0) + "extra line\n"));
        Shown s(LogView::tab_ARCHIVES, QString());
        LogView& v = s.view;
        QCOMPARE(rowTitles(v.archiveScene), (QStringList{"121420-sync.log", "121520-sync.log"}));
        auto annotationOf = [&](const QString& title) {
            auto* g = dynamic_cast<ktGItem*>(rowTitled(v.archiveScene, title));
            // A missing row gives a text of its own, so that it cannot be taken for the empty
            // annotation of an archive without errors.
            return g ? g->annotation() : QStringLiteral("<no row>");
        };
        QCOMPARE(annotationOf(QStringLiteral("121420-sync.log")), QStringLiteral("2"));
        QCOMPARE(annotationOf(QStringLiteral("121520-sync.log")), QString());

        clickRow(v.archiveView, rowTitled(v.archiveScene, QStringLiteral("121520-sync.log")));
        // Choosing an archive adds an entry to the combo of the sync tab and selects it; the full
        // path is kept as the entry's data.
        QCOMPARE(v.syncAreaCombo->currentText(), QStringLiteral("history:121520-sync.log"));
        QCOMPARE(v.syncAreaCombo->currentData().toString(), dir + QStringLiteral("121520-sync.log"));
        QVERIFY(rowTitles(v.syncScene).contains(QStringLiteral("extra line")));
        QVERIFY(rowTitles(v.syncScene).contains(dir + QStringLiteral("121520-sync.log")));

        // The other archive is chosen, then the first one again. The second choice of "121520"
        // must select its existing entry and not add another.
        clickRow(v.archiveView, rowTitled(v.archiveScene, QStringLiteral("121420-sync.log")));
        clickRow(v.archiveView, rowTitled(v.archiveScene, QStringLiteral("121520-sync.log")));
        // The default folder and two archives. The archives stand in the order they were first
        // chosen, so "121520" keeps index 1 and "121420" follows it.
        QCOMPARE(v.syncAreaCombo->count(), 3);
        QCOMPARE(v.syncAreaCombo->itemText(1), QStringLiteral("history:121520-sync.log"));
        QCOMPARE(v.syncAreaCombo->itemText(2), QStringLiteral("history:121420-sync.log"));
        QCOMPARE(v.syncAreaCombo->currentIndex(), 1);
    }

    // "Copy" and "Find" on a line of the sync log naming a topic.
    void copyAndFind()
    {
        vlmtest::DataDbScope db(m_root->file(QStringLiteral("v6-velmora.n8d")));
        QVERIFY(db.isOpen());
        {
            auto* t = new ktTopic(QStringLiteral("Plans"));
            QVERIFY(db.root()->appendChild(t));
            // The topic has to be stored before the UPDATE below, which finds its record by the
            // id.
            QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
            QSqlQuery q(dbp::dataDB()->connection());
            // The sync id is set directly in the table, which gives the test a known value; the
            // tree takes it over when the database is reopened.
            QVERIFY(q.exec(QStringLiteral("UPDATE vlm_tree SET syid='1A2B-0C' WHERE oid=%1").arg(t->id())));
        }
        QVERIFY(db.reopen());
        // The topic is looked up again after the reopening, and the pointer from the block above
        // is not used any more.
        ktTopic* plans = at::findTopic(QStringLiteral("Plans"));
        QVERIFY(plans);
        QCOMPARE(plans->syid(), QStringLiteral("1A2B-0C"));
        const QString named = QStringLiteral("merged ") + plans->toDebugString();
        // Well formed, so it passes parseSyncIdLine(), but no item in the database has this id.
        const QString unknown = QStringLiteral("merged [id=99 L=1 t=T sid=FFFF-1/1/1]:gone");
        // The sanity line comes first to close the "BEGIN SYNC" group; the three lines under test
        // then follow each other at the top level.
        QVERIFY(lt::writeFile(m_root->file(QStringLiteral("tmp_sync_area/sync.log")),
                              (QStringLiteral("sanity test passed\n") + named + QLatin1Char('\n') + unknown
                               + QStringLiteral("\nno id here\n"))
                                  .toUtf8()));
        // Answers the outline's locate and records it; the outline may refuse.
        vlmtest::MainRecorder outline;
        // Declared before the viewer, and so destroyed after it: recorder and prompter are there
        // for as long as the viewer may call them.
        vlmtest::ScriptedPrompter prompter;
        Shown s(LogView::tab_SYNC, QString());
        LogView& v = s.view;

        // Nothing selected.
        clickHud(v.syncView, LogView::hb_COPY);
        // Without a selection "Copy" asks for one; the count of messages is carried on through the
        // rest of the test.
        QTRY_COMPARE(prompter.count(QStringLiteral("message")), 1);
        QCOMPARE(prompter.last().text, QStringLiteral("select item to proceed"));

        clickRow(v.syncView, rowTitled(v.syncScene, named));
        // The arrow keys move along the lines.
        QTest::keyClick(v.syncView, Qt::Key_Down);
        QCOMPARE(v.syncScene->selectedGItem(true)->item()->displayTitle(), unknown);
        QTest::keyClick(v.syncView, Qt::Key_Up);
        QCOMPARE(v.syncScene->selectedGItem(true)->item()->displayTitle(), named);
        clickHud(v.syncView, LogView::hb_COPY);
        // The whole title is copied, with the line end that a log line keeps and that
        // displayTitle() does not show.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), named + QLatin1Char('\n'));

        clickHud(v.syncView, LogView::hb_FIND);
        QTRY_COMPARE(outline.calls.filter(QStringLiteral("locateItemInOutline")),
                     QStringList{QStringLiteral("locateItemInOutline(Plans)")});
        // Still the one message from the beginning: a successful find says nothing.
        QCOMPARE(prompter.count(QStringLiteral("message")), 1);

        clickRow(v.syncView, rowTitled(v.syncScene, QStringLiteral("no id here")));
        clickHud(v.syncView, LogView::hb_FIND);
        QTRY_COMPARE(prompter.count(QStringLiteral("message")), 2);
        QCOMPARE(prompter.last().text,
                 QStringLiteral("Selected string does not contain valid sync ID(sid=XXXX-XXXX):no id here\n"));

        clickRow(v.syncView, rowTitled(v.syncScene, unknown));
        clickHud(v.syncView, LogView::hb_FIND);
        // The id could be read this time, so the message differs from the one before: it is the
        // item that is missing, not the id.
        QTRY_COMPARE(prompter.count(QStringLiteral("message")), 3);
        QCOMPARE(prompter.last().text, QStringLiteral("Failed to locate item in database by SYID FFFF-1. Item was "
                                                      "deleted or SYID was changed"));

        // Found but not shown: with retired topics shown that is a fault.
        outline.locates = false;
        // With retired topics already shown there is nothing to offer the user, so the failure
        // goes to the log and no question is asked.
        AppSettings::setShowRetired(true);
        clickRow(v.syncView, rowTitled(v.syncScene, named));
        {
            vlmtest::MessageCapture cap;
            clickHud(v.syncView, LogView::hb_FIND);
            // The second call in all: one from the successful find, one from this refused one.
            QTRY_COMPARE(outline.count(QStringLiteral("locateItemInOutline")), 2);
            QVERIFY(cap.contains(QStringLiteral("LogView:")));
            QVERIFY(cap.contains(QStringLiteral("failed to locate item by SYID ") + plans->syid()));
        }
        // Otherwise the user may show them; the viewer then closes.
        AppSettings::setShowRetired(false);
        // The answer is laid ready before the click, since the question comes up while the click
        // is being handled.
        prompter.answer(dbp::Prompter::Yes);
        clickHud(v.syncView, LogView::hb_FIND);
        QTRY_VERIFY(!v.isVisible());
        QCOMPARE(prompter.count(QStringLiteral("question")), 1);
        QVERIFY(prompter.last().text.startsWith(
            QStringLiteral("Failed to locate item in outline by SYID %1. The item is market as 'retired'").arg(plans->syid())));
        // Two calls from before, then two from this click: the refused one that leads to the
        // question, and another after "Yes" has turned on the retired topics.
        QCOMPARE(outline.count(QStringLiteral("locateItemInOutline")), 4);
        QCOMPARE(storedSetting(QStringLiteral("show-retired")), QStringLiteral("1"));
        QVERIFY(prompter.problems().isEmpty());
    }

    // The sync's dialogs open the viewer modally on the sync tab of their
    // folder; "Close" ends it.
    void openedForTheSync()
    {
        QVERIFY(lt::writeFile(m_root->file(QStringLiteral("tmp_sync_area/sync.log")), lt::syncLogText(QString())));
        // A log in the default folder exists as well, so the name in the combo proves that the
        // folder asked for was chosen.
        QVERIFY(lt::writeFile(m_root->file(QStringLiteral("tmp_sync_area4xyz/sync.log")), lt::syncLogText(QStringLiteral("xyz"))));
        installLogViewer();
        QString shownArea;
        // Neither a tab nor the -1 used for "no tab given", so a handler that did not run cannot
        // look like a result.
        int shownTab = -2;
        dt::OnModal<LogView> run([&](LogView* v) {
            QTest::qWait(LogView::kPostBuildDelayMs + 50);
            shownTab = v->tabs->currentIndex();
            shownArea = v->syncAreaCombo->currentText();
            clickHud(v->syncView, LogView::hb_CLOSE);
        });
        // The viewer runs modally inside this call, which returns once the handler above has
        // clicked "Close"; the handler therefore has to be set up before.
        dbp::openLogView(1, QStringLiteral("xyz"));
        // The opener is taken away before the checks, because a failing check leaves the function
        // at once and would leave it installed for later tests.
        dbp::setLogViewOpener(nullptr);
        QVERIFY(run.ran());
        QCOMPARE(shownTab, 1);
        QCOMPARE(shownArea, QStringLiteral("xyz synclog"));
    }

private:
    // Replaced in init() and dropped at the end of cleanup(). If the object check fails there, the
    // folder stays until the next init() or the end of the test object.
    std::unique_ptr<vlmtest::TempDataRoot> m_root;
    VlmModel* m_model = nullptr;
    int m_startObjects = 0;
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated
// .moc file has to be included after it.
QTEST_MAIN(LogViewerTest)
#include "tst_log_viewer.moc"
