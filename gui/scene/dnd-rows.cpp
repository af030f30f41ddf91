// Drops from other applications onto outline rows: files, web addresses and
// rich text become new topics next to or inside the row's topic.
#include "app/main-services.h"
#include "app/image-drops.h"
#include "app/main-policy.h"
#include "db/dbp-sql.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktnote-doc.h"
#include "model/restore-point.h"
#include "scene/outline-gitem.h"
#include "scene/proto-panel.h"
#include "sync/bk-job.h"

#include <QFileInfo>
#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QUrl>

#define VLM_UNIT "outline-gitem"

namespace {
// Told once the drop is done (see OutlineGItem::dropEvent), once per target.
void tellNotStored(const ktTopic* target, QStringList& messages)
{
    const QString text = QStringLiteral("Failed to store the topics dropped into '%1'.").arg(target->title());
    if (!messages.contains(text))
        messages << text;
}

// Inserts the new topic (one reference, taken over by the tree) and
// stores the target with it; null when the target refused it, or when the
// topic could not be stored (it leaves the outline again; the user is
// told).
ktTopic* insertDropped(ktTopic* target, int index, ktTopic* topic, QStringList& messages)
{
    const NewItemStore made = insertStored(target, topic, index, target, 1, ktItem::pf_ALL);
    if (made == NewItemStore::RowOnly || made == NewItemStore::Dropped)
        tellNotStored(target, messages);
    return made == NewItemStore::Stored || made == NewItemStore::RowOnly ? topic : nullptr;
}

// A cursor at the start of the new topic's note.
QTextCursor noteStart(ktComment* note)
{
    QTextCursor cursor(note->document());
    cursor.movePosition(QTextCursor::Start);
    return cursor;
}
} // namespace

// --- the Qt drag handlers ------------------------------------------------------------------------

void OutlineGItem::rowDragEnter(QGraphicsSceneDragDropEvent* event)
{
    trackDropPosition(event);
}

void OutlineGItem::rowDragMove(QGraphicsSceneDragDropEvent* event)
{
    if (takesDrops())
        trackDropMove(event);
}

void OutlineGItem::rowDragLeave()
{
    clearDropPosition();
}

void OutlineGItem::rowDrop(QGraphicsSceneDragDropEvent* event)
{
    // No drag leave follows a drop: the marker goes here.
    clearDropPosition();
    if (!dbp::isBKJobIdle())
        return;
    if (!takesDrops() || !event->mimeData())
        return;
    event->acceptProposedAction();
    dropExternal(event);
}

// --- the drop ------------------------------------------------------------------------------------

void OutlineGItem::dropExternal(QGraphicsSceneDragDropEvent* event)
{
    ktItem* item = rowItem();
    auto* topic = dynamic_cast<ktTopic*>(item);
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    ktTopic* parent = item->parentTopic();
    const int pos = parent ? externalDropPosition(event) : int(dp_INTO);
    ktTopic* target = nullptr;
    int index = 0;
    if (pos == dp_ABOVE || pos == dp_BELOW) {
        index = parent->indexOfChild(item);
        if (index < 0) {
            VLM_FAIL(QStringLiteral("expected valid topic index"));
            return;
        }
        index += pos;
        target = parent;
    } else if (pos == dp_INTO) {
        target = topic;
    } else {
        VLM_FAIL(QStringLiteral("undefined type"));
        return;
    }

    const QMimeData* mime = event->mimeData();
    ktTopic* made = nullptr;
    // What the user is told (web addresses, refused files) is shown once
    // the drop is done: a box runs an event loop, which may rebuild the
    // scene and delete this row.
    QStringList messages;
    if (mime->hasHtml()) {
        made = dropHtml(target, index, mime, messages);
    } else if (mime->hasUrls()) {
        const QStringList images = dropped_image_files(mime);
        ktTopic* lastText = nullptr;
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile()) {
                messages << url.toString();
                continue;
            }
            if (images.contains(url.toLocalFile()))
                continue;
            // Each at the same index: later files land before earlier ones.
            if (ktTopic* t = dropTextFile(target, index, url, messages))
                lastText = t;
        }
        ktTopic* imageTopic = images.isEmpty() ? nullptr : dropImageFiles(target, index, images, messages);
        made = imageTopic ? imageTopic : lastText;
    }
    // The rebuild below deletes this row: nothing of it is used after.
    if (!target->ensurePersistant(1, ktItem::pf_ALL))
        tellNotStored(target, messages);
    MainServices& gs = mainServices();
    gs.updateMainView(op_UNKNOWN, false);
    if (made)
        gs.locateItemInOutline(made);
    for (const QString& text : messages)
        dbp::message_box(text);
}

ktTopic* OutlineGItem::dropHtml(ktTopic* target, int index, const QMimeData* mime, QStringList& messages)
{
    ktTopic* topic =
        insertDropped(target, index, ktTopic::newTopicWithNote(QString(), QString(), QString()), messages);
    if (!topic)
        return nullptr;
    ktComment* note = topic->firstComment();
    QTextCursor cursor = noteStart(note);
    insert_dropped_html(note, cursor, mime);
    note->saveIfModified();
    topic->titleFromNote();
    if (!target->ensurePersistant(1, ktItem::pf_ALL))
        tellNotStored(target, messages);
    return topic;
}

ktTopic* OutlineGItem::dropTextFile(ktTopic* target, int index, const QUrl& url, QStringList& messages)
{
    // Read before the topic is made: a refused file (too large, not text,
    // not a regular file) leaves no empty topic behind, only its message.
    QString text;
    QString refusal;
    if (!ktComment::readDroppedTextFile(url.toLocalFile(), text, &refusal)) {
        messages << refusal;
        return nullptr;
    }
    const QString title = QFileInfo(url.toLocalFile()).baseName();
    ktTopic* topic = ktTopic::newTopicWithNote(title, QString(), QString());
    ktComment* note = topic->firstComment();
    QTextCursor cursor = noteStart(note);
    // The text is in the note before the topic is placed.
    note->insertPlainText(text, cursor);
    return insertDropped(target, index, topic, messages);
}

ktTopic* OutlineGItem::dropImageFiles(ktTopic* target, int index, const QStringList& files, QStringList& messages)
{
    const QString title = files.isEmpty() ? QString() : QFileInfo(files.first()).baseName();
    ktTopic* topic = insertDropped(target, index, new ktTopic(title), messages);
    if (!topic)
        return nullptr;
    // Without the job the topic stays, empty: the job slot told the user.
    if (!attach_dropped_images(topic, files, -1))
        qCDebug(vlmLog) << "dropped images not imported into" << topic->title();
    return topic;
}
