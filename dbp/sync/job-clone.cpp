/*
 * Pairs cloned image attachments with the attachments they were cloned from, and carries what a
 * database holds beside its item contents (word groups, words, settings, stored item geometry)
 * into a copy. The extras are read from the source into memory first, then written to the copy
 * through a map from old item ids to new ones. The copy's items must therefore already have their
 * ids and their vlm_tree rows before the write.
 */
#include "sync/job-clone.h"

#include "db/dbp-sql.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"

#include <QStringList>
#include <QByteArray>
#include <QSqlDatabase>
#include <QVariant>

#include <unordered_map>

namespace dbp {

std::vector<ClonedImage> clonedImages(const std::vector<ktItem*>& tops)
{
    // An attachment without a clone source is reported and left out, so the result can be shorter
    // than the number of images in the subtrees.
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

namespace {

// A stored number as it is, NULL kept.
QVariant number(const SqliteRows& rows, int column)
{
    return rows.isNull(column) ? QVariant() : QVariant(rows.int64(column));
}

} // namespace

bool DatabaseExtras::namesItem(const QString& name)
{
    // These names must match whole, so "curr-oid-2" is not one of them; the prefixes below accept
    // any ending, as in "popup-id-12". Case is ignored in both.
    for (const char* key : {"curr-oid", "curr-hoisted", "dest-proj", "dest-topic"})
        if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return true;
    for (const char* prefix : {"nlayout-id-", "popup-id-", "move-dest-"})
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

bool DatabaseExtras::read(QSqlDatabase& db)
{
    {
        SqliteRows rows(db, "SELECT wgid, gname, color, font_attr, active FROM vlm_wgroups ORDER BY wgid");
        while (rows.next())
            m_groups.push_back({rows.int64(0), rows.text(1), number(rows, 2), number(rows, 3), number(rows, 4)});
        // The end of the loop alone does not count as success: readWhole() decides, and on false
        // the rows gathered so far stay in the members.
        if (!rows.readWhole())
            return false;
    }
    {
        SqliteRows rows(db, "SELECT wid, wgid, word, context, translation FROM vlm_words ORDER BY wid");
        while (rows.next())
            m_words.push_back({rows.int64(0), rows.int64(1), rows.text(2), rows.text(3), rows.text(4)});
        if (!rows.readWhole())
            return false;
    }
    {
        SqliteRows rows(db, "SELECT name, value FROM vlm_config ORDER BY config_id");
        while (rows.next())
            m_settings.emplace_back(rows.text(0), rows.text(1));
        if (!rows.readWhole())
            return false;
    }
    // Keyed by the source's item id; items with no geometry are not held, so the write leaves
    // their copies' rows alone.
    SqliteRows rows(db, "SELECT oid, pgeometry FROM vlm_tree WHERE pgeometry IS NOT NULL");
    while (rows.next())
        m_places[rows.sqlInt(0)] = number(rows, 1);
    return rows.readWhole();
}

bool DatabaseExtras::write(QSqlDatabase& db, const std::unordered_map<int, int>& newIdOf) const
{
    // The copy's vocabulary tables are empty: the rows keep their ids, so a
    // word stays in its group. New objects of the copy, as its items are:
    // no sync identity, counters unset.
    const QVariant unset = sqlU32(-1);
    // The first failed statement ends the write with false, and nothing here takes back the rows
    // already written.
    for (const Group& g : m_groups)
        if (!execSql(db,
                     QStringLiteral("INSERT INTO vlm_wgroups(wgid, gname, color, font_attr, active, mdc) "
                                    "VALUES(?, ?, ?, ?, ?, ?)"),
                     {g.id, g.name, g.color, g.fontAttr, g.active, unset}))
            return false;
    for (const Word& w : m_words)
        if (!execSql(db,
                     QStringLiteral("INSERT INTO vlm_words(wid, wgid, word, context, translation, mdc, mvc) "
                                    "VALUES(?, ?, ?, ?, ?, ?, ?)"),
                     {w.id, w.group, w.word, w.context, w.translation, unset, unset}))
            return false;
    for (const auto& setting : m_settings) {
        QString value = setting.second;
        if (namesItem(setting.first)) {
            const int id = sqlInt(value);
            if (isStoredId(id)) {
                const auto copy = newIdOf.find(id);
                // The setting names an item that was not copied, so it is dropped instead of
                // pointing at an unrelated item. With 12 mapped to 40, a "curr-oid" of 12 is
                // stored as 40; with 12 not in the map, no row is written.
                if (copy == newIdOf.end())
                    continue;
                value = sqlId(copy->second);
            }
        }
        if (!execSql(db, QStringLiteral("INSERT OR REPLACE INTO vlm_config(name, value) VALUES(?, ?)"),
                     {setting.first, value}))
            return false;
    }
    for (const auto& place : m_places) {
        const auto copy = newIdOf.find(place.first);
        // Geometry of an item outside the map is skipped, which is no failure.
        if (copy != newIdOf.end()
            && !execSql(db, QStringLiteral("UPDATE vlm_tree SET pgeometry = ? WHERE oid = ") + sqlId(copy->second),
                        {place.second}))
            return false;
    }
    return true;
}

} // namespace dbp
