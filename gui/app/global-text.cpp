// Format, replace and search over many notes through one scratch editor.
#include "app/global-text.h"

#include "app/main-services.h"
#include "app/vlm-model.h"

#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktnote-doc.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/note-texts-write.h"
#include "frame/wait-cursor.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QScopeGuard>
#include <QTextEdit>

#include <functional>
#include <memory>

#define VLM_UNIT "misc"

namespace {

// The notes of a subtree run. Every collected item, the topic and the root
// of the database are held until the run ends, so nothing the run looks at
// is freed under it.
//
// The new texts are worked out item by item, while the progress display
// lets timers, queued calls and repaints run between the items (user input
// waits: the progress calls hold it back in the GUI thread). Then a job
// writes them all in one unit on its own connection while the window goes
// on (NoteTextsWrite), and memory takes them once it has committed: the
// file holds the whole run or nothing of it. No transaction of the window's
// connection is open while events are served; a note changed meanwhile
// keeps its newer text.
class SubtreeRun {
public:
    enum Outcome { Kept, Refused, Abandoned };

    explicit SubtreeRun(ktTopic* topic) : m_topic(topic), m_root(dbp::dataDB()->root())
    {
        snc::MemFindAllPipe pipe;
        topic->walkPipe(pipe);
        for (snc::cit* c : pipe.items())
            if (auto* item = dynamic_cast<ktItem*>(c))
                m_items.emplace_back(item);
    }

    int itemCount() const { return int(m_items.size()); }
    // The notes the run left as they were because they changed meanwhile.
    int leftOut() const { return m_leftOut; }

    // Runs change over every note with rich text (the editor loaded with
    // the note; it answers what the change counts, 0 for a note to leave
    // alone) and adds the counts of the notes written to units.
    Outcome run(QTextEdit& editor, const QString& progressLabel, const std::function<int(QTextEdit&)>& change,
                int& units)
    {
        VlmDB* db = dbp::dataDB();
        const QString label = progressLabel.arg(itemCount());
        // The run is a job from its start: a close asks about it and Yes
        // stops it, and no other job or command that changes the outline
        // starts meanwhile. Its job takes the slot over for the write.
        if (!dbp::beginBKJob(label))
            return Abandoned;
        const int job = dbp::bkJobNumber();
        const auto release = qScopeGuard([] {
            if (dbp::isBKJobClaimedByStarter())
                dbp::abandonBKJob();
        });
        // The window is served between the notes, its input refused.
        const dbp::JobWaitScope running;
        dbp::bkProgressSetRange(itemCount(), QString(), false);
        dbp::NoteTextsWrite write(db);
        Outcome outcome = Kept;
        int i = 0;
        for (const HeldItem& item : m_items) {
            ++i;
            // The database went (closed or switched while events ran), or
            // a close stopped the run: nothing was written, nothing is.
            if (!isSameDatabase(db) || dbp::isBKJobCancelRequested()) {
                outcome = Abandoned;
                break;
            }
            // Deleted or moved out while events ran: skipped.
            if (item->dataDb() == db && m_topic->isAncestorOf(item))
                collect(item, editor, change, write);
            dbp::bkProgressSetValue(i);
        }
        if (outcome == Kept && (!isSameDatabase(db) || dbp::isBKJobCancelRequested()))
            outcome = Abandoned;
        if (outcome == Kept && write.size() > 0)
            outcome = store(db, write, label, units);
        if (outcome == Refused && dbp::bkJobStoppedSince(job - 1))
            outcome = Abandoned;
        dbp::bkProgressFinished(0, -1);
        return outcome;
    }

private:
    bool isSameDatabase(VlmDB* db) const
    {
        return dbp::isDataDBOpen() && dbp::dataDB() == db && db->hasRoot() && db->root() == m_root.get()
            && m_topic->dataDb() == db;
    }

    // The new texts written by a job in one unit, the window served while
    // it runs.
    Outcome store(VlmDB* db, dbp::NoteTextsWrite& write, const QString& label, int& units)
    {
        // Deleted or moved out of the scope since it was read: left alone.
        const auto inScope = [this](const ktComment* note) { return m_topic->isAncestorOf(note->ownerItem()); };
        const int jobBefore = dbp::bkJobNumber() - 1;
        const bool written = write.apply(label, inScope, units);
        m_leftOut = written ? write.leftOut() : 0;
        // (A close stopped the write: nothing to tell, the window closes.)
        if (!isSameDatabase(db) || (!written && dbp::bkJobStoppedSince(jobBefore)))
            return Abandoned;
        if (written)
            return Kept;
        VLM_FAIL(QStringLiteral("notes left unchanged: the database did not take the changes"));
        return Refused;
    }

    static void collect(ktItem* item, QTextEdit& editor, const std::function<int(QTextEdit&)>& change,
                        dbp::NoteTextsWrite& write)
    {
        item->ensureCommentsLoaded();
        for (snc::comment* c : item->comments()) {
            auto* note = static_cast<ktComment*>(c);
            const QString html = note->html();
            if (html.trimmed().isEmpty())
                continue;
            editor.setHtml(html);
            const int n = change(editor);
            if (n > 0)
                write.add(note, editor.toHtml().trimmed(), editor.toPlainText().trimmed(), n);
        }
    }

    HeldTopic m_topic;
    HeldItem m_root;
    std::vector<HeldItem> m_items;
    int m_leftOut = 0;
};

bool isRoot(const ktTopic* topic)
{
    VlmDB* db = dbp::dataDB();
    return db->hasRoot() && topic == db->root();
}

// Steps shared by format and replace up to the choice of the scope's
// topic: null for scope 1 (editor in use) or when the run stops.
struct Target {
    bool proceed = false;
    NoteCardView* card = nullptr; // scope 1
    ktTopic* topic = nullptr;     // scopes 2 and 3
};

Target resolveTarget(int scope, int oid)
{
    Target t;
    if (scope == 0)
        scope = 3;
    if (scope == 1) {
        t.card = current_note_editor();
        t.proceed = t.card != nullptr;
        return t;
    }
    if (scope == 2) {
        if (oid == -1) {
            VLM_FAIL(QStringLiteral("expected valid ID"));
            return t;
        }
        t.topic = dbp::topicByOid(oid);
        if (!t.topic) {
            VLM_FAIL(QStringLiteral("failed to lookup topic: %1").arg(oid));
            return t;
        }
        qCDebug(vlmLog) << "running project scope" << t.topic->title();
    } else if (scope == 3) {
        VlmDB* db = dbp::dataDB();
        if (!db->hasRoot()) {
            VLM_FAIL(QStringLiteral("expected root topic"));
            return t;
        }
        t.topic = db->root();
    } else {
        return t;
    }
    t.proceed = true;
    return t;
}

bool mayRun()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return false;
    }
    return dbp::isBKJobIdle();
}

// Stores the editor's text in the card's note.
void storeEditorNote(NoteCardView* card, QTextEdit* editor)
{
    ktComment* note = card->cardNote();
    if (!note) {
        VLM_FAIL(QStringLiteral("expected note"));
        return;
    }
    note->setContent(editor->toHtml().trimmed(), editor->toPlainText().trimmed());
}

void mergeIntoDocument(QTextEdit& editor, const QTextCharFormat& format)
{
    // Text from rich-text markup carries a family list, which wins over a
    // single family: a family given alone replaces the list too.
    QTextCharFormat merged = format;
    if (merged.hasProperty(QTextFormat::FontFamily) && !merged.hasProperty(QTextFormat::FontFamilies))
        merged.setFontFamilies({merged.fontFamily()});
    QTextCursor c(editor.document());
    c.select(QTextCursor::Document);
    c.mergeCharFormat(merged);
}

// The frame shared by format and replace: the refusals, the wait cursor,
// the scratch editor and the save of the open notes, then the step of the
// scope: the note editor in use, or the subtree of a topic.
template <class EditorStep, class SubtreeStep>
void runGlobal(int scope, int oid, EditorStep onEditor, SubtreeStep onSubtree)
{
    if (!mayRun())
        return;
    dbp::WaitCursor wait;
    QTextEdit scratch;
    dbp::save_open_notes();
    const Target target = resolveTarget(scope, oid);
    if (!target.proceed)
        return;
    if (target.card) {
        if (QTextEdit* editor = target.card->textEditor())
            onEditor(target.card, editor);
        return;
    }
    // Held: the run serves events, in which the topic may be deleted.
    const HeldTopic topic(target.topic);
    onSubtree(topic.get(), scratch);
}

// "<text> in <n> topic(s)", followed by " of '<title>' project" unless the
// topic is the root; a line for the notes left out, when there are any.
void showSummary(const QString& text, int count, int topics, ktTopic* topic, int leftOut)
{
    QString message = QStringLiteral("%1 in %2 topic(s)").arg(text.arg(count)).arg(topics);
    if (!isRoot(topic))
        message += QStringLiteral(" of '%1' project").arg(topic->title());
    if (leftOut > 0)
        message += QStringLiteral("\n%1 note(s) changed meanwhile were left as they are.").arg(leftOut);
    dbp::message_box(message);
}

} // namespace

namespace gui {

void formatGlobalText(const QTextCharFormat& format, int scope, int oid, bool silent)
{
    qCDebug(vlmLog) << "<<<<< gui::formatGlobalText";
    runGlobal(
        scope, oid,
        [&](NoteCardView* card, QTextEdit* editor) {
            mergeIntoDocument(*editor, format);
            storeEditorNote(card, editor);
        },
        [&](ktTopic* topic, QTextEdit& scratch) {
            SubtreeRun run(topic);
            int notes = 0;
            const SubtreeRun::Outcome outcome =
                run.run(scratch, QStringLiteral("Running format on %1 item(s)"),
                        [&](QTextEdit& e) {
                            mergeIntoDocument(e, format);
                            return 1;
                        },
                        notes);
            if (outcome == SubtreeRun::Abandoned)
                return;
            dbp::refresh_album_views(true, true);
            if (outcome == SubtreeRun::Kept && !silent)
                showSummary(QStringLiteral("Formated %1 notes(s)"), notes, run.itemCount(), topic, run.leftOut());
            // A silent run (the sample's first start) is tried again later.
            if (outcome == SubtreeRun::Refused && !silent)
                dbp::message_box(QStringLiteral("Failed to store the new format of the notes under '%1': no note "
                                                "was changed.")
                                     .arg(topic->title()));
        });
}

void replaceGlobalText(const QString& search, const QString& replacement, int scope, int oid)
{
    runGlobal(
        scope, oid,
        [&](NoteCardView* card, QTextEdit* editor) {
            const int count = replaceInEditor(editor, search, replacement);
            storeEditorNote(card, editor);
            dbp::message_box(QStringLiteral("Replaced %1 occurrence(s) in selected topic").arg(count));
        },
        [&](ktTopic* topic, QTextEdit& scratch) {
            SubtreeRun run(topic);
            int occurrences = 0;
            const SubtreeRun::Outcome outcome =
                run.run(scratch, QStringLiteral("Running replace on %1 item(s)"),
                        [&](QTextEdit& e) { return replaceInEditor(&e, search, replacement); }, occurrences);
            if (outcome == SubtreeRun::Abandoned)
                return;
            dbp::refresh_album_views(true, true);
            if (outcome == SubtreeRun::Kept)
                showSummary(QStringLiteral("Replaced %1 occurrence(s)"), occurrences, run.itemCount(), topic,
                            run.leftOut());
            if (outcome == SubtreeRun::Refused)
                dbp::message_box(QStringLiteral("Failed to store the replacements in the notes under '%1': no note "
                                                "was changed.")
                                     .arg(topic->title()));
        });
}

void searchGlobalText(const QString& text, int scope, int oid)
{
    if (scope == 0)
        scope = 3;
    if (scope == 1) {
        NoteCardView* card = current_note_editor();
        QTextEdit* editor = card ? card->textEditor() : nullptr;
        if (!editor)
            return;
        if (!editor->find(text)) {
            editor->moveCursor(QTextCursor::Start);
            editor->find(text);
        }
        card->startCursorAnimation();
        return;
    }
    VlmModel* model = mainModel();
    if (!model)
        return;
    if (scope == 2)
        model->runSearch(text, 2, oid);
    else if (scope == 3)
        model->runSearch(text, 3, -1);
}

int replaceInEditor(QTextEdit* editor, const QString& search, const QString& replacement)
{
    if (search.isEmpty())
        return 0;
    editor->moveCursor(QTextCursor::Start);
    int count = 0;
    while (editor->find(search)) {
        ++count;
        QTextCursor c = editor->textCursor();
        if (c.hasSelection()) {
            c.insertText(replacement);
            editor->setTextCursor(c);
        }
    }
    return count;
}

} // namespace gui
