#include "app/global-text.h"

#include "app/gui-services.h"
#include "app/vlm-model.h"
#include "db/a-db-utils.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/a-db-utils-desktop.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"
#include "model/ktnote-doc.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <vector>

#define VLM_UNIT "misc"

namespace gui {

namespace {

// One reference on every item of a subtree for the length of an operation.
class HeldItems {
public:
    explicit HeldItems(ktTopic* topic)
    {
        topic->collectDescendants(m_items);
        for (ktItem* item : m_items)
            item->addRef();
    }
    ~HeldItems()
    {
        for (ktItem* item : m_items)
            item->release();
    }
    HeldItems(const HeldItems&) = delete;
    HeldItems& operator=(const HeldItems&) = delete;
    const std::vector<ktItem*>& items() const { return m_items; }

private:
    std::vector<ktItem*> m_items;
};

int replaceInDocument(QTextDocument* doc, const QString& search, const QString& replacement)
{
    int count = 0;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    for (;;) {
        cursor = doc->find(search, cursor);
        if (cursor.isNull())
            break;
        ++count;
        if (cursor.hasSelection())
            cursor.insertText(replacement);
    }
    return count;
}

void mergeIntoDocument(QTextDocument* doc, const QTextCharFormat& format)
{
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
}

// The common start: null when the operation must not run.
bool mayRun()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return false;
    }
    return dbp::isBKJobIdle();
}

// The topic of a subtree scope, or null (logged).
ktTopic* scopeTopic(int scope, int oid)
{
    if (scope == 2) {
        if (oid == -1) {
            VLM_FAIL(QStringLiteral("expected valid ID"));
            return nullptr;
        }
        ktTopic* topic = dbp::topicByOid(oid);
        if (!topic)
            VLM_FAIL(QStringLiteral("failed to lookup topic: %1").arg(oid));
        else
            qCDebug(vlmLog) << "running project scope" << topic->title();
        return topic;
    }
    ktTopic* root = dbp::rootTopic();
    if (!root)
        VLM_FAIL(QStringLiteral("expected root topic"));
    return root;
}

// Runs change(doc) on every note with text below the topic, storing those
// it reports changed, all in one unit of work. A unit that cannot be kept
// puts the old texts back in memory. Returns the number of notes changed
// and adds what change reported to total; n is the number of items.
int runOnSubtree(ktTopic* topic, const QString& label, int& items,
                 const std::function<int(QTextDocument*)>& change, bool countNotes)
{
    HeldItems held(topic);
    items = int(held.items().size());
    dbp::bkProgressSetRange(items, label.arg(items), false);
    QTextEdit editor;
    QTextDocument* doc = editor.document();
    std::vector<std::pair<ktComment*, QPair<QString, QString>>> before;
    dbp::SqlTransaction unit(dbp::dataDB()->connection());
    int total = 0;
    int i = 0;
    for (ktItem* item : held.items()) {
        ++i;
        if (!item->parent()) // removed while we ran
            continue;
        for (snc::comment* c : item->comments()) {
            auto* note = static_cast<ktComment*>(c);
            const QString html = note->html();
            if (html.isEmpty())
                continue;
            editor.setHtml(html);
            const int n = change(doc);
            if (n <= 0)
                continue;
            total += countNotes ? 1 : n;
            before.push_back({note, qMakePair(html, note->plainText())});
            note->addRef();
            note->setContent(doc->toHtml().trimmed(), doc->toPlainText().trimmed());
        }
        dbp::bkProgressSetValue(i);
    }
    if (!unit.commit()) {
        VLM_FAIL(QStringLiteral("failed to store the changed notes"));
        // The file kept the old texts: memory takes them back without a
        // write.
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            ktComment* note = it->first;
            note->setLoadedText(it->second.first, it->second.second);
            if (note->isDocumentOpen()) {
                note->document()->setHtml(it->second.first);
                note->document()->setModified(false);
            }
        }
        total = 0;
    }
    for (auto& b : before)
        b.first->release();
    dbp::bkProgressFinished(0, -1);
    dbp::refresh_album_views(true, true);
    return total;
}

} // namespace

int replaceInEditor(QTextEdit* editor, const QString& search, const QString& replacement)
{
    return editor ? replaceInDocument(editor->document(), search, replacement) : 0;
}

namespace {

// The common run of format and replace: change(doc) on the note of the note
// editor in use (scope 1) or on every note below the scope's topic, then
// done(count, items, topic), the topic null for scope 1.
void runOnScope(int scope, int oid, const QString& label, bool countNotes,
                const std::function<int(QTextDocument*)>& change,
                const std::function<void(int, int, ktTopic*)>& done)
{
    if (!mayRun())
        return;
    dbp::WaitCursor wait;
    dbp::save_open_notes();
    if (scope == 0)
        scope = 3;
    if (scope < 1 || scope > 3)
        return;
    if (scope == 1) {
        NoteCardView* card = current_note_editor();
        ktComment* note = card ? card->cardNote() : nullptr;
        if (!note)
            return;
        QTextDocument* doc = note->document();
        const int n = change(doc);
        note->setHtml(doc->toHtml().trimmed(), doc->toPlainText().trimmed());
        done(n, 0, nullptr);
        return;
    }
    ktTopic* topic = scopeTopic(scope, oid);
    if (!topic)
        return;
    int items = 0;
    const int count = runOnSubtree(topic, label, items, change, countNotes);
    done(count, items, topic);
}

} // namespace

void formatGlobalText(const QTextCharFormat& format, int scope, int oid, bool silent)
{
    qCDebug(vlmLog) << "<<<<< gui::formatGlobalText";
    runOnScope(
        scope, oid, QStringLiteral("Running format on %1 item(s)"), true,
        [&format](QTextDocument* doc) {
            mergeIntoDocument(doc, format);
            return 1;
        },
        [silent](int notes, int items, ktTopic* topic) {
            if (!topic || silent)
                return;
            if (topic == dbp::rootTopic())
                dbp::message_box(QStringLiteral("Formated %1 notes(s) in %2 topic(s)").arg(notes).arg(items));
            else
                dbp::message_box(QStringLiteral("Formated %1 notes(s) in %2 topic(s) of '%3' project")
                                     .arg(notes)
                                     .arg(items)
                                     .arg(topic->title()));
        });
}

void replaceGlobalText(const QString& search, const QString& replacement, int scope, int oid)
{
    runOnScope(
        scope, oid, QStringLiteral("Running replace on %1 item(s)"), false,
        [&](QTextDocument* doc) { return replaceInDocument(doc, search, replacement); },
        [](int count, int items, ktTopic* topic) {
            if (!topic)
                dbp::message_box(QStringLiteral("Replaced %1 occurrence(s) in selected topic").arg(count));
            else if (topic == dbp::rootTopic())
                dbp::message_box(QStringLiteral("Replaced %1 occurrence(s) in %2 topic(s)").arg(count).arg(items));
            else
                dbp::message_box(QStringLiteral("Replaced %1 occurrence(s) in %2 topic(s) of '%3' project")
                                     .arg(count)
                                     .arg(items)
                                     .arg(topic->title()));
        });
}

void searchGlobalText(const QString& text, int scope, int oid)
{
    if (scope == 0)
        scope = 3;
    // Scope 1 finds the text from the note editor's own cursor: the note
    // cards are not built yet, so there is nothing to show it in.
    if (scope < 2 || scope > 3)
        return;
    if (VlmModel* model = mainModel())
        model->runSearch(text, scope, scope == 2 ? oid : -1);
}

} // namespace gui
