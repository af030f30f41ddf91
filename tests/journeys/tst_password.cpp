// Journey: a named database with a password. Made from File / Open / New
// with the password typed twice; a topic added; File / Close, the window
// closed. Started again and opened from File / Open, the password is
// asked: a wrong one is refused with "Invalid Password" and asked again,
// the right one opens the database with its topic; the start after that
// opens it again. The file keeps only a salted hash.
#include "journeyfixture.h"

#include "app/qt-prompter.h"
#include "db/db-password.h"
#include "db/dbp-lifecycle.h"
#include "dialogs/db-dialogs.h"
#include "db/db-config.h"
#include "sync/sync-controller.h"
#include "sync/sync-state.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

class TstPassword : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { dbp::setPasswordIterationsForTests(1000); }
    void cleanupTestCase() { dbp::setPasswordIterationsForTests(0); }
    void passwordAskedAndWrongOneRefused();
    void protectedDefaultDatabase();
};

namespace {

const QString kName = QStringLiteral("vault");
const QString kPassword = QStringLiteral("open sesame");
const QString kTopic = QStringLiteral("Locked away");

} // namespace

void TstPassword::passwordAskedAndWrongOneRefused()
{
    wt::Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    // File / Open and Close are offered at support level 1.
    wt::writeAppSetting(QStringLiteral("support-level"), 1);
    // The real dialogs and boxes, as the user sees them.
    jr::installAsMain(p, false);
    MainWindow* w = p.start();
    QVERIFY(w);
    QAction* open = jr::menuAction(w, QStringLiteral("&File"), QStringLiteral("Open"));
    QAction* close = jr::menuAction(w, QStringLiteral("&File"), QStringLiteral("Close"));
    QVERIFY(open && close);

    {
        bool created = false;
        jr::ModalScript script([&created](QWidget* modal) {
            if (auto* dlg = qobject_cast<OpenDatabase*>(modal)) {
                // The first time: New; back after the database was made: Cancel.
                QTest::mouseClick(created ? dlg->cancelButton : dlg->newButton, Qt::LeftButton);
            } else if (auto* dlg = qobject_cast<CreateDatabase*>(modal)) {
                jr::typeInto(dlg->nameEdit, kName);
                jr::tick(dlg->pwdCheck);
                jr::typeInto(dlg->pwdEdit, kPassword);
                jr::typeInto(dlg->confirmEdit, kPassword);
                jr::typeInto(dlg->hintEdit, QStringLiteral("the usual"));
                created = true;
                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            } else {
                modal->close();
            }
        });
        open->trigger();
        QCOMPARE(script.seen, (QStringList{"OpenDatabase", "CreateDatabase", "OpenDatabase"}));
    }
    QCOMPARE(dbp::currentDBName(), kName);
    QVERIFY(dbp::isDataDBOpen());

    // A topic of its own in the new database, typed once the main window
    // is active again after the dialogs.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QTRY_VERIFY(p.scene()->panelCount() > 0 && !p.scene()->panelAt(0)->rows().empty());
    QVERIFY(jr::clickRow(p, p.scene()->panelAt(0)->rows().front()->item()));
    QVERIFY(ot::clickTool(w->outlineToolbar, QStringLiteral("New")));
    QVERIFY(jr::typeIntoFocus(kTopic));
    QTRY_VERIFY(wt::topicTitled(kTopic));

    // File / Close forgets the password; then the window goes.
    close->trigger();
    QVERIFY(!dbp::isDataDBOpen());
    p.stop();

    const QString file = p.root.file(QStringLiteral("dbs/%1/v6-velmora.n8d").arg(kName));
    QVERIFY(QFile::exists(file));
    const QString stored =
        wt::fileValue(file, QStringLiteral("SELECT value FROM vlm_config WHERE name = 'db-pwd'")).toString();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(kPassword));
    QVERIFY(dbp::matchPassword(stored, kPassword) != dbp::PasswordMatch::No);
    QVERIFY(jr::storedColumn(file, kTopic, QStringLiteral("oid")).isValid());

    // Opened again from File / Open: asked, refused, asked.
    w = p.start();
    QVERIFY(w);
    QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
    QStringList titles;
    QString refusal;
    {
        int asked = 0;
        jr::ModalScript script([&](QWidget* modal) {
            if (auto* dlg = qobject_cast<OpenDatabase*>(modal)) {
                dlg->list->setFocus();
                QTest::keyClick(dlg->list, Qt::Key_Home);
                for (int i = 0; i < dlg->list->count() && dlg->list->currentItem()->text() != kName; ++i)
                    QTest::keyClick(dlg->list, Qt::Key_Down);
                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            } else if (auto* dlg = qobject_cast<EnterPassword*>(modal)) {
                titles << dlg->windowTitle();
                jr::typeInto(dlg->pwdEdit, ++asked == 1 ? QStringLiteral("open says me") : kPassword);
                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                refusal = box->text();
                // Refused: nothing of the database is loaded meanwhile.
                if (wt::topicTitled(kTopic))
                    refusal += QStringLiteral(" (but loaded)");
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                modal->close();
            }
        });
        open = jr::menuAction(w, QStringLiteral("&File"), QStringLiteral("Open"));
        QVERIFY(open);
        open->trigger();
        QCOMPARE(script.seen, (QStringList{"OpenDatabase", "EnterPassword", "QMessageBox", "EnterPassword"}));
    }
    QCOMPARE(titles, (QStringList{"Login to 'vault'", "Login to 'vault'"}));
    QCOMPARE(refusal, QStringLiteral("Invalid Password"));
    QCOMPARE(dbp::currentDBName(), kName);
    QVERIFY(wt::topicTitled(kTopic));
    p.stop();

    // The next start opens the database used last; within the run the
    // password accepted last is remembered (only File / Close forgets it).
    {
        jr::ModalScript script([](QWidget* modal) { modal->close(); });
        w = p.start();
        QVERIFY(w);
        QCOMPARE(script.seen, QStringList());
    }
    QCOMPARE(dbp::currentDBName(), kName);
    QVERIFY(wt::topicTitled(kTopic));
    p.stop();
}

// The default database protected: the program's own open asks through the
// one prompt. Cancelled, nothing opens and no "Invalid Password" follows; a
// wrong password is refused and asked again. The sync's two copies open
// with the password accepted, silently; another database with another
// password is asked for, never opened with the password of the first.
void TstPassword::protectedDefaultDatabase()
{
    wt::Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    wt::writeAppSetting(QStringLiteral("support-level"), 1);
    {
        QSqlDatabase c;
        QVERIFY(dbp::openConnection(c, QStringLiteral("protect"), wt::defaultDbPath(p.root)));
        QVERIFY(DbConfig::setPassword(c, QString(), QStringLiteral("alpha pw"), QStringLiteral("first letters"), false));
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("protect"));
    }
    jr::installAsMain(p, false);

    // Cancelled at the start.
    QString title;
    QString hint;
    {
        jr::ModalScript script([&](QWidget* modal) {
            if (auto* dlg = qobject_cast<EnterPassword*>(modal)) {
                title = dlg->windowTitle();
                hint = dlg->hintLabel->text();
                QTest::mouseClick(dlg->cancelButton, Qt::LeftButton);
            } else {
                modal->close();
            }
        });
        QVERIFY(p.start());
        QCOMPARE(script.seen, QStringList{"EnterPassword"});
    }
    QCOMPARE(title, QStringLiteral("Login to 'default'"));
    QCOMPARE(hint, QStringLiteral("first letters"));
    QVERIFY(!dbp::isDataDBOpen());
    p.stop();

    // Wrong, refused, right.
    {
        int asked = 0;
        QString refusal;
        jr::ModalScript script([&](QWidget* modal) {
            if (auto* dlg = qobject_cast<EnterPassword*>(modal)) {
                jr::typeInto(dlg->pwdEdit, ++asked == 1 ? QStringLiteral("alpha") : QStringLiteral("alpha pw"));
                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                refusal = box->text();
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                modal->close();
            }
        });
        QVERIFY(p.start());
        QCOMPARE(script.seen, (QStringList{"EnterPassword", "QMessageBox", "EnterPassword"}));
        QCOMPARE(refusal, QStringLiteral("Invalid Password"));
    }
    QVERIFY(dbp::isDataDBOpen());
    QVERIFY(wt::topicTitled(QStringLiteral("Kitchen renovation")));

    // The sync's copies of the data database open with the password
    // accepted: no prompt (two syncs: the second has a remote copy too).
    const QString cloud = p.root.file(QStringLiteral("cloud"));
    QVERIFY(QDir().mkpath(cloud));
    {
        jr::ModalScript script([](QWidget* modal) { modal->close(); });
        vlmtest::MessageCapture log;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(dbp::startLocalSync(cloud, true));
            VLM_TRY_VERIFY(dbp::isSyncIdle());
        }
        QCOMPARE(script.seen, QStringList());
        QVERIFY(log.contains(QStringLiteral("remote DB-clone opened")));
        QVERIFY(!log.contains(QStringLiteral("failed to login")));
    }
    QVERIFY(dbp::isDataDBOpen());

    // Another database with another password: asked for, whatever the
    // password accepted last.
    QVERIFY(dbp::createDB(QStringLiteral("vault"), QStringLiteral("beta pw"), QString()));
    QVERIFY(dbp::switchToDB(QStringLiteral("default")));
    QCOMPARE(dbp::cachedPassword(), QStringLiteral("alpha pw"));
    {
        QStringList titles;
        QString failure;
        jr::ModalScript script([&](QWidget* modal) {
            if (auto* dlg = qobject_cast<OpenDatabase*>(modal)) {
                // Back in the dialog after the refusal: it is left.
                if (!failure.isEmpty()) {
                    QTest::mouseClick(dlg->cancelButton, Qt::LeftButton);
                    return;
                }
                dlg->list->setFocus();
                QTest::keyClick(dlg->list, Qt::Key_Home);
                for (int i = 0; i < dlg->list->count() && dlg->list->currentItem()->text() != QLatin1String("vault"); ++i)
                    QTest::keyClick(dlg->list, Qt::Key_Down);
                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            } else if (auto* dlg = qobject_cast<EnterPassword*>(modal)) {
                titles << dlg->windowTitle();
                QTest::mouseClick(dlg->cancelButton, Qt::LeftButton);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                failure = box->text();
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                modal->close();
            }
        });
        QAction* open = jr::menuAction(p.window.get(), QStringLiteral("&File"), QStringLiteral("Open"));
        QVERIFY(open);
        open->trigger();
        QTRY_VERIFY(!script.seen.isEmpty() && !QApplication::activeModalWidget());
        QCOMPARE(script.seen, (QStringList{"OpenDatabase", "EnterPassword", "QMessageBox", "OpenDatabase"}));
        QCOMPARE(titles, QStringList{"Login to 'vault'"});
        QCOMPARE(failure, QStringLiteral("Failed to open database file 'vault'. Possible  reason - local security policy."));
    }
    QVERIFY(!dbp::isDataDBOpen() || dbp::currentDBName() != QLatin1String("vault"));
    p.stop();
}

QTEST_MAIN(TstPassword)
#include "tst_password.moc"
