// Note tags in the four modes on the examples of paragraphs, comments and
// words, the tag list of the note editor and going to a tag.
#include "editorsfixture.h"
#include "dialog-settle.h"

#include "app/outline-filter.h"
#include "app/speech.h"
#include "db/dbp-lifecycle.h"
#include "db/vlm-db.h"
#include "editors/AlbumOfComments.h"
#include "editors/note-edit.h"
#include "editors/text-tag-panel.h"
#include "editors/text-tags.h"
#include "frame/fonts.h"
#include "model/words.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/tab-control.h"

#include <QPainter>
#include <QTextDocument>
#include <QtTest>

using namespace et;

namespace {

struct TagText {
    QString prefix, title, extra;
};

// Flattens each tag to "prefix|title", adding "|extra" only when there is an extra, so a whole
// list can be compared with a string list in one check. A tag without a prefix begins with the
// bar, as in "|hello". Note that parts() takes the title before the prefix, while the string has
// the prefix first.
QStringList describe(const TextTagList& tags)
{
    QStringList out;
    for (TextTag* t : tags) {
        QString title, prefix, extra;
        t->parts(title, prefix, extra);
        out << prefix + QLatin1Char('|') + title + (extra.isEmpty() ? QString() : QLatin1Char('|') + extra);
    }
    return out;
}

// The list holds bare pointers, so each tag's reference has to be given back by hand. Clearing
// afterwards leaves no pointer to a released tag in the caller's list.
void release(TextTagList& tags)
{
    for (TextTag* t : tags)
        t->release();
    tags.clear();
}

// One voice, "Anna"; records what is spoken.
class SpeechRecorder : public SpeechKit, public SpeechEngine {
public:
    // Registering in the constructor and unregistering in the destructor ties the global speech
    // kit to this object's lifetime. Code that speaks must therefore be gone before the recorder
    // is.
    SpeechRecorder() { setSpeechKit(this); }
    ~SpeechRecorder() override { setSpeechKit(nullptr); }
    QList<SpeechVoice> voices() override { return {{QStringLiteral("0"), QStringLiteral("Anna")}}; }
    // Hands out a separate heap object instead of the recorder itself, which lives on a test's
    // stack. Deleting an engine thus leaves the recorder and its list untouched.
    SpeechEngine* createEngine(const SpeechVoice&) override { return new Forward(*this); }
    QString voiceName() const override { return QStringLiteral("Anna"); }
    void setRate(int) override {}
    void tell(const QString& text) override { told << text; }
    QStringList told;

private:
    // Passes every text on to the recorder. It holds a plain reference, so it is usable only as
    // long as the recorder exists.
    struct Forward : SpeechEngine {
        explicit Forward(SpeechRecorder& r) : r(r) {}
        QString voiceName() const override { return r.voiceName(); }
        void setRate(int) override {}
        void tell(const QString& text) override { r.tell(text); }
        SpeechRecorder& r;
    };
};

// The drawn rows of a tag pane, top to bottom.
QList<TextTagGItem*> rowsOf(OutlineView* view)
{
    QList<TextTagGItem*> out;
    // The cast gives null for a view without a scene or with another kind of scene, and the result
    // is then an empty list. The pointers returned belong to the current rows; the tests fetch
    // them again after each refresh or rebuild of the pane.
    auto* scene = dynamic_cast<OutlineSceneBase*>(view->scene());
    if (!scene || scene->panelCount() == 0)
        return out;
    for (ProtoGItem* r : scene->panelAt(0)->rows())
        if (auto* row = dynamic_cast<TextTagGItem*>(r))
            out << row;
    return out;
}

// The viewport point of a point in the row.
QPoint viewPoint(OutlineView* view, TextTagGItem* row, const QPointF& local)
{
    // Goes from row to scene coordinates and from there to the viewport, so the view's scrolling
    // is taken into account.
    return view->mapFromScene(row->mapToScene(local));
}

// A left click on the row's text, as the user makes it.
void clickRow(OutlineView* view, TextTagGItem* row)
{
    // Ten pixels from the left at half height lies on the text and not on the pencil square, which
    // the vocabulary test clicks on its own.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, viewPoint(view, row, QPointF(10, row->rect().height() / 2)));
}

// The row painted alone on white.
QImage paintRow(TextTagGItem* row)
{
    // The additional pixel in each direction keeps a line drawn on the right or bottom edge of the
    // rectangle inside the image.
    const QSize size = row->rect().size().toSize() + QSize(1, 1);
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Style option and widget are null, so the row has to paint from its own state: its rectangle,
    // its selection and the current outline filter.
    row->paint(&p, nullptr, nullptr);
    // Painting ends explicitly so that the image is not returned while a painter is still active
    // on it.
    p.end();
    return img;
}

// Columns that hold a dark (text) pixel in the rows top to bottom.
QList<int> darkColumns(const QImage& img, int top, int bottom)
{
    // Columns come out in ascending order and at most once each, because the inner loop stops at
    // the first dark pixel. first() and last() are therefore the left and right ends of the text.
    // The limit of 100 leaves out the light selection fill and the filter mark: their grey values
    // are about 189 and 223.
    QList<int> out;
    for (int x = 0; x < img.width(); ++x)
        for (int y = top; y < bottom && y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 100) {
                out << x;
                break;
            }
    return out;
}

} // namespace

class TestTags : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, also when a check has left the
    // test early, so no parser mode carries over into the next one.
    void cleanup() { AppSettings::setDocumentParser(0); }

    void blocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        // "Intro" before the colon becomes the prefix and the remainder, without its leading
        // blank, the title. The paragraph "ok" is too short for a tag, while the five letters of
        // "hello" are enough.
        QTest::newRow("prefix, short, five letters")
            << "Intro: first steps\nok\nhello" << QStringList{"Intro|first steps", "|hello"};
        // The letters a to t put the colon at index 20, counted from 0, and the whole paragraph
        // stays the title. In the next row a to s put the '#' at index 19, which still splits.
        // That row also shows that '#' separates just as ':' does.
        QTest::newRow("separator at 20 is not used")
            << "abcdefghijklmnopqrst: not a prefix" << QStringList{"|abcdefghijklmnopqrst: not a prefix"};
        QTest::newRow("separator at 19 is used") << "abcdefghijklmnopqrs# used" << QStringList{"abcdefghijklmnopqrs|used"};
        // The newline at the end gives the document a second, empty paragraph, which must add no
        // tag.
        QTest::newRow("nine letters and a separator") << "123456789\n" << QStringList{"|123456789"};
        // Four letters are not enough either; together with "hello" above this fixes the limit
        // between four and five characters.
        QTest::newRow("blank paragraphs") << "   \n    \nabcd" << QStringList{};
    }
    void blocks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QTextDocument doc;
        doc.setPlainText(text);
        TextTagList list;
        buildBlockTags(&doc, list);
        QCOMPARE(describe(list), tags);
        for (TextTag* t : list) {
            QVERIFY(t->hasPosition());
            // Looking up the block at the tag's position and getting the same position back holds
            // only if the tag points at the first character of its paragraph.
            QCOMPARE(doc.findBlock(t->position()).position(), t->position());
            // The display title is the paragraph as written, "Intro: first steps", and not the
            // title split off by parts().
            QCOMPARE(t->displayTitle(), doc.findBlock(t->position()).text());
            QCOMPARE(t->typeName(), QStringLiteral("ToolItem"));
        }
        // title() on a paragraph tag gives an empty string and logs a message, which the capture
        // collects for the check. The list is tested first because front() needs at least one
        // element.
        vlmtest::MessageCapture log;
        if (!list.empty()) {
            QCOMPARE(list.front()->title(), QString());
            QVERIFY(log.contains(QStringLiteral("optimize to title_and_prefix")));
        }
        release(list);
    }

    void doxy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        // Tags follow the order of the comments in the text. The first word becomes the prefix,
        // and a dash after it is dropped: "brief - does things" gives "brief|does things", "later
        // note" gives "later|note".
        QTest::newRow("block first, line later")
            << "int a;\n/** brief - does things */\nint b; /// later note\n"
            << QStringList{"brief|does things", "later|note"};
        QTest::newRow("slash before a block start")
            << "x //** not taken */ y" << QStringList{};
        QTest::newRow("only slashes or stars") << "//////\n/// ***\n" << QStringList{};
        QTest::newRow("empty block") << "/**/ and then /// one" << QStringList{"|one"};
        // Without an end mark the block reaches to the end of the text, so the comment still gives
        // a tag.
        QTest::newRow("unclosed block") << "/** runs to the end" << QStringList{"runs|to the end"};
        QTest::newRow("equal start: the line wins") << "///x\n" << QStringList{"|x"};
    }
    void doxy()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        TextTagList list;
        buildDoxyTags(text, list);
        QCOMPARE(describe(list), tags);
        release(list);
    }

    void doxyPositions()
    {
        const QString text = QStringLiteral("  /** brief - does things */ tail");
        TextTagList list;
        buildDoxyTags(text, list);
        QCOMPARE(int(list.size()), 1);
        const QString trimmed = text.trimmed();
        QCOMPARE(list.front()->position(), 3);
        QCOMPARE(list.front()->length(), trimmed.indexOf(QStringLiteral("*/")) - 3);
        // Prefix and title are joined with nothing between them, and the dash is gone.
        QCOMPARE(list.front()->displayText(), QStringLiteral("briefdoes things"));
        release(list);
    }

    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        // The word is stored as the prefix and its count as the title. Words differing in case are
        // counted apart and sorted with capitals first. "x" and "ab" are too short, three letters
        // suffice, and the underscore in "cd_e" belongs to the word.
        QTest::newRow("case and length") << "The the THE x ab cd_e"
                                         << QStringList{"THE|1", "The|1", "cd_e|1", "the|1"};
        // A digit ends a word, which leaves "a" and "b", both too short.
        QTest::newRow("digits split words") << "a2b3" << QStringList{};
        QTest::newRow("counts") << "note, note; NOTE note" << QStringList{"NOTE|1", "note|3"};
    }
    void words()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        TextTagList list;
        buildWordTags(text, list);
        QCOMPARE(describe(list), tags);
        for (TextTag* t : list) {
            // A word may occur in several places, so its tag has no position; the editor finds it
            // by searching, as the last part of editorTagPane() checks.
            QVERIFY(!t->hasPosition());
            QVERIFY(!t->isEditable());
        }
        release(list);
    }

    // A row draws its line in the pane's width: the bold prefix, two
    // blanks, the title, elided at the right edge; the selected row is
    // filled, the filter's matches marked.
    void rowPainting()
    {
        QTextDocument doc;
        // Sixty times "word " makes a title of 300 characters, far wider than the pane, so the
        // second row has to be elided.
        doc.setPlainText(QStringLiteral("Intro: go\nLong: ") + QStringLiteral("word ").repeated(60));
        TextTagList tags;
        buildBlockTags(&doc, tags);
        QCOMPARE(int(tags.size()), 2);
        OutlineView view(nullptr);
        view.setFixedSize(AlbumOfComments::kTagViewWidth, 300);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* scene = new OutlineSceneBase(&view);
        scene->setBuilder(new TextTagBuilder(scene, tags));
        view.show();
        view.rebuild();
        QList<TextTagGItem*> rows = rowsOf(&view);
        QCOMPARE(rows.size(), 2);
        TextTagGItem* shortRow = rows.at(0);
        TextTagGItem* longRow = rows.at(1);

        QFont bold = *dbp::main_font();
        bold.setBold(true);
        const QFontMetrics fb(bold);
        const QFontMetrics fm(*dbp::main_font());
        // The expected places are measured with the fonts the row should use: text starts one
        // pixel from the left and top, the prefix and its two blanks are measured in bold, the
        // title in the normal font. The checks allow one pixel more for smoothed edges.
        const int textBottom = 1 + fm.height();
        const int leadEnd = 1 + fb.horizontalAdvance(QStringLiteral("Intro  "));
        const int end = leadEnd + fm.horizontalAdvance(QStringLiteral("go"));

        QImage img = paintRow(shortRow);
        QList<int> cols = darkColumns(img, 1, textBottom);
        QVERIFY(!cols.isEmpty());
        QVERIFY(cols.first() >= 1);
        QVERIFY2(cols.last() <= end + 1, qPrintable(QString::number(cols.last())));
        QVERIFY(cols.last() > leadEnd);
        // The two blanks stay empty.
        const int prefixEnd = 1 + fb.horizontalAdvance(QStringLiteral("Intro"));
        for (int c : cols)
            QVERIFY2(c <= prefixEnd + 1 || c >= leadEnd - 1, qPrintable(QString::number(c)));
        // Unselected: no fill, a grey line along the bottom.
        const int right = int(shortRow->rect().width()) - 3;
        QCOMPARE(img.pixelColor(right, textBottom / 2), QColor(Qt::white));
        const QColor line = img.pixelColor(right, int(shortRow->rect().height()) - 1);
        // Equal red, green and blue prove a neutral grey without fixing its shade, while white
        // would mean that no line was drawn.
        QVERIFY(line != QColor(Qt::white) && line.red() == line.green() && line.green() == line.blue());

        // The long title ends at the row's right edge, elided.
        img = paintRow(longRow);
        cols = darkColumns(img, 1, textBottom);
        QVERIFY(!cols.isEmpty());
        QVERIFY(cols.last() <= int(longRow->rect().width()) - 2);
        // The lower limit catches text cut too early: at most the width of one "word…" may stay
        // free at the right edge.
        QVERIFY(cols.last() >= int(longRow->rect().width()) - 2 - fm.horizontalAdvance(QStringLiteral("word…")));

        // Selected: filled with the selection colour behind the text.
        shortRow->setSelected(true);
        img = paintRow(shortRow);
        QCOMPARE(img.pixelColor(right, textBottom / 2), QColor(182, 189, 210));
        shortRow->setSelected(false);

        // The filter's match is marked under its characters only.
        outline_filter().set(QStringLiteral("GO"));
        img = paintRow(shortRow);
        outline_filter().set(QString());
        const QColor mark(255, 235, 120);
        bool marked = false;
        for (int x = 0; x < img.width(); ++x) {
            // Only pixels of exactly the mark colour count; those blended with a letter are passed
            // over. Hence the check afterwards that at least one was found.
            if (img.pixelColor(x, textBottom / 2) != mark)
                continue;
            marked = true;
            QVERIFY2(x >= leadEnd - 1 && x <= end + 1, qPrintable(QString::number(x)));
        }
        QVERIFY(marked);

        // A click on the second row selects it; Up goes back to the first.
        clickRow(&view, longRow);
        QVERIFY(longRow->isSelected());
        view.setFocus();
        QTest::keyClick(view.viewport(), Qt::Key_Up);
        QVERIFY(shortRow->isSelected() && !longRow->isSelected());
        // There is no row above the first, so Up leaves it selected.
        QTest::keyClick(view.viewport(), Qt::Key_Up);
        QVERIFY(shortRow->isSelected());

        // The scene goes before the tags because its builder and rows were made from them.
        // Deleting it early also takes it off the view, its parent, which then has nothing left to
        // delete.
        delete scene;
        release(tags);
    }

    // Mode 3: words of the active groups, a word in two groups twice.
    void vocabulary()
    {
        Editors e;
        dbp::WordsGroupManager* m = dbp::dataDB()->wordsGroupManager();
        QVERIFY(m);
        dbp::WordGroup* g1 = m->createGroup(QStringLiteral("one"));
        dbp::WordGroup* g2 = m->createGroup(QStringLiteral("two"));
        dbp::WordGroup* off = m->createGroup(QStringLiteral("off"));
        QVERIFY(g1 && g2 && off);
        // The three arguments reappear in the tag as prefix, title and extra: "apple|a
        // fruit|Apfel". Where the third is empty, as for "again", the tag ends after its title.
        QVERIFY(g1->createWord(QStringLiteral("apple"), QStringLiteral("a fruit"), QStringLiteral("Apfel")));
        QVERIFY(g2->createWord(QStringLiteral("apple"), QStringLiteral("again"), QString()));
        QVERIFY(g2->createWord(QStringLiteral("river"), QStringLiteral("water"), QString()));
        QVERIFY(off->createWord(QStringLiteral("stone"), QString(), QString()));
        // "stone" stands in the searched text, so only the inactive group can keep it out of the
        // list.
        off->setActive(false);
        TextTagList list;
        QMap<dbp::Word*, TextTag*> index;
        buildKeywordTags(QStringLiteral("an apple by the river, a stone"), m, list, index);
        QCOMPARE(describe(list), (QStringList{"apple|a fruit|Apfel", "apple|again", "river|water"}));
        // The index is keyed by the word object and not by its spelling, so the two entries for
        // "apple" stay apart.
        QCOMPARE(index.size(), 3);
        QVERIFY(list.front()->isEditable());
        QCOMPARE(list.front()->searchText(), QStringLiteral("apple"));
        release(list);
    }

    // Mode 3 in the editor: activating a vocabulary row opens the word
    // editor for its word through the deferred calls.
    void vocabularyRowOpensTheWordEditor()
    {
        // Declared before the fixture so that it is destroyed after it, and the speech kit remains
        // registered while the editors shut down.
        SpeechRecorder speech;
        Editors e;
        AppSettings::setVoiceTag(true);
        dbp::WordGroup* g = dbp::dataDB()->wordsGroupManager()->createGroup(QStringLiteral("fruit"));
        QVERIFY(g && g->createWord(QStringLiteral("apple"), QStringLiteral("a fruit"), QString()));
        ktTopic* t = e.topicWithNote(QStringLiteral("Fruit"), QStringLiteral("an apple a day"));
        AppSettings::setDocumentParser(3);
        CardHolder card(&e.window);
        card.setOptionsTabVisible(true);
        e.window.resize(800, 500);
        e.window.show();
        card.resize(600, 300);
        card.show();
        // The clicks below use viewport coordinates, so the window has to be on screen and laid
        // out first.
        QVERIFY(QTest::qWaitForWindowExposed(&e.window));
        card.showComment(t->firstComment());
        AlbumOfComments* editor = card.noteEditor();
        editor->refresh();
        QCOMPARE(rowsOf(editor->tagView()).size(), 1);
        TextTagGItem* row = rowsOf(editor->tagView()).first();
        clickRow(editor->tagView(), row);
        QVERIFY(row->isSelected());
        QCOMPARE(card.noteEdit()->textCursor().selectedText(), QStringLiteral("apple"));
        // Selected again: spoken only the first time.
        clickRow(editor->tagView(), row);
        QCOMPARE(card.noteEdit()->textCursor().selectedText(), QStringLiteral("apple"));
        // Speech arrives with a delay, hence the retrying compare. It comes after both clicks, so
        // a second "apple" already spoken would make the list differ.
        QTRY_COMPARE(speech.told, QStringList{QStringLiteral("apple")});
        AppSettings::setVoiceTag(false);
        QVERIFY(!e.services.calls.contains(QStringLiteral("editWord(apple)")));
        // A press on the text of the row does not edit; one on the pencil
        // of the selected row does.
        clickRow(editor->tagView(), row);
        // Lets deferred calls run first; otherwise the check below could pass merely because the
        // edit was still pending.
        QVERIFY(vlmtest::settleModel());
        QVERIFY(!e.services.calls.contains(QStringLiteral("editWord(apple)")));
        QTest::mouseClick(editor->tagView()->viewport(), Qt::LeftButton, {},
                          viewPoint(editor->tagView(), row, row->editSquare().center()));
        QTRY_VERIFY(e.services.calls.contains(QStringLiteral("editWord(apple)")));
        // Return on the focused row opens it too.
        e.services.calls.clear();
        // Key presses go through the view to the scene's focus item, so both the view and the row
        // need the focus.
        editor->tagView()->setFocus();
        row->setFocus();
        QTest::keyClick(editor->tagView()->viewport(), Qt::Key_Return);
        QTRY_VERIFY(e.services.calls.contains(QStringLiteral("editWord(apple)")));
    }

    // Vocabulary tags of a card may outlive the database their words came
    // from (the card lets them go after the database closed).
    void vocabularyTagsOutliveTheDatabase()
    {
        Editors e;
        dbp::WordGroup* g = dbp::dataDB()->wordsGroupManager()->createGroup(QStringLiteral("fruit"));
        QVERIFY(g && g->createWord(QStringLiteral("pear"), QString(), QString()));
        ktTopic* t = e.topicWithNote(QStringLiteral("Pear"), QStringLiteral("a pear and a pear"));
        AppSettings::setDocumentParser(3);
        // Created on the heap so that the test decides when the card dies, here after the database
        // has closed.
        auto* card = new CardHolder(&e.window);
        card->setOptionsTabVisible(true);
        card->showComment(t->firstComment());
        card->noteEditor()->refresh();
        // Two occurrences in the note still give a single tag, since there is one tag per
        // vocabulary word.
        QCOMPARE(card->noteEditor()->tagCount(), 1);
        dbp::closeDataDB(false);
        // Letting the item go only now makes the card drop its tags when the database is already
        // closed, so that step must not rely on the words.
        card->releaseItem();
        QCOMPARE(card->noteEditor()->tagCount(), 0);
        delete card;
    }

    // The editor builds the tags of its item's first note, lists them in
    // the main card's pane (filtered) and counts them on the tag tab;
    // selecting a row moves the cursor there.
    void editorTagPane()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Tagged"),
                                     QStringLiteral("Intro: first steps\nok\nhello world\nOutro: the end"));
        AppSettings::setDocumentParser(1);
        CardHolder card(&e.window);
        card.setOptionsTabVisible(true);
        e.window.resize(800, 500);
        e.window.show();
        card.resize(700, 400);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e.window));
        card.showComment(t->firstComment());
        AlbumOfComments* editor = card.noteEditor();
        editor->refresh();
        QVERIFY(editor->tagView()->isVisibleTo(&card));
        // Four paragraphs give three tags, because "ok" is too short.
        QCOMPARE(editor->tagCount(), 3);
        QList<TextTagGItem*> rows = rowsOf(editor->tagView());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0)->shownText(), QStringLiteral("Intro  first steps"));
        QVERIFY(card.optionTabs()->optionTabs().first()->label.contains(QStringLiteral("3")));
        // Stacked from the top without gaps, each as wide as the pane.
        QCOMPARE(rows.at(0)->pos().y(), 0.0);
        QCOMPARE(rows.at(1)->pos().y(), rows.at(0)->rect().height());
        QVERIFY(rows.at(0)->rect().height() >= dbp::row_height() + 1);

        // The third row belongs to block 3, not 2: the paragraph "ok" counts as a block although
        // it has no row.
        clickRow(editor->tagView(), rows.at(2));
        QCOMPARE(card.noteEdit()->textCursor().position(),
                 card.noteEdit()->document()->findBlockByNumber(3).position());
        QVERIFY(card.noteEdit()->hasFocus());

        // Up and Down in the pane move to the row above or below.
        editor->tagView()->setFocus();
        // The click moved the focus into the note, so the pane had to take it back before the key
        // could reach it.
        QTest::keyClick(editor->tagView()->viewport(), Qt::Key_Up);
        QVERIFY(rows.at(1)->isSelected());
        QCOMPARE(card.noteEdit()->textCursor().position(),
                 card.noteEdit()->document()->findBlockByNumber(2).position());
        editor->tagView()->setFocus();
        QTest::keyClick(editor->tagView()->viewport(), Qt::Key_Up);
        // One press more than needed: the first goes from the second row to the first, the next
        // stays there.
        QTest::keyClick(editor->tagView()->viewport(), Qt::Key_Up);
        QVERIFY(rows.at(0)->isSelected());
        QCOMPARE(card.noteEdit()->textCursor().position(), 0);

        outline_filter().set(QStringLiteral("HELLO"));
        // Only the pane is built again; the tags themselves do not depend on the filter.
        editor->rebuildTagPane();
        QCOMPARE(rowsOf(editor->tagView()).size(), 1);
        outline_filter().set(QString());

        // Mode 4 has no positions: the row searches its word.
        AppSettings::setDocumentParser(4);
        editor->refresh();
        // The rows kept so far belong to the previous mode and must not be used after the refresh.
        rows.clear();
        for (TextTagGItem* r : rowsOf(editor->tagView()))
            if (r->shownText().contains(QStringLiteral("end")))
                rows << r;
        QCOMPARE(rows.size(), 1);
        clickRow(editor->tagView(), rows.first());
        QCOMPARE(card.noteEdit()->textCursor().selectedText(), QStringLiteral("end"));

        // Mode 0 hides the pane.
        AppSettings::setDocumentParser(0);
        editor->refresh();
        QVERIFY(!editor->tagView()->isVisibleTo(&card));
    }
};

QTEST_MAIN(TestTags)
#include "tst_tags.moc"
