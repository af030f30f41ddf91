// Note text colouring: C++ rules and the vocabulary of the data database.
#include "frame/highlighter.h"

#include "db/app-settings.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/words.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

namespace {

// --- C++ rules ----------------------------------------------------------------

struct CppRules {
    struct Rule {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    std::vector<Rule> rules;
    QTextCharFormat lineCommentFormat;
    QTextCharFormat blockCommentFormat;
};

bool (*g_darkThemeTest)() = nullptr;

CppRules makeCppRules(bool dark)
{
    CppRules r;
    QTextCharFormat keyword;
    keyword.setForeground(dark ? QColor(152, 252, 152) : QColor(52, 0, 255));
    QTextCharFormat cls;
    cls.setForeground(QColor(Qt::darkMagenta));
    cls.setFontWeight(QFont::Bold);
    QTextCharFormat quotation;
    quotation.setForeground(dark ? QColor(Qt::darkGreen) : QColor(163, 21, 110));
    QTextCharFormat function;
    function.setForeground(dark ? QColor(22, 112, 165) : QColor(14, 71, 105));
    const QColor comment = dark ? QColor(255, 69, 0) : QColor(0, 128, 0);
    r.lineCommentFormat.setForeground(comment);
    r.blockCommentFormat.setForeground(comment);

    const auto add = [&r](const QString& pattern, const QTextCharFormat& format) {
        r.rules.push_back({QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption), format});
    };
    for (const char* k : {"char",     "class",    "const",     "double",   "enum",     "explicit", "friend",
                          "inline",   "int",      "long",      "namespace", "operator", "private",  "protected",
                          "public",   "short",    "signals",   "signed",   "slots",    "static",   "struct",
                          "template", "typedef",  "typename",  "union",    "unsigned", "virtual",  "void",
                          "volatile", "return"})
        add(QStringLiteral("\\b%1\\b").arg(QLatin1String(k)), keyword);
    // Not "\b#": a boundary before '#' would need a letter right before it,
    // so a directive at the start of a line would never be coloured.
    add(QStringLiteral("#include\\b"), keyword);
    add(QStringLiteral("#define\\b"), keyword);
    for (const char* k : {"extern", "using", "dynamic_cast"})
        add(QStringLiteral("\\b%1\\b").arg(QLatin1String(k)), keyword);
    add(QStringLiteral("\\bQ[A-Za-z]+\\b"), cls);
    add(QStringLiteral("\".*\""), quotation);
    add(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()"), function);
    return r;
}

// Made by the first highlighter, with the theme in force then.
const CppRules& cppRules()
{
    static const CppRules rules = makeCppRules(g_darkThemeTest && g_darkThemeTest());
    return rules;
}

bool cppSwitchedOn()
{
    static const QString name = QStringLiteral("C++ code");
    const auto& names = AppSettings::syntaxHighlighters();
    return names.find(name) != names.end();
}

// --- Vocabulary ---------------------------------------------------------------

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

// The words of the active groups, looked up by their text. Rebuilt only when
// the vocabulary or the set of groups changed, so a block costs a few hash
// lookups per word start instead of one search per vocabulary word.
class Vocabulary {
public:
    struct Match {
        int start;
        int length;
        int rank;
        int format;
    };

    bool isCurrent(const dbp::WordsGroupManager* m) const
    {
        if (m != m_manager || m_revision != dbp::vocabularyRevision() || int(m_groups.size()) != m->childCount())
            return false;
        for (int i = 0; i < m->childCount(); ++i)
            if (m->childAt(i) != m_groups[size_t(i)])
                return false;
        return true;
    }

    void rebuild(const dbp::WordsGroupManager* m)
    {
        *this = Vocabulary();
        m_manager = m;
        m_revision = dbp::vocabularyRevision();
        QHash<QString, int> byText;
        int rank = 0;
        for (int i = 0; i < m->childCount(); ++i) {
            m_groups.push_back(m->childAt(i));
            const dbp::WordGroup* g = m->groupAt(i);
            if (!g || !g->isActive())
                continue;
            const int format = int(m_formats.size());
            m_formats.push_back(groupFormat(*g));
            // Later groups, and within a group later texts, win where
            // matches overlap.
            for (auto it = g->wordIndex().cbegin(); it != g->wordIndex().cend(); ++it) {
                const QString& text = it.key();
                if (text.isEmpty())
                    continue;
                const auto known = byText.constFind(text);
                if (known != byText.constEnd()) {
                    m_entries[size_t(*known)].rank = rank++;
                    m_entries[size_t(*known)].format = format;
                    continue;
                }
                byText.insert(text, int(m_entries.size()));
                m_byHash.insert(qHash(QStringView(text)), int(m_entries.size()));
                m_entries.push_back({text, rank++, format, isWordChar(text.front())});
                m_lengths.push_back(text.size());
                m_anyNonWordStart = m_anyNonWordStart || !isWordChar(text.front());
            }
        }
        std::sort(m_lengths.begin(), m_lengths.end());
        m_lengths.erase(std::unique(m_lengths.begin(), m_lengths.end()), m_lengths.end());
    }

    bool isEmpty() const { return m_entries.empty(); }
    const QTextCharFormat& format(int i) const { return m_formats[size_t(i)]; }

    // Whole-word occurrences: a match may not continue a word on either
    // side. A side that is a sign, not a letter ("C++", "(a)"), needs no
    // boundary there: a word boundary after "++" would need a letter after
    // it, and "C++" followed by a blank would never be found. Like a
    // left-to-right search, one word's matches do not overlap.
    std::vector<Match> find(const QString& text) const
    {
        std::vector<Match> found;
        const int n = text.size();
        QVarLengthArray<bool, 512> inWord(n);
        for (int i = 0; i < n; ++i)
            inWord[i] = isWordChar(text[i]);
        // Where each matched word's last match ended; a line holds few.
        std::vector<std::pair<int, int>> lastEnd;
        const auto endOf = [&lastEnd](int entry) -> int& {
            for (auto& e : lastEnd)
                if (e.first == entry)
                    return e.second;
            lastEnd.emplace_back(entry, 0);
            return lastEnd.back().second;
        };
        for (int p = 0; p < n; ++p) {
            const bool startsWord = inWord[p] && (p == 0 || !inWord[p - 1]);
            if (!startsWord && (inWord[p] || !m_anyNonWordStart))
                continue;
            for (int len : m_lengths) {
                const int end = p + len;
                if (end > n)
                    break;
                if (inWord[end - 1] && end < n && inWord[end])
                    continue;
                const QStringView candidate = QStringView(text).mid(p, len);
                const uint hash = qHash(candidate);
                for (auto it = m_byHash.constFind(hash); it != m_byHash.constEnd() && it.key() == hash; ++it) {
                    const Entry& e = m_entries[size_t(it.value())];
                    if (e.text.size() != len || (e.startsWithWordChar && !startsWord) || candidate != e.text)
                        continue;
                    int& lastMatchEnd = endOf(it.value());
                    if (lastMatchEnd > p)
                        continue;
                    lastMatchEnd = end;
                    found.push_back({p, len, e.rank, e.format});
                }
            }
        }
        std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.start < b.start;
        });
        return found;
    }

private:
    struct Entry {
        QString text;
        int rank;
        int format;
        bool startsWithWordChar;
    };

    static QTextCharFormat groupFormat(const dbp::WordGroup& g)
    {
        QTextCharFormat f;
        f.setForeground(g.color());
        if (g.isBold())
            f.setFontWeight(QFont::Bold);
        if (g.isItalic())
            f.setFontItalic(true);
        if (g.isUnderline())
            f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        return f;
    }

    const dbp::WordsGroupManager* m_manager = nullptr;
    quint64 m_revision = 0;
    std::vector<const snc::cit*> m_groups;
    std::vector<QTextCharFormat> m_formats;
    std::vector<Entry> m_entries;
    QMultiHash<uint, int> m_byHash;
    std::vector<int> m_lengths;
    bool m_anyNonWordStart = false;
};

Vocabulary& vocabulary()
{
    static Vocabulary v;
    return v;
}

} // namespace

Highlighter::Highlighter(QTextDocument* parent) : QSyntaxHighlighter(parent)
{
    cppRules();
}

Highlighter::~Highlighter() = default;

void Highlighter::setDarkThemeTest(bool (*test)())
{
    g_darkThemeTest = test;
}

void Highlighter::highlightBlock(const QString& text)
{
    if (cppSwitchedOn())
        applyCppRules(text);
    applyVocabulary(text);
}

void Highlighter::applyCppRules(const QString& text)
{
    static const QString lineStart = QStringLiteral("//");
    static const QString blockStart = QStringLiteral("/*");
    static const QString blockEnd = QStringLiteral("*/");
    const CppRules& r = cppRules();
    const int n = text.size();

    // Comments first, left to right, so that a "//" inside a block comment
    // and a "/*" inside a line comment are taken for the text they are.
    struct Span {
        int start;
        int end;
    };
    std::vector<Span> blocks;
    int lineComment = -1;
    int state = 0;
    int pos = 0;
    if (previousBlockState() == 1) {
        const int close = text.indexOf(blockEnd);
        blocks.push_back({0, close < 0 ? n : close + 2});
        state = close < 0 ? 1 : 0;
        pos = close + 2;
    }
    while (state == 0) {
        const int open = text.indexOf(blockStart, pos);
        const int line = text.indexOf(lineStart, pos);
        if (line >= 0 && (open < 0 || line < open)) {
            lineComment = line;
            break;
        }
        if (open < 0)
            break;
        // The end is looked for after the "/*", so "/*/" opens a comment as
        // it does for a compiler (its "*/" would otherwise close itself).
        const int close = text.indexOf(blockEnd, open + 2);
        blocks.push_back({open, close < 0 ? n : close + 2});
        if (close < 0)
            state = 1;
        pos = close + 2;
    }

    // Code before the line comment; later rules overwrite earlier ones. A
    // match that runs on past the "//" (a quotation from the first to the
    // last double quote) is cut there: text in a line comment keeps the
    // comment colour.
    const int codeEnd = lineComment < 0 ? n : lineComment;
    for (const CppRules::Rule& rule : r.rules) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const int start = m.capturedStart();
            if (start >= codeEnd)
                break;
            setFormat(start, std::min(m.capturedEnd(), codeEnd) - start, rule.format);
        }
    }
    for (const Span& s : blocks)
        setFormat(s.start, s.end - s.start, r.blockCommentFormat);
    if (lineComment >= 0)
        setFormat(lineComment, n - lineComment, r.lineCommentFormat);
    setCurrentBlockState(state);
}

void Highlighter::applyVocabulary(const QString& text)
{
    if (!dbp::isDataDBOpen())
        return;
    const dbp::WordsGroupManager* m = dbp::dataDB()->wordsGroupManager();
    if (!m)
        return;
    Vocabulary& v = vocabulary();
    if (!v.isCurrent(m))
        v.rebuild(m);
    if (v.isEmpty())
        return;
    for (const Vocabulary::Match& match : v.find(text))
        setFormat(match.start, match.length, v.format(match.format));
}
