// The rows of an item's new images, inserted together: one statement with
// every value bound, run per image in one transaction, under the
// process-wide image-insert lock. The GUI thread and the threads of
// background jobs (each on its own connection to the file) insert images;
// the lock makes reading the largest id, handing out the next ones and the
// insert one step, so two threads never hand out the same id.
#include "db/dbp-batch.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "model/ktimage.h"
#include "model/ktitem.h"

#include <QMutexLocker>
#include <QSqlQuery>
#include <QVariant>

#define VLM_UNIT "dbp"

namespace dbp {

QRecursiveMutex& imageInsertMutex()
{
    static QRecursiveMutex m;
    return m;
}

namespace {

// The largest image id stored; through the prepared statement of a bulk
// unit when one is active.
int largestImageId(QSqlDatabase& c, bool* ok)
{
    const QString statement = QStringLiteral("SELECT MAX(im_id) FROM vlm_images");
    QSqlQuery* q = StatementCache::prepared(c, statement);
    if (!q)
        return queryInt(statement, c, ok);
    *ok = checkSqlError(*q);
    if (!*ok) {
        reportSqlError(*q, statement);
        return 0;
    }
    const int largest = q->next() ? sqlInt(q->value(0)) : 0;
    q->finish();
    return largest;
}

} // namespace

bool insertImages(const std::vector<ktImageAttachment*>& images, VlmDB* db)
{
    if (images.empty())
        return true;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected DB"));
        return false;
    }
    // An image that has its row keeps it; a second row would be an orphan.
    std::vector<ktImageAttachment*> fresh;
    for (ktImageAttachment* img : images)
        if (!img->isStored())
            fresh.push_back(img);
    if (fresh.empty())
        return true;
    const ktItem* owner = fresh.front()->ownerItem();
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected owner: %1").arg(fresh.front()->toDebugString()));
        return false;
    }
    // Rows under no stored item would never load again.
    if (owner->id() == 0 || owner->id() == -1) {
        VLM_FAIL(QStringLiteral("expected valid owner id: %1").arg(owner->toDebugString()));
        return false;
    }

    QMutexLocker lock(&imageInsertMutex());
    const qint64 now = currentSecsSinceEpoch();
    QSqlDatabase& c = db->connection();
    // The write lock is taken before the largest id is read: a connection
    // of another process cannot slip a row in between.
    SqlTransaction unit(c, SqlTransaction::Immediate);
    if (!unit.isActive())
        return false;
    bool ok = false;
    const int largest = largestImageId(c, &ok);
    if (!ok)
        return false;

    // One form for every image, whatever the first one holds: each keeps
    // its own SYID (NULL where it has no valid one) and its counters, always
    // in their stored form. Letting the first image decide would drop the
    // identity of the others, which the next merge would then copy as new
    // images, and store unset counters as NULL, which read back as 0,
    // "unchanged since the last sync". Every value bound: inside a bulk unit
    // the statement is prepared once for all items.
    const QString statement =
        QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name, source_ref, syid, mdc, mvc, mod_time) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Bound before their rows are written: a rollback of this unit, or of
    // one around it, unbinds them again (no id, out of the id map, their
    // requests untouched), so a later store tries again.
    int next = largest;
    for (ktImageAttachment* img : fresh) {
        VlmDB* former = img->dataDb();
        undoOnRollback(c, img, [img, former] { img->unbindRow(former); });
        img->setDbRecord(db, ++next);
    }
    for (ktImageAttachment* img : fresh) {
        const QVariantList row{sqlU32(img->id()),
                               sqlU32(owner->id()),
                               sqlU32(img->pindex()),
                               img->fileName(),
                               img->storedSourceRef(),
                               img->hasValidSyid() ? QVariant(img->syid()) : QVariant(QVariant::String),
                               sqlU32(img->mdc()),
                               sqlU32(img->mvc()),
                               now};
        if (!execSql(c, statement, row)) {
            unit.rollback();
            return false;
        }
    }
    if (!unit.commit())
        return false;
    for (ktImageAttachment* img : fresh)
        img->clearPersistance(snc::np_ALL);
    return true;
}

} // namespace dbp
