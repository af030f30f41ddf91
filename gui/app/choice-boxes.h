#pragma once
// The generic modal boxes behind choice_box, combo_choice_box and edit_box:
// each static run function builds its box over the main window, runs it and
// returns the answer. Closing a box without a button leaves its start
// value (-1, or the empty text).

#include <QDialog>
#include <QMap>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QLineEdit;

// One radio button per entry.
class ChoiceBox : public QDialog {
    Q_OBJECT
public:
    ChoiceBox(const QStringList& entries, int current, const QString& label, QWidget* parent = nullptr);
    // The index of the checked entry on OK, else -1.
    static int choose(const QStringList& entries, int current, const QString& label);
    int choice() const { return m_result; }

public slots:
    void processChoice();
    void cancelWindow();

private:
    QButtonGroup* m_group;
    int m_result = -1;
};

// A combo of the entries with OK and Cancel, then one button per extra text.
class ComboChoiceBox : public QDialog {
    Q_OBJECT
public:
    ComboChoiceBox(const QStringList& entries, int current, const QString& label,
                   const QStringList& extraButtons, QWidget* parent = nullptr);
    // The combo's index on OK; n + k for the k-th extra button (n entries);
    // -1 on Cancel.
    static int choose(const QStringList& entries, int current, const QString& label,
                      const QStringList& extraButtons = QStringList());
    int choice() const { return m_result; }

public slots:
    void processChoice();
    void cancelWindow();
    void buttonPressed();

private:
    QComboBox* m_combo;
    QMap<QString, int> m_extraIndex;
    int m_result = -1;
};

// The label above a one-line edit.
class EditBox : public QDialog {
    Q_OBJECT
public:
    EditBox(const QString& text, const QString& label, bool selectAll, QWidget* parent = nullptr);
    // The text on OK, else the empty text.
    static QString edit(const QString& text, const QString& label, bool selectAll);
    QString text() const { return m_result; }

public slots:
    void processEdit();
    void cancelWindow();

private:
    QLineEdit* m_edit;
    QString m_result;
};

// Where the boxes of the program open: the main window once it has
// registered itself, else the active window.
QWidget* boxParentWindow();
void setBoxParentWindow(QWidget* window);
