// The generic choice and edit boxes behind choice_box, combo_choice_box and
// edit_box, reached through the prompter seam as the program reaches them,
// driven with real clicks and keys.
#include "app/choice-boxes.h"
#include "app/qt-prompter.h"
#include "frame/fonts.h"
#include "frame/prompter.h"
#include "modal-driver.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

using vlmtest::clickButton;
using vlmtest::onNextModal;

class TstGenericBoxes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        dbp::setup_fonts();
        installQtPrompter();
        setBoxParentWindow(&m_main);
        m_main.show();
    }
    void cleanupTestCase() { dbp::setPrompter(nullptr); }
    void choiceByClickAndKeys();
    void choiceClosedWithoutButton_data();
    void choiceClosedWithoutButton();
    void comboEntriesAndExtraButtons();
    void editTypedAndCancelled();
    void messageBoxesFitTheirTitle_data();
    void messageBoxesFitTheirTitle();

private:
    QWidget m_main;
};

void TstGenericBoxes::choiceByClickAndKeys()
{
    QStringList radios;
    onNextModal([&](QWidget* w) {
        QCOMPARE(w->parentWidget(), &m_main);
        QCOMPARE(w->windowTitle(), QString());
        QCOMPARE(w->findChild<QLabel*>()->text(), QStringLiteral("Tag mode"));
        const QList<QRadioButton*> buttons = w->findChildren<QRadioButton*>();
        for (QRadioButton* b : buttons)
            radios << b->text() + (b->isChecked() ? "*" : "");
        QTest::mouseClick(buttons.at(3), Qt::LeftButton, Qt::NoModifier, QPoint(4, buttons.at(3)->height() / 2));
        // Space checks another entry of the group; Enter is OK.
        QTest::keyClick(buttons.at(2), Qt::Key_Space);
        QTest::keyClick(w, Qt::Key_Return);
    });
    QCOMPARE(dbp::choice_box({"off", "Blocks", "C++Doxy", "Tags", "Words"}, 1, "Tag mode"), 2);
    QCOMPARE(radios, QStringList({"off", "Blocks*", "C++Doxy", "Tags", "Words"}));
}

void TstGenericBoxes::choiceClosedWithoutButton_data()
{
    QTest::addColumn<int>("how"); // 0 Cancel, 1 Escape, 2 window closed, 3 OK with nothing checked
    QTest::newRow("cancel") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("closed") << 2;
    QTest::newRow("nothing checked") << 3;
}

void TstGenericBoxes::choiceClosedWithoutButton()
{
    QFETCH(int, how);
    onNextModal([how](QWidget* w) {
        QVERIFY(w->findChildren<QLabel*>().isEmpty()); // no label without its text
        if (how == 0)
            QVERIFY(clickButton(w, "Cancel"));
        else if (how == 1)
            QTest::keyClick(w, Qt::Key_Escape);
        else if (how == 2)
            w->close();
        else
            QVERIFY(clickButton(w, "OK"));
    });
    // An index outside the list checks nothing.
    QCOMPARE(dbp::choice_box({"a", "b"}, how == 3 ? 9 : 0, QString()), -1);
}

void TstGenericBoxes::comboEntriesAndExtraButtons()
{
    const QStringList groups = {"Keywords", "Verbs", "Nouns", "Names"};
    onNextModal([](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>();
        QCOMPARE(combo->currentIndex(), 1);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        QVERIFY(clickButton(w, "OK"));
    });
    const dbp::ChoiceButtons extra{{"New group..", 100}, {"Rename..", 200}};
    QCOMPARE(dbp::combo_choice_box(groups, 1, "Group", extra), 2);

    // An extra button answers its own value, whatever its place.
    onNextModal([](QWidget* w) { QVERIFY(clickButton(w, "Rename..")); });
    QCOMPARE(dbp::combo_choice_box(groups, 1, "Group", extra), 200);
    onNextModal([](QWidget* w) { QVERIFY(clickButton(w, "New group..")); });
    QCOMPARE(dbp::combo_choice_box(groups, 1, "Group", extra), 100);

    onNextModal([](QWidget* w) {
        QCOMPARE(w->findChild<QComboBox*>()->currentIndex(), -1);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QCOMPARE(dbp::combo_choice_box(groups, -1, QString()), -1);
}

void TstGenericBoxes::editTypedAndCancelled()
{
    onNextModal([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>();
        QCOMPARE(edit->selectedText(), QStringLiteral("Group 1"));
        QTest::keyClicks(edit, "Verbs");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QCOMPARE(dbp::edit_box("Group 1", "Name", true), QStringLiteral("Verbs"));

    onNextModal([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>();
        QVERIFY(!edit->hasSelectedText());
        QTest::keyClicks(edit, "x");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QCOMPARE(dbp::edit_box("Group 1", "Name", false), QString());

    // OK on an emptied line answers like Cancel; the label shows even empty.
    onNextModal([](QWidget* w) {
        QCOMPARE(w->findChildren<QLabel*>().size(), 1);
        auto* edit = w->findChild<QLineEdit*>();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QVERIFY(clickButton(w, "OK"));
    });
    QCOMPARE(dbp::edit_box("Group 1", QString(), false), QString());
}

QTEST_MAIN(TstGenericBoxes)

// A box with a short text is still wide enough for its title bar to show
// the title whole: the title's width in the application font plus the
// window icon and the three title-bar buttons of a usual decoration.
void TstGenericBoxes::messageBoxesFitTheirTitle_data()
{
    QTest::addColumn<int>("kind"); // 0 message, 1 error, 2 confirmation
    QTest::addColumn<QString>("title");
    QTest::newRow("message") << 0 << "Velmora Organizer";
    QTest::newRow("error") << 1 << "Velmora Organizer";
    QTest::newRow("confirmation") << 2 << "Confirmation request";
}

void TstGenericBoxes::messageBoxesFitTheirTitle()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    const QString oldName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora Organizer"));
    bool seen = false;
    onNextModal([&](QWidget* w) {
        seen = true;
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), title);
        const int titleWidth = QFontMetrics(QApplication::font()).horizontalAdvance(title);
        QVERIFY2(box->width() >= titleWidth + 120,
                 qPrintable(QStringLiteral("box %1, title %2").arg(box->width()).arg(titleWidth)));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    if (kind == 0)
        dbp::message_box(QStringLiteral("Done."));
    else if (kind == 1)
        dbp::prompter().errorBox(QStringLiteral("No."));
    else
        dbp::confirm_box(QStringLiteral("Go?"));
    QGuiApplication::setApplicationDisplayName(oldName);
    QVERIFY(seen);
}

#include "tst_generic_boxes.moc"
