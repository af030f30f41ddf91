// Drops from other applications onto outline rows: files, web addresses and
// rich text become new topics next to or inside the row's topic.
#include "app/job-end.h"
#include "app/main-services.h"
#include "app/image-drops.h"
#include "app/main-policy.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktnote-doc.h"
#include "model/restore-point.h"
#include "scene/outline-gitem.h"
#include "scene/proto-panel.h"
#include "db/app-settings.h"
#include "sync/bk-job.h"
#include "sync/dropped-texts.h"
#include "sync/work-job.h"

#include <QFileInfo>
#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QUrl>

#include <memory>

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

// Text up to this much is read at the drop itself; more is read in the
// background job, so the window never waits on it.
constexpr qint64 kReadAtDropBytes = 512 * 1024;

// A topic for the dropped pictures, named after the first; made only for
// pictures that were checked, and handed to the album import.
ktTopic* placePictures(ktTopic* target, int index, const QStringList& files, QStringList& messages)
{
    if (files.isEmpty())
        return nullptr;
    ktTopic* topic = insertDropped(target, index, new ktTopic(QFileInfo(files.first()).baseName()), messages);
    if (!topic)
        return nullptr;
    // Without the job the topic stays, empty: the job slot told the user.
    if (!attach_dropped_images(topic, files, -1))
        qCDebug(vlmLog) << "dropped images not imported into" << topic->title();
    return topic;
}

// The topics of a drop's files: the texts read, each at the same index
// (later ones land before earlier ones), then the pictures. The topic to
// show, or null.
ktTopic* placeFiles(ktTopic* target, int index, const dbp::DroppedTexts& texts, const QStringList& pictures,
                    QStringList& messages)
{
    ktTopic* lastText = nullptr;
    for (const dbp::DroppedText& t : texts.texts)
        if (ktTopic* made = insertDropped(target, index, ktTopic::newTopicWithNote(t.title, t.html, t.plain), messages))
            lastText = made;
    messages << texts.refusals;
    if (texts.end == dbp::DroppedTexts::SizeLimit)
        messages << dbp::droppedTextsTooLarge(texts.bytesRead);
    ktTopic* imageTopic = placePictures(target, index, pictures, messages);
    return imageTopic ? imageTopic : lastText;
}

// The end of every drop: the target stored, the view rebuilt, the new
// topic shown, then the messages (a box runs an event loop). At the end of
// the drop's job the topic is selected only if the user did nothing while
// it ran (JobEnd).
void finishDrop(ktTopic* target, ktTopic* made, QStringList messages, const JobEnd* jobEnd = nullptr)
{
    if (!target->ensurePersistant(1, ktItem::pf_ALL))
        tellNotStored(target, messages);
    if (!jobEnd || !made || jobEnd->maySelect(made, QStringLiteral("Dropped"))) {
        MainServices& gs = mainServices();
        gs.updateMainView(op_UNKNOWN, false);
        if (made)
            gs.locateItemInOutline(made);
    }
    for (const QString& text : messages)
        dbp::message_box(text);
}

// Reads the texts in the background job; its end places them (and the
// pictures, whose import needs the job slot) into the target, held until
// then. False when no job could start (the user was told).
bool dropInBackground(ktTopic* target, int index, const QStringList& texts, const QStringList& pictures,
                      const QStringList& messages)
{
    auto result = std::make_shared<dbp::DroppedTexts>();
    const qint64 cap = AppSettings::maxTextFileBytes();
    auto work = [result, texts, cap](const BKThread& job) {
        dbp::bkProgressSetRange(texts.size(), QString(), true);
        dbp::bkJobSetTotal(texts.size());
        *result = dbp::readDroppedTexts(
            texts, cap, dbp::kMaxDropTextBytes, [&job] { return job.isCancelRequested(); },
            [](int done) {
                dbp::bkJobSetCurrent(done);
                dbp::bkProgressSetValue(done);
            });
    };
    target->addRef();
    auto finish = [result, target, index, pictures, messages](bool cancelled) {
        // The database may have been closed or switched meanwhile.
        const bool placed = !cancelled && result->end != dbp::DroppedTexts::Cancelled && dbp::isDataDBOpen()
            && target->dataDb() == dbp::dataDB();
        if (placed) {
            const JobEnd end;
            QStringList told = messages;
            const int at = qBound(0, index, target->childCount());
            ktTopic* made = placeFiles(target, at, *result, pictures, told);
            finishDrop(target, made, told, &end);
        }
        target->release();
    };
    const QString caption = QStringLiteral("Import of %1 dropped files").arg(texts.size());
    if (dbp::startWorkJob(caption, work, finish))
        return true;
    target->release();
    return false;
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
        QStringList texts;
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile())
                messages << url.toString();
            else if (!images.contains(url.toLocalFile()))
                texts << url.toLocalFile();
        }
        // A file that is no picture makes no topic: told, and left out.
        const QStringList pictures = readable_pictures(images, messages);
        const qint64 bytes = dbp::droppedTextBytes(texts, AppSettings::maxTextFileBytes());
        if (bytes > dbp::kMaxDropTextBytes) {
            messages << dbp::droppedTextsTooLarge(bytes);
            texts.clear();
        } else if (bytes > kReadAtDropBytes) {
            // Nothing of this row is used past here either.
            if (dropInBackground(target, index, texts, pictures, messages))
                return;
            texts.clear();
        }
        const dbp::DroppedTexts read =
            dbp::readDroppedTexts(texts, AppSettings::maxTextFileBytes(), dbp::kMaxDropTextBytes);
        made = placeFiles(target, index, read, pictures, messages);
    }
    // The rebuild deletes this row: nothing of it is used after.
    finishDrop(target, made, messages);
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
