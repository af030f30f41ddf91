#pragma once
// Two small modal dialogs of the outline commands: turning a topic into a
// project and back, and applying a font family and size to the notes of a
// scope (remembered as the database's notes font).

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class ktTopic;

class ConvertDlg : public QDialog {
    Q_OBJECT
public:
    explicit ConvertDlg(ktTopic* topic);

    ktTopic* topic; // not referenced: it lives in the loaded tree
    bool converted = false;
    // The one "Convert ..." button and, when converting is refused, the red
    // reason.
    QPushButton* convertButton = nullptr;
    QLabel* reasonLabel = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    void convertTopic2Project();
    void convertProject2Topic();
    void cancelWindow();
};

// Runs the dialog; the topic when it was converted, else null.
ktTopic* runConvertDialog(ktTopic* topic);

class FormatFontDlg : public QDialog {
    Q_OBJECT
public:
    FormatFontDlg();

    bool accepted = false;
    QCheckBox* fontCheck;
    QCheckBox* sizeCheck;
    QFontComboBox* fontCombo;
    QComboBox* sizeCombo;
    int scopeProjectId;
    QComboBox* scopeCombo;
    QPushButton* okButton;
    QPushButton* cancelButton;

public slots:
    void acceptlWindow();
    void cancelWindow();
    void toggledFont(bool on);
    void toggledSize(bool on);
};

// Runs the font dialog and applies the choice to the notes of its scope.
void formatNotesFont();
