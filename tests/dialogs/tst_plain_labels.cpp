// Text from the data, the file system or a sync copy shown in labels and
// boxes: markup in it is shown as the characters it is ("<b>x</b><img
// src=x>" stays that text, in one font, nothing fetched), in the password
// prompt's hint, the convert dialog's topic title, the code-sync path, the
// generic boxes' labels and the message and question boxes.
#include "dialogsfixture.h"

#include "app/choice-boxes.h"
#include "app/qt-prompter.h"
#include "dialogs/code-sync-dlg.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/db-dialogs.h"
#include "frame/fonts.h"
#include "frame/prompter.h"
#include "modal-driver.h"
#include "model/ktfolder.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kMarkup = QStringLiteral("<b>x</b><img src=x>");

// The label of the widget that holds the text; null when none.
QLabel* labelWith(QWidget* w, const QString& text)
{
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// Shown as plain text: the label says so, and (one line) it takes the room
// of every character of the text; as markup it would show a bold "x" and a
// picture.
void checkPlain(QLabel* label, const QString& text)
{
    QVERIFY2(label, qPrintable(text));
    QVERIFY(Qt::mightBeRichText(text));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    if (label->wordWrap())
        return;
    const int textWidth = QFontMetrics(label->font()).horizontalAdvance(text);
    QVERIFY2(label->sizeHint().width() >= textWidth,
             qPrintable(QStringLiteral("%1 < %2").arg(label->sizeHint().width()).arg(textWidth)));
}

} // namespace

class TstPlainLabels : public QObject {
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
    void dialogLabels_data();
    void dialogLabels();
    void boxes_data();
    void boxes();

private:
    QWidget m_main;
};

void TstPlainLabels::dialogLabels_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("password hint") << "password";
    QTest::newRow("convert dialog's topic title") << "convert";
    QTest::newRow("code-sync path") << "codesync";
    QTest::newRow("choice box label") << "choice";
    QTest::newRow("combo choice box label") << "combo";
    QTest::newRow("edit box label") << "edit";
}

void TstPlainLabels::dialogLabels()
{
    QFETCH(QString, dialog);
    at::AppDb db;
    QTemporaryDir dir;
    std::unique_ptr<QWidget> w;
    QString text = kMarkup;
    if (dialog == "password") {
        w.reset(new EnterPassword(kMarkup, QStringLiteral("Login")));
    } else if (dialog == "convert") {
        ktTopic* topic = db.add(kMarkup);
        w.reset(new ConvertDlg(topic));
        text = QStringLiteral("Topic: ") + kMarkup;
    } else if (dialog == "codesync") {
        text = dir.filePath(kMarkup);
        QVERIFY(QDir().mkpath(text));
        ktTopic* code = ktTopic::newCodeRootTopic(text, QStringLiteral("code/"), QStringLiteral("*.h"));
        QVERIFY(db.root()->appendChild(code));
        QVERIFY(code->ensurePersistant(-1, ktItem::pf_ALL));
        w.reset(new CodeSyncDlg(code));
    } else if (dialog == "choice") {
        w.reset(new ChoiceBox({"a", "b"}, 0, kMarkup, &m_main));
    } else if (dialog == "combo") {
        w.reset(new ComboChoiceBox({"a", "b"}, 0, kMarkup, {}, &m_main));
    } else {
        w.reset(new EditBox(QStringLiteral("line"), kMarkup, false, &m_main));
    }
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    checkPlain(labelWith(w.get(), text), text);
}

void TstPlainLabels::boxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("message") << "message";
    QTest::newRow("confirmation") << "confirm";
    QTest::newRow("error, informative text") << "error";
}

void TstPlainLabels::boxes()
{
    QFETCH(QString, box);
    const QString text = QStringLiteral("The file '/tmp/%1.txt' is not a text file and was not read.").arg(kMarkup);
    bool checked = false;
    vlmtest::onNextModal([&](QWidget* w) {
        checkPlain(labelWith(w, text), text);
        checked = true;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    if (box == "message")
        dbp::message_box(text);
    else if (box == "confirm")
        dbp::confirm_box(text);
    else
        dbp::prompter().errorBox(text);
    QVERIFY(checked);
}

QTEST_MAIN(TstPlainLabels)
#include "tst_plain_labels.moc"
