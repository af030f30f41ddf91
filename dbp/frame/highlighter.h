#pragma once
// Colours the text of a note document: C++ source (when "C++ code" is among
// the "synx-highlighters" settings) and, always, the words of the active
// word groups of the data database in their group's style.
//
// Vocabulary words are matched as literal text, never as patterns: a word
// that arrived by a sync or an import cannot change what is matched nor
// make the editor hang.

#include <QSyntaxHighlighter>

class QTextDocument;

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // Attaches itself to the document, its Qt parent. The first one made in
    // the process builds the C++ rules and their colours.
    explicit Highlighter(QTextDocument* parent);
    ~Highlighter() override;

    // Whether the colour theme is dark; registered by the main window. Read
    // once, when the C++ colours are made; without it they are the light
    // theme's.
    static void setDarkThemeTest(bool (*test)());

protected:
    void highlightBlock(const QString& text) override;

private:
    void applyCppRules(const QString& text);
    void applyVocabulary(const QString& text);
};
