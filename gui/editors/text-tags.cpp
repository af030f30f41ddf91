/*
 * Turns text into lists of tags in four ways: paragraphs of a document, documentation comments,
 * counted words, and words found in the active vocabulary groups. The build functions append new
 * tags to the caller's list and neither clear it nor delete tags. A tag is read through parts,
 * which fills title, prefix and extra in one call. Documentation comments are cut out by two
 * TextTagPattern objects: match finds the next start, and parse then reads from there.
 */
#include "editors/text-tags.h"

#include "frame/diag.h"
#include "model/words.h"

#include <QRegularExpression>
#include <QTextDocument>

#define VLM_UNIT "AlbumOfCommentsTags"

namespace {

// Reports the line of the calling method, which answers with an empty string; parts is the call
// that delivers the text.
QString noTitle(const char* unit, int line)
{
    vlm::failedCheck(unit, line, QStringLiteral("optimize to title_and_prefix"));
    return QString();
}

} // namespace

// --- paragraphs ---

QString CBlockTextTag::title() const
{
    return noTitle(VLM_UNIT, __LINE__);
}

QString CBlockTextTag::prefix() const
{
    return noTitle(VLM_UNIT, __LINE__);
}

void CBlockTextTag::parts(QString& title, QString& prefix, QString& extra) const
{
    static const QRegularExpression separator(QStringLiteral("[-:#*=/]"));
    const QString text = m_block.text();
    const int at = text.indexOf(separator);
    if (at >= 0 && at < 20) {
        prefix = text.left(at).trimmed();
        title = text.mid(at + 1).trimmed();
    } else {
        prefix.clear();
        title = text.trimmed();
    }
    extra.clear();
}

void buildBlockTags(QTextDocument* doc, TextTagList& tags)
{
    if (!doc)
        return;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // length counts the paragraph separator too, so nine characters are enough; a shorter
        // paragraph passes with five after trimming.
        if (b.length() >= 10 || b.text().trimmed().length() >= 5)
            tags.push_back(new CBlockTextTag(b));
    }
}

// --- documentation comments ---

TextTagPattern::TextTagPattern(int kind_, const QString& start_, const QString& end_, const QString& strip_,
                               QChar guard_)
    : kind(kind_), start(start_.trimmed()), end(end_.trimmed()), strip(strip_.trimmed()), guard(guard_),
      startLen(start.length()), endLen(end.length())
{
}

bool TextTagPattern::match(const QString& text, int from)
{
    matchPos = text.indexOf(start, from, Qt::CaseSensitive);
    if (matchPos < 0)
        return false;
    // The guard is a character that must not stand right before the start; a blank means there is
    // none. At position 0 there is nothing to check.
    if (guard == QLatin1Char(' ') || matchPos == 0)
        return true;
    return text.at(matchPos - 1) != guard;
}

// Works from the matchPos that match left behind. endPos becomes the newline of a line comment or
// the start of a block's end mark; without one it is length, which must be that of text.
void TextTagPattern::parse(const QString& text, int length)
{
    if (matchPos == -1)
        VLM_FAIL(QStringLiteral("expected valid tag pos value"));
    if (kind == tk_NONE)
        VLM_FAIL(QStringLiteral("expected valid tag type"));
    title.clear();
    endPos = -1;
    if (matchPos < 0)
        return;
    const int from = matchPos + startLen;
    if (kind == tk_LINE) {
        endPos = text.indexOf(QLatin1Char('\n'), matchPos);
        if (endPos < 0)
            endPos = length;
        title = text.mid(from, endPos - from).trimmed();
    } else if (kind == tk_BLOCK) {
        endPos = text.indexOf(end, matchPos);
        int k = endLen;
        if (endPos < 0) {
            endPos = length;
            k = 0;
        }
        // For a block starting at 0 with its end mark at 9, this takes 9 - 0 - 2 = 7 characters
        // from position 3. That includes the star of the end mark, which the strip loop below
        // removes.
        title = text.mid(from, qMax(0, endPos - matchPos - k)).trimmed();
    } else {
        VLM_FAIL(QStringLiteral("NA"));
    }
    if (title.isEmpty())
        return;
    // strip is a set of characters, each removed wherever it stands in the title.
    for (const QChar c : strip)
        title.remove(c, Qt::CaseInsensitive);
    title = title.trimmed();
    static const QRegularExpression split(QStringLiteral("-|\\s"));
    if (!title.isEmpty()) {
        // The title brief Adds two splits into brief and Adds two. A single word stays the title,
        // and prefix is not touched.
        const int at = title.indexOf(split);
        if (at >= 0) {
            prefix = title.left(at).trimmed();
            title = title.mid(at + 1).trimmed();
            // "brief - does things": the dash after the blank belongs to
            // the separator, not to the title.
            if (title.startsWith(QLatin1Char('-')))
                title = title.mid(1).trimmed();
        }
    }
}

void CDoxyTextTag::parts(QString& title, QString& prefix, QString& extra) const
{
    title = m_pattern.title;
    prefix = m_pattern.prefix;
    extra.clear();
}

void buildDoxyTags(const QString& plainText, TextTagList& tags)
{
    const QString text = plainText.trimmed();
    const int L = text.length();
    if (L == 0)
        return;
    TextTagPattern line(TextTagPattern::tk_LINE, QStringLiteral("///"), QString(), QStringLiteral("*/"),
                        QLatin1Char(' '));
    TextTagPattern block(TextTagPattern::tk_BLOCK, QStringLiteral("/**"), QStringLiteral("*/"), QStringLiteral("*"),
                         QLatin1Char('/'));
    int p = 0;
    while (p < L) {
        const bool lineOk = line.match(text, p);
        const bool blockOk = block.match(text, p);
        TextTagPattern* chosen = nullptr;
        if (lineOk && (!blockOk || line.matchPos <= block.matchPos))
            chosen = &line;
        else if (blockOk)
            chosen = &block;
        if (!chosen)
            break;
        // The patterns are used again for each comment and parse writes prefix only when it
        // splits, so the last prefix would otherwise carry over.
        chosen->prefix.clear();
        chosen->parse(text, L);
        if (!chosen->title.isEmpty())
            tags.push_back(new CDoxyTextTag(*chosen));
        const int c = chosen->endPos;
        // Stops a round that made no progress. An unclosed comment ends at L, so the next p is L +
        // 1 and the loop ends.
        if (p >= c)
            break;
        p = c + 1;
    }
}

// --- words ---

void countWords(const QString& plainText, QMap<QString, int>& counts)
{
    const QString text = plainText.trimmed();
    if (text.isEmpty())
        return;
    static const QRegularExpression nonWord(QStringLiteral("[^a-zA-Z_]"));
    // Digits split words too, and case counts: Set x_1 to set gives Set, x_, to and set, of which
    // only Set and set are longer than two.
    const QStringList words = text.split(nonWord, Qt::SkipEmptyParts);
    for (const QString& w : words)
        if (w.length() > 2)
            ++counts[w];
}

QString CWordTag::title() const
{
    return noTitle(VLM_UNIT, __LINE__);
}

QString CWordTag::prefix() const
{
    return noTitle(VLM_UNIT, __LINE__);
}

void CWordTag::parts(QString& title, QString& prefix, QString& extra) const
{
    title = m_countText;
    prefix = m_word;
    extra.clear();
}

void buildWordTags(const QString& plainText, TextTagList& tags)
{
    QMap<QString, int> counts;
    countWords(plainText, counts);
    // QMap runs in key order, so the tags come out sorted by word.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        tags.push_back(new CWordTag(it.key(), it.value()));
}

// --- vocabulary words ---

KWordTag::KWordTag(dbp::Word* word) : m_word(word)
{
    // This reference keeps the word for as long as the tag lives; the destructor gives it back.
    if (m_word)
        m_word->addRef();
}

KWordTag::~KWordTag()
{
    if (m_word)
        m_word->release();
}

QString KWordTag::title() const
{
    return noTitle("AlbumOfComments", __LINE__);
}

QString KWordTag::prefix() const
{
    return noTitle("AlbumOfComments", __LINE__);
}

QString KWordTag::displayText() const
{
    return m_word ? m_word->text() + m_word->context() : QString();
}

QString KWordTag::searchText() const
{
    return m_word ? m_word->text() : QString();
}

void KWordTag::parts(QString& title, QString& prefix, QString& extra) const
{
    if (!m_word) {
        title.clear();
        prefix.clear();
        extra.clear();
        return;
    }
    title = m_word->context();
    prefix = m_word->text();
    extra = m_word->translation();
}

void buildKeywordTags(const QString& plainText, dbp::WordsGroupManager* manager, TextTagList& tags,
                      QMap<dbp::Word*, TextTag*>& index)
{
    if (!manager)
        return;
    for (snc::cit* child : manager->children()) {
        auto* group = dynamic_cast<dbp::WordGroup*>(child);
        if (!group || !group->isActive())
            continue;
        QMap<QString, int> counts;
        countWords(plainText, counts);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            dbp::Word* w = group->wordIndex().value(it.key());
            if (!w)
                continue;
            auto* tag = new KWordTag(w);
            tags.push_back(tag);
            // A word found in two groups would get two tags in the list, while the index keeps the
            // later one.
            index.insert(w, tag);
        }
    }
}
