#include "sync/job-clone.h"

#include "db/dbp-sql.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <unordered_map>

namespace dbp {

std::vector<ClonedImage> clonedImages(const std::vector<ktItem*>& tops)
{
    std::vector<ClonedImage> out;
    for (ktItem* it : subtreeItems(tops))
        for (snc::image* i : it->images()) {
            auto* img = static_cast<ktImageAttachment*>(i);
            if (const ktImageAttachment* source = img->cloneSource())
                out.emplace_back(img, source);
            else
                vlm::failedCheck("global-bkjob", __LINE__, QStringLiteral("expected valid clone attachement"));
        }
    return out;
}

void preloadNoteTexts(const std::vector<ktItem*>& tops)
{
    std::unordered_map<int, ktComment*> waiting;
    VlmDB* db = nullptr;
    for (ktItem* it : subtreeItems(tops))
        for (snc::comment* c : it->comments()) {
            auto* note = static_cast<ktComment*>(c);
            if (note->isTextLoaded() || !isStoredId(note->id()) || !note->dataDb())
                continue;
            db = note->dataDb();
            waiting[note->id()] = note;
        }
    // Row ids of ours, in batches of statements of a bounded length. What
    // is not read here is read by each note on its own later.
    std::vector<int> ids;
    ids.reserve(waiting.size());
    for (const auto& e : waiting)
        ids.push_back(e.first);
    const size_t batch = 500;
    for (size_t from = 0; db && from < ids.size(); from += batch) {
        QStringList list;
        for (size_t i = from; i < std::min(ids.size(), from + batch); ++i)
            list << sqlId(ids[i]);
        QSqlQuery q(db->connection());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT nid, note_text, note_plain_text FROM vlm_notes WHERE nid IN (%1)")
                        .arg(list.join(QLatin1Char(',')))))
            return;
        while (q.next()) {
            const auto note = waiting.find(sqlInt(q.value(0)));
            if (note != waiting.end() && note->second->dataDb() == db)
                note->second->setLoadedText(q.value(1).toString(), q.value(2).toString());
        }
    }
}

} // namespace dbp
