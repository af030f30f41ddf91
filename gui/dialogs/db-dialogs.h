#pragma once
// The dialogs that work on whole databases: open one of the data folder's
// databases, create a new named one, set or change the password of the open
// one, and ask for a password when a protected database is opened. The work
// itself is the database layer's; the dialogs check the input and report
// failures, staying open for a correction.
//
// A database name is a plain folder name: no "/", "\" or "..", and
// "default" in any letter case is the database of the data folder itself.
// Password fields never show what is typed.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

class OpenDatabase : public QDialog {
    Q_OBJECT
public:
    OpenDatabase();
    // Clears the list and fills it with the data folder's databases.
    void fillList();

    QListWidget* list;
    QPushButton* newButton;
    QPushButton* cancelButton;
    QPushButton* okButton;

public slots:
    void processNew();
    void processOK();
    void processCancel();
};

class CreateDatabase : public QDialog {
    Q_OBJECT
public:
    CreateDatabase();

    QLineEdit* nameEdit;
    QCheckBox* pwdCheck;
    QLineEdit* pwdEdit;
    QLineEdit* confirmEdit;
    QLineEdit* hintEdit;
    QPushButton* cancelButton;
    QPushButton* okButton;

public slots:
    void processOK();
    void processCancel();
    void PwdCheckStateChanged(int state);
};

class AssignPassword : public QDialog {
    Q_OBJECT
public:
    AssignPassword();

    bool hadPassword;
    QTextEdit* infoText = nullptr;   // only without a password
    QCheckBox* pwdCheck = nullptr;   // only without a password
    QLineEdit* oldEdit = nullptr;    // only with a password
    QLineEdit* pwdEdit;
    QLineEdit* confirmEdit;
    QLineEdit* hintEdit;
    QCheckBox* readOnlyCheck;
    QPushButton* cancelButton;
    QPushButton* okButton;

public slots:
    void processOK();
    void processCancel();
    void PwdCheckStateChanged(int state);
};

class EnterPassword : public QDialog {
    Q_OBJECT
public:
    EnterPassword(const QString& hint, const QString& title);

    // Runs the dialog: the text as typed, empty when cancelled or closed.
    static QString ask(const QString& hint, const QString& title);

    QString password;
    QLineEdit* pwdEdit;
    QLabel* hintLabel;
    QPushButton* cancelButton;
    QPushButton* okButton;

public slots:
    void processOK();
    void processCancel();
};

void openDatabaseDialog();
// Nothing (a failed check) while no database is open.
void assignPasswordDialog();
// The typed password, empty when cancelled; an empty title becomes "Login to
// '<name of the open database>'".
QString askPassword(const QString& hint, const QString& title);
