// The word questionnaire on a shown dialog with typed answers and button
// clicks: the asking order, the spoken words (through a recording speech
// kit), wrong answers marked, reveals counted, the score of a pass (distinct
// revealed words, 0 to 100), the passes over the missed words (each once)
// and over all words, and the refusals of startQuestionnaire.
#include "vocabfixture.h"

#include "editors/word-questionnaire.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace voc;

namespace {

// A group of four words ("Birne" sorts first: upper case before lower).
struct Fruit {
    // The group pointer is borrowed from this database, so a Fruit must live as long as any dialog
    // built on its group. The tests declare it before the Drill; locals are destroyed in reverse
    // order, so the dialog goes first.
    VocabDb d;
    dbp::WordGroup* g;
    // The words go in as apfel, Birne, kirsche, traube, while the questionnaire is expected to ask
    // Birne first. The difference shows that the asking order comes from sorting and not from the
    // order of creation.
    Fruit()
    {
        g = d.words()->createGroup(QStringLiteral("Fruit"));
        d.word(g, QStringLiteral("apfel"), QStringLiteral("apple"));
        d.word(g, QStringLiteral("Birne"), QStringLiteral("pear"));
        d.word(g, QStringLiteral("kirsche"), QStringLiteral("cherry"));
        d.word(g, QStringLiteral("traube"), QStringLiteral("grape"));
    }
};

// Shows the questionnaire without running it modally, so the test body keeps control and can type,
// click and check between two answers. Speech kit and prompter have to be in place before a Drill
// is built or finishes a pass.
struct Drill {
    explicit Drill(dbp::WordGroup* g) : q(g)
    {
        // A failed wait ends the program through qFatal. QVERIFY would only return from this
        // constructor, and the test would go on typing into a window that is not there.
        q.show();
        if (!QTest::qWaitForWindowExposed(&q))
            qFatal("questionnaire not shown");
    }
    WordQuestionnaire q;

    void answer(const QString& word, const QString& translation)
    {
        // Key clicks insert into whatever the edit holds. After a refused answer or a reveal the
        // old text is still there, so without clearing, a second "Birne" would become "xBirne".
        q.wordEdit()->clear();
        q.translationEdit()->clear();
        QTest::keyClicks(q.wordEdit(), word);
        QTest::keyClicks(q.translationEdit(), translation);
        click(q.nextButton());
    }
    // Answers the current word right.
    void right()
    {
        // The word is looked up at the moment of the call, so this works in any order and in a
        // shortened pass too. The index must point at a word: after the last word, with the choice
        // dismissed, this would read past the list.
        dbp::Word* w = q.words()[size_t(q.index())];
        answer(w->text(), w->translation());
    }
    QString wrong() const { return QString::fromLatin1(WordQuestionnaire::kWrongAnswerStyle); }
};

QStringList texts(const std::vector<dbp::Word*>& words)
{
    QStringList out;
    for (const dbp::Word* w : words)
        out << w->text();
    return out;
}

} // namespace

class TstQuestionnaire : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row. The setting outlives a
    // single test, so a group id left by one would otherwise reach the next.
    void init() { AppSettings::setCurrWordGroupId(-1); }
    void roundWithSpeech();
    void wrongAnswersMarkTheirEdit_data();
    void wrongAnswersMarkTheirEdit();
    void scoreCountsDistinctWords_data();
    void scoreCountsDistinctWords();
    void passWithoutRevealsCongratulates();
    void randomPassKeepsEveryWord();
    void dismissedChoiceLeavesDialogAtEnd();
    void startRefusals();
};

void TstQuestionnaire::roundWithSpeech()
{
    Fruit f;
    // Installed before the dialog is built, because the first word is already spoken when the
    // dialog comes up: "Birne" is in the record before any button is clicked.
    Speech speech;
    vlmtest::ScriptedPrompter prompter;
    // Queued now and used up when the first pass ends. Index 0 is the first entry of the choice
    // box, the pass over the missed words.
    prompter.answerIndex(0);
    Drill d(f.g);
    QCOMPARE(texts(d.q.words()), QStringList({"Birne", "apfel", "kirsche", "traube"}));
    QCOMPARE(d.q.progressLabel()->text(), QStringLiteral("1/4"));
    QCOMPARE(d.q.progressLabel()->font().pointSize(), 72);
    QCOMPARE(speech.kit.told, QStringList{QStringLiteral("Birne")});
    click(d.q.speakWordButton());
    QCOMPARE(speech.kit.told.size(), 2);
    // The "Context" button says nothing.
    click(d.q.contextButton());
    QCOMPARE(speech.kit.told.size(), 2);

    // Both answers differ from the stored text only in letter case, and the dialog still moves on
    // to index 1. The edits are emptied and the next word is spoken without a click.
    d.answer(QStringLiteral("birne"), QStringLiteral("PEAR"));
    QCOMPARE(d.q.index(), 1);
    QCOMPARE(d.q.progressLabel()->text(), QStringLiteral("2/4"));
    QVERIFY(d.q.wordEdit()->text().isEmpty());
    QCOMPARE(speech.kit.told.last(), QStringLiteral("apfel"));

    // "kirsche" is revealed, word and translation: one missed word.
    d.right();
    // Each reveal writes the right text into its edit, so Next accepts the answer as it stands.
    // The word still counts as missed, and once only although both parts were revealed.
    click(d.q.wordShowButton());
    click(d.q.translationShowButton());
    QCOMPARE(d.q.wordEdit()->text(), QStringLiteral("kirsche"));
    QCOMPARE(d.q.translationEdit()->text(), QStringLiteral("cherry"));
    click(d.q.nextButton());
    d.right();
    QCOMPARE(prompter.last().kind, QStringLiteral("choice"));
    // One of four words was revealed, which leaves 3 of 4 and a score of 75.
    QCOMPARE(prompter.last().text, QStringLiteral("Your score 75. Do you want to start again?"));
    QCOMPARE(prompter.last().entries, QStringList({QStringLiteral("Start again on missed words"),
                                                   QStringLiteral("Randomize words and start again")}));
    // Over the missed words, each once.
    QCOMPARE(texts(d.q.words()), QStringList({"kirsche"}));
    QCOMPARE(d.q.index(), 0);
    // The list of missed words starts empty again in the new pass. That is why one right answer
    // without a reveal ends the second pass with the closing message and no further choice.
    QVERIFY(d.q.missed().empty());
    QCOMPARE(d.q.progressLabel()->text(), QStringLiteral("1/1"));
    QCOMPARE(speech.kit.told.last(), QStringLiteral("kirsche"));
    d.right();
    QVERIFY(!d.q.isVisible());
    QCOMPARE(prompter.last().text, QStringLiteral("Congradulation!"));
}

// The flags name the edit expected to carry the wrong-answer style. At most one is marked at a
// time: with "x" and "y" the word is reported and the translation is not. Blanks count as part of
// the answer, unlike letter case, so "Birne " is wrong where "birne" would pass.
void TstQuestionnaire::wrongAnswersMarkTheirEdit_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<bool>("wordWrong");
    QTest::addColumn<bool>("translationWrong");
    QTest::newRow("wrong word") << "birn" << "pear" << true << false;
    QTest::newRow("wrong translation") << "Birne" << "pea" << false << true;
    QTest::newRow("both wrong: word first") << "x" << "y" << true << false;
    QTest::newRow("trailing blank") << "Birne " << "pear" << true << false;
    QTest::newRow("leading blank") << "Birne" << " pear" << false << true;
}

void TstQuestionnaire::wrongAnswersMarkTheirEdit()
{
    QFETCH(QString, word);
    QFETCH(QString, translation);
    QFETCH(bool, wordWrong);
    QFETCH(bool, translationWrong);
    Fruit f;
    Drill d(f.g);
    d.answer(word, translation);
    // A refused answer does not advance, so the same word is still current and right() below can
    // answer it.
    QCOMPARE(d.q.index(), 0);
    // Comparing the result of the comparison with the flag covers both directions: the faulty edit
    // must have the style and the other one must not.
    QCOMPARE(d.q.wordEdit()->styleSheet() == d.wrong(), wordWrong);
    QCOMPARE(d.q.translationEdit()->styleSheet() == d.wrong(), translationWrong);
    // Right at last: both edits back to the default style.
    d.right();
    QCOMPARE(d.q.index(), 1);
    QCOMPARE(d.q.wordEdit()->styleSheet(), d.q.defaultStyle());
    QCOMPARE(d.q.translationEdit()->styleSheet(), d.q.defaultStyle());
}

// Column "reveals" follows the asking order Birne, apfel, kirsche, traube, so {0, 1, 0, 0} reveals
// apfel. The score falls with the number of words, not of clicks: {3, 0, 3, 0} makes four clicks
// on two words and gives 50, and revealing a word twice still gives 75.
void TstQuestionnaire::scoreCountsDistinctWords_data()
{
    QTest::addColumn<QList<int>>("reveals"); // per word: 0 none, 1 word, 2 translation, 3 both, 4 word twice
    QTest::addColumn<int>("score");
    QTest::addColumn<QStringList>("again"); // the pass over the missed words
    QTest::newRow("one word") << QList<int>{0, 1, 0, 0} << 75 << QStringList{"apfel"};
    QTest::newRow("one word twice") << QList<int>{0, 4, 0, 0} << 75 << QStringList{"apfel"};
    QTest::newRow("translation only") << QList<int>{0, 0, 2, 0} << 75 << QStringList{"kirsche"};
    QTest::newRow("two words, both parts") << QList<int>{3, 0, 3, 0} << 50 << QStringList{"Birne", "kirsche"};
    QTest::newRow("every word, both parts") << QList<int>{3, 3, 3, 3} << 0
                                            << QStringList{"Birne", "apfel", "kirsche", "traube"};
}

void TstQuestionnaire::scoreCountsDistinctWords()
{
    QFETCH(QList<int>, reveals);
    QFETCH(int, score);
    QFETCH(QStringList, again);
    Fruit f;
    vlmtest::ScriptedPrompter prompter;
    prompter.answerIndex(0);
    Drill d(f.g);
    for (int r : reveals) {
        if (r == 1 || r == 3 || r == 4)
            click(d.q.wordShowButton());
        if (r == 4)
            click(d.q.wordShowButton());
        if (r == 2 || r == 3)
            click(d.q.translationShowButton());
        // A reveal alone does not advance. The answer is typed anew and Next clicked, so every
        // round moves on by exactly one word.
        d.right();
    }
    QCOMPARE(prompter.last().text, QStringLiteral("Your score %1. Do you want to start again?").arg(score));
    // "Start again on missed words": each revealed word asked once, however
    // often it was revealed.
    QCOMPARE(texts(d.q.words()), again);
    QCOMPARE(d.q.progressLabel()->text(), QStringLiteral("1/%1").arg(again.size()));
    // One answer per word of the second pass, without reveals. Only one choice was queued, and
    // none is needed here because nothing is missed this time.
    for (int i = 0; i < again.size(); ++i)
        d.right();
    QCOMPARE(prompter.last().text, QStringLiteral("Congradulation!"));
    QVERIFY(!d.q.isVisible());
}

// No answer is queued, since a pass without a single reveal must end without the choice box.
void TstQuestionnaire::passWithoutRevealsCongratulates()
{
    Fruit f;
    vlmtest::ScriptedPrompter prompter;
    Drill d(f.g);
    for (int i = 0; i < 4; ++i)
        d.right();
    QCOMPARE(prompter.count(QStringLiteral("choice")), 0);
    QCOMPARE(prompter.last().text, QStringLiteral("Congradulation!"));
    QVERIFY(!d.q.isVisible());
}

void TstQuestionnaire::randomPassKeepsEveryWord()
{
    Fruit f;
    vlmtest::ScriptedPrompter prompter;
    prompter.answerIndex(1);
    Drill d(f.g);
    // One reveal is needed to get the choice box at all. Index 1 then asks for all words again,
    // not just for the revealed one.
    click(d.q.wordShowButton());
    for (int i = 0; i < 4; ++i)
        d.right();
    QCOMPARE(d.q.index(), 0);
    QVERIFY(d.q.missed().empty());
    QStringList words = texts(d.q.words());
    // The order of the random pass is not fixed, so the words are sorted before comparing. The
    // default sort is case sensitive and puts "Birne" first.
    words.sort();
    QCOMPARE(words, QStringList({"Birne", "apfel", "kirsche", "traube"}));
    QCOMPARE(d.q.progressLabel()->text(), QStringLiteral("1/4"));
}

void TstQuestionnaire::dismissedChoiceLeavesDialogAtEnd()
{
    Fruit f;
    vlmtest::ScriptedPrompter prompter;
    // Stands for a choice box closed without choosing. The dialog then stays open with no current
    // word, which the clicks below rely on.
    prompter.answerIndex(-1);
    Drill d(f.g);
    click(d.q.translationShowButton());
    for (int i = 0; i < 4; ++i)
        d.right();
    QVERIFY(d.q.isVisible());
    vlmtest::MessageCapture cap;
    click(d.q.nextButton());
    click(d.q.wordShowButton());
    click(d.q.translationShowButton());
    click(d.q.speakWordButton());
    // Next, both reveals and the speaker each need a current word. Each logs the message once and
    // does nothing else visible, which makes four; Cancel still closes the dialog.
    QCOMPARE(cap.count(QStringLiteral("invalid index")), 4);
    click(d.q.cancelButton());
    QVERIFY(!d.q.isVisible());
}

void TstQuestionnaire::startRefusals()
{
    {
        vlmtest::MessageCapture cap;
        startQuestionnaire(nullptr);
        QVERIFY(cap.contains(QStringLiteral("expected attached DB")));
    }
    Fruit f;
    vlmtest::ScriptedPrompter prompter;
    // No modal handler is armed for this call. The refusal has to come before any dialog runs, or
    // the test would wait in it.
    startQuestionnaire(f.d.words()->createGroup(QStringLiteral("Empty")));
    QCOMPARE(prompter.last().text, QStringLiteral("Word group is empty"));
    // Run modally: Cancel ends it, nothing of it is stored.
    whenModal<WordQuestionnaire>([](WordQuestionnaire* q) {
        QCOMPARE(q->progressLabel()->text(), QStringLiteral("1/4"));
        click(q->cancelButton());
    });
    // Blocks until the handler armed above has clicked Cancel. The message count stays at 1, the
    // notice about the empty group.
    startQuestionnaire(f.g);
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
}

QTEST_MAIN(TstQuestionnaire)
#include "tst_questionnaire.moc"
