// Journey: one user, two installations, synchronised through the cloud
// (the fake service on 127.0.0.1). Both data folders start from the sample,
// as two first starts do. Station A syncs first with Cloud / Synchronize to
// Dropbox: the service does not know the user yet, the browser opens, the
// authorisation box is answered. Station B adds a topic with a note and
// syncs: it gets A's outline. Both sides are edited, then A, B, A... sync
// until each finds nothing to do. Read back from the files: both hold the
// same tree, every edit once, the two samples side by side (the sample has
// no sync identities, so each copy is a branch of its own). Each station
// put its "Words" into its recycle bin before its first sync: both end with
// one bin that holds both.
#include "journeyfixture.h"
#include "dialog-settle.h"

#include "app/outline-title-edit.h"
#include "app/sync-status-dlg.h"
#include "editors/card-holder.h"
#include "fake-cloud-server.h"
#include "frame/network-check.h"
#include "frame/url-opener.h"
#include "outline-invariants.h"
#include "sync/sync-state.h"

#include <QCheckBox>
#include <algorithm>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

class TstCloudSync : public QObject {
    Q_OBJECT
private slots:
    void twoStationsHoldTheUnion();
};

namespace {

using namespace vlmtest::cloudkeys;


const QString kTopicB = QStringLiteral("Station B topic");
const QString kNoteB = QStringLiteral("written on B");
const QString kRenamedB = QStringLiteral("Station B topic renamed on B");
const QString kSecondB = QStringLiteral("Second B topic");
const QString kNoteSecondB = QStringLiteral("second note of B");
const QString kTopicA = QStringLiteral("Station A topic");

// One installation: its own data folder, settings and token file.
struct Station {
    explicit Station(const vlmtest::FakeCloudServer& server)
    {
        ok = wt::prepareDefaultDb(p.root);
        // The installation's cloud settings, as its settings file holds them.
        const QString host = server.hostSetting();
        wt::writeAppSetting(QStringLiteral("dbox-api-host"), host);
        wt::writeAppSetting(QStringLiteral("dbox-content-host"), host);
        wt::writeAppSetting(QStringLiteral("dbox-web-host"), host);
        wt::writeAppSetting(QStringLiteral("dbox-app-key"), kAppKey);
        wt::writeAppSetting(QStringLiteral("dbox-app-secret"), kAppSecret);
        // No transfer stalls here: the timeout is the tests' safety cap, so
        // that a busy machine is not taken for a stalled one.
        wt::writeAppSetting(QStringLiteral("dbox-timeout-secs"), vlmtest::kWaitCapMs / 1000);
    }
    // Started in its own data folder; the real boxes answer, the browser is
    // the test's.
    MainWindow* start(QList<QUrl>* opened)
    {
        jr::enterDataRoot(p.root);
        jr::installAsMain(p, false);
        dbp::setUrlOpener([opened](const QUrl& url) { *opened << url; });
        dbp::setNetworkCheck([] { return true; });
        MainWindow* w = p.start();
        if (w && !wt::clickTab(w->mainTabs(), op_CLASSIC))
            return nullptr;
        return w;
    }
    QString file() const { return wt::defaultDbPath(p.root); }
    QString tokenFile() const { return p.root.file(QStringLiteral("dbox.tokens")); }

    wt::Program p;
    bool ok = false;
};

// What one sync from the menu showed, and how it ended.
struct SyncRun {
    QStringList boxes;
    bool started = false;
    bool succeeded = false;
    bool inSync = false;
    bool statusClosed = false;
};

// Cloud / Synchronize to Dropbox, the boxes answered as the user does:
// Return on the authorisation question (Yes is preselected), Close on the
// success dialog, Cancel on a failure (its OK opens the log). The sync runs
// inside the command; the status dialog is closed with its button after.
SyncRun syncFromMenu(MainWindow* w)
{
    SyncRun run;
    QAction* sync = jr::menuAction(w, QStringLiteral("&Cloud"), QStringLiteral("Synchronize to Dropbox"));
    if (!sync || !sync->isEnabled())
        return run;
    run.started = true;
    jr::ModalScript script([&run](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            run.boxes << box->text();
            if (box->text() == kAuthorizeText)
                QTest::keyClick(box, Qt::Key_Return);
            else if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
                QTest::mouseClick(cancel, Qt::LeftButton);
            else
                QTest::keyClick(box, Qt::Key_Return);
        } else if (qobject_cast<SyncLogViewConfirm*>(modal)) {
            const auto labels = modal->findChildren<QLabel*>();
            run.boxes << (labels.isEmpty() ? QString() : labels.first()->text());
            // The log is not wanted: Close with "Open log file" left clear.
            for (QPushButton* b : modal->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Close"))
                    QTest::mouseClick(b, Qt::LeftButton);
        } else {
            run.boxes << QStringLiteral("<%1>").arg(QString::fromLatin1(modal->metaObject()->className()));
            modal->close();
        }
    });
    sync->trigger();
    if (!vlmtest::waitFor([] { return !dbp::isSyncRunning(); }))
        return run;
    run.succeeded = dbp::lastSyncSucceeded();
    run.inSync = dbp::lastSyncWasInSync();
    if (syncStatusDlg) {
        QPointer<SyncStatusDlg> dlg = syncStatusDlg;
        QTest::mouseClick(dlg->closeButton(), Qt::LeftButton);
        vlmtest::settleModel();
        run.statusClosed = !dlg || !dlg->isVisible();
    } else {
        run.statusClosed = true;
    }
    return run;
}

bool succeededOnScreen(const SyncRun& run)
{
    // Nothing but the authorisation question before the success dialog.
    return run.started && run.succeeded && run.statusClosed && run.boxes.size() == 1 + run.boxes.count(kAuthorizeText)
        && run.boxes.last().endsWith(QStringLiteral("sync successfully completed."), Qt::CaseInsensitive);
}

// The topic into the recycle bin with the Recycle button of the fit view,
// then back to the outline.
bool recycle(wt::Program& p, MainWindow* w, const QString& title)
{
    ktTopic* t = wt::topicTitled(title);
    if (!t || !wt::clickTab(w->mainTabs(), op_FIT) || !QTest::qWaitFor([&] { return p.scene()->findGItem(t); })
        || !jr::clickRow(p, t) || !ot::clickTool(w->moveToolbar, QStringLiteral("Recycle")))
        return false;
    ktTopic* bin = ktTopic::recycleBinTopic();
    return bin && bin->isAncestorOf(t) && wt::clickTab(w->mainTabs(), op_CLASSIC);
}

// A new topic after the one selected, titled as typed.
bool addTopic(wt::Program& p, MainWindow* w, const QString& title)
{
    if (!ot::clickTool(w->outlineToolbar, QStringLiteral("New")) || !jr::typeIntoFocus(title))
        return false;
    return QTest::qWaitFor([&] { return wt::topicTitled(title) && p.scene()->findGItem(wt::topicTitled(title)); })
        && jr::clickRow(p, wt::topicTitled(title));
}

// The note of the selected topic, typed into the note editor.
bool typeNote(MainWindow* w, ktTopic* topic, const QString& text)
{
    if (!wt::clickTab(w->mainTabs(), op_NOTE) || w->mainCard()->item() != static_cast<ktItem*>(topic))
        return false;
    QTextEdit* edit = w->mainCard()->noteEdit();
    if (!edit || !edit->isVisible())
        return false;
    edit->setFocus();
    QTest::keyClicks(edit, text);
    return edit->toPlainText().contains(text);
}

// Whether the main outline shows a row of the topic with the title.
bool shows(wt::Program& p, const QString& title)
{
    ktTopic* t = wt::topicTitled(title);
    return t && p.scene()->findGItem(t);
}

// How many rows of the file's tree have the title.
int titled(const QStringList& lines, const QString& title)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.endsWith(QLatin1Char('|') + title);
    return n;
}

QString noteOf(const QString& file, const QString& title)
{
    const int id = jr::storedColumn(file, title, QStringLiteral("oid")).toInt();
    return wt::fileValue(file, QStringLiteral("SELECT note_text FROM vlm_notes WHERE oid = %1").arg(id)).toString();
}

} // namespace

void TstCloudSync::twoStationsHoldTheUnion()
{
    vlmtest::FakeCloudServer server;
    QVERIFY(server.listen());
    server.serveStore();
    server.requireAuth(kAppKey, kAppSecret, kAccessToken, kAccessSecret);
    QList<QUrl> opened;
    struct Restore {
        ~Restore()
        {
            dbp::setUrlOpener(nullptr);
            dbp::setNetworkCheck(nullptr);
        }
    } restore;
    vlmtest::SyncLogCapture syncLog;
    vlmtest::MessageCapture messages;

    Station a(server);
    Station b(server);
    QVERIFY(a.ok && b.ok);
    const QStringList sample = ot::fileTreeLines(a.file());
    QVERIFY(titled(sample, QStringLiteral("Getting started")) == 1);

    // A: first use. The service refuses the first access-token request (the
    // user has not approved yet): the browser opens, the box is answered.
    MainWindow* w = a.start(&opened);
    QVERIFY(w);
    QVERIFY(recycle(a.p, w, QStringLiteral("Words")));
    QVERIFY(!QFile::exists(a.tokenFile()));
    server.setAccessRefusals(1);
    SyncRun run = syncFromMenu(w);
    QVERIFY2(succeededOnScreen(run), qPrintable(run.boxes.join(" / ") + '\n' + syncLog.lines.join('\n')));
    QCOMPARE(run.boxes.count(kAuthorizeText), 1);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().adjusted(QUrl::RemoveQuery), server.url(QStringLiteral("/1/oauth/authorize")));
    QVERIFY(QFile::exists(a.tokenFile()));
    QVERIFY(server.file(kArchive).size() > 16);
    // The window shows the database again.
    QVERIFY(dbp::isDataDBOpen());
    QTRY_VERIFY(shows(a.p, QStringLiteral("Getting started")));
    a.p.stop();

    // B: a topic with a note, then its own first use; it gets A's outline.
    w = b.start(&opened);
    QVERIFY(w);
    QVERIFY(recycle(b.p, w, QStringLiteral("Words")));
    QTRY_VERIFY(b.p.scene()->findGItem(wt::topicTitled(QStringLiteral("Getting started"))));
    QVERIFY(jr::clickRow(b.p, wt::topicTitled(QStringLiteral("Getting started"))));
    QVERIFY(addTopic(b.p, w, kTopicB));
    QVERIFY(typeNote(w, wt::topicTitled(kTopicB), kNoteB));
    // Synchronised straight from the note editor, the note still in it.
    server.setAccessRefusals(1);
    run = syncFromMenu(w);
    QVERIFY2(succeededOnScreen(run), qPrintable(run.boxes.join(" / ") + '\n' + syncLog.lines.join('\n')));
    QCOMPARE(opened.size(), 2);
    QVERIFY(QFile::exists(b.tokenFile()));
    QVERIFY(dbp::isDataDBOpen());
    QVERIFY(wt::topicTitled(kTopicB));
    // Reattached as at a start: the outline, the topic selected; the note
    // typed before the sync is there when its tab is clicked again.
    QCOMPARE(w->policy(), int(op_CLASSIC));
    QTRY_VERIFY(b.p.outline()->selectedGItem() && b.p.outline()->selectedGItem()->item() == wt::topicTitled(kTopicB));
    QVERIFY(wt::clickTab(w->mainTabs(), op_NOTE));
    QCOMPARE(w->mainCard()->item(), static_cast<ktItem*>(wt::topicTitled(kTopicB)));
    QVERIFY(w->mainCard()->noteEdit()->toPlainText().contains(kNoteB));
    b.p.stop();
    QCOMPARE(titled(ot::fileTreeLines(b.file()), QStringLiteral("Getting started")), 2);
    QVERIFY(noteOf(b.file(), kTopicB).contains(kNoteB));

    // Edits on both sides. A: a topic marked to-do.
    w = a.start(&opened);
    QVERIFY(w);
    QVERIFY(jr::clickRow(a.p, wt::topicTitled(QStringLiteral("Getting started"))));
    QVERIFY(addTopic(a.p, w, kTopicA));
    QVERIFY(jr::chooseToDo(w, 2));
    QTRY_COMPARE(wt::topicTitled(kTopicA)->toDo(), 2);
    a.p.stop();

    // B: its topic renamed, another topic with a note.
    w = b.start(&opened);
    QVERIFY(w);
    ktTopic* topicB = wt::topicTitled(kTopicB);
    QVERIFY(topicB);
    QTRY_VERIFY(b.p.scene()->findGItem(topicB));
    QVERIFY(jr::clickRow(b.p, topicB));
    // A click on the selected row's title edits it.
    QVERIFY(jr::clickRow(b.p, topicB));
    OutlineView* view = b.p.outline()->mainView();
    QTRY_VERIFY(view->titleEditor() && view->titleEditor()->isVisible());
    QTest::keyClick(view->titleEditor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(view->titleEditor(), kRenamedB);
    QTest::keyClick(view->titleEditor(), Qt::Key_Return);
    QTRY_COMPARE(topicB->title(), kRenamedB);
    QVERIFY(addTopic(b.p, w, kSecondB));
    QVERIFY(typeNote(w, wt::topicTitled(kSecondB), kNoteSecondB));
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    b.p.stop();

    // A, B, A... until each finds nothing to do.
    bool settled = false;
    int syncs = 0;
    for (int pass = 0; pass < 4 && !settled; ++pass) {
        settled = true;
        for (Station* s : {&a, &b}) {
            w = s->start(&opened);
            QVERIFY(w);
            run = syncFromMenu(w);
            ++syncs;
            QVERIFY2(succeededOnScreen(run), qPrintable(run.boxes.join(" / ") + '\n' + syncLog.lines.join('\n')));
            settled = settled && run.inSync;
            // Reattached: the outline shows the database after the sync.
            QVERIFY(dbp::isDataDBOpen());
            QTRY_VERIFY(shows(s->p, QStringLiteral("Getting started")));
            s->p.stop();
        }
    }
    QVERIFY2(settled, "the stations do not settle");
    // A, B, A with changes, then one round with nothing to do.
    QVERIFY2(syncs <= 6, qPrintable(QString::number(syncs)));
    // Both authorised once: the stored pairs serve every later sync.
    QCOMPARE(opened.size(), 2);

    // Read back from the files: the same tree, every edit once, both samples.
    const QStringList linesA = ot::fileTreeLines(a.file());
    const QStringList linesB = ot::fileTreeLines(b.file());
    QCOMPARE(linesA, linesB);
    // The edits, the one bin and the other bin made a plain topic in it.
    QCOMPARE(linesA.size(), 2 * sample.size() + 3 + 2);
    QCOMPARE(titled(linesA, QStringLiteral("RecycleBin")), 2);
    for (const QString& file : {a.file(), b.file()}) {
        VlmDB db;
        QVERIFY(db.open(QStringLiteral("journey-bins"), file, false) && db.loadTree());
        QCOMPARE(vlmtest::outlineInvariantFaults(db), QStringList());
        ktTopic* bin = nullptr;
        for (snc::cit* c : db.root()->children())
            if (auto* t = dynamic_cast<ktTopic*>(c); t && t->isRecycleBin())
                bin = t;
        QVERIFY2(bin, qPrintable(file));
        int words = 0;
        std::vector<ktItem*> below;
        bin->collectDescendants(below);
        for (ktItem* it : below)
            words += it->title() == QLatin1String("Words");
        QCOMPARE(words, 2);
        db.close();
    }
    for (const QString& line : sample) {
        const QString title = line.section(QLatin1Char('|'), 2);
        QVERIFY2(titled(linesA, title) == 2 * titled(sample, title), qPrintable(title));
    }
    QCOMPARE(titled(linesA, kTopicA), 1);
    QCOMPARE(titled(linesA, kRenamedB), 1);
    QCOMPARE(titled(linesA, kTopicB), 0);
    QCOMPARE(titled(linesA, kSecondB), 1);
    for (const QString& file : {a.file(), b.file()}) {
        QCOMPARE(jr::storedColumn(file, kTopicA, QStringLiteral("todo")).toInt(), 2);
        QVERIFY2(noteOf(file, kRenamedB).contains(kNoteB), qPrintable(file));
        QVERIFY2(noteOf(file, kSecondB).contains(kNoteSecondB), qPrintable(file));
    }
    // Each holds one identity of its own, the two different.
    const QString ownRecord = QStringLiteral("SELECT db_id FROM vlm_dbs WHERE rdb_string IS NULL OR rdb_string = ''");
    const QString ownCount = QStringLiteral("SELECT count(*) FROM vlm_dbs WHERE rdb_string IS NULL OR rdb_string = ''");
    QCOMPARE(wt::fileValue(a.file(), ownCount).toInt(), 1);
    QCOMPARE(wt::fileValue(b.file(), ownCount).toInt(), 1);
    QVERIFY(wt::fileValue(a.file(), ownRecord) != wt::fileValue(b.file(), ownRecord));

    // No failed check on the way, but the load of a database that never
    // synced (the sample, its clones, the first empty cloud copy), which
    // tells that it has no identity yet.
    QStringList errors = messages.errors();
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [](const QString& l) {
                                    return l.contains(QStringLiteral("root DB record not found 0 0 "));
                                }),
                 errors.end());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QVERIFY(!messages.contains(QStringLiteral("modal window left open")));
}

QTEST_MAIN(TstCloudSync)
#include "tst_cloud_sync.moc"
