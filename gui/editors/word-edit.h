#pragma once
// The word editor: the modal dialog that creates one vocabulary word or
// edits an existing one (text, translation, context), and moves an
// existing word to another group or deletes it. It can speak the word.
//
// Entry points: editWordDialog for an existing word (the word-group editor,
// a word tag of a note through the deferred calls), newWordDialog for a new
// word (a card's note editor, with the word under the cursor). Both answer
// "saved" only when the dialog changed something; a change asks the note
// editors to re-tag their notes at the next focus. GUI thread only.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
namespace dbp {
class Word;
}

class WordEdit : public QDialog {
    Q_OBJECT
public:
    // word null: a new word from the preset text and context. The dialog
    // holds a reference on the word while it lives.
    WordEdit(dbp::Word* word, const QString& presetText, const QString& presetContext, bool withViewTags);
    ~WordEdit() override;

    bool isSaved() const { return m_saved; }
    bool isRemoved() const { return m_removed; }
    bool isViewTags() const { return m_viewTags; }

    QLineEdit* wordEdit() const { return m_word; }
    QLineEdit* translationEdit() const { return m_translation; }
    QPlainTextEdit* contextEdit() const { return m_context; }
    // Existing word only.
    QCheckBox* moveCheck() const { return m_move; }
    // The "DELETE" and group entries of an existing word, or the groups of
    // a new word (null with a single group).
    QComboBox* groupBox() const { return m_groups; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Null without speech.
    QPushButton* speakButton() const { return m_speak; }
    // Null unless asked for.
    QPushButton* viewTagsButton() const { return m_viewTagsButton; }

public slots:
    void processEdit();
    void cancelWindow();
    void viewKeywords();
    void processSpeak();
    void applyCheckToggled(bool checked);

private:
    // True when something changed.
    bool applyToWord();
    bool createWord();

    dbp::Word* m_wordObj;
    QLineEdit* m_word;
    QLineEdit* m_translation;
    QPlainTextEdit* m_context;
    QCheckBox* m_move = nullptr;
    QComboBox* m_groups = nullptr;
    QPushButton* m_save;
    QPushButton* m_cancel;
    QPushButton* m_speak = nullptr;
    QPushButton* m_viewTagsButton = nullptr;
    bool m_saved = false;
    bool m_removed = false;
    bool m_viewTags = false;
};

// Runs the editor on an existing word; "expected attached DB" and false
// while no data database is open. removed tells whether the word left its
// group (deleted or moved to another).
bool editWordDialog(dbp::Word* word, bool& removed);
// Runs the editor for a new word with "View Tags"; "expected attached DB"
// and false while no data database is open (viewTags unchanged then).
bool newWordDialog(const QString& text, const QString& context, bool& viewTags);

// One entry per group of the open database's vocabulary (title, id as
// data), in the manager's order; then the entry of the group id is
// selected, for -1 the default group's. Nothing is selected when that id
// is not listed.
void fillWordGroupCombo(QComboBox* box, int groupId);
