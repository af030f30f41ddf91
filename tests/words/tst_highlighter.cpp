// Note text colouring: the C++ rules with their comment states, and the
// vocabulary of the active groups matched as literal whole words.
#include "wordsfixture.h"

#include "frame/highlighter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

using dbp::WordGroup;

namespace {

// The tests compare exact colours, so these five must equal what the highlighter gives keywords,
// comments, quotations, function names and classes; a new colour there means a change here.
const QColor kKeyword(52, 0, 255);
const QColor kComment(0, 128, 0);
const QColor kQuote(163, 21, 110);
const QColor kFunction(14, 71, 105);
const QColor kClass = QColor(Qt::darkMagenta);
// These two are the fixture's own choice, handed to setStyle for its groups. They differ from the
// rule colours above, so the colour found at a position tells which rule or group won there.
const QColor kAnimals(200, 0, 0);
const QColor kLater(0, 0, 200);

// A data database with a vocabulary and a note document to colour.
struct NoteFixture {
    explicit NoteFixture(bool cpp)
    {
        if (cpp) {
            // C++ stands second in the list, so the rules must be found in any entry and not just
            // the first. The load brings the written value into the settings in use before show()
            // makes a highlighter.
            AppSettings::writeValue(QStringLiteral("synx-highlighters"), QStringLiteral("Python; C++ code"));
            AppSettings::load();
        }
        animals = data.group(QStringLiteral("Animals"));
        animals->setStyle(true, true, true, kAnimals);
        // Several words would misbehave as regular expressions: "a.c" would match "abc", "(((" is
        // no valid pattern and "(a+)+b" can backtrack without a practical end. "double" is also a
        // C++ keyword, and "la la" can overlap itself.
        for (const char* w : {"cat", "Dog", "ice cream", "ice", "C++", "a.c", "(((", "(a+)+b", "double", "sun", "la la"})
            animals->createWord(QString::fromUtf8(w), QString(), QString());
        hidden = data.group(QStringLiteral("Hidden"));
        hidden->createWord(QStringLiteral("hidden"), QString(), QString());
        hidden->setActive(false);
        later = data.group(QStringLiteral("Later"));
        later->setStyle(false, false, false, kLater);
        // "sun" is in Animals too. Later is created after Animals, and that order decides which of
        // the two colours is seen.
        later->createWord(QStringLiteral("sun"), QString(), QString());
    }
    ~NoteFixture()
    {
        delete doc; // takes its highlighter along
    }

    void show(const QString& text)
    {
        delete doc;
        doc = new QTextDocument;
        // As in an editor: only a laid-out document reports its edits.
        doc->documentLayout();
        doc->setPlainText(text);
        highlighter = new Highlighter(doc);
        // Attaching schedules the first pass for the event loop; until it
        // ran, edits are not looked at.
        QCoreApplication::processEvents();
    }
    // A syntax highlighter puts its colours into the block's layout, not into the text's own
    // character formats, so they are read from there. A range is half open: start 4 with length 3
    // covers positions 4, 5 and 6.
    QTextCharFormat formatAt(int block, int pos) const
    {
        const QTextBlock b = doc->findBlockByNumber(block);
        for (const QTextLayout::FormatRange& r : b.layout()->formats())
            if (pos >= r.start && pos < r.start + r.length)
                return r.format;
        return QTextCharFormat();
    }
    // The foreground at the position; invalid where nothing was coloured.
    QColor colorAt(int block, int pos) const
    {
        const QTextCharFormat f = formatAt(block, pos);
        // An unset foreground would read as a black brush, a valid colour, so the property is
        // asked for first.
        return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
    }

    wt::WordsDb data{mt::kDataDb};
    WordGroup* animals = nullptr;
    WordGroup* hidden = nullptr;
    WordGroup* later = nullptr;
    QTextDocument* doc = nullptr;
    Highlighter* highlighter = nullptr;
};

} // namespace

class TestHighlighter : public QObject {
    Q_OBJECT

private slots:
    void colours_data();
    void colours();
    void vocabularyStyleAndState();
    void vocabularyChangesAreSeen();

private:
    // Kept out of the private slots, since Qt Test would otherwise take it for a test function.
    void addRow(const char* name, bool cpp, const char* text, int block, int pos, const QColor& expected);
};

void TestHighlighter::addRow(const char* name, bool cpp, const char* text, int block, int pos, const QColor& expected)
{
    // The values must be streamed in the order and with the types of the columns added in
    // colours_data().
    QTest::newRow(name) << cpp << QString::fromUtf8(text) << block << pos << expected;
}

void TestHighlighter::colours_data()
{
    QTest::addColumn<bool>("cpp");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QColor>("expected");
    const QColor none;

    // A declaration and a line comment naming the same keyword.
    addRow("declared int", true, "int x; // int", 0, 0, kKeyword);
    addRow("variable", true, "int x; // int", 0, 4, none);
    addRow("comment slashes", true, "int x; // int", 0, 7, kComment);
    addRow("int inside the comment", true, "int x; // int", 0, 10, kComment);
    // A comment left open carries over to the next line.
    addRow("open comment", true, "/* open int\nclose */ int z;", 0, 8, kComment);
    addRow("carried comment", true, "/* open int\nclose */ int z;", 1, 0, kComment);
    addRow("comment end", true, "/* open int\nclose */ int z;", 1, 7, kComment);
    addRow("after the comment", true, "/* open int\nclose */ int z;", 1, 9, kKeyword);
    addRow("three blocks", true, "/*\nint\n*/ int", 1, 0, kComment);
    // The opening takes positions 0 and 1. The slash at 2 may not use that star again to close, so
    // the "int" at 4 is still inside the comment.
    addRow("unclosed by its own slash", true, "/*/ int", 0, 4, kComment);
    // A "/*" inside a line comment opens nothing, a "//" inside a block
    // comment ends nothing.
    addRow("slashes then star", true, "a // b /* c\nint d;", 1, 0, kKeyword);
    addRow("line comment inside block", true, "/* a // b */ int c;", 0, 13, kKeyword);
    addRow("Q class", true, "QString s = makeName();", 0, 0, kClass);
    addRow("function call", true, "QString s = makeName();", 0, 12, kFunction);
    addRow("quotation", true, "s = \"a\"; // \"b\"", 0, 4, kQuote);
    addRow("quotation stops at the comment", true, "s = \"a\"; // \"b\"", 0, 12, kComment);
    addRow("include at line start", true, "#include <x>", 0, 0, kKeyword);
    addRow("C++ switched off", false, "int x; // y", 0, 7, none);
    addRow("C++ off, keyword", false, "long x;", 0, 0, none);

    // Vocabulary: whole words, letter case counting, literal text.
    addRow("word", false, "the cat sat", 0, 4, kAnimals);
    addRow("inside a longer word", false, "concatenate", 0, 3, none);
    addRow("start of a longer word", false, "catalog", 0, 0, none);
    addRow("letter case", false, "Cat", 0, 0, none);
    addRow("capitalised word", false, "a Dog", 0, 2, kAnimals);
    addRow("word of an inactive group", false, "hidden", 0, 0, none);
    addRow("dot is no wildcard", false, "abc", 0, 0, none);
    addRow("dot literal", false, "a.c", 0, 1, kAnimals);
    addRow("pattern text literal", false, "x (a+)+b y", 0, 4, kAnimals);
    // Read as a pattern, "(a+)+b" would try a huge number of ways to split this run of letters
    // before giving up, as no "b" follows.
    addRow("pattern text not run", false, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", 0, 0, none);
    // The letters f and x touch the word, yet it matches: a neighbouring letter counts against a
    // match just where the word's own end is a letter.
    addRow("parentheses", false, "f(((x", 0, 2, kAnimals);
    addRow("word ending in signs", false, "C++ rocks", 0, 2, kAnimals);
    // Position 8 lies in "cream", which the shorter word "ice" at 3 to 5 does not reach.
    addRow("word with a blank", false, "an ice cream", 0, 8, kAnimals);
    addRow("repeated phrase", false, "la la la", 0, 0, kAnimals);
    // The first match takes 0 to 4. A second one would have to start at 3, inside the first, so
    // the last "la" at 6 and 7 stays plain.
    addRow("one word's matches do not overlap", false, "la la la", 0, 7, none);
    addRow("later group wins", false, "sun", 0, 0, kLater);
    addRow("vocabulary over C++", true, "double d;", 0, 0, kAnimals);
    addRow("vocabulary in a comment", true, "x; // cat", 0, 6, kAnimals);
}

void TestHighlighter::colours()
{
    QFETCH(bool, cpp);
    QFETCH(QString, text);
    QFETCH(int, block);
    QFETCH(int, pos);
    QFETCH(QColor, expected);
    NoteFixture f(cpp);
    f.show(text);
    QCOMPARE(f.colorAt(block, pos), expected);
}

void TestHighlighter::vocabularyStyleAndState()
{
    NoteFixture f(true);
    f.show(QStringLiteral("cat\n/* x\ncat */"));
    const QTextCharFormat cat = f.formatAt(0, 1);
    QCOMPARE(cat.fontWeight(), int(QFont::Bold));
    QVERIFY(cat.fontItalic());
    QCOMPARE(cat.underlineStyle(), QTextCharFormat::SingleUnderline);
    // State 1 means that a comment is open at the block's end, 0 that none is. A block not yet
    // looked at has -1, so the 0 also shows that the pass reached it.
    QCOMPARE(f.doc->findBlockByNumber(0).userState(), 0);
    QCOMPARE(f.doc->findBlockByNumber(1).userState(), 1);
    QCOMPARE(f.doc->findBlockByNumber(2).userState(), 0);
    QCOMPARE(f.colorAt(2, 0), kAnimals);
    QCOMPARE(f.colorAt(2, 4), kComment);

    // Typing "*/" into the first block ends the comment for those below.
    QTextCursor c(f.doc->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral(" */"));
    // The state of this block went from 1 to 0, which makes the highlighter go on to the next
    // block, although its text was not edited.
    QCOMPARE(f.doc->findBlockByNumber(1).userState(), 0);
    QCOMPARE(f.colorAt(2, 4), QColor());
}

void TestHighlighter::vocabularyChangesAreSeen()
{
    NoteFixture f(false);
    f.show(QStringLiteral("bird cat hidden"));
    QCOMPARE(f.colorAt(0, 0), QColor());
    f.animals->createWord(QStringLiteral("bird"), QString(), QString());
    f.hidden->setActive(true);
    f.animals->findWord(QStringLiteral("cat"))->setText(QStringLiteral("kitten"), QString(), QString());
    f.later->setStyle(false, false, false, QColor(1, 2, 3));
    // Edits of the vocabulary do not touch the document, so the pass is asked for. Position 0 is
    // "bird", 5 the renamed "cat", and 9 "hidden", whose group was not styled and shows a new
    // group's colour.
    f.highlighter->rehighlight();
    QCOMPARE(f.colorAt(0, 0), kAnimals);
    QCOMPARE(f.colorAt(0, 5), QColor());
    QCOMPARE(f.colorAt(0, 9), QColor(0, 0, 17));

    // Another order of the groups is another precedence.
    f.show(QStringLiteral("sun"));
    QCOMPARE(f.colorAt(0, 0), QColor(1, 2, 3));
    // The order is Animals, Hidden, Later. One step up would leave Later behind Animals and still
    // winning; the second puts it in front, and Animals decides "sun".
    snc::moveItemUpDown(f.later, true);
    snc::moveItemUpDown(f.later, true);
    f.highlighter->rehighlight();
    QCOMPARE(f.colorAt(0, 0), kAnimals);

    // Without an open database nothing is coloured.
    f.data.breakConnection();
    f.highlighter->rehighlight();
    QCOMPARE(f.colorAt(0, 0), QColor());
}

// Documents with a layout need fonts, so this test runs with a GUI application, unlike the tests
// of the word model.
QTEST_MAIN(TestHighlighter)
#include "tst_highlighter.moc"
