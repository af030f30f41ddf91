// The database dialogs: open, create, assign a password, log in. Driven by
// key and mouse events; the databases they make or change are read back from
// their files.
#include "dialogsfixture.h"
#include "test-cases.h"

#include "app/qt-prompter.h"
#include "db/db-config.h"
#include "db/db-password.h"
#include "db/dbp-lifecycle.h"
#include "dialogs/db-dialogs.h"
#include "faults.h"
#include "frame/prompter.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using dt::OnModal;

namespace {

// The database name is also its folder name, so 'alpha' gives dbs/alpha/v6-velmora.n8d below the
// temporary root. The path is put together, not looked up; callers test for the file themselves.
QString dbFile(const vlmtest::TempDataRoot& root, const QString& name)
{
    return root.file(QStringLiteral("dbs/%1/v6-velmora.n8d").arg(name));
}

// Asks the file by its path rather than going through DbConfig, so the tests see what was stored.
// The name goes into the quoted SQL text as it is and must not hold a single quote; the callers
// pass fixed keys.
QString configValue(const QString& file, const QString& name)
{
    return lt::queryFile(file, QStringLiteral("SELECT value FROM vlm_config WHERE name='%1'").arg(name)).toString();
}

// Keeps the order of the rows, so comparing the result checks the order of the entries as well as
// their names.
QStringList listTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Makes the named entry current with the keyboard.
void chooseEntry(QListWidget* list, const QString& name)
{
    list->setFocus();
    // Home gives the walk a known start: in "default", "alpha", "beta" the name "beta" is then two
    // Down keys away.
    QTest::keyClick(list, Qt::Key_Home);
    // The row count bounds the walk, so a name that is not listed ends in a failed compare instead
    // of an endless loop. The list must have at least one entry, because currentItem() is read
    // after the loop.
    for (int i = 0; i < list->count() && list->currentItem()->text() != name; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    // A failed QCOMPARE returns from this helper, not from the test that called it: the test is
    // marked as failed, but the caller goes on.
    QCOMPARE(list->currentItem()->text(), name);
}

// Every password field of a dialog shows what is typed only while it is
// edited.
void checkMasked(QWidget* dlg, int expected)
{
    // A line edit with another echo mode adds 0 to the sum. Disabled fields count too, which is
    // why the create dialog has 2 before its password box is ticked.
    int masked = 0;
    for (QLineEdit* e : dlg->findChildren<QLineEdit*>())
        masked += e->echoMode() == QLineEdit::PasswordEchoOnEdit;
    QCOMPARE(masked, expected);
}

// The dialog as shown, for a person to look at (VLM_SHOTS_DIR set).
void shoot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("VLM_SHOTS_DIR");
    // Grabs the whole window around the widget, not the field alone. A later call with the same
    // name replaces the earlier picture.
    if (!dir.isEmpty())
        w->window()->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Typed into a password field: readable while the field is edited, masked
// once the focus leaves it (Tab), and emptied when typing starts there
// again. The field is left holding typed, still being edited.
void typedIsShownOnlyWhileEdited(QLineEdit* edit, const QString& typed)
{
    edit->setFocus();
    // Focus can arrive a little later, through the event loop, so it is waited for before keys are
    // sent.
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, typed);
    // displayText() is what the user sees, text() what the field holds. Masking must change the
    // first and leave the second alone, so both are checked from here on.
    QCOMPARE(edit->displayText(), typed);
    shoot(edit, QStringLiteral("password-while-typed"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QTRY_VERIFY(!edit->hasFocus());
    shoot(edit, QStringLiteral("password-after-tab"));
    const QString shown = edit->displayText();
    QCOMPARE(edit->text(), typed);
    // The mask has one character for each typed one, so "old" must show three.
    QCOMPARE(shown.size(), typed.size());
    // An empty password has no first character to read, so the mask is examined only when
    // something was typed. It must be one character repeated: for "wrong", five times whatever
    // stands first.
    if (!typed.isEmpty()) {
        QCOMPARE(shown, QString(typed.size(), shown.at(0)));
        QVERIFY(shown != typed);
    }
    // Back in the field, the first key starts the password afresh: what was
    // typed before is never shown.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // If the old content were kept, the field would now show it with a "z" added; a lone "z"
    // proves that it was dropped.
    QTest::keyClicks(edit, QStringLiteral("z"));
    QCOMPARE(edit->displayText(), QStringLiteral("z"));
    // Removes the trial "z". The focus has not left the field since, so typing goes on in the same
    // edit and the caller gets the field with exactly the password it passed.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);
    QCOMPARE(edit->displayText(), typed);
}

} // namespace

class TstDatabases : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    // Set once before the tests and put to 0 after the last one, so passwords are stored and
    // matched under the same setting throughout the run.
    void initTestCase() { dbp::setPasswordIterationsForTests(1000); }
    void cleanupTestCase() { dbp::setPasswordIterationsForTests(0); }
    void cleanup()
    {
        // QtTest calls cleanup() after each data row, also when a check returned early, so no row
        // starts with the previous row's database open. Closing comes first, so the base class
        // cleans up after that.
        dbp::closeDataDB(false);
        LiveObjectsTest::cleanup();
    }

    void openSwitchesAndRefusesTheOpenOne();
    void openReportsAFileThatWillNotOpen();
    void newFromTheOpenDialogRefreshesTheList();
    void createRefuses_data();
    void createRefuses();
    void createWithAndWithoutPassword_data();
    void createWithAndWithoutPassword();
    void assignPassword_data();
    void assignPassword();
    void enterPassword_data();
    void enterPassword();
    void loginGoesThroughEnterPassword();
};

// Two OK clicks in one run of the dialog: the first, on the open database, is refused with a
// message and leaves the dialog up; the second, on another one, switches and ends it.
void TstDatabases::openSwitchesAndRefusesTheOpenOne()
{
    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    QVERIFY(dbp::createDB(QStringLiteral("alpha"), QString(), QString()));
    QVERIFY(dbp::createDB(QStringLiteral("beta"), QString(), QString()));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("dbs/no-file")))); // not a database: not listed
    // createDB also opens what it makes, so the one created last is current. The refusal below
    // depends on "beta" being open.
    QCOMPARE(dbp::currentDBName(), QStringLiteral("beta"));
    bool stayedOpen = false;
    // Has to be set up before openDatabaseDialog(), which blocks until the dialog closes; the
    // lambda runs meanwhile. Results it must hand out go into locals captured by reference,
    // because the dialog is not at hand afterwards.
    OnModal<OpenDatabase> drive([&](OpenDatabase* dlg) {
        // "default" is listed although the test never created it, and it comes first.
        QCOMPARE(listTexts(dlg->list), (QStringList{"default", "alpha", "beta"}));
        chooseEntry(dlg->list, QStringLiteral("beta"));
        dt::click(dlg->okButton);
        stayedOpen = dlg->isVisible();
        chooseEntry(dlg->list, QStringLiteral("alpha"));
        dt::click(dlg->okButton);
    });
    openDatabaseDialog();
    // Without this check a dialog that never appeared would go unnoticed, as the compares inside
    // the lambda would simply not run.
    QVERIFY(drive.ran());
    QVERIFY(stayedOpen);
    // One message for two OK clicks: the refusal of "beta" gave it and the switch to "alpha" was
    // silent.
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(prompter.asked().first().text, QStringLiteral("'beta' is currently opened."));
    QCOMPARE(dbp::currentDBName(), QStringLiteral("alpha"));
    QVERIFY(dbp::isDataDBOpen());
    // The name alone could change without the file; the path of the connection shows that the file
    // of "alpha" is really the open one.
    QCOMPARE(dbp::dataDB()->connection().databaseName(), dbFile(root, QStringLiteral("alpha")));
}

void TstDatabases::openReportsAFileThatWillNotOpen()
{
    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    QVERIFY(dbp::createDB(QStringLiteral("alpha"), QString(), QString()));
    QVERIFY(dbp::createDB(QStringLiteral("broken"), QString(), QString()));
    // Leaves "broken" closed before its file is overwritten. Were it still open, OK would end in
    // the refusal for the current database and not reach the failing open.
    QVERIFY(dbp::switchToDB(QStringLiteral("alpha")));
    // Not a database any more: the open is refused.
    QVERIFY(vlmtest::writeFileBytes(dbFile(root, QStringLiteral("broken")), QByteArray(4096, 'x')));
    bool stayedOpen = false;
    OnModal<OpenDatabase> drive([&](OpenDatabase* dlg) {
        chooseEntry(dlg->list, QStringLiteral("broken"));
        dt::click(dlg->okButton);
        stayedOpen = dlg->isVisible();
        // The refused open leaves the dialog running, so it must be cancelled for
        // openDatabaseDialog() to return.
        dt::click(dlg->cancelButton);
    });
    openDatabaseDialog();
    QVERIFY(drive.ran());
    QVERIFY(stayedOpen);
    QCOMPARE(prompter.last().kind, QStringLiteral("message"));
    // Compared to the letter, the two blanks after "Possible" included.
    QCOMPARE(prompter.last().text,
             QStringLiteral("Failed to open database file 'broken'. Possible  reason - local security policy."));
    // The failed switch does not fall back: "alpha", open before, is closed by now and nothing has
    // taken its place.
    QVERIFY(!dbp::isDataDBOpen());
}

void TstDatabases::newFromTheOpenDialogRefreshesTheList()
{
    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    QVERIFY(dbp::createDB(QStringLiteral("alpha"), QString(), QString()));
    QStringList afterNew;
    // Both drivers are in place before the first dialog opens. The click on New blocks in the
    // create dialog, so the driver for that one could not be set up after it.
    OnModal<CreateDatabase> create([&](CreateDatabase* dlg) {
        // The blanks around the name are dropped: list, current name and folder all say "gamma".
        dt::typeInto(dlg->nameEdit, QStringLiteral("  gamma "));
        dt::click(dlg->okButton);
    });
    OnModal<OpenDatabase> drive([&](OpenDatabase* dlg) {
        QCOMPARE(listTexts(dlg->list), (QStringList{"default", "alpha"}));
        dt::click(dlg->newButton); // runs the create dialog, then refreshes
        afterNew = listTexts(dlg->list);
        // Cancel does not undo the creation. "gamma" became current when the create dialog made
        // it, and it stays current.
        dt::click(dlg->cancelButton);
    });
    openDatabaseDialog();
    QVERIFY(drive.ran());
    QVERIFY(create.ran());
    QCOMPARE(afterNew, (QStringList{"default", "alpha", "gamma"}));
    QCOMPARE(dbp::currentDBName(), QStringLiteral("gamma"));
    QVERIFY(QFile::exists(dbFile(root, QStringLiteral("gamma"))));
    QCOMPARE(prompter.asked().size(), 0);
}

// The rows with withPassword false leave the password fields alone; the message is the full text
// expected, with the name as the dialog quotes it.
void TstDatabases::createRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("Name '%1' can not be a database name. Please enter a name without '/', "
                                           "'\\' or '..'");
    QTest::newRow("reserved") << "default" << false << "" << ""
                              << "Name 'default' is reserved name for the default database";
    // Trimmed and compared without regard to case, but quoted as typed: " DEFAULT " appears as
    // 'DEFAULT'.
    QTest::newRow("reserved in capitals") << " DEFAULT " << false << "" << ""
                                          << "Name 'DEFAULT' is reserved name for the default database";
    // The message names the database that exists, 'alpha', not the spelling that was typed.
    QTest::newRow("exists in another case") << "ALPHA" << false << "" << ""
                                            << "Database 'alpha' already exists. Please enter different name";
    QTest::newRow("climbs out") << "../escape" << false << "" << "" << invalid.arg("../escape");
    QTest::newRow("sub-folder") << "a/b" << false << "" << "" << invalid.arg("a/b");
    QTest::newRow("dots") << ".." << false << "" << "" << invalid.arg("..");
    // Three blanks are trimmed to nothing, so the message quotes an empty name.
    QTest::newRow("empty") << "   " << false << "" << "" << invalid.arg("");
    // One byte past the limit: 230 plain letters are 230 bytes, against 229 allowed. The message
    // shows the first 40 letters and then dots.
    const QString tooLong(230, QLatin1Char('x'));
    QTest::newRow("too long for the sync")
        << tooLong << false << "" << ""
        << QStringLiteral("The name '%1...' is too long for a database: the synchronisation builds file names from "
                          "it, so it may have at most 229 bytes (it has 230; a letter outside plain English takes 2 to "
                          "4).")
               .arg(QString(40, QLatin1Char('x')));
    // The two differ in one capital only, so the comparison must respect case.
    QTest::newRow("passwords differ") << "delta" << true << "one" << "One" << "Passwords don't match.";
    // The test makes the folder "ghost" without a database file in it. That is reported as a
    // failed creation, not as a database that already exists.
    QTest::newRow("folder without a database")
        << "ghost" << false << "" << ""
        << "Failed to create database file 'ghost'. Possible  reason - local security policy.";
}

void TstDatabases::createRefuses()
{
    QFETCH(QString, name);
    QFETCH(bool, withPassword);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    QVERIFY(dbp::createDB(QStringLiteral("alpha"), QString(), QString()));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("dbs/ghost"))));
    // Taken after the preparations and before the dialog opens, so a difference at the end can
    // only come from the refused creation.
    const QStringList before = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QStringList dbsBefore = QDir(root.file(QStringLiteral("dbs"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    bool stayedOpen = false;
    OnModal<CreateDatabase> drive([&](CreateDatabase* dlg) {
        checkMasked(dlg, 2);
        dt::typeInto(dlg->nameEdit, name);
        if (withPassword) {
            // The box comes first: the password fields are disabled until it is ticked.
            dt::tick(dlg->pwdCheck);
            dt::typeInto(dlg->pwdEdit, password);
            dt::typeInto(dlg->confirmEdit, confirm);
        }
        dt::click(dlg->okButton);
        // Read between the two clicks. OK must leave the dialog up after a refusal, and Cancel
        // then lets exec() return.
        stayedOpen = dlg->isVisible();
        dt::click(dlg->cancelButton);
    });
    CreateDatabase dlg;
    dlg.exec();
    QVERIFY(drive.ran());
    QVERIFY(stayedOpen);
    QCOMPARE(prompter.last().text, message);
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    // Nothing was made, inside the data folder or next to it.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(root.file(QStringLiteral("dbs"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), dbsBefore);
    // Where "../escape" would lead from inside dbs: one level up, next to that folder.
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("escape"))));
    QCOMPARE(dbp::currentDBName(), QStringLiteral("alpha"));
}

void TstDatabases::createWithAndWithoutPassword_data()
{
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");
    // A hint is given here too, to show that it is not stored without a password.
    QTest::newRow("no password") << false << "" << "a hint";
    // Blanks around both the password and the hint, so that the trimming of each is seen.
    QTest::newRow("password") << true << "  s3cret " << " my hint ";
}

void TstDatabases::createWithAndWithoutPassword()
{
    QFETCH(bool, withPassword);
    QFETCH(QString, typed);
    QFETCH(QString, hint);
    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    OnModal<CreateDatabase> drive([&](CreateDatabase* dlg) {
        // The dialog starts with the password box unticked: both password fields are locked while
        // the hint can already be typed.
        QVERIFY(!dlg->pwdEdit->isEnabled());
        QVERIFY(!dlg->confirmEdit->isEnabled());
        QVERIFY(dlg->hintEdit->isEnabled());
        dt::typeInto(dlg->nameEdit, QStringLiteral("work"));
        dt::typeInto(dlg->hintEdit, hint);
        if (withPassword) {
            dt::tick(dlg->pwdCheck);
            QVERIFY(dlg->pwdEdit->isEnabled());
            dt::typeInto(dlg->pwdEdit, typed);
            dt::typeInto(dlg->confirmEdit, typed.trimmed()); // compared trimmed
        }
        dt::click(dlg->okButton);
    });
    CreateDatabase dlg;
    dlg.exec();
    QVERIFY(drive.ran());
    QCOMPARE(prompter.asked().size(), 0);
    QCOMPARE(dbp::currentDBName(), QStringLiteral("work"));
    QVERIFY(DbConfig::hasPassword(dbp::dataDB()->connection()) == withPassword);
    // Closed before the file is queried by path, so the checks that follow do not lean on the open
    // connection.
    dbp::closeDataDB(false);
    const QString file = dbFile(root, QStringLiteral("work"));
    QVERIFY(QFile::exists(file));
    QCOMPARE(configValue(file, QStringLiteral("db-pwd")).isEmpty(), !withPassword);
    // The hint is stored only with a password.
    QCOMPARE(configValue(file, QStringLiteral("db-pwd-hint")), withPassword ? hint.trimmed() : QString());
    if (withPassword) {
        const QString stored = configValue(file, QStringLiteral("db-pwd"));
        // The stored value must not contain the password in readable form, yet matchPassword()
        // must accept the trimmed password for it. An answer other than No counts as accepted.
        QVERIFY(!stored.contains(typed.trimmed()));
        QVERIFY(dbp::matchPassword(stored, typed.trimmed()) != dbp::PasswordMatch::No);
    }
}

void TstDatabases::assignPassword_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("acceptedAfter"); // "-" when there is no password afterwards
    const QString failed =
        QStringLiteral("Failed to change password. Make sure you typed in correct previous password.");
    // "ignored" is never typed, as the fields stay disabled while the box is unticked. OK still
    // succeeds and saves the hint and the flag.
    QTest::newRow("no password, box unticked: hint and flag only")
        << "" << false << "" << "ignored" << "" << true << "" << "-";
    QTest::newRow("no password, ticked") << "" << true << "" << "pw1" << " pw1 " << false << "" << "pw1";
    QTest::newRow("no password, ticked, differ") << "" << true << "" << "pw1" << "pw2" << false
                                                 << "Passwords don't match." << "-";
    QTest::newRow("changed") << "old" << false << "old" << "new" << "new" << false << "" << "new";
    // An empty new password with the right old one removes the password; " old " also shows that
    // the old one is compared trimmed.
    QTest::newRow("removed") << "old" << false << " old " << "" << "" << false << "" << "-";
    QTest::newRow("wrong old password") << "old" << false << "wrong" << "new" << "new" << false << failed
                                        << "old";
}

void TstDatabases::assignPassword()
{
    QFETCH(QString, existing);
    QFETCH(bool, tick);
    QFETCH(QString, old);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirm);
    QFETCH(bool, readOnly);
    QFETCH(QString, message);
    QFETCH(QString, acceptedAfter);
    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    QVERIFY(dbp::createDB(QStringLiteral("work"), existing, QStringLiteral("old hint")));
    bool stayedOpen = false;
    OnModal<AssignPassword> drive([&](AssignPassword* dlg) {
        QCOMPARE(dlg->hadPassword, !existing.isEmpty());
        // The third field is the old password, which the dialog has only when there is one to
        // change.
        checkMasked(dlg, existing.isEmpty() ? 2 : 3);
        if (existing.isEmpty()) {
            QVERIFY(dlg->infoText->toPlainText().startsWith(
                QStringLiteral("The selected DB 'work' does not have assigned password.")));
            QVERIFY(dlg->infoText->isReadOnly());
            // The dialog comes in two forms: without a password it has a tick box and no
            // old-password field, with one it is the other way round. The absent widget is a null
            // pointer, so each branch touches its own.
            QVERIFY(!dlg->oldEdit);
            QVERIFY(!dlg->pwdEdit->isEnabled());
            if (tick)
                dt::tick(dlg->pwdCheck);
        } else {
            QVERIFY(!dlg->pwdCheck);
            QVERIFY(dlg->pwdEdit->isEnabled());
            // Ends with the field holding the old password, so the OK below uses it without typing
            // it again.
            typedIsShownOnlyWhileEdited(dlg->oldEdit, old);
        }
        // False in one row only, where there is no password and the box stays unticked.
        if (dlg->pwdEdit->isEnabled()) {
            dt::typeInto(dlg->pwdEdit, newPassword);
            dt::typeInto(dlg->confirmEdit, confirm);
        }
        dt::typeInto(dlg->hintEdit, QStringLiteral(" new hint "));
        if (readOnly)
            dt::tick(dlg->readOnlyCheck);
        dt::click(dlg->okButton);
        stayedOpen = dlg->isVisible();
        // An accepted OK has already closed the dialog; Cancel is needed only to end it after a
        // refusal.
        if (stayedOpen)
            dt::click(dlg->cancelButton);
    });
    assignPasswordDialog();
    QVERIFY(drive.ran());
    QCOMPARE(stayedOpen, !message.isEmpty());
    QCOMPARE(prompter.count(QStringLiteral("message")), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(prompter.last().text, message);
    dbp::closeDataDB(false);
    const QString file = dbFile(root, QStringLiteral("work"));
    const bool changed = message.isEmpty();
    // A refusal keeps what was there. With a password that is "old hint"; without one it is
    // nothing, because the hint given to createDB was not stored either.
    QCOMPARE(configValue(file, QStringLiteral("db-pwd-hint")),
             changed ? QStringLiteral("new hint") : (existing.isEmpty() ? QString() : QStringLiteral("old hint")));
    QCOMPARE(configValue(file, QStringLiteral("db-pwd-ROA")) == QLatin1String("1"), changed && readOnly);
    const QString stored = configValue(file, QStringLiteral("db-pwd"));
    if (acceptedAfter == QLatin1String("-")) {
        QVERIFY(stored.isEmpty());
    } else {
        QVERIFY(dbp::matchPassword(stored, acceptedAfter) != dbp::PasswordMatch::No);
        // The counter-check: where "pw1" is accepted, "pw1x" must be refused, so a match that
        // accepts everything cannot pass.
        QVERIFY(dbp::matchPassword(stored, acceptedAfter + QLatin1Char('x')) == dbp::PasswordMatch::No);
    }
}

void TstDatabases::enterPassword_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("answer");
    // Unlike the create and assign dialogs, this one hands the password back untrimmed. With no
    // title given it builds one from the current database.
    QTest::newRow("OK keeps the blanks") << "" << " pass word " << "ok" << "Login to 'work'" << " pass word ";
    QTest::newRow("Return is OK") << "Own title" << "abc" << "return" << "Own title" << "abc";
    // The three ways out without OK answer with an empty string even though "abc" was typed.
    QTest::newRow("cancel") << "" << "abc" << "cancel" << "Login to 'work'" << "";
    QTest::newRow("closed") << "" << "abc" << "close" << "Login to 'work'" << "";
    QTest::newRow("escape") << "" << "abc" << "escape" << "Login to 'work'" << "";
}

void TstDatabases::enterPassword()
{
    QFETCH(QString, title);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, shownTitle);
    QFETCH(QString, answer);
    vlmtest::TempDataRoot root;
    QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
    OnModal<EnterPassword> drive([&](EnterPassword* dlg) {
        QCOMPARE(dlg->windowTitle(), shownTitle);
        QCOMPARE(dlg->hintLabel->text(), QStringLiteral("the hint"));
        checkMasked(dlg, 1);
        typedIsShownOnlyWhileEdited(dlg->pwdEdit, typed);
        if (how == "ok")
            dt::click(dlg->okButton);
        else if (how == "return")
            QTest::keyClick(dlg->pwdEdit, Qt::Key_Return);
        else if (how == "cancel")
            dt::click(dlg->cancelButton);
        else if (how == "escape")
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            dlg->close();
    });
    // Blocks until the driver has ended the dialog, then returns the typed password or an empty
    // string.
    QCOMPARE(askPassword(QStringLiteral("the hint"), title), answer);
    QVERIFY(drive.ran());
}

void TstDatabases::loginGoesThroughEnterPassword()
{
    vlmtest::TempDataRoot root;
    QVERIFY(dbp::createDB(QStringLiteral("locked"), QStringLiteral("key"), QStringLiteral("the usual")));
    // Makes another database current, so that going to "locked" is a real switch.
    QVERIFY(dbp::createDB(QStringLiteral("other"), QString(), QString()));
    dbp::closeDataDB(false); // forgets the password accepted last
    // The real prompter instead of the scripted one, so switchToDB() brings up the EnterPassword
    // dialog itself.
    installQtPrompter();
    int asked = 0;
    OnModal<EnterPassword> drive([&](EnterPassword* dlg) {
        ++asked;
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Login to 'locked'"));
        QCOMPARE(dlg->hintLabel->text(), QStringLiteral("the usual"));
        QTest::keyClicks(dlg->pwdEdit, QStringLiteral("key"));
        dt::click(dlg->okButton);
    });
    const bool switched = dbp::switchToDB(QStringLiteral("locked"));
    // Taken out before the checks: a failing QVERIFY returns at once and would leave the prompter
    // installed.
    dbp::setPrompter(nullptr);
    QVERIFY(drive.ran());
    QVERIFY(switched);
    // The right password at the first try must not lead to a second question.
    QCOMPARE(asked, 1);
    QCOMPARE(dbp::currentDBName(), QStringLiteral("locked"));
}

QTEST_MAIN(TstDatabases)
#include "tst_databases.moc"
