// Filters, counts and statistics of the open database.
#include "db/db-stat.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "model/ktitem.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>
#include <unordered_set>

#define VLM_UNIT "db-stat"

namespace dbp {

bool modPeriodBounds(int period, const QDateTime& nowUtc, qint64& lower, qint64& upper)
{
    // Days, months and years are counted in local time from the start of the
    // current day, so a change of summer time moves no bound off midnight.
    const QDateTime local = nowUtc.toLocalTime();
    const QDateTime d0(local.date(), QTime(0, 0), Qt::LocalTime);
    lower = 0;
    switch (period) {
    case mp_TODAY:
        lower = d0.toSecsSinceEpoch();
        upper = nowUtc.toSecsSinceEpoch();
        return true;
    case mp_YESTERDAY:
        lower = d0.addDays(-1).toSecsSinceEpoch();
        upper = d0.toSecsSinceEpoch();
        return true;
    case mp_LAST_WEEK:
        lower = d0.addDays(-7).toSecsSinceEpoch();
        upper = d0.addDays(-1).toSecsSinceEpoch();
        return true;
    case mp_LAST_MONTH:
        lower = d0.addMonths(-1).toSecsSinceEpoch();
        upper = d0.addDays(-7).toSecsSinceEpoch();
        return true;
    case mp_LAST_YEAR:
        lower = d0.addYears(-1).toSecsSinceEpoch();
        upper = d0.addMonths(-1).toSecsSinceEpoch();
        return true;
    case mp_OLDER:
        upper = d0.addYears(-1).toSecsSinceEpoch();
        return true;
    default:
        return false;
    }
}

} // namespace dbp

namespace {

const QLatin1String kSelectOid("SELECT oid FROM");
const QLatin1String kSelectCount("SELECT count(*) FROM");

// The statement of a period after the given head ("SELECT oid FROM" or
// "SELECT count(*) FROM"); empty for an unknown code.
QString modTimeStatement(int period, const QDateTime& nowUtc, const QString& head)
{
    qint64 lower = 0;
    qint64 upper = 0;
    if (!dbp::modPeriodBounds(period, nowUtc, lower, upper))
        return QString();
    if (period == dbp::mp_OLDER)
        return head
            + QStringLiteral(" vlm_tree WHERE (mod_time IS NULL or mod_time<%1 or oid IN(SELECT oid FROM vlm_notes "
                             "WHERE mod_time IS NULL or mod_time<%1) or oid IN(SELECT oid FROM vlm_images WHERE "
                             "mod_time IS NULL or mod_time<%1)) AND %2")
                  .arg(upper)
                  .arg(dbp::unstagedCondition());
    return head
        + QStringLiteral(" vlm_tree WHERE ((mod_time>%1 and mod_time<%2) or oid IN(SELECT oid FROM vlm_notes WHERE "
                         "mod_time>%1 and mod_time<%2) or oid IN(SELECT oid FROM vlm_images WHERE mod_time>%1 and "
                         "mod_time<%2)) AND %3")
              .arg(lower)
              .arg(upper)
              .arg(dbp::unstagedCondition());
}

// The condition of a to-do state (after "FROM vlm_tree WHERE"); empty for an
// unknown state.
QString toDoCondition(int state)
{
    const QLatin1String live(" AND (retired IS NULL OR retired<1)");
    switch (state) {
    case dbp::ts_ALL:
        return QLatin1String("todo<>0") + live;
    case dbp::ts_DONE:
        return QLatin1String("todo<>0 AND todo_done>99") + live;
    case dbp::ts_NOT_STARTED:
        return QLatin1String("todo<>0 AND todo_done=0") + live;
    case dbp::ts_TODO_1:
        return QLatin1String("todo=1 AND todo_done=0") + live;
    case dbp::ts_TODO_2:
        return QLatin1String("todo=2 AND todo_done=0") + live;
    case dbp::ts_TODO_3:
        return QLatin1String("todo=3 AND todo_done=0") + live;
    case dbp::ts_RETIRED:
        return QStringLiteral("retired>0");
    default:
        return QString();
    }
}

// The condition of a kind (after "FROM vlm_tree WHERE"); empty for an
// unknown kind.
QString kindCondition(int kind)
{
    switch (kind) {
    case dbp::sk_PROJECTS:
        return QStringLiteral("otype=%1 AND subtype=%2").arg(int(ktItem::ot_TOPIC)).arg(2);
    case dbp::sk_NOTES:
        return QStringLiteral("oid IN(SELECT oid FROM vlm_notes WHERE note_plain_text IS NOT NULL)");
    case dbp::sk_LEGACY_TYPE_10:
        return QStringLiteral("otype=%1").arg(10);
    case dbp::sk_IMAGES:
        return QStringLiteral("oid IN(SELECT oid FROM vlm_images)");
    case dbp::sk_LEGACY_TYPE_3:
        return QStringLiteral("otype=%1").arg(3);
    case dbp::sk_RETIRED:
        return QStringLiteral("retired > 0");
    case dbp::sk_MARKED:
        return QStringLiteral("(hotspot > 0) OR (color > 0)");
    case dbp::sk_TODO:
        return QStringLiteral("(todo > 0)");
    default:
        return QString();
    }
}

// The badge counts of the note and image kinds keep to the object type 2
// of older files, as stored counts always did; the other kinds count what
// their selection lists.
QString countCondition(int kind)
{
    switch (kind) {
    case dbp::sk_NOTES:
    case dbp::sk_IMAGES:
        return QStringLiteral("otype=%1 AND ").arg(2) + kindCondition(kind);
    default:
        return kindCondition(kind);
    }
}

QString treeStatement(const QString& head, const QString& condition)
{
    return head + QLatin1String(" vlm_tree WHERE (") + condition + QLatin1String(") AND ") + dbp::unstagedCondition();
}

bool checkDb(VlmDB* db)
{
    if (!db) {
        VLM_FAIL(QStringLiteral("expected DB"));
        return false;
    }
    return true;
}

// The rows a statement of the text search reads, and how long the search
// keeps the caller before its turn between two statements.
constexpr int kTextSliceRows = 256;
constexpr qint64 kTextSliceMs = 10;

// Appends the loaded item of each row's oid, in row order, with one
// reference each when takeRefs (VlmDB::selectItems).
bool appendItems(VlmDB* db, const QString& statement, const QVariantList& binds, std::vector<ktItem*>& list,
                 bool takeRefs = true)
{
    const size_t before = list.size();
    if (!db->selectItems(statement, list, nullptr, binds))
        return false;
    if (!takeRefs)
        for (size_t i = before; i < list.size(); ++i)
            list[i]->release(); // the tree keeps the item
    return true;
}

// A code outside its table selects nothing. "NA" is written for the codes
// a caller may pass by mistake (period 0, state 0, kinds 9 and 10, unknown
// SYID kinds); other values write nothing. No statement is run, so no SQL
// error box either.
void refuseUnknownCode(bool named)
{
    if (named)
        VLM_FAIL(QStringLiteral("NA"));
}

// The data database when its connection is open; else "expected open DB".
VlmDB* openDataDb()
{
    VlmDB* db = dbp::dataDB();
    if (!db || !db->connection().isOpen()) {
        VLM_FAIL(QStringLiteral("expected open DB"));
        return nullptr;
    }
    return db;
}

} // namespace

bool selectItemsByModTime(int period, std::vector<ktItem*>& list, VlmDB* db)
{
    const QString statement = modTimeStatement(period, dbp::currentDateTimeUtc(), kSelectOid);
    if (statement.isEmpty()) {
        refuseUnknownCode(period == 0);
        return false;
    }
    return checkDb(db) && appendItems(db, statement, {}, list);
}

bool selectItemsBySyid(const QString& syid, std::vector<ktItem*>& list, VlmDB* db, int objectKind)
{
    QString statement;
    switch (objectKind) {
    case 1:
        statement = QStringLiteral("SELECT oid FROM vlm_tree WHERE syid=? AND ");
        break;
    case 5:
        statement = QStringLiteral("SELECT oid FROM vlm_tree WHERE oid IN(SELECT oid FROM vlm_notes WHERE syid=?) AND ");
        break;
    case 11:
        statement = QStringLiteral("SELECT oid FROM vlm_tree WHERE oid IN(SELECT oid FROM vlm_images WHERE syid=?) AND ");
        break;
    case 12:
        statement = QStringLiteral("SELECT oid FROM vlm_tree WHERE oid IN(SELECT oid FROM vlm_dlinks WHERE syid=?) AND ");
        break;
    default:
        VLM_FAIL(QStringLiteral("NA"));
        return false;
    }
    return checkDb(db) && appendItems(db, statement + dbp::unstagedCondition(), {syid}, list);
}

bool selectItemsByText(const QString& text, std::vector<ktItem*>& list, VlmDB* db,
                       const std::function<bool()>& betweenSlices)
{
    snc::releaseObjectList(list);
    if (!checkDb(db))
        return false;
    // SQLite's LIKE and upper() fold ASCII letters only, and LIKE gives "%"
    // and "_" in the user's text a meaning of their own; so the texts are
    // compared here, as plain text, with Unicode case folding. Both sides are
    // brought to one normal form, so an accent typed as one character finds
    // the same accent stored as two.
    const QString needle = text.normalized(QString::NormalizationForm_C);
    const auto contains = [&needle](const QVariant& v) {
        return !v.isNull() && v.toString().normalized(QString::NormalizationForm_C).contains(needle, Qt::CaseInsensitive);
    };
    // Read a few hundred rows a statement, in the order of their ids; with
    // betweenSlices, the caller's turn comes every few milliseconds, no
    // statement open meanwhile.
    QElapsedTimer clock;
    clock.start();
    const auto slices = [&](const QString& statement, const std::function<void(int, const QVariant&)>& row) {
        qint64 after = -1;
        for (;;) {
            QSqlQuery q(db->connection());
            q.setForwardOnly(true);
            if (!dbp::runQuery(q, statement, {after}))
                return false;
            int rows = 0;
            while (q.next()) {
                ++rows;
                after = q.value(0).toLongLong();
                row(dbp::sqlInt(q.value(1)), q.value(2));
            }
            if (!dbp::rowsReadWhole(q))
                return false;
            if (rows < kTextSliceRows)
                return true;
            q.finish();
            if (betweenSlices && clock.elapsed() >= kTextSliceMs) {
                if (!betweenSlices())
                    return false;
                clock.restart();
            }
        }
    };

    std::unordered_set<int> noteOwners;
    if (!slices(QStringLiteral("SELECT nid, oid, note_plain_text FROM vlm_notes WHERE nid > ? AND note_plain_text IS "
                               "NOT NULL AND %1 ORDER BY nid LIMIT %2")
                    .arg(dbp::unstagedCondition())
                    .arg(kTextSliceRows),
                [&](int oid, const QVariant& plain) {
                    if (contains(plain))
                        noteOwners.insert(oid);
                }))
        return false;
    std::vector<int> found;
    if (!slices(QStringLiteral("SELECT oid, oid, title FROM vlm_tree WHERE oid > ? AND %1 ORDER BY oid LIMIT %2")
                    .arg(dbp::unstagedCondition())
                    .arg(kTextSliceRows),
                [&](int oid, const QVariant& title) {
                    if (noteOwners.count(oid) != 0 || contains(title))
                        found.push_back(oid);
                }))
        return false;
    for (int oid : found) {
        if (ktItem* item = db->itemById(oid)) {
            item->addRef();
            list.push_back(item);
        }
    }
    return true;
}

bool selectItemsByKind(int kind, std::vector<ktItem*>& list, VlmDB* db)
{
    const QString condition = kindCondition(kind);
    if (condition.isEmpty()) {
        refuseUnknownCode(kind == 9 || kind == 10);
        return false;
    }
    return checkDb(db) && appendItems(db, treeStatement(kSelectOid, condition), {}, list);
}

bool selectItemsByColor(quint8 color, std::vector<ktItem*>& list, VlmDB* db)
{
    const QString statement = color != 0
        ? treeStatement(kSelectOid, QStringLiteral("color=%1").arg(color))
        : treeStatement(kSelectOid, QStringLiteral("(color=0 OR color IS NULL) AND (hotspot > 0)"));
    return checkDb(db) && appendItems(db, statement, {}, list);
}

bool selectItemsByType(int otype, std::vector<ktItem*>& list, VlmDB* db, int subtype)
{
    if (!checkDb(db))
        return false;
    QString statement = QStringLiteral("SELECT oid FROM vlm_tree WHERE otype=%1").arg(otype);
    if (subtype != -1) {
        statement += QStringLiteral(" AND subtype=%1").arg(subtype);
        qCDebug(vlmLog, "<<<< sub-type selecting %s", qUtf8Printable(statement));
    }
    return appendItems(db, statement + QStringLiteral(" AND ") + dbp::unstagedCondition(), {}, list, false);
}

bool selectToDoItems(int state, std::vector<ktItem*>& list, VlmDB* db)
{
    const QString condition = toDoCondition(state);
    if (condition.isEmpty()) {
        refuseUnknownCode(state == 0);
        return false;
    }
    return checkDb(db) && appendItems(db, treeStatement(kSelectOid, condition), {}, list);
}

void countItemsByModTime(int (&counts)[dbp::mp_COUNT])
{
    VlmDB* db = openDataDb();
    if (!db)
        return;
    // One moment for all six, so the periods meet without a gap.
    const QDateTime now = dbp::currentDateTimeUtc();
    for (int i = 0; i < dbp::mp_COUNT; ++i)
        counts[i] = dbp::queryInt(modTimeStatement(i + 1, now, kSelectCount), db->connection());
}

void countToDoItems(int (&counts)[dbp::ts_COUNT])
{
    VlmDB* db = openDataDb();
    if (!db)
        return;
    for (int i = 0; i < dbp::ts_COUNT; ++i)
        counts[i] = dbp::queryInt(treeStatement(kSelectCount, toDoCondition(i + 1)), db->connection());
}

void countItemsByKind(int (&counts)[dbp::sk_COUNT])
{
    VlmDB* db = openDataDb();
    if (!db)
        return;
    for (int i = 0; i < dbp::sk_COUNT; ++i)
        counts[i] = dbp::queryInt(treeStatement(kSelectCount, countCondition(i + 1)), db->connection());
}

int countRetiredItems()
{
    VlmDB* db = dbp::dataDB();
    if (!db) {
        VLM_FAIL(QStringLiteral("expected open DB"));
        return 0;
    }
    return dbp::queryInt(treeStatement(kSelectCount, QStringLiteral("retired>0")), db->connection());
}

void colorStatistics(QMap<quint8, int>& map)
{
    map.clear();
    VlmDB* db = openDataDb();
    if (!db)
        return;
    QSqlQuery q(db->connection());
    if (!dbp::runQuery(q, treeStatement(QStringLiteral("SELECT color, COUNT(color) FROM"), QStringLiteral("color IS NOT NULL"))
                              + QStringLiteral(" GROUP BY color")))
        return;
    while (q.next())
        map[quint8(q.value(0).toInt())] = q.value(1).toInt();
    // Key 0 stands for the uncoloured items that carry a hotspot, not for
    // the rows whose colour is 0.
    QSqlQuery h(db->connection());
    if (!dbp::runQuery(h, treeStatement(QStringLiteral("SELECT COUNT(oid) FROM"),
                                        QStringLiteral("(color IS NULL OR color=0) AND (hotspot > 0)"))))
        return;
    map[0] = h.next() ? h.value(0).toInt() : 0;
}

void dbStatistics(QList<QPair<QString, QString>>& stats)
{
    VlmDB* db = openDataDb();
    if (!db)
        return;
    QSqlQuery q(db->connection());
    // In the order of the labels: a bare UNION would sort by the counts.
    if (!dbp::runQuery(q, QStringLiteral("SELECT COUNT(*) num, 1 ctype FROM vlm_tree WHERE %1 UNION SELECT COUNT(*) "
                                         "num, 2 ctype FROM vlm_notes WHERE %1 UNION SELECT COUNT(*) num, 3 ctype FROM "
                                         "vlm_tree WHERE otype=1 AND %1 UNION SELECT COUNT(*) num, 4 ctype FROM "
                                         "vlm_images WHERE %1 ORDER BY ctype")
                                  .arg(dbp::unstagedCondition())))
        return;
    const qint64 bytes = QFileInfo(db->connection().databaseName()).size();
    stats.append({QStringLiteral("DB Size (KB)"), QString::number(bytes / 1024)});
    static const char* const kLabels[] = {"Items", "Documents", "Folders", "Images"};
    while (q.next()) {
        const int type = q.value(1).toInt();
        const QString label = type >= 1 && type <= 4 ? QLatin1String(kLabels[type - 1]) : QString();
        stats.append({label, QString::number(q.value(0).toLongLong())});
    }
}
