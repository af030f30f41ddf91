// Journey: the support console's self-test at level 1. Help / Support
// Window, "autotest:1" typed and sent with Return: the sync self-test
// generates a tree, runs its syncs and finishes without a box; the program
// is then on the self-test's own database. Closed, its file reopens with
// the tree the self-test left; the next start opens the user's database,
// the one open before the test (the File menu of this support level offers
// no other way back to it).
#include "journeyfixture.h"

#include "db/dbp-lifecycle.h"
#include "dialogs/support-console.h"
#include "sync/sync-autotest.h"
#include "sync/sync-services.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

class TstSelfTest : public QObject {
    Q_OBJECT
private slots:
    void selfTestAtLevelOne();
};

void TstSelfTest::selfTestAtLevelOne()
{
    wt::Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    jr::installAsMain(p, true);
    // A fixed tree; another seed with VLM_SELFTEST_SEED.
    const int seed = qEnvironmentVariableIsSet("VLM_SELFTEST_SEED") ? qEnvironmentVariableIntValue("VLM_SELFTEST_SEED")
                                                                    : 7;
    qInfo("self-test seed %d", seed);
    SyncAutoTest::setDefaultSeed(seed);
    MainWindow* w = p.start();
    QVERIFY(w);
    QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
    const QStringList before = ot::treeLines(dbp::dataDB()->root());
    QVERIFY(!before.isEmpty());
    QAction* console = jr::menuAction(w, QStringLiteral("&Help"), QStringLiteral("&Support Window"));
    QVERIFY(console);

    vlmtest::MessageCapture capture;
    {
        jr::ModalScript script([](QWidget* modal) {
            if (auto* dlg = qobject_cast<SupportWindow*>(modal)) {
                QTest::keyClicks(dlg->commandEdit(), QStringLiteral("autotest:1"));
                QTest::keyClick(dlg->commandEdit(), Qt::Key_Return);
            } else {
                modal->close();
            }
        });
        console->trigger();
        QCOMPARE(script.seen, QStringList{"SupportWindow"});
    }
    SyncAutoTest::setDefaultSeed(0);
    const QStringList lines = capture.lines().filter(QRegularExpression(QStringLiteral("^\\[s-auto\\]\\[")));
    QVERIFY2(!lines.isEmpty(), qPrintable(capture.lines().join('\n')));
    QCOMPARE(lines.last(), QStringLiteral("[s-auto][AUTO-TEST FINISHED"));
    QVERIFY2(lines.filter(QStringLiteral("LEVEL:1")).size() > 0, qPrintable(lines.join('\n')));
    QVERIFY(lines.filter(QStringLiteral("IDENTICAL")).size() > 0);
    // Silent: no box was shown; the self-test's database is open.
    QCOMPARE(p.prompter.asked().size(), 0);
    QCOMPARE(dbp::currentDBName(), SyncAutoTest::kDatabaseName);
    QVERIFY(dbp::isDataDBOpen());
    const QString file = dbp::dataDB()->connection().databaseName();
    const QStringList shown = ot::treeLines(dbp::dataDB()->root());
    QVERIFY(!shown.isEmpty());

    // Closed: the file holds the tree the program showed.
    p.stop();
    QCOMPARE(ot::fileTreeLines(file), shown);
    // The next start comes back to the user's database as it was.
    QVERIFY(p.start());
    QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), before);
    p.stop();
}

QTEST_MAIN(TstSelfTest)
#include "tst_self_test.moc"
