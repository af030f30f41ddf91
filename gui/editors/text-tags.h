#pragma once
// Tags of a note: short entries that each point to a place or a word of
// the note. The tag mode (setting "document-parser") decides how the text
// is cut: 1 paragraphs, 2 documentation comments, 3 words of the active
// word groups, 4 all words with their counts. The note editor keeps the
// list; the tag pane of the main card shows it as rows of a panel.
//
// Tags are tool items: reference counted, never in the outline tree.
// GUI thread only.

#include "model/misc-items.h"

#include <QMap>
#include <QString>
#include <QTextBlock>

#include <vector>

class QTextDocument;
namespace dbp {
class Word;
class WordsGroupManager;
} // namespace dbp

class TextTag : public ktToolItem {
public:
    virtual QString prefix() const = 0;
    virtual int position() const = 0;
    virtual int length() const = 0;
    virtual QString displayText() const = 0;
    virtual void parts(QString& title, QString& prefix, QString& extra) const = 0;
    virtual bool hasPosition() const = 0;
    virtual QString searchText() const = 0;
    virtual bool isEditable() const = 0;

    QString displayTitle() const override { return displayText(); }
};

// A paragraph of the note (mode 1).
class CBlockTextTag : public TextTag {
public:
    explicit CBlockTextTag(const QTextBlock& block) : m_block(block) {}
    QString title() const override;
    QString prefix() const override;
    int position() const override { return m_block.position(); }
    int length() const override { return m_block.length(); }
    QString displayText() const override { return m_block.text(); }
    void parts(QString& title, QString& prefix, QString& extra) const override;
    bool hasPosition() const override { return true; }
    QString searchText() const override { return QString(); }
    bool isEditable() const override { return false; }

private:
    QTextBlock m_block;
};

// The pattern of a documentation comment and, after parse(), its match.
struct TextTagPattern {
    enum Kind { tk_NONE = 0, tk_LINE = 1, tk_BLOCK = 2 };
    TextTagPattern(int kind, const QString& start, const QString& end, const QString& strip, QChar guard);

    // Finds the start marker at or after from; true when the match counts.
    bool match(const QString& text, int from);
    // Fills end position, title and prefix of the match.
    void parse(const QString& text, int length);

    int kind;
    QString start;
    QString end;
    QString title;
    QString strip;
    QString prefix;
    QChar guard;
    int matchPos = -1;
    int endPos = -1;
    int startLen;
    int endLen;
};

// A documentation comment (mode 2).
class CDoxyTextTag : public TextTag {
public:
    explicit CDoxyTextTag(const TextTagPattern& pattern) : m_pattern(pattern) {}
    QString title() const override { return m_pattern.title; }
    QString prefix() const override { return m_pattern.prefix; }
    int position() const override { return m_pattern.matchPos + m_pattern.startLen; }
    int length() const override { return m_pattern.endPos - m_pattern.startLen - m_pattern.matchPos; }
    QString displayText() const override { return m_pattern.prefix + m_pattern.title; }
    void parts(QString& title, QString& prefix, QString& extra) const override;
    bool hasPosition() const override { return true; }
    QString searchText() const override { return QString(); }
    bool isEditable() const override { return false; }

private:
    TextTagPattern m_pattern;
};

// A word of the note with its count (mode 4).
class CWordTag : public TextTag {
public:
    CWordTag(const QString& word, int count) : m_word(word), m_count(count), m_countText(QString::number(count)) {}
    QString title() const override;
    QString prefix() const override;
    int position() const override { return 0; }
    int length() const override { return 0; }
    QString displayText() const override { return m_countText + m_word; }
    void parts(QString& title, QString& prefix, QString& extra) const override;
    bool hasPosition() const override { return false; }
    QString searchText() const override { return m_word; }
    bool isEditable() const override { return false; }
    int count() const { return m_count; }

private:
    QString m_word;
    int m_count;
    QString m_countText;
};

// A word of an active word group found in the note (mode 3); holds one
// reference on the word.
class KWordTag : public TextTag {
public:
    explicit KWordTag(dbp::Word* word);
    ~KWordTag() override;
    QString title() const override;
    QString prefix() const override;
    int position() const override { return 0; }
    int length() const override { return 0; }
    QString displayText() const override;
    void parts(QString& title, QString& prefix, QString& extra) const override;
    bool hasPosition() const override { return false; }
    QString searchText() const override;
    bool isEditable() const override { return m_word != nullptr; }
    dbp::Word* word() const { return m_word; }

private:
    dbp::Word* m_word;
};

// The builders of the four modes; each appends to tags (one reference per
// tag, owned by the caller).
using TextTagList = std::vector<TextTag*>;
// Mode 1: blocks of 10 characters or more (with the separator), or whose
// trimmed text has at least 5.
void buildBlockTags(QTextDocument* doc, TextTagList& tags);
// Mode 2: comments of the trimmed plain text.
void buildDoxyTags(const QString& plainText, TextTagList& tags);
// Words of more than two letters (a to z, "_"), by text, with counts.
void countWords(const QString& plainText, QMap<QString, int>& counts);
// Mode 4.
void buildWordTags(const QString& plainText, TextTagList& tags);
// Mode 3: per active group of the manager, in order, the note's words that
// the group holds; index maps each word to its tag.
void buildKeywordTags(const QString& plainText, dbp::WordsGroupManager* manager, TextTagList& tags,
                      QMap<dbp::Word*, TextTag*>& index);
