#pragma once
// The support console: a small modal window with one command line for
// support cases and tests. A command is a prefix followed by its argument:
// "drop-token:", "extra:", "extra:!", "syid:", "sql:", "sql-sel:",
// "voice:", "voicerate:", "voicetag:", "autotest:", "list:". An accepted
// command closes the window; a refused or unknown one leaves it open for
// another try.

#include <QDialog>

class QLineEdit;
class QPushButton;

class SupportWindow : public QDialog {
    Q_OBJECT
public:
    // Builds the window (no parent) and runs it modally; returns when it
    // is closed.
    SupportWindow();

    QLineEdit* commandEdit() const { return m_command; }

public slots:
    // "Cancel": closes the window.
    void cancelWindow();
    // "OK": runs the command line's text as typed; an accepted command
    // closes the window, an unknown one is reported in a box.
    void acceptCommand();

private:
    QLineEdit* m_command;
};

// Opens the console (the main window's menu entry); returns when it closes.
void showSupportWindow();

// Runs one command line. recognised is set at the start and cleared only
// when no prefix matches. Returns whether the command was accepted.
bool runSupportCommand(const QString& command, bool& recognised);
