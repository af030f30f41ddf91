#pragma once
// The word questionnaire: a modal drill over one word group. Each word in
// turn is spoken, the user types the word and its translation, and
// "Next>>" checks both (letter case ignored). Words whose answer was
// revealed with "Show" are collected; at the end of a pass the user gets a
// congratulation, or the score and the choice to go again over the missed
// words or over all words in a random order.
//
// The score is the share of the pass's words that were answered without a
// reveal: (words - distinct revealed words) x 100 / words, so 0 to 100. The
// pass over the missed words asks each revealed word once.
//
// Entry point: startQuestionnaire (the word-group editor's "Run
// Questionnaire"). GUI thread only.

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
namespace dbp {
class Word;
class WordGroup;
} // namespace dbp

class WordQuestionnaire : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWrongAnswerStyle = "QLineEdit{background: yellow;color:black}";

    // Asks the group's first word.
    explicit WordQuestionnaire(dbp::WordGroup* group);

    const std::vector<dbp::Word*>& words() const { return m_words; }
    const std::vector<dbp::Word*>& missed() const { return m_missed; }
    int index() const { return m_index; }
    // The score of the pass's reveals, 0 to 100.
    int score() const;

    QLineEdit* wordEdit() const { return m_wordEdit; }
    QLineEdit* translationEdit() const { return m_translationEdit; }
    QPushButton* wordShowButton() const { return m_wordShow; }
    QPushButton* translationShowButton() const { return m_translationShow; }
    QPushButton* speakWordButton() const { return m_speakWord; }
    QPushButton* contextButton() const { return m_speakContext; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* nextButton() const { return m_next; }
    QLabel* progressLabel() const { return m_progress; }
    QString defaultStyle() const { return m_defaultStyle; }

    void updateProgress();

public slots:
    void nextWord();
    void cancelWindow();
    void showWord();
    void showTranslation();
    void speakWord();

private:
    // The current word; null, with "invalid index", past the end.
    dbp::Word* current();
    // Keeps each revealed word once, in the order of its first reveal.
    void noteMissed(dbp::Word* w);
    void startPass();

    std::vector<dbp::Word*> m_words;
    std::vector<dbp::Word*> m_missed;
    int m_index = 0;
    QLineEdit* m_wordEdit;
    QLineEdit* m_translationEdit;
    QPushButton* m_wordShow;
    QPushButton* m_translationShow;
    QPushButton* m_speakWord;
    QPushButton* m_speakContext;
    QPushButton* m_cancel;
    QPushButton* m_next;
    QLabel* m_progress;
    QString m_defaultStyle;
};

// "expected attached DB" while no data database is open; the box "Word
// group is empty" for a group without words; otherwise runs the
// questionnaire modally.
void startQuestionnaire(dbp::WordGroup* group);
