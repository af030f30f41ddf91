#pragma once
// The list of a word group's words in the word-group editor: one read-only
// outline row per word, in an outline panel of its own scene. Each row's
// item is a tool item standing for one word (it holds a reference on the
// word); the editor owns the tags and gives them to the builder. GUI thread
// only.

#include "model/misc-items.h"
#include "scene/singleton-panel-builder.h"
#include "scene/topic-panel.h"

#include <QList>

namespace dbp {
class Word;
}

class WordListTag : public ktToolItem {
public:
    // One reference on the word while the tag lives.
    explicit WordListTag(dbp::Word* word);
    ~WordListTag() override;

    dbp::Word* word() const { return m_word; }
    bool isTitleEditable() const override { return false; }
    // A word leaves its group through the editor's Remove, not the Delete
    // key of the list.
    [[nodiscard]] bool remove(bool noConfirm) override;

private:
    dbp::Word* m_word;
};

// One plain outline panel listing the tags, no marks, titles read-only.
class WordListBuilder : public SingletonPanelBuilder<OutlinePanel> {
public:
    WordListBuilder(OutlineSceneBase* scene, const QList<WordListTag*>& tags);
    void build(double y) override;

private:
    QList<ktItem*> m_items;
};
