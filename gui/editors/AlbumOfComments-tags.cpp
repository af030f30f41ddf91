// The note editor's tags: built from the first note of the card's item by
// the current tag mode, listed in the tag pane of the main card and counted
// on the card's tag option tab.
#include "editors/AlbumOfComments.h"

#include "app/outline-filter.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "editors/text-tag-panel.h"
#include "frame/diag.h"
#include "model/ktitem.h"
#include "model/ktnote-doc.h"
#include "model/ktnote.h"
#include "model/words.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/tab-control.h"

#include <QTextCursor>
#include <QTextDocument>

#define VLM_UNIT "AlbumOfCommentsTags"

namespace {
// Shared by all editor windows. It owns nothing and is only compared, never followed; clearTags
// resets it before releasing the tag, so a new tag at the same address is not taken for one
// already spoken.
const TextTag* g_lastSpoken = nullptr;
} // namespace

// Tags come from the card's item, not from the note the edit widget shows. Null without a card, an
// item or a first note.
ktComment* AlbumOfComments::firstNoteOfItem() const
{
    ktItem* item = m_card ? m_card->item() : nullptr;
    return item ? item->firstComment() : nullptr;
}

QString AlbumOfComments::itemPlainText() const
{
    ktComment* note = firstNoteOfItem();
    return note ? note->plainText() : QString();
}

void AlbumOfComments::clearTags()
{
    // The rows hold the tags too: they go first, so no row outlives its
    // tag's place in the list.
    if (m_tagScene)
        m_tagScene->clearItems();
    for (TextTag* t : m_tags) {
        if (t == g_lastSpoken)
            g_lastSpoken = nullptr;
        t->release();
    }
    m_tags.clear();
    m_tagIndex.clear();
}

// The leading :: picks the free function; the bare name would find this method again.
void AlbumOfComments::countWords(QMap<QString, int>& counts)
{
    ::countWords(itemPlainText(), counts);
}

void AlbumOfComments::rebuildTags()
{
    const int mode = AppSettings::documentParser();
    TabControl* strip = m_card ? m_card->optionTabs() : nullptr;
    // Mode 0 turns tagging off: only the tab's count is set.
    if (mode == 0) {
        if (strip)
            strip->updateTagTabLabel(0);
        return;
    }
    clearTags();
    m_edit->saveScrollPos();
    ktComment* note = firstNoteOfItem();
    if (note) {
        switch (mode) {
        case 1:
            // The note's own document, so a tag's position is a place in the
            // text the editor shows.
            buildBlockTags(note->document(), m_tags);
            break;
        case 2: buildDoxyTags(note->plainText(), m_tags); break;
        case 3:
            // Only this mode fills m_tagIndex. Without an open data database the builder gets a
            // null word manager.
            buildKeywordTags(note->plainText(), dbp::isDataDBOpen() ? dbp::dataDB()->wordsGroupManager() : nullptr,
                             m_tags, m_tagIndex);
            break;
        case 4: buildWordTags(note->plainText(), m_tags); break;
        default: VLM_FAIL(QStringLiteral("NA")); break;
        }
    }
    if (strip) {
        rebuildTagPane();
        strip->updateTagTabLabel(int(m_tags.size()));
    }
}

void AlbumOfComments::rebuildTagPane()
{
    if (AppSettings::documentParser() == 0 || !m_tagScene)
        return;
    m_tagScene->deletePanels();
    // The builder is given m_tags as it stands, so rebuildTags fills the list before coming here.
    m_tagScene->setBuilder(new TextTagBuilder(m_tagScene, m_tags));
    m_tagView->rebuild();
}

void AlbumOfComments::textTagSelected()
{
    if (!m_tagScene)
        return;
    const QList<QGraphicsItem*> selected = m_tagScene->selectedItems();
    // The signal also comes when a selection is cleared, as when rows are removed.
    if (selected.isEmpty())
        return;
    auto* row = dynamic_cast<TextTagGItem*>(selected.first());
    if (!row) {
        VLM_FAIL(QStringLiteral("expected text tag row"));
        return;
    }
    gotoTag(row->tag());
}

void AlbumOfComments::gotoTag(TextTag* tag)
{
    if (!tag)
        return;
    if (tag->hasPosition()) {
        QTextCursor c(m_edit->document());
        // characterCount counts the final paragraph mark, so the last cursor place is one less:
        // for "hello" it is 6 and the range is 0 to 5. The clamp matters when the text got shorter
        // after the tags were built.
        c.setPosition(qBound(0, tag->position(), m_edit->document()->characterCount() - 1));
        m_edit->setTextCursor(c);
    } else if (!m_edit->find(tag->searchText(), QTextDocument::FindCaseSensitively)) {
        // find searches forward from the cursor, so a miss is tried once more from the start.
        m_edit->moveCursor(QTextCursor::Start);
        m_edit->find(tag->searchText(), QTextDocument::FindCaseSensitively);
    }
    m_edit->setFocus();
    m_edit->startCursorAnimation();
    if (AppSettings::voiceTag() && speech_available() && tag != g_lastSpoken) {
        QString title, prefix, extra;
        tag->parts(title, prefix, extra);
        speak_text(prefix);
        g_lastSpoken = tag;
    }
}

// The view's enabled flag is the record of the current state: show and hide run only on a change.
void AlbumOfComments::conditionallyEnableTagsView()
{
    if (!m_tagView)
        return;
    if (AppSettings::documentParser() != 0) {
        if (!m_tagView->isEnabled()) {
            m_tagView->setEnabled(true);
            m_tagView->show();
        }
    } else if (m_tagView->isEnabled()) {
        m_tagView->setEnabled(false);
        m_tagView->hide();
    }
}
