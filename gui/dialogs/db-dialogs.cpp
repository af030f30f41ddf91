/*
 * Modal dialogs to open, create, password-protect and unlock a database. The OK slots that change
 * something check the input step by step, return at the first obstacle with the dialog still open,
 * and close it only after the database layer reports success. OpenDatabase runs CreateDatabase on
 * top of itself and refills its list afterwards. EnterPassword changes nothing: it hands the typed
 * text back through ask(), which askPassword calls with a default title where none is given. The
 * password fields share one helper for their echo mode, and new passwords share another that
 * compares the two entries.
 */
#include "dialogs/db-dialogs.h"

#include "app/button-row.h"
#include "db/db-config.h"
#include "db/db-paths.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "sync/bk-job.h"
#include "frame/prompter.h"
#include "frame/safe-names.h"
#include "frame/window-services.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#define VLM_UNIT "DBDialogs"

namespace {

constexpr int kInfoTextMaxWidth = 500;

QLineEdit* passwordEdit()
{
    auto* edit = new QLineEdit;
    // Readable while typed, so a slip can be seen; masked once the field is
    // left. Qt empties the field when typing starts again there, so a
    // password is never shown after it was typed.
    edit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    // Has no parent yet; the dialog becomes its owner once the grid holding it joins the dialog's
    // layout.
    return edit;
}

// The password and confirmation typed, trimmed; false (with the message)
// when they differ.
bool readNewPassword(const QLineEdit* pwd, const QLineEdit* confirm, QString& out)
{
    // Both sides are trimmed, so "abc " and " abc" agree and give "abc". The output is written
    // before the comparison, so a caller must not use it after false.
    out = pwd->text().trimmed();
    if (out != confirm->text().trimmed()) {
        dbp::message_box(QStringLiteral("Passwords don't match."));
        return false;
    }
    return true;
}

bool isChecked(int state)
{
    // Takes the int that stateChanged sends; a partially checked state counts as not checked.
    return state == Qt::Checked;
}

} // namespace

// --- open --------------------------------------------------------------------------------

OpenDatabase::OpenDatabase() : QDialog(qobject_cast<QWidget*>(dbp::mainWindow()))
{
    auto* layout = new QVBoxLayout(this);
    list = new QListWidget;
    layout->addWidget(list);
    // button_row fills in the button pointers, so the connects have to come after it.
    layout->addLayout(button_row({{&newButton, QStringLiteral("New")},
                                  {&cancelButton, QStringLiteral("Cancel")},
                                  {&okButton, QStringLiteral("OK")}}));
    connect(newButton, &QPushButton::released, this, &OpenDatabase::processNew);
    connect(okButton, &QPushButton::released, this, &OpenDatabase::processOK);
    connect(cancelButton, &QPushButton::released, this, &OpenDatabase::processCancel);
    setModal(true);
    fillList();
}

void OpenDatabase::fillList()
{
    // Called again after each visit to the create dialog, so the old entries must go first or the
    // names would be listed twice.
    list->clear();
    QStringList names;
    dbp::databaseFolders(names);
    list->addItems(names);
}

void OpenDatabase::processNew()
{
    CreateDatabase dlg;
    dlg.exec();
    // Refilled whether or not a database was created; after a cancel the names are simply read
    // again. The entry chosen before is lost with the old items.
    fillList();
}

void OpenDatabase::processOK()
{
    // With no entry chosen there is nothing to open.
    QListWidgetItem* current = list->currentItem();
    if (!current)
        return;
    const QString name = current->text();
    // Choosing the open database is answered with a message and no switch, and the list stays for
    // another choice.
    if (name == dbp::currentDBName()) {
        dbp::message_box(QStringLiteral("'%1' is currently opened.").arg(name));
        return;
    }
    // A job begun since the box opened is not waited for inside its loop.
    if (!dbp::isBKJobIdle())
        return;
    // The window closes only when the switch worked, so after a failure another database can be
    // picked at once.
    if (!dbp::switchToDB(name)) {
        dbp::message_box(
            QStringLiteral("Failed to open database file '%1'. Possible  reason - local security policy.").arg(name));
        return;
    }
    close();
}

void OpenDatabase::processCancel()
{
    close();
}

// --- create ------------------------------------------------------------------------------

CreateDatabase::CreateDatabase()
{
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameEdit = new QLineEdit;
    nameRow->addWidget(new QLabel(QStringLiteral("Name:")));
    nameRow->addWidget(nameEdit);
    layout->addLayout(nameRow);
    pwdCheck = new QCheckBox(QStringLiteral("Assign password"));
    layout->addWidget(pwdCheck);
    auto* grid = new QGridLayout;
    pwdEdit = passwordEdit();
    confirmEdit = passwordEdit();
    hintEdit = new QLineEdit;
    grid->addWidget(new QLabel(QStringLiteral("Password:")), 0, 0);
    grid->addWidget(pwdEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Confirm:")), 1, 0);
    grid->addWidget(confirmEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hint:")), 2, 0);
    grid->addWidget(hintEdit, 2, 1);
    layout->addLayout(grid);
    layout->addLayout(button_row({{&cancelButton, QStringLiteral("Cancel")}, {&okButton, QStringLiteral("OK")}}));
    connect(pwdCheck, &QCheckBox::stateChanged, this, &CreateDatabase::PwdCheckStateChanged);
    connect(okButton, &QPushButton::released, this, &CreateDatabase::processOK);
    connect(cancelButton, &QPushButton::released, this, &CreateDatabase::processCancel);
    setModal(true);
    // stateChanged is not sent for the initial state, so the slot is called once by hand;
    // otherwise the password fields would be open beside an unticked box.
    PwdCheckStateChanged(pwdCheck->checkState());
}

void CreateDatabase::PwdCheckStateChanged(int state)
{
    qCDebug(vlmLog) << "<<<<<< PwdCheckStateChanged" << state;
    pwdEdit->setEnabled(isChecked(state));
    confirmEdit->setEnabled(isChecked(state));
}

void CreateDatabase::processOK()
{
    // Trimmed once, and this same text is used for the checks, the messages and the new database,
    // so what was checked is what gets created.
    const QString name = nameEdit->text().trimmed();
    if (dbp::is_default_db_name(name)) {
        dbp::message_box(QStringLiteral("Name '%1' is reserved name for the default database").arg(name));
        return;
    }
    // The name becomes a folder under "dbs/": it must stay there.
    if (!dbp::isPlainFileName(name)) {
        dbp::message_box(QStringLiteral("Name '%1' can not be a database name. Please enter a name without "
                                        "'/', '\\' or '..'")
                             .arg(name));
        return;
    }
    // The call returns the refusal as text ready to show; an empty string means that the length is
    // accepted.
    const QString tooLong = dbp::dbNameLengthRefusal(name);
    if (!tooLong.isEmpty()) {
        dbp::message_box(tooLong);
        return;
    }
    QStringList names;
    dbp::databaseFolders(names);
    for (const QString& existing : names) {
        // Letter case is ignored because some file systems treat "Notes" and "notes" as one
        // folder. The message shows the spelling that exists, which may differ from the one typed.
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            dbp::message_box(
                QStringLiteral("Database '%1' already exists. Please enter different name").arg(existing));
            return;
        }
    }
    // Stays empty while the box is unticked, so text left in the disabled fields is not used. When
    // the entries differ, readNewPassword has already shown its message and a plain return is
    // enough.
    QString password;
    if (pwdCheck->isChecked() && !readNewPassword(pwdEdit, confirmEdit, password))
        return;
    if (!dbp::createDB(name, password, hintEdit->text().trimmed())) {
        dbp::message_box(
            QStringLiteral("Failed to create database file '%1'. Possible  reason - local security policy.")
                .arg(name));
        return;
    }
    close();
}

void CreateDatabase::processCancel()
{
    close();
}

// --- password ------------------------------------------------------------------------------

AssignPassword::AssignPassword() : hadPassword(DbConfig::hasPassword(dbp::dataDB()->connection()))
{
    // The initializer above has already read from the open database's connection, so this dialog
    // may only be built while a database is open; assignPasswordDialog checks that first.
    // hadPassword is fixed from then on and decides which form is built: information text and
    // check box without a password, or a field for the old one.
    auto* layout = new QVBoxLayout(this);
    if (!hadPassword) {
        infoText = new QTextEdit;
        infoText->setReadOnly(true);
        infoText->setMaximumWidth(kInfoTextMaxWidth);
        infoText->setPlainText(
            QStringLiteral(
                "The selected DB '%1' does not have assigned password. Check box and created password below. Note "
                "that Velmora in current edition offers basic data protection plan without advanced data "
                "encryption. It is good enough to lock you data from other users sharing your computer and to make "
                "password management convenient and fast for processing.")
                .arg(dbp::currentDBName()));
        layout->addWidget(infoText);
        pwdCheck = new QCheckBox(QStringLiteral("Assign password"));
        layout->addWidget(pwdCheck);
        connect(pwdCheck, &QCheckBox::stateChanged, this, &AssignPassword::PwdCheckStateChanged);
    }
    auto* grid = new QGridLayout;
    // Counts rows because the old password field shifts the rest. With it, Password, Confirm, Hint
    // and the check box take rows 1 to 4; without it, rows 0 to 3.
    int row = 0;
    if (hadPassword) {
        oldEdit = passwordEdit();
        grid->addWidget(new QLabel(QStringLiteral("Old Password:")), row, 0);
        grid->addWidget(oldEdit, row++, 1);
    }
    pwdEdit = passwordEdit();
    confirmEdit = passwordEdit();
    hintEdit = new QLineEdit;
    grid->addWidget(new QLabel(QStringLiteral("Password:")), row, 0);
    grid->addWidget(pwdEdit, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Confirm:")), row, 0);
    grid->addWidget(confirmEdit, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hint:")), row, 0);
    grid->addWidget(hintEdit, row++, 1);
    readOnlyCheck = new QCheckBox(QStringLiteral("Enable ReadOnly access without password"));
    grid->addWidget(readOnlyCheck, row++, 0, 1, 2);
    layout->addLayout(grid);
    layout->addLayout(button_row({{&cancelButton, QStringLiteral("Cancel")}, {&okButton, QStringLiteral("OK")}}));
    connect(okButton, &QPushButton::released, this, &AssignPassword::processOK);
    connect(cancelButton, &QPushButton::released, this, &AssignPassword::processCancel);
    setModal(true);
    // pwdCheck is null when a password exists, and the fields then stay enabled from the start.
    if (pwdCheck)
        PwdCheckStateChanged(pwdCheck->checkState());
}

void AssignPassword::PwdCheckStateChanged(int state)
{
    pwdEdit->setEnabled(isChecked(state));
    confirmEdit->setEnabled(isChecked(state));
}

void AssignPassword::processOK()
{
    QString oldPassword;
    QString newPassword;
    // oldEdit exists only in this case; without a former password the empty string is passed on.
    if (hadPassword)
        oldPassword = oldEdit->text().trimmed();
    // The order of the test matters: with a former password pwdCheck is null, and hadPassword
    // being true keeps it from being touched.
    if ((hadPassword || pwdCheck->isChecked()) && !readNewPassword(pwdEdit, confirmEdit, newPassword))
        return;
    // The old password is checked by this call and not by the dialog. A failure leaves the fields
    // as typed, so the old password can be corrected and OK pressed again.
    if (!DbConfig::setPassword(dbp::dataDB()->connection(), oldPassword, newPassword, hintEdit->text().trimmed(),
                               readOnlyCheck->isChecked())) {
        dbp::message_box(QStringLiteral("Failed to change password. Make sure you typed in correct previous password."));
        return;
    }
    close();
}

void AssignPassword::processCancel()
{
    close();
}

// --- login ---------------------------------------------------------------------------------

EnterPassword::EnterPassword(const QString& hint, const QString& title)
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    pwdEdit = passwordEdit();
    hintLabel = new QLabel(hint);
    hintLabel->setTextFormat(Qt::PlainText); // the hint may come from a sync copy
    grid->addWidget(new QLabel(QStringLiteral("Password:")), 0, 0);
    grid->addWidget(pwdEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hint:")), 1, 0);
    grid->addWidget(hintLabel, 1, 1);
    layout->addLayout(grid);
    layout->addLayout(button_row({{&cancelButton, QStringLiteral("Cancel")}, {&okButton, QStringLiteral("OK")}}));
    // Makes Return in the password field press OK, although Cancel comes first in the row.
    okButton->setDefault(true);
    connect(okButton, &QPushButton::released, this, &EnterPassword::processOK);
    connect(cancelButton, &QPushButton::released, this, &EnterPassword::processCancel);
    setWindowTitle(title);
    setModal(true);
}

void EnterPassword::processOK()
{
    // The only place that sets password, so Cancel, Escape and the window frame all leave it
    // empty.
    password = pwdEdit->text();
    accept();
}

void EnterPassword::processCancel()
{
    close();
}

QString EnterPassword::ask(const QString& hint, const QString& title)
{
    EnterPassword dlg(hint, title);
    dlg.exec();
    // The result code is not looked at, so to the caller a cancelled dialog and an empty entry are
    // the same.
    return dlg.password;
}

// --- launchers -------------------------------------------------------------------------------

void openDatabaseDialog()
{
    OpenDatabase dlg;
    dlg.exec();
}

void assignPasswordDialog()
{
    // AssignPassword uses the database's connection while it is being constructed, so the check
    // has to come before the object.
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    AssignPassword dlg;
    dlg.exec();
}

QString askPassword(const QString& hint, const QString& title)
{
    // With an empty title and a database named "work" open, the window is titled "Login to
    // 'work'". A title given by the caller is used unchanged.
    const QString shown = title.isEmpty() ? QStringLiteral("Login to '%1'").arg(dbp::currentDBName()) : title;
    return EnterPassword::ask(hint, shown);
}
