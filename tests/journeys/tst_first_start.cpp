// Journey: the first start from the sample. Three topics are added with
// the outline toolbar and typed titles; the last gets a note holding a
// pasted table and a pasted image; one topic is marked to-do and one
// coloured through the Edit menu's popups. The window is closed and the
// program started again on the same data folder: all of it is there, in
// the file and on screen.
#include "journeyfixture.h"

#include "editors/card-holder.h"
#include "model/ktimage.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

class TstFirstStart : public QObject {
    Q_OBJECT
private slots:
    void everythingIsThereAtTheNextStart();
};

namespace {

const QStringList kTitles{QStringLiteral("Journey one"), QStringLiteral("Journey two"),
                          QStringLiteral("Journey three")};

int tablesIn(const QTextDocument* doc)
{
    int n = 0;
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        if (qobject_cast<QTextTable*>(f))
            ++n;
    return n;
}

int imagesIn(const QTextDocument* doc)
{
    int n = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                ++n;
    return n;
}

} // namespace

void TstFirstStart::everythingIsThereAtTheNextStart()
{
    wt::Program p;
    const QString path = wt::defaultDbPath(p.root);
    QVERIFY(!QFile::exists(path));
    jr::installAsMain(p, true);
    MainWindow* w = p.start();
    QVERIFY(w);
    // The sample was copied in and prepared.
    QVERIFY(QFile::exists(path));
    QVERIFY(wt::topicTitled(QStringLiteral("Getting started")));
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QCOMPARE(w->policy(), int(op_CLASSIC));

    // Three topics, each made next to the one before and named as typed.
    ProtoGItem* first = p.scene()->selectedGItem(true);
    if (!first && p.scene()->panelCount() > 0 && !p.scene()->panelAt(0)->rows().empty())
        first = p.scene()->panelAt(0)->rows().front();
    QVERIFY(first);
    auto* firstTopic = dynamic_cast<ktTopic*>(first->item());
    QVERIFY(firstTopic);
    QVERIFY(jr::clickRow(p, firstTopic));
    for (const QString& title : kTitles) {
        QVERIFY(ot::clickTool(w->outlineToolbar, QStringLiteral("New")));
        QVERIFY(jr::typeIntoFocus(title));
        QTRY_VERIFY(wt::topicTitled(title));
        QTRY_VERIFY(p.scene()->findGItem(wt::topicTitled(title)));
        QVERIFY(jr::clickRow(p, wt::topicTitled(title)));
    }
    ktTopic* one = wt::topicTitled(kTitles[0]);
    ktTopic* two = wt::topicTitled(kTitles[1]);
    ktTopic* three = wt::topicTitled(kTitles[2]);
    // The first goes into the row clicked (the shown root, or an open
    // topic) or after it; each next one after the one before.
    const ktTopic* parent = one->parentTopic();
    QVERIFY(parent == firstTopic || parent == firstTopic->parentTopic());
    QCOMPARE(two->parentTopic(), parent);
    QCOMPARE(three->parentTopic(), parent);
    QCOMPARE(parent->indexOfChild(two), parent->indexOfChild(one) + 1);
    QCOMPARE(parent->indexOfChild(three), parent->indexOfChild(two) + 1);

    // The note of the third: typed text, a pasted table, a pasted image.
    QVERIFY(jr::clickRow(p, three));
    QVERIFY(wt::clickTab(w->mainTabs(), op_NOTE));
    QCOMPARE(w->policy(), int(op_NOTE));
    QCOMPARE(w->mainCard()->item(), static_cast<ktItem*>(three));
    QTextEdit* edit = w->mainCard()->noteEdit();
    QVERIFY(edit && edit->isVisible());
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("Shopping list"));
    QTest::keyClick(edit, Qt::Key_Return);
    auto* table = new QMimeData;
    table->setHtml(QStringLiteral("<table border=\"1\"><tr><td>apples</td><td>3</td></tr>"
                                  "<tr><td>pears</td><td>5</td></tr></table>"));
    QApplication::clipboard()->setMimeData(table);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(tablesIn(edit->document()), 1);

    QTemporaryDir pictures;
    QVERIFY(pictures.isValid());
    const QString png = pictures.filePath(QStringLiteral("basket.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    QVERIFY(picture.save(png));
    auto* image = new QMimeData;
    image->setUrls({QUrl::fromLocalFile(png)});
    QApplication::clipboard()->setMimeData(image);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(imagesIn(edit->document()), 1);

    // A to-do on the second, a colour on the first, from the Edit menu.
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QTRY_VERIFY(p.scene()->findGItem(two));
    QVERIFY(jr::clickRow(p, two));
    QVERIFY(jr::chooseToDo(w, 2));
    QTRY_COMPARE(two->toDo(), 2);

    QVERIFY(jr::clickRow(p, one));
    QVERIFY(jr::chooseHotspot(w, 9));
    QTRY_COMPARE(int(one->color()), 9);

    // Closed as the user closes it: the file holds it all.
    p.stop();
    QVERIFY(!dbp::isDataDBOpen());
    for (const QString& title : kTitles)
        QVERIFY2(jr::storedColumn(path, title, QStringLiteral("oid")).isValid(), qPrintable(title));
    QCOMPARE(jr::storedColumn(path, kTitles[1], QStringLiteral("todo")).toInt(), 2);
    QCOMPARE(jr::storedColumn(path, kTitles[0], QStringLiteral("color")).toInt(), 9);
    const int threeId = jr::storedColumn(path, kTitles[2], QStringLiteral("oid")).toInt();
    const QString noteHtml =
        wt::fileValue(path, QStringLiteral("SELECT note_text FROM vlm_notes WHERE oid = %1").arg(threeId)).toString();
    QVERIFY2(noteHtml.contains(QStringLiteral("<table")), qPrintable(noteHtml));
    QVERIFY2(noteHtml.contains(QStringLiteral("<img")), qPrintable(noteHtml));
    QVERIFY(noteHtml.contains(QStringLiteral("pears")));

    // Started again on the same folder: no second copy of the sample, and
    // the outline and the note show what was made.
    w = p.start();
    QVERIFY(w);
    one = wt::topicTitled(kTitles[0]);
    two = wt::topicTitled(kTitles[1]);
    three = wt::topicTitled(kTitles[2]);
    QVERIFY(one && two && three);
    QCOMPARE(int(one->color()), 9);
    QCOMPARE(two->toDo(), 2);
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QTRY_VERIFY(p.scene()->findGItem(three));
    QVERIFY(jr::clickRow(p, three));
    QVERIFY(wt::clickTab(w->mainTabs(), op_NOTE));
    edit = w->mainCard()->noteEdit();
    QCOMPARE(w->mainCard()->item(), static_cast<ktItem*>(three));
    QVERIFY(edit->toPlainText().startsWith(QStringLiteral("Shopping list")));
    QCOMPARE(tablesIn(edit->document()), 1);
    QCOMPARE(imagesIn(edit->document()), 1);
    p.stop();
}

QTEST_MAIN(TstFirstStart)
#include "tst_first_start.moc"
