/*
 * Each tag pins its word by reference for as long as the row exists, and the builder places the
 * tags in an outline panel that has no topic behind it.
 */
#include "editors/word-list.h"

#include "model/words.h"
#include "scene/outline-scene-base.h"

WordListTag::WordListTag(dbp::Word* word) : ktToolItem(word ? word->text() : QString()), m_word(word)
{
    if (m_word)
        m_word->addRef();
}

WordListTag::~WordListTag()
{
    if (m_word)
        m_word->release();
}

// Refuses in both modes and leaves the word and its group as they were.
bool WordListTag::remove(bool)
{
    return false;
}

WordListBuilder::WordListBuilder(OutlineSceneBase* scene, const QList<WordListTag*>& tags)
    : SingletonPanelBuilder<OutlinePanel>(scene, new OutlinePanel(scene, 0.0), true, 0)
{
    for (WordListTag* t : tags)
        m_items << t;
}

void WordListBuilder::build(double y)
{
    SingletonPanelBuilder<OutlinePanel>::build(y);
    OutlinePanel* p = panel();
    OutlineSceneBase* s = scene();
    // Without a panel in the scene there is nothing to attach the rows to.
    if (!p || !s || s->panelCount() == 0)
        return;
    p->clearFlag(ProtoPanel::pf_HOTSPOT_BULLET | ProtoPanel::pf_TODO_BOX | ProtoPanel::pf_CURRENT_MARKS
                 | ProtoPanel::pf_EDITABLE_TITLES | ProtoPanel::pf_DROPS | ProtoPanel::pf_URL_MARK);
    p->attachItems(m_items, 0.0);
}
