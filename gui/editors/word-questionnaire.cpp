/*
 * Drills the words of one group in a modal dialog. nextWord drives it: it compares both answer
 * lines with the current word, moves the index on when they match, and at the end of a pass either
 * closes or offers another one. The Show slots fill in an answer and record the word as missed,
 * which feeds both the score and the optional repeat pass. startQuestionnaire has to reject an
 * empty group first, because the constructor speaks a word at once.
 */
#include "editors/word-questionnaire.h"

#include "app/vlm-model.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/prompter.h"
#include "model/words.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>

#define VLM_UNIT "WordQuestionnaire"

// The words are kept as bare pointers with no reference taken, unlike in WordListTag, so they must
// outlive the dialog.
WordQuestionnaire::WordQuestionnaire(dbp::WordGroup* group) : QDialog(nullptr)
{
    // The group's order: by text, code unit by code unit.
    if (group)
        for (dbp::Word* w : group->wordIndex())
            m_words.push_back(w);

    const QIcon speaker(QStringLiteral(":vlm/images/unix/speaker.png"));
    auto* v = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    m_speakWord = new QPushButton(speaker, tr("Word"), this);
    m_speakContext = new QPushButton(speaker, tr("Context"), this);
    row->addWidget(m_speakWord);
    row->addWidget(m_speakContext);
    v->addLayout(row);
    connect(m_speakWord, &QPushButton::released, this, &WordQuestionnaire::speakWord);

    // A label, the answer's line and the button that shows the answer.
    auto answerRow = [this, v](const QString& label, QLineEdit*& edit, QPushButton*& show,
                               void (WordQuestionnaire::*onShow)()) {
        // edit and show are references to the member pointers, so each call of the lambda creates
        // the widgets and also sets the fields that the slots use later.
        auto* answer = new QHBoxLayout;
        edit = new QLineEdit(this);
        show = new QPushButton(tr("Show"), this);
        answer->addWidget(new QLabel(label, this));
        answer->addWidget(edit);
        answer->addWidget(show);
        v->addLayout(answer);
        connect(show, &QPushButton::released, this, onShow);
    };
    answerRow(tr("Word:"), m_wordEdit, m_wordShow, &WordQuestionnaire::showWord);
    answerRow(tr("Translation:"), m_translationEdit, m_translationShow, &WordQuestionnaire::showTranslation);

    row = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_next = new QPushButton(tr("Next>>"), this);
    row->addWidget(m_cancel);
    row->addWidget(m_next);
    v->addLayout(row);
    connect(m_cancel, &QPushButton::released, this, &WordQuestionnaire::cancelWindow);
    connect(m_next, &QPushButton::released, this, &WordQuestionnaire::nextWord);

    auto* h = new QHBoxLayout(this);
    m_progress = new QLabel(QStringLiteral("--"), this);
    // A copy of the shared font, so the large size stays with this label.
    QFont big = dbp::main_font() ? *dbp::main_font() : font();
    big.setPointSize(72);
    m_progress->setFont(big);
    h->addWidget(m_progress);
    h->addLayout(v);

    // Needs the label and both answer lines to exist already, as it writes to all three.
    updateProgress();
    speakWord();
    setModal(true);
    // Read before an answer can be marked wrong; updateProgress puts this style back for each new
    // word.
    m_defaultStyle = m_wordEdit->styleSheet();
}

dbp::Word* WordQuestionnaire::current()
{
    if (m_index < 0 || m_index >= int(m_words.size())) {
        VLM_FAIL(QStringLiteral("invalid index"));
        return nullptr;
    }
    return m_words[size_t(m_index)];
}

void WordQuestionnaire::updateProgress()
{
    m_progress->setText(QStringLiteral("%1/%2").arg(m_index + 1).arg(m_words.size()));
    m_wordEdit->clear();
    m_translationEdit->clear();
    m_wordEdit->setStyleSheet(m_defaultStyle);
    m_translationEdit->setStyleSheet(m_defaultStyle);
}

int WordQuestionnaire::score() const
{
    // Keeps the division below from dividing by zero.
    if (m_words.empty())
        return 0;
    // Each missed word is a word of the pass, kept once.
    const int total = int(m_words.size());
    // Multiplied before the integer division, which cuts the fraction: 7 words with 2 missed give
    // 5 * 100 / 7 = 71.
    return (total - int(m_missed.size())) * 100 / total;
}

void WordQuestionnaire::noteMissed(dbp::Word* w)
{
    // A word revealed twice (word and translation, or twice over) is one
    // missed word: counted once and asked once in the pass over the missed.
    if (std::find(m_missed.begin(), m_missed.end(), w) == m_missed.end())
        m_missed.push_back(w);
}

void WordQuestionnaire::speakWord()
{
    dbp::Word* w = current();
    if (!w)
        return;
    if (speech_available())
        mainModel()->speak(w->text());
}

// Puts the right answer in the line, so nextWord accepts it, but the word still counts as missed.
void WordQuestionnaire::showWord()
{
    dbp::Word* w = current();
    if (!w)
        return;
    m_wordEdit->setText(w->text());
    noteMissed(w);
}

void WordQuestionnaire::showTranslation()
{
    dbp::Word* w = current();
    if (!w)
        return;
    m_translationEdit->setText(w->translation());
    noteMissed(w);
}

// m_words must hold the new pass before this call, since the progress text and the spoken word
// come from it.
void WordQuestionnaire::startPass()
{
    m_index = 0;
    m_missed.clear();
    updateProgress();
    speakWord();
}

void WordQuestionnaire::nextWord()
{
    dbp::Word* w = current();
    if (!w)
        return;
    const QString wrong = QString::fromLatin1(kWrongAnswerStyle);
    // The word is checked first and the translation only once the word is right. Either mismatch
    // returns before the index moves, so the same word stays up until both match. A wrong try only
    // colours the line; it does not add to the missed words.
    if (m_wordEdit->text().compare(w->text(), Qt::CaseInsensitive) != 0) {
        m_wordEdit->setStyleSheet(wrong);
        return;
    }
    if (m_translationEdit->text().compare(w->translation(), Qt::CaseInsensitive) != 0) {
        m_translationEdit->setStyleSheet(wrong);
        return;
    }
    ++m_index;
    if (m_index < int(m_words.size())) {
        updateProgress();
        speakWord();
        return;
    }
    // Here the index equals the number of words, so current() has no word until startPass sets it
    // back to 0.
    if (m_missed.empty()) {
        dbp::message_box(QStringLiteral("Congradulation!"));
        close();
        return;
    }
    const QStringList choices{QStringLiteral("Start again on missed words"),
                              QStringLiteral("Randomize words and start again")};
    const int answer = dbp::choice_box(
        choices, 0, QStringLiteral("Your score %1. Do you want to start again?").arg(score()));
    if (answer == 0) {
        // Copied before startPass clears m_missed. The next score then counts against this smaller
        // set: after 3 missed of 10, each word is worth a third.
        m_words = m_missed;
        startPass();
    } else if (answer == 1) {
        std::shuffle(m_words.begin(), m_words.end(), *QRandomGenerator::global());
        startPass();
    }
}

void WordQuestionnaire::cancelWindow()
{
    close();
}

void startQuestionnaire(dbp::WordGroup* group)
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    if (!group || group->wordIndex().isEmpty()) {
        dbp::message_box(QStringLiteral("Word group is empty"));
        return;
    }
    WordQuestionnaire dlg(group);
    dlg.exec();
}
