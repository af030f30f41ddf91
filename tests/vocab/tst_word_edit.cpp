// The word editor driven by real events while it runs modally: new words
// with and without a group choice, duplicates, edits of an existing word,
// moving it to another group or deleting it, "View Tags" and speech. What
// it reports ("saved" only when something changed) and what it asks of the
// note editors are checked, and every change is read back from the file.
#include "vocabfixture.h"

#include "editors/word-edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace voc;

// Each test arms a handler with whenModal, then calls the dialog function, which blocks while the
// handler types and clicks. Only afterwards are the return value, the output flag and the recorded
// service calls checked. The file is then reopened and compared as lines of the form
// group|word|context|translation.
class TstWordEdit : public QObject {
    Q_OBJECT
private slots:
    // Saving into a chosen group or moving a word changes this setting, so it is reset before
    // every test and data row. Otherwise the group preselected in one test would depend on the one
    // before.
    void init() { AppSettings::setCurrWordGroupId(-1); }
    void newWordInTheOnlyGroup();
    void newWordInAChosenGroup();
    void duplicateNewWordIsNotSaved();
    void editExistingWord_data();
    void editExistingWord();
    void deleteThroughMove();
    void untickedMoveKeepsTheWord();
    void moveToAnotherGroup();
    void moveOntoSameTextIsRefused();
    void viewTagsAndSpeech();
    void needsTheDatabase();
};

void TstWordEdit::newWordInTheOnlyGroup()
{
    VocabDb d;
    VocabServices services;
    // The premise of the test: with a single group there is nothing to choose, and the dialog has
    // neither a group box nor a move check box.
    QCOMPARE(d.words()->groupCount(), 1);
    // Starts with the opposite of the expected value, so the check after the call shows that the
    // dialog function really writes the flag.
    bool viewTags = true;
    whenModal<WordEdit>([](WordEdit* dlg) {
        QVERIFY(!dlg->groupBox());
        QVERIFY(!dlg->moveCheck());
        QVERIFY(dlg->viewTagsButton());
        QCOMPARE(dlg->wordEdit()->text(), QStringLiteral("Haus"));
        QCOMPARE(dlg->contextEdit()->toPlainText(), QStringLiteral("ein Haus am See"));
        QVERIFY(dlg->translationEdit()->text().isEmpty());
        // The blanks around the word are typed on purpose. The stored line ends in "house", so the
        // translation is trimmed on saving.
        QTest::keyClicks(dlg->translationEdit(), QStringLiteral(" house "));
        click(dlg->saveButton());
    });
    QVERIFY(newWordDialog(QStringLiteral("Haus"), QStringLiteral("ein Haus am See"), viewTags));
    QVERIFY(!viewTags);
    QCOMPARE(services.count(QStringLiteral("setUpdateTextNotesFlag")), 1);
    // The title is copied before the file is reopened, so the comparison does not depend on the
    // group object afterwards.
    const QString group = d.defaultGroup()->title();
    QVERIFY(d.db.reopen());
    QCOMPARE(storedWords(), QStringList{group + QStringLiteral("|Haus|ein Haus am See|house")});
}

void TstWordEdit::newWordInAChosenGroup()
{
    VocabDb d;
    VocabServices services;
    dbp::WordGroup* travel = d.words()->createGroup(QStringLiteral("Travel"));
    bool viewTags = false;
    whenModal<WordEdit>([](WordEdit* dlg) {
        QVERIFY(dlg->groupBox());
        QCOMPARE(dlg->groupBox()->count(), 2);
        QCOMPARE(dlg->groupBox()->currentIndex(), 0);
        // The group is chosen by keyboard, as a user would do it: focus first, then one step down
        // from the default group at index 0 to "Travel" at index 1.
        dlg->groupBox()->setFocus();
        QTest::keyClick(dlg->groupBox(), Qt::Key_Down);
        QCOMPARE(dlg->groupBox()->currentText(), QStringLiteral("Travel"));
        click(dlg->saveButton());
    });
    QVERIFY(newWordDialog(QStringLiteral("Zug"), QString(), viewTags));
    // Saving into a chosen group also makes it the current one. The stored line "Travel|Zug||"
    // ends in two empty fields, since neither a context nor a translation was given.
    QCOMPARE(AppSettings::currWordGroupId(), travel->id());
    QVERIFY(d.db.reopen());
    QCOMPARE(storedWords(), QStringList{QStringLiteral("Travel|Zug||")});
}

void TstWordEdit::duplicateNewWordIsNotSaved()
{
    VocabDb d;
    VocabServices services;
    // The existing word has the translation "house" and the new one gets "home". The stored line
    // shows that the duplicate is neither added nor allowed to overwrite the old translation.
    d.word(d.defaultGroup(), QStringLiteral("Haus"), QStringLiteral("house"));
    bool viewTags = false;
    whenModal<WordEdit>([](WordEdit* dlg) {
        QTest::keyClicks(dlg->translationEdit(), QStringLiteral("home"));
        click(dlg->saveButton());
    });
    QVERIFY(!newWordDialog(QStringLiteral("Haus"), QString(), viewTags));
    // Saving always asks the note editors to re-tag their notes.
    QCOMPARE(services.count(QStringLiteral("setUpdateTextNotesFlag")), 1);
    const QString group = d.defaultGroup()->title();
    QVERIFY(d.db.reopen());
    QCOMPARE(storedWords(), QStringList{group + QStringLiteral("|Haus||house")});
}

// The expected line leaves out the group title, which the test puts in front. In the last row
// "house" becomes "house  " and "Haus" becomes "Haus "; after trimming both equal the old values,
// so the dialog reports nothing saved.
void TstWordEdit::editExistingWord_data()
{
    QTest::addColumn<QString>("typedTranslation"); // appended to the translation
    QTest::addColumn<QString>("typedWord");         // appended to the word
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("stored");
    QTest::newRow("translation only") << "s" << "" << true << "|Haus|am See|houses";
    QTest::newRow("word") << "" << "e" << true << "|Hause|am See|house";
    QTest::newRow("nothing") << "" << "" << false << "|Haus|am See|house";
    QTest::newRow("blanks only") << "  " << " " << false << "|Haus|am See|house";
}

void TstWordEdit::editExistingWord()
{
    QFETCH(QString, typedTranslation);
    QFETCH(QString, typedWord);
    QFETCH(bool, saved);
    QFETCH(QString, stored);
    VocabDb d;
    VocabServices services;
    dbp::Word* w = d.word(d.defaultGroup(), QStringLiteral("Haus"), QStringLiteral("house"), QStringLiteral("am See"));
    whenModal<WordEdit>([&](WordEdit* dlg) {
        QVERIFY(!dlg->viewTagsButton());
        QCOMPARE(dlg->wordEdit()->text(), QStringLiteral("Haus"));
        QCOMPARE(dlg->translationEdit()->text(), QStringLiteral("house"));
        QCOMPARE(dlg->contextEdit()->toPlainText(), QStringLiteral("am See"));
        // For an existing word the group box is present even with one group, but locked until the
        // move box is ticked. Entry 0 is DELETE, so the groups start at index 1 here and not at 0
        // as for a new word.
        QVERIFY(!dlg->groupBox()->isEnabled());
        QCOMPARE(dlg->groupBox()->itemText(0), QStringLiteral("DELETE"));
        QCOMPARE(dlg->groupBox()->currentText(), d.defaultGroup()->title());
        // Puts the cursor behind the text without selecting it. The typed letters are then
        // appended, "house" and "s" giving "houses", and do not replace what is there.
        dlg->translationEdit()->end(false);
        QTest::keyClicks(dlg->translationEdit(), typedTranslation);
        dlg->wordEdit()->end(false);
        QTest::keyClicks(dlg->wordEdit(), typedWord);
        click(dlg->saveButton());
    });
    bool removed = true;
    QCOMPARE(editWordDialog(w, removed), saved);
    QVERIFY(!removed);
    // Expected for every row, also for those where nothing changed: the request follows the click
    // on Save, not the result of the comparison.
    QCOMPARE(services.count(QStringLiteral("setUpdateTextNotesFlag")), 1);
    const QString group = d.defaultGroup()->title();
    QVERIFY(d.db.reopen());
    QCOMPARE(storedWords(), QStringList{group + stored});
}

void TstWordEdit::deleteThroughMove()
{
    VocabDb d;
    VocabServices services;
    dbp::Word* w = d.word(d.defaultGroup(), QStringLiteral("Haus"));
    // A second word in the same group, to show that only the edited word is deleted and that its
    // group remains.
    d.word(d.defaultGroup(), QStringLiteral("Boot"));
    whenModal<WordEdit>([](WordEdit* dlg) {
        click(dlg->moveCheck());
        QVERIFY(dlg->moveCheck()->isChecked());
        QVERIFY(dlg->groupBox()->isEnabled());
        dlg->groupBox()->setFocus();
        // The box stands on the word's own group at index 1, so one step up reaches DELETE at
        // index 0.
        QTest::keyClick(dlg->groupBox(), Qt::Key_Up);
        QCOMPARE(dlg->groupBox()->currentText(), QStringLiteral("DELETE"));
        click(dlg->saveButton());
    });
    bool removed = false;
    QVERIFY(editWordDialog(w, removed));
    // Tells the caller that the word has left its group. The test does not touch the word pointer
    // after this point.
    QVERIFY(removed);
    const QString group = d.defaultGroup()->title();
    QVERIFY(d.db.reopen());
    QCOMPARE(storedWords(), QStringList{group + QStringLiteral("|Boot||")});
}

void TstWordEdit::untickedMoveKeepsTheWord()
{
    VocabDb d;
    VocabServices services;
    dbp::Word* w = d.word(d.defaultGroup(), QStringLiteral("Haus"));
    whenModal<WordEdit>([](WordEdit* dlg) {
        click(dlg->moveCheck());
        // DELETE is chosen while the box is unlocked, then the tick is taken away again. Save must
        // go by the tick and not by the entry left in the box, or the word would be lost.
        dlg->groupBox()->setCurrentIndex(0);
        click(dlg->moveCheck());
        QVERIFY(!dlg->groupBox()->isEnabled());
        click(dlg->saveButton());
    });
    bool removed = false;
    QVERIFY(!editWordDialog(w, removed));
    QVERIFY(!removed);
    QVERIFY(d.db.reopen());
    QCOMPARE(storedWords().size(), 1);
}

void TstWordEdit::moveToAnotherGroup()
{
    VocabDb d;
    VocabServices services;
    dbp::WordGroup* travel = d.words()->createGroup(QStringLiteral("Travel"));
    dbp::Word* w = d.word(d.defaultGroup(), QStringLiteral("Zug"), QStringLiteral("train"));
    whenModal<WordEdit>([](WordEdit* dlg) {
        click(dlg->moveCheck());
        dlg->groupBox()->setFocus();
        // DELETE, the default group and "Travel" stand at 0, 1 and 2, so one step down from the
        // word's own group selects the target.
        QTest::keyClick(dlg->groupBox(), Qt::Key_Down);
        QCOMPARE(dlg->groupBox()->currentText(), QStringLiteral("Travel"));
        click(dlg->saveButton());
    });
    bool removed = false;
    QVERIFY(editWordDialog(w, removed));
    // A move sets the flag just as a deletion does, because in both cases the word is no longer in
    // its old group. The file tells them apart: here the word is stored under "Travel" with its
    // translation kept.
    QVERIFY(removed);
    QCOMPARE(AppSettings::currWordGroupId(), travel->id());
    QVERIFY(d.db.reopen());
    QCOMPARE(storedWords(), QStringList{QStringLiteral("Travel|Zug||train")});
}

void TstWordEdit::moveOntoSameTextIsRefused()
{
    VocabDb d;
    VocabServices services;
    dbp::WordGroup* travel = d.words()->createGroup(QStringLiteral("Travel"));
    // The target group already holds a word of the same text, which makes the move fail. Both
    // words must survive, each in its own group.
    d.word(travel, QStringLiteral("Zug"));
    dbp::Word* w = d.word(d.defaultGroup(), QStringLiteral("Zug"));
    vlmtest::MessageCapture cap;
    whenModal<WordEdit>([](WordEdit* dlg) {
        click(dlg->moveCheck());
        // Looked up by title, so the choice does not depend on where DELETE and the default group
        // stand.
        dlg->groupBox()->setCurrentIndex(dlg->groupBox()->findText(QStringLiteral("Travel")));
        click(dlg->saveButton());
    });
    bool removed = false;
    QVERIFY(!editWordDialog(w, removed));
    QVERIFY(!removed);
    QVERIFY(cap.contains(QStringLiteral("failed to move word")));
    const QString group = d.defaultGroup()->title();
    QVERIFY(d.db.reopen());
    QCOMPARE(storedWords(), QStringList({group + QStringLiteral("|Zug||"), QStringLiteral("Travel|Zug||")}));
}

void TstWordEdit::viewTagsAndSpeech()
{
    VocabDb d;
    VocabServices services;
    {
        // The speech kit must exist before the dialog is created, since the dialog has a speaker
        // button only when a voice is found. The inner block ends its life before the second kit
        // is installed.
        Speech speech;
        bool viewTags = false;
        whenModal<WordEdit>([](WordEdit* dlg) {
            QVERIFY(dlg->speakButton());
            QVERIFY(dlg->speakButton()->text().isEmpty());
            // Typed behind the given "Haus". The recorded "Hauschen" shows that the button speaks
            // the text now in the edit, not the word the dialog was opened with.
            QTest::keyClicks(dlg->wordEdit(), QStringLiteral("chen"));
            click(dlg->speakButton());
            click(dlg->viewTagsButton());
        });
        QVERIFY(!newWordDialog(QStringLiteral("Haus"), QString(), viewTags));
        // "View Tags" closes the dialog with its own flag set and nothing saved, so the caller can
        // tell it from Cancel, which clears the flag.
        QVERIFY(viewTags);
        QCOMPARE(speech.kit.told, QStringList{QStringLiteral("Hauschen")});
    }
    {
        // No voice: no speaker button; Cancel reports nothing saved.
        Speech none(false);
        bool viewTags = true;
        whenModal<WordEdit>([](WordEdit* dlg) {
            QVERIFY(!dlg->speakButton());
            click(dlg->cancelButton());
        });
        QVERIFY(!newWordDialog(QStringLiteral("Haus"), QString(), viewTags));
        QVERIFY(!viewTags);
    }
    // Neither "View Tags" nor "Cancel" asks the note editors for anything.
    QCOMPARE(services.count(QStringLiteral("setUpdateTextNotesFlag")), 0);
    QVERIFY(d.db.reopen());
    QVERIFY(storedWords().isEmpty());
}

// No database is opened here. Both functions must return before a dialog runs, as no handler is
// armed to close one.
void TstWordEdit::needsTheDatabase()
{
    vlmtest::MessageCapture cap;
    bool viewTags = true;
    QVERIFY(!newWordDialog(QStringLiteral("x"), QString(), viewTags));
    // Still true: unlike Cancel, the refusal leaves the caller's flag as it was.
    QVERIFY(viewTags);
    bool removed = false;
    dbp::Word loose(QStringLiteral("x"), QString(), QString());
    QVERIFY(!editWordDialog(&loose, removed));
    // One message for each of the two calls.
    QCOMPARE(cap.count(QStringLiteral("expected attached DB")), 2);
}

QTEST_MAIN(TstWordEdit)
#include "tst_word_edit.moc"
