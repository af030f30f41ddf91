// Journey: words of a note. A note is typed; "Add Word" on the card offers
// the word under the cursor, the user gives its translation and stores it;
// the note then shows the word tagged. View / Tags opens the word groups;
// from the group menu the questionnaire asks the word aloud (through a
// recording speech kit), the user types word and translation, and the
// round ends with the congratulation. The word is in the file afterwards.
#include "journeyfixture.h"

#include "../vocab/recording-speech.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "editors/word-edit.h"
#include "editors/word-group-edit.h"
#include "editors/word-questionnaire.h"
#include "model/words.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>
#include <QtTest>

namespace {

bool clickAddWord(CardHolder* card)
{
    TabControl* strip = card->optionTabs();
    TabControl::tab* note = strip ? strip->findMainTab(CardHolder::vm_NOTE) : nullptr;
    const QList<TabControl::tab*> options = note ? strip->optionTabsOf(note) : QList<TabControl::tab*>();
    if (options.size() < 2 || options.at(1)->label != QStringLiteral("Add Word") || !strip->tabItem(options.at(1)))
        return false;
    const QPointF centre = strip->tabItem(options.at(1))->sceneBoundingRect().center();
    QTest::mouseClick(strip->view()->viewport(), Qt::LeftButton, {}, strip->view()->mapFromScene(centre));
    return true;
}

// The formats the highlighter laid over the text of the note's block at pos.
bool formattedAt(NoteEdit* edit, int pos)
{
    const QTextBlock block = edit->document()->findBlock(pos);
    const int inBlock = pos - block.position();
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (r.start <= inBlock && inBlock < r.start + r.length)
            return true;
    return false;
}

} // namespace

class TstWords : public QObject {
    Q_OBJECT
private slots:
    void wordAddedTaggedAndAsked();
};

void TstWords::wordAddedTaggedAndAsked()
{
    voc::RecordingKit kit;
    wt::Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    // The questionnaire is offered at support level 1; word tags shown.
    wt::writeAppSetting(QStringLiteral("support-level"), 1);
    wt::writeAppSetting(QStringLiteral("document-parser"), 1);
    jr::installAsMain(p, true);
    MainWindow* w = p.start();
    QVERIFY(w);
    const QString file = wt::defaultDbPath(p.root);

    // A note on the first topic, the cursor on "quince".
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QTRY_VERIFY(p.scene()->panelCount() > 0 && !p.scene()->panelAt(0)->rows().empty());
    ktItem* topic = p.scene()->panelAt(0)->rows().front()->item();
    QVERIFY(jr::clickRow(p, topic));
    QVERIFY(wt::clickTab(w->mainTabs(), op_NOTE));
    CardHolder* card = w->mainCard();
    NoteEdit* edit = card->noteEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, QStringLiteral("a quince is ripe"));
    const int at = edit->toPlainText().indexOf(QStringLiteral("quince"));
    QVERIFY(at >= 0);
    QVERIFY(!formattedAt(edit, at + 1));
    QTextCursor c = edit->textCursor();
    c.setPosition(at + 2);
    edit->setTextCursor(c);

    QString context;
    {
        jr::ModalScript script([&context](QWidget* modal) {
            if (auto* dlg = qobject_cast<WordEdit*>(modal)) {
                QCOMPARE(dlg->wordEdit()->text(), QStringLiteral("quince"));
                context = dlg->contextEdit()->toPlainText();
                jr::typeInto(dlg->translationEdit(), QStringLiteral("Quitte"));
                QTest::mouseClick(dlg->saveButton(), Qt::LeftButton);
            } else {
                modal->close();
            }
        });
        QVERIFY(clickAddWord(card));
        QCOMPARE(script.seen, QStringList{QStringLiteral("WordEdit")});
    }
    dbp::Word* word = dbp::dataDB()->wordsGroupManager()->defaultGroup()->findWord(QStringLiteral("quince"));
    QVERIFY(word);
    // The context offered runs from the next word to the end of the line.
    QVERIFY(context.endsWith(QStringLiteral("is ripe")));
    QCOMPARE(word->translation(), QStringLiteral("Quitte"));
    // The note shows the new word tagged.
    QTRY_VERIFY(formattedAt(edit, at + 1));
    QVERIFY(!formattedAt(edit, at + int(strlen("quince is "))));

    // View / Tags, the group menu's "Run Questionnaire": the word is said,
    // typed back with its translation, and the round is won.
    QAction* tags = jr::menuAction(w, QStringLiteral("&View"), QStringLiteral("Tags"));
    QVERIFY(tags);
    bool menuSeen = false;
    {
        jr::ModalScript script([&](QWidget* modal) {
            if (auto* groups = qobject_cast<WordGroupEdit*>(modal)) {
                QTimer::singleShot(50, [&menuSeen] {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (!menu)
                        return;
                    for (QAction* a : menu->actions())
                        if (a->text() == QStringLiteral("Run Questionnaire")) {
                            menuSeen = true;
                            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                        }
                });
                QWidget* button = groups->toolBar()->widgetForAction(groups->groupAction());
                QTest::mouseClick(button, Qt::LeftButton);
            } else if (auto* q = qobject_cast<WordQuestionnaire*>(modal)) {
                QCOMPARE(q->progressLabel()->text(), QStringLiteral("1/1"));
                jr::typeInto(q->wordEdit(), QStringLiteral("Quince"));
                jr::typeInto(q->translationEdit(), QStringLiteral("quitte"));
                QTest::mouseClick(q->nextButton(), Qt::LeftButton);
            } else {
                modal->close();
            }
        });
        tags->trigger();
        QTRY_COMPARE(script.seen, (QStringList{"WordGroupEdit", "WordQuestionnaire"}));
    }
    QVERIFY(menuSeen);
    QCOMPARE(kit.told, QStringList{QStringLiteral("quince")});
    QCOMPARE(p.prompter.last().text, QStringLiteral("Congradulation!"));

    p.stop();
    QCOMPARE(wt::fileValue(file, QStringLiteral("SELECT context FROM vlm_words WHERE word = 'quince'")).toString(),
             context);
    QCOMPARE(wt::fileValue(file, QStringLiteral("SELECT translation FROM vlm_words WHERE word = 'quince'")).toString(),
             QStringLiteral("Quitte"));
}

QTEST_MAIN(TstWords)
#include "tst_words.moc"
