#pragma once
// The text search fronts: the outline toolbar's filter field, the find box
// and the replace box. The search and replace themselves are the global
// text operations (app/global-text.h); the boxes collect a text and a scope.
//
// Scope codes, kept as the item data of the scope combos: 1 the note of the
// current note editor, 2 every note of a project topic given by its id, 3
// every note of the database.

#include <QDialog>
#include <QLineEdit>

class QComboBox;
class QPushButton;

// The one-line filter field of the outline window's toolbar: every change of
// its text and Return emit applyCommand(), Escape emits escapeCommand(); it
// turns red while the outline filter is active.
class SearchLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchLineEdit(QWidget* parent = nullptr);

    // Red while the outline filter has text, plain otherwise; nothing
    // happens when the style is already the wanted one.
    void updateStyle();

signals:
    void applyCommand();
    void escapeCommand();

public slots:
    void updateSearchText(const QString& text);
    void restoreStyle();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString savedStyle;
};

// Fills the combo with the scopes the current topic offers ("Topic '%1'..",
// "Project '%1'" for a project member, "All Topics") and makes the entry of
// the preset scope current ("All Topics" when it is not offered). Returns the
// id of the project offered with scope 2, -1 when none.
int fillScopeCombo(QComboBox* combo, int presetScope);
// The scope code of the combo's current entry; 3 when none is current.
int currentScope(const QComboBox* combo);

// The find box. Construct it with new only: it runs itself modally before
// the constructor returns and deletes itself afterwards.
class SearchBox : public QDialog {
    Q_OBJECT
public:
    SearchBox(const QString& text, int scope);

    QLineEdit* findEdit;
    QComboBox* scopeCombo;
    int scopeProjectId;
    QPushButton* okButton;
    QPushButton* cancelButton;

public slots:
    void processSearch();
    void cancelWindow();
};

// The replace box; constructed like SearchBox.
class ReplaceBox : public QDialog {
    Q_OBJECT
public:
    ReplaceBox(const QString& fromText, const QString& toText, int scope);

    QLineEdit* fromEdit;
    QLineEdit* toEdit;
    QComboBox* scopeCombo;
    int scopeProjectId;
    QPushButton* okButton;
    QPushButton* cancelButton;

public slots:
    void processReplace();
    void cancelWindow();
};

// Run the boxes; they return after the box closed.
void openSearchBox(const QString& text, int scope);
void openReplaceBox(const QString& fromText, const QString& toText, int scope);
