// The note edit widget and the note editor window: typing lands in the
// note and reaches the file on every path that lets the note go; links,
// scroll restore, drops, and the formatting commands of the toolbar.
#include "editorsfixture.h"
#include "dialog-settle.h"
#include "testsupport.h"

#include "db/dbp-lifecycle.h"
#include "editors/AlbumOfComments.h"
#include "editors/note-edit.h"
#include "app/qt-prompter.h"
#include "app/vlm-application.h"
#include "model/ktnote-doc.h"
#include "modal-driver.h"
#include "refs.h"
#include "model/words.h"
#include "db/vlm-db.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>
#include <QtTest>

using namespace et;

namespace {

void typeAtEnd(NoteEdit* edit, const QString& text)
{
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, text);
}

// The viewport point in the middle of the character at the position.
QPoint pointOf(NoteEdit* edit, int position)
{
    QTextCursor c(edit->document());
    c.setPosition(position);
    const QRect r = edit->cursorRect(c);
    return QPoint(r.x() + 3, r.center().y());
}

} // namespace

class TestNoteEdit : public QObject {
    Q_OBJECT
private slots:
    void init() { AppSettings::setMainEditToolbar(true); }

    // Text typed into a note is in the file after the idle save, after a
    // switch to another database and back, and after the card goes - and
    // it is there again when the database opens anew.
    void typingReachesTheFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("idle save") << "idle";
        QTest::newRow("database switch") << "switch";
        QTest::newRow("card closed") << "close";
    }
    void typingReachesTheFile()
    {
        QFETCH(QString, path);
        Editors e;
        QVERIFY(e.db.isOpen());
        ktTopic* t = e.topicWithNote(QStringLiteral("Diary"), QStringLiteral("first line"));
        const int oid = t->id();
        auto* card = new CardHolder(&e.window);
        e.services.mainCard = card;
        e.window.setCentralWidget(card);
        e.window.show();
        card->showComment(t->firstComment());
        NoteEdit* edit = card->noteEdit();
        QCOMPARE(edit->toPlainText(), QStringLiteral("first line"));
        typeAtEnd(edit, QStringLiteral(" and typed words"));
        QCOMPARE(edit->toPlainText(), QStringLiteral("first line and typed words"));
        // Nothing reached the file by typing alone.
        QCOMPARE(e.storedPlain(oid), QStringLiteral("first line"));

        if (path == QLatin1String("idle")) {
            e.model.onIdle();
        } else if (path == QLatin1String("switch")) {
            QVERIFY(dbp::createDB(QStringLiteral("second"), QString(), QString()));
            QVERIFY(e.services.calls.contains(QStringLiteral("finalSave")));
            QVERIFY(!card->item());
        } else {
            e.services.mainCard = nullptr;
            delete card;
            card = nullptr;
        }
        QCOMPARE(e.storedPlain(oid), QStringLiteral("first line and typed words"));
        QVERIFY(e.storedHtml(oid).contains(QStringLiteral("and typed words")));

        if (path == QLatin1String("switch"))
            QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        else
            QVERIFY(e.db.reopen());
        ktTopic* again = dbp::topicByOid(oid);
        QVERIFY(again);
        QCOMPARE(again->firstComment()->plainText(), QStringLiteral("first line and typed words"));
        if (card) {
            card->showComment(again->firstComment());
            QCOMPARE(card->noteEdit()->toPlainText(), QStringLiteral("first line and typed words"));
            e.services.mainCard = nullptr;
            delete card;
        }
    }

    // Typing into the scratch page of a card without a note stores nothing
    // and leaves the notes alone.
    void scratchPageIsNeverSaved()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Kept"), QStringLiteral("kept text"));
        CardHolder card(&e.window);
        card.show();
        NoteEdit* edit = card.noteEdit();
        QCOMPARE(edit->toPlainText(), NoteEdit::scratchText());
        typeAtEnd(edit, QStringLiteral("scribble"));
        card.commitEdits();
        e.model.onIdle();
        QCOMPARE(e.storedPlain(t->id()), QStringLiteral("kept text"));
    }

    // A note let go while the database is closed saves nothing.
    void noteLetGoWithTheDatabaseClosedSavesNothing()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Closed"), QStringLiteral("before"));
        const int oid = t->id();
        ktComment* note = t->firstComment();
        // Someone else still holds the note after the tree goes.
        note->addRef();
        vlmtest::Ref<ktComment> held(note);
        CardHolder card(&e.window);
        card.show();
        card.showComment(note);
        typeAtEnd(card.noteEdit(), QStringLiteral(" after"));
        QPointer<QTextDocument> typedInto = card.noteEdit()->document();
        // The database closes behind the card's back (no final save).
        dbp::setWindowServices(nullptr);
        dbp::closeDataDB(true);
        card.releaseItem();
        QCOMPARE(card.noteEdit()->toPlainText(), NoteEdit::scratchText());
        QCOMPARE(e.storedPlain(oid), QStringLiteral("before"));
        // The note let its edited document go (not deleted: another editor
        // may show it), so it cannot come back with the unstored words.
        QVERIFY(!note->isDocumentOpen());
        QVERIFY(typedInto);
        QCOMPARE(note->plainText(), QStringLiteral("before"));
        setMainServices(&e.services);
    }

    // A click in a note opens web addresses at once and asks before any
    // other scheme, showing the address as plain text.
    void linkClicks_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("https anchor") << "<p><a href=\"https://example.com/a\">site</a></p>"
                                      << "https://example.com/a" << false << false;
        QTest::newRow("http anchor") << "<p><a href=\"http://example.com/\">site</a></p>" << "http://example.com/"
                                     << false << false;
        QTest::newRow("www in the text") << "<p>see www.example.org today</p>" << "http://www.example.org" << false
                                         << false;
        QTest::newRow("address on the first line") << "<p>read https://example.net/p first<br>second line</p>"
                                                   << "https://example.net/p" << false << false;
        QTest::newRow("file refused") << "<p><a href=\"file:///etc/passwd\">local</a></p>" << "" << true << false;
        QTest::newRow("file confirmed") << "<p><a href=\"file:///tmp/x.txt\">local</a></p>" << "file:///tmp/x.txt"
                                        << true << true;
        QTest::newRow("script refused") << "<p><a href=\"javascript:alert(1)\">run</a></p>" << "" << true << false;
        QTest::newRow("markup in the address")
            << "<p><a href=\"mailto:&lt;b&gt;x&lt;/b&gt;@example.com\">mail</a></p>" << "" << true << false;
    }
    void linkClicks()
    {
        QFETCH(QString, html);
        QFETCH(QString, opened);
        QFETCH(bool, asks);
        QFETCH(bool, confirm);
        Editors e;
        UrlRecorder urls;
        vlmtest::ScriptedPrompter prompter;
        if (asks)
            prompter.answer(confirm ? dbp::Prompter::Yes : dbp::Prompter::No);
        ktTopic* t = e.db.add(QStringLiteral("Links"));
        auto* note = new ktComment(html, QString());
        t->addComment(note);
        VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        CardHolder card(&e.window);
        card.resize(600, 300);
        card.show();
        card.showComment(note);
        NoteEdit* edit = card.noteEdit();
        const QString link = edit->linkAt(pointOf(edit, 2));
        QVERIFY2(!link.isEmpty(), qPrintable(edit->toPlainText()));
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, pointOf(edit, 2));
        QCOMPARE(urls.urls, opened.isEmpty() ? QStringList() : QStringList{opened});
        QCOMPARE(prompter.count(QStringLiteral("question")), asks ? 1 : 0);
        if (asks) {
            const QString text = prompter.last().text;
            QVERIFY(text.endsWith(link));
            QVERIFY(!Qt::mightBeRichText(text));
        }
        // The press also moved the cursor there.
        QCOMPARE(edit->textCursor().position(), edit->cursorForPosition(pointOf(edit, 2)).position());
        QVERIFY(prompter.problems().isEmpty());
    }

    // The saved scroll position comes back, scaled to the new range, once
    // the layout settled; 0 keeps the view where it is.
    void scrollRestore_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("sameMaximum");
        QTest::newRow("half of another range") << 300 << false;
        QTest::newRow("same range") << 120 << true;
        QTest::newRow("zero keeps") << 0 << false;
    }
    void scrollRestore()
    {
        QFETCH(int, value);
        QFETCH(bool, sameMaximum);
        Editors e;
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("line %1").arg(i);
        ktTopic* t = e.topicWithNote(QStringLiteral("Long"), lines.join(QLatin1Char('\n')));
        ktComment* note = t->firstComment();
        CardHolder card(&e.window);
        card.resize(500, 300);
        card.show();
        card.showComment(note);
        NoteEdit* edit = card.noteEdit();
        QTRY_VERIFY(!edit->isScrollRestorePending());
        const int max = edit->verticalScrollBar()->maximum();
        QVERIFY(max > 0);
        edit->verticalScrollBar()->setValue(max / 3);
        card.releaseItem();
        QCOMPARE(note->scrollMaximum(), max);
        note->setScroll(value, sameMaximum ? max : 600);
        card.showComment(note);
        QVERIFY(edit->isScrollRestorePending());
        QTRY_VERIFY(!edit->isScrollRestorePending());
        const int expected = value == 0 ? 0 : sameMaximum ? value : int(double(max) * value / 600.0);
        QCOMPARE(edit->verticalScrollBar()->value(), expected);
        // The same note again: no save, no second restore.
        edit->verticalScrollBar()->setValue(5);
        edit->setNote(note);
        QVERIFY(!edit->isScrollRestorePending());
        QCOMPARE(edit->verticalScrollBar()->value(), 5);
    }

    // Dropping a picture and a text file inserts the picture as a new
    // image of the item and the text file's content; a web link goes in as
    // text and marks the note modified.
    void dropsGoIntoTheNote()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Drops"), QStringLiteral("start"));
        CardHolder card(&e.window);
        card.resize(500, 300);
        card.show();
        card.showComment(t->firstComment());
        NoteEdit* edit = card.noteEdit();
        edit->moveCursor(QTextCursor::End);
        const QString png = e.picture(QStringLiteral("shot.PNG"));
        const QString txt = e.sources.filePath(QStringLiteral("words.txt"));
        {
            QFile f(txt);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("text of the file");
        }
        auto drop = [&](QMimeData* data) {
            const QPoint at = edit->cursorRect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
            QApplication::sendEvent(edit->viewport(), &enter);
            QDropEvent dropEvent(at, Qt::CopyAction, data, Qt::LeftButton, {});
            QApplication::sendEvent(edit->viewport(), &dropEvent);
        };
        t->ensureImagesLoaded();
        QCOMPARE(int(t->images().size()), 0);
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(txt)});
        drop(&files);
        QCOMPARE(int(t->images().size()), 1);
        QVERIFY(edit->toPlainText().contains(QStringLiteral("text of the file")));
        QVERIFY(edit->toHtml().contains(QStringLiteral("<img")));

        edit->document()->setModified(false);
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.com/page"))});
        drop(&web);
        QVERIFY(edit->toPlainText().contains(QStringLiteral("https://example.com/page")));
        QVERIFY(edit->document()->isModified());

        // A picture without html is refused with a failed check.
        vlmtest::MessageCapture log;
        QApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
        const QString before = edit->toHtml();
        edit->paste();
        QVERIFY(log.contains(QStringLiteral("NA")));
        QCOMPARE(edit->toHtml(), before);

        card.commitEdits();
        QVERIFY(e.storedPlain(t->id()).contains(QStringLiteral("text of the file")));
    }

    // A dropped file that is too large or not text inserts nothing; the
    // good file of the same drop goes in, and the refused ones are named
    // once the drop is done.
    void refusedFilesDroppedIntoTheNote()
    {
        Editors e;
        vlmtest::ScriptedPrompter prompter;
        ktTopic* t = e.topicWithNote(QStringLiteral("Drops"), QStringLiteral("start"));
        CardHolder card(&e.window);
        card.resize(500, 300);
        card.show();
        card.showComment(t->firstComment());
        NoteEdit* edit = card.noteEdit();
        edit->moveCursor(QTextCursor::End);
        const QString big = e.sources.filePath(QStringLiteral("big.log"));
        const QString bin = e.sources.filePath(QStringLiteral("data.txt"));
        const QString txt = e.sources.filePath(QStringLiteral("ok.txt"));
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(200) * 1024 * 1024));
            QFile b(bin);
            QVERIFY(b.open(QIODevice::WriteOnly) && b.write(QByteArray("\0\1\2\3", 4)) == 4);
            QFile o(txt);
            QVERIFY(o.open(QIODevice::WriteOnly) && o.write("fine") == 4);
        }
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(big), QUrl::fromLocalFile(bin), QUrl::fromLocalFile(txt)});
        const QPoint at = edit->cursorRect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(edit->viewport(), &enter);
        QDropEvent dropEvent(at, Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(edit->viewport(), &dropEvent);
        QCOMPARE(edit->toPlainText(), QStringLiteral("startfine"));
        QCOMPARE(prompter.asked().size(), 2);
        QVERIFY(prompter.asked().at(0).text.startsWith(QStringLiteral("The file '%1' is too large").arg(big)));
        QCOMPARE(prompter.asked().at(1).text, QStringLiteral("The file '%1' is not a text file and was not read.").arg(bin));
        card.commitEdits();
        QCOMPARE(e.storedPlain(t->id()), QStringLiteral("startfine"));
    }

    // Tables, lists, alignment and images made with the toolbar reach the
    // file.
    void formattingCommands()
    {
        Editors e;
        vlmtest::ScriptedPrompter prompter;
        ktTopic* t = e.topicWithNote(QStringLiteral("Formats"), QStringLiteral("heading"));
        CardHolder card(&e.window);
        card.resize(700, 400);
        card.show();
        card.showComment(t->firstComment());
        AlbumOfComments* editor = card.noteEditor();
        NoteTextToolbar bar(&e.window);
        bar.attach(editor);
        NoteEdit* edit = card.noteEdit();

        // Centre the heading.
        edit->moveCursor(QTextCursor::Start);
        bar.actionAlignCenter->trigger();
        QCOMPARE(edit->document()->firstBlock().blockFormat().alignment(), Qt::AlignHCenter);

        // A decimal list, then back to standard; an index outside the
        // table of styles makes a disc list.
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, QStringLiteral("item one"));
        emit bar.comboStyle->activated(4);
        QVERIFY(edit->textCursor().currentList());
        QCOMPARE(edit->textCursor().currentList()->format().style(), QTextListFormat::ListDecimal);
        emit bar.comboStyle->activated(0);
        QVERIFY(!edit->textCursor().currentList());
        editor->textStyle(42);
        QCOMPARE(edit->textCursor().currentList()->format().style(), QTextListFormat::ListDisc);
        emit bar.comboStyle->activated(4);

        // A table of 4 rows and 2 columns at the end.
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_Return);
        emit bar.comboStyle->activated(0);
        prompter.answerIndex(0);
        bar.actionTable->trigger();
        QCOMPARE(prompter.last().entries, QStringList{QStringLiteral("Insert Table")});
        QTextTable* table = edit->textCursor().currentTable();
        QVERIFY(table);
        QCOMPARE(table->rows(), 4);
        QCOMPARE(table->columns(), 2);
        QCOMPARE(table->format().width(), QTextLength(QTextLength::PercentageLength, 100));
        QTest::keyClicks(edit, QStringLiteral("cell"));

        // Two pictures through the image menu and the file dialog.
        edit->moveCursor(QTextCursor::End);
        prompter.answerIndex(0);
        prompter.answerText(e.picture(QStringLiteral("a.png")) + QLatin1Char('\n') + e.picture(QStringLiteral("b.png")));
        bar.actionImage->trigger();
        QCOMPARE(prompter.asked().at(prompter.asked().size() - 2).entries, QStringList{QStringLiteral("Insert Image")});
        QCOMPARE(prompter.last().text, QStringLiteral("Select one or more image files"));
        QCOMPARE(int(t->images().size()), 2);

        // Bold on the word under the cursor.
        edit->moveCursor(QTextCursor::Start);
        bar.actionTextBold->setChecked(true);
        emit bar.actionTextBold->triggered(true);
        QTextCursor probe(edit->document());
        probe.setPosition(2);
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));

        card.commitEdits();
        QVERIFY(e.db.reopen());
        const QString html = dbp::topicByOid(t->id())->firstComment()->html();
        QVERIFY(html.contains(QStringLiteral("<table")));
        QVERIFY(html.contains(QStringLiteral("cell")));
        QVERIFY(html.contains(QStringLiteral("<ol")));
        QVERIFY(html.contains(QStringLiteral("align=\"center\"")));
        QCOMPARE(html.count(QStringLiteral("<img")), 2);
        QVERIFY(html.contains(QStringLiteral("font-weight:600")) || html.contains(QStringLiteral("font-weight:700")));
        QVERIFY(prompter.problems().isEmpty());
    }

    // The table menu offers what the table allows; the table commands
    // without a table log and do nothing.
    void tableMenu()
    {
        Editors e;
        vlmtest::ScriptedPrompter prompter;
        ktTopic* t = e.topicWithNote(QStringLiteral("Table"), QString());
        CardHolder card(&e.window);
        card.show();
        card.showComment(t->ensureComment());
        AlbumOfComments* editor = card.noteEditor();
        NoteEdit* edit = card.noteEdit();
        QTextTableFormat fmt;
        QTextCursor at = edit->textCursor();
        at.insertTable(1, 3, fmt);
        edit->setTextCursor(at);
        prompter.answerIndex(-1);
        editor->toggleTable();
        QCOMPARE(prompter.last().entries, (QStringList{QStringLiteral("Insert Row"), QStringLiteral("Insert Column"),
                                                        QStringLiteral("Remove Column"),
                                                        QStringLiteral("Insert Sub Table")}));
        prompter.answerIndex(1);
        editor->toggleTable();
        QCOMPARE(edit->textCursor().currentTable()->columns(), 4);
        prompter.answerIndex(0);
        editor->toggleTable();
        QCOMPARE(edit->textCursor().currentTable()->rows(), 2);

        edit->moveCursor(QTextCursor::End);
        edit->textCursor().insertBlock();
        edit->moveCursor(QTextCursor::End);
        vlmtest::MessageCapture log;
        editor->toggleRemoveTableRow();
        editor->toggleInsertTableColumn();
        QCOMPARE(log.count(QStringLiteral("expected current table")), 2);
    }

    // The table menu as the user sees it: a child of the editor, opened at
    // the last mouse press, its groups split by separators.
    void tableMenuShown()
    {
        Editors e;
        QtPrompter qt;
        dbp::setPrompter(&qt);
        ktTopic* t = e.topicWithNote(QStringLiteral("Table"), QString());
        CardHolder card(&e.window);
        card.resize(500, 400);
        e.window.resize(600, 500);
        e.window.show();
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e.window));
        card.showComment(t->ensureComment());
        AlbumOfComments* editor = card.noteEditor();
        NoteEdit* edit = card.noteEdit();
        QTextCursor at = edit->textCursor();
        at.insertTable(2, 2, QTextTableFormat());
        edit->setTextCursor(at);
        // Far from the last press, which the menu must follow instead.
        QCursor::setPos(QPoint(700, 500));
        const QPoint press = last_mouse_press_pos();
        QStringList entries;
        QPointer<QMenu> shown;
        QWidget* parent = nullptr;
        QPoint shownAt;
        vlmtest::whenUp([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                        [&] {
                            shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                            shownAt = shown->pos();
                            parent = shown->parentWidget();
                            QAction* chosen = nullptr;
                            for (QAction* a : shown->actions()) {
                                entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
                                if (a->text() == QLatin1String("Insert Column"))
                                    chosen = a;
                            }
                            if (chosen)
                                QTest::mouseClick(shown, Qt::LeftButton, {},
                                                  shown->actionGeometry(chosen).center());
                            else
                                shown->close();
                        });
        editor->toggleTable();
        dbp::setPrompter(nullptr);
        QCOMPARE(entries, (QStringList{"Insert Row", "Insert Column", "-", "Remove Row", "Remove Column", "-",
                                       "Insert Sub Table"}));
        QVERIFY(edit->textCursor().currentTable());
        QCOMPARE(edit->textCursor().currentTable()->columns(), 3);
        QCOMPARE(parent, static_cast<QWidget*>(editor));
        QVERIFY2((shownAt - press).manhattanLength() < 40,
                 qPrintable(QStringLiteral("menu at %1,%2").arg(shownAt.x()).arg(shownAt.y())));
        // Gone with its run.
        QVERIFY(!shown);
    }

    // The size combo takes only positive numbers.
    void sizeCombo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applies");
        QTest::newRow("positive") << "18" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-3" << false;
        QTest::newRow("not a number") << "big" << false;
    }
    void sizeCombo()
    {
        QFETCH(QString, text);
        QFETCH(bool, applies);
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Size"), QStringLiteral("some words"));
        CardHolder card(&e.window);
        card.show();
        card.showComment(t->firstComment());
        NoteTextToolbar bar(&e.window);
        bar.attach(card.noteEditor());
        const qreal before = card.noteEdit()->currentCharFormat().fontPointSize();
        emit bar.comboSize->textActivated(text);
        const qreal after = card.noteEdit()->currentCharFormat().fontPointSize();
        if (applies)
            QCOMPARE(after, text.toDouble());
        else
            QCOMPARE(after, before);
    }

    // A toolbar attached to one editor and then to another acts on the
    // second only; unbound, it acts on none and follows none.
    void toolbarFollowsTheLastEditor()
    {
        Editors e;
        ktTopic* a = e.topicWithNote(QStringLiteral("A"), QStringLiteral("alpha words"));
        ktTopic* b = e.topicWithNote(QStringLiteral("B"), QStringLiteral("beta words"));
        CardHolder first(&e.window);
        CardHolder second(&e.window);
        first.showComment(a->firstComment());
        second.showComment(b->firstComment());
        NoteTextToolbar bar(&e.window);
        bar.attach(first.noteEditor());
        bar.attach(second.noteEditor());
        QCOMPARE(bar.currentEditor(), second.noteEditor());
        first.noteEdit()->moveCursor(QTextCursor::Start);
        second.noteEdit()->moveCursor(QTextCursor::Start);
        const Qt::Alignment firstBefore = first.noteEdit()->document()->firstBlock().blockFormat().alignment();
        bar.actionAlignRight->trigger();
        QCOMPARE(first.noteEdit()->document()->firstBlock().blockFormat().alignment(), firstBefore);
        QVERIFY(second.noteEdit()->document()->firstBlock().blockFormat().alignment() & Qt::AlignRight);
        // Undo reaches the second editor only.
        QTest::keyClicks(first.noteEdit(), QStringLiteral("x"));
        QTest::keyClicks(second.noteEdit(), QStringLiteral("y"));
        bar.actionUndo->trigger();
        QVERIFY(first.noteEdit()->toPlainText().startsWith(QLatin1Char('x')));
        QVERIFY(!second.noteEdit()->toPlainText().startsWith(QLatin1Char('y')));
        QVERIFY(second.noteEdit()->document()->isRedoAvailable());

        // Unbound, no command reaches the editor it was bound to, and its
        // edit widget no longer drives the actions.
        bar.disconnectAll();
        QCOMPARE(bar.connectionCount(), 0);
        QVERIFY(!bar.currentEditor());
        const QString text = second.noteEdit()->toPlainText();
        bar.actionUndo->trigger();
        bar.actionRedo->trigger();
        second.noteEdit()->selectAll();
        bar.actionCut->trigger();
        bar.actionTextBold->setChecked(true);
        bar.actionTextBold->trigger();
        QCOMPARE(second.noteEdit()->toPlainText(), text);
        QVERIFY(second.noteEdit()->document()->isRedoAvailable());
        bar.actionUndo->setEnabled(false);
        QTest::keyClicks(second.noteEdit(), QStringLiteral("w"));
        QVERIFY(!bar.actionUndo->isEnabled());
        second.noteEdit()->selectAll();
        QVERIFY(!bar.actionCopy->isEnabled());
        // The editor's own links to its window stay: bound again, the
        // toolbar follows the character format at the cursor.
        bar.attach(second.noteEditor());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        second.noteEdit()->moveCursor(QTextCursor::Start);
        second.noteEdit()->textCursor().insertText(QStringLiteral("B"), bold);
        second.noteEdit()->moveCursor(QTextCursor::Start);
        second.noteEdit()->moveCursor(QTextCursor::Right);
        QVERIFY(bar.actionTextBold->isChecked());
        second.noteEdit()->moveCursor(QTextCursor::End);
        QVERIFY(!bar.actionTextBold->isChecked());
    }

    // Undo and redo follow the note the bound editor shows now; the
    // window's modified mark follows the shown document.
    void undoFollowsTheNoteShownNow()
    {
        Editors e;
        ktTopic* a = e.topicWithNote(QStringLiteral("A"), QStringLiteral("alpha"));
        ktTopic* b = e.topicWithNote(QStringLiteral("B"), QStringLiteral("beta"));
        CardHolder card(&e.window);
        card.show();
        card.showComment(a->firstComment());
        NoteTextToolbar bar(&e.window);
        bar.attach(card.noteEditor());
        AlbumOfComments* editor = card.noteEditor();
        QVERIFY(!bar.actionUndo->isEnabled());
        QVERIFY(!editor->isWindowModified());
        typeAtEnd(card.noteEdit(), QStringLiteral(" typed"));
        QVERIFY(bar.actionUndo->isEnabled());
        QVERIFY(editor->isWindowModified());

        // The same editor shows another note: nothing to undo there.
        card.showComment(b->firstComment());
        QCOMPARE(bar.currentEditor(), editor);
        QVERIFY(!bar.actionUndo->isEnabled());
        QVERIFY(!editor->isWindowModified());
        typeAtEnd(card.noteEdit(), QStringLiteral("!"));
        QVERIFY(bar.actionUndo->isEnabled());
        QVERIFY(editor->isWindowModified());
        bar.actionUndo->trigger();
        QCOMPARE(card.noteEdit()->toPlainText(), QStringLiteral("beta"));
        QVERIFY(bar.actionRedo->isEnabled());
        bar.actionRedo->trigger();
        QCOMPARE(card.noteEdit()->toPlainText(), QStringLiteral("beta!"));
        // Saved: no longer modified.
        card.commitEdits();
        QVERIFY(!editor->isWindowModified());
        QCOMPARE(e.storedPlain(b->id()), QStringLiteral("beta!"));

        // Back to the first note: its own history comes with it.
        card.showComment(a->firstComment());
        QVERIFY(bar.actionUndo->isEnabled());
        QVERIFY(!bar.actionRedo->isEnabled());
        bar.actionUndo->trigger();
        QCOMPARE(card.noteEdit()->toPlainText(), QStringLiteral("alpha"));
    }

    // Splitting a note makes a folder of its lines after the owner.
    void splitIntoTopics()
    {
        Editors e;
        ktTopic* parent = e.db.add(QStringLiteral("Parent"));
        ktTopic* owner = e.topicWithNote(QStringLiteral("Owner"), QStringLiteral("one\n\ntwo\nthree"), parent);
        e.db.add(QStringLiteral("After"), parent);
        CardHolder card(&e.window);
        card.showComment(owner->firstComment());
        QVERIFY(QMetaObject::invokeMethod(card.noteEditor(), "splitIntoTopics"));
        QCOMPARE(parent->indexOfChild(owner), 0);
        auto* folder = dynamic_cast<ktTopic*>(parent->childItemAt(1));
        QVERIFY(folder);
        QCOMPARE(folder->title(), QStringLiteral("SPLIT:Owner"));
        QVERIFY(folder->isExpanded());
        QStringList titles;
        for (snc::cit* c : folder->children())
            titles << static_cast<ktItem*>(c)->title();
        QCOMPARE(titles, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
        QCOMPARE(owner->firstComment()->plainText(), QStringLiteral("one\n\ntwo\nthree"));
        QVERIFY(e.services.calls.contains(QStringLiteral("updateMainView(1,0)")));
        const int folderId = folder->id();
        QVERIFY(e.db.reopen());
        QVERIFY(dbp::topicByOid(folderId));

        // The root has no parent: nothing changes.
        vlmtest::MessageCapture log;
        auto* rootNote = new ktComment(QStringLiteral("<p>x</p>"), QStringLiteral("x"));
        e.db.root()->addComment(rootNote);
        CardHolder rootCard(&e.window);
        rootCard.showComment(rootNote);
        const int children = int(e.db.root()->children().size());
        rootCard.noteEditor()->splitIntoTopics();
        QVERIFY(log.contains(QStringLiteral("expected parent")));
        QCOMPARE(int(e.db.root()->children().size()), children);
    }

    // A note is coloured before the editor shows it, and the first
    // keystroke announces only its own change (not the whole text again,
    // which would colour every block anew in the shown editor).
    void colouredBeforeShownAndFirstEditSmall()
    {
        Editors e;
        dbp::WordGroup* g = dbp::dataDB()->wordsGroupManager()->createGroup(QStringLiteral("fruit"));
        QVERIFY(g && g->createWord(QStringLiteral("apple"), QString(), QString()));
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral("an apple a day %1").arg(i);
        ktTopic* t = e.topicWithNote(QStringLiteral("Fruit"), lines.join(QLatin1Char('\n')));
        CardHolder card(&e.window);
        card.resize(500, 300);
        card.show();
        card.showComment(t->firstComment());
        NoteEdit* edit = card.noteEdit();
        const QTextBlock last = edit->document()->lastBlock();
        QVERIFY(!last.layout()->formats().isEmpty());
        QList<QList<int>> changes;
        connect(edit->document(), &QTextDocument::contentsChange, this,
                [&](int from, int removed, int added) { changes << QList<int>{from, removed, added}; });
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_X);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(2), 1);
        QCOMPARE(changes.first().at(1), 0);
    }

    // The cursor highlight shrinks over ten frames and ends invalid.
    void cursorHighlight()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Mark"), QStringLiteral("marked text"));
        CardHolder card(&e.window);
        card.show();
        card.showComment(t->firstComment());
        NoteEdit* edit = card.noteEdit();
        edit->startCursorAnimation();
        const QRect c = edit->cursorRect();
        QCOMPARE(edit->highlightRect(), c.adjusted(-10, -10, 20, 20));
        edit->nextCursorAnimationFrame(4);
        QCOMPARE(edit->highlightRect(), c.adjusted(-6, -6, 12, 12));
        edit->nextCursorAnimationFrame(10);
        QVERIFY(!edit->highlightRect().isValid());
    }

    // After the word editor stored a word, the next focus refreshes the
    // note views once.
    void focusRefreshesAfterAWordChange()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Focus"), QStringLiteral("words"));
        CardHolder card(&e.window);
        e.window.setCentralWidget(&card);
        e.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&e.window));
        card.showComment(t->firstComment());
        NoteEdit::setUpdateTextNotesFlag();
        card.noteEdit()->clearFocus();
        card.noteEdit()->setFocus();
        QTRY_COMPARE(e.services.count(QStringLiteral("clearUpdateTextNotesFlag")), 1);
        QVERIFY(!NoteEdit::updateTextNotesFlag());
        card.noteEdit()->clearFocus();
        card.noteEdit()->setFocus();
        QVERIFY(vlmtest::settleModel());
        QCOMPARE(e.services.count(QStringLiteral("clearUpdateTextNotesFlag")), 1);
        e.window.takeCentralWidget();
    }
};

QTEST_MAIN(TestNoteEdit)
#include "tst_note_edit.moc"
