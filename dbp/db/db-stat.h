#pragma once
// Read-only queries of the open database behind the filtered views, their
// count badges, the colour summary and the statistics of the about box.
//
// A selection appends the loaded items of the rows it finds to the caller's
// list, taking one reference on each (the caller releases them), except
// selectItemsByType, which takes none. An unknown code logs "NA" and selects
// nothing. The counts and statistics read the data database.

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>
#include <vector>

class QDateTime;
class ktItem;
class VlmDB;

namespace dbp {

// Modification periods, each a half-open span of time before now.
enum ModPeriod {
    mp_TODAY = 1,
    mp_YESTERDAY = 2,
    mp_LAST_WEEK = 3,     // the six days before yesterday
    mp_LAST_MONTH = 4,    // a month back, up to a week ago
    mp_LAST_YEAR = 5,     // a year back, up to a month ago
    mp_OLDER = 6,         // older than a year, or never stamped
    mp_COUNT = 6,
};

// Kinds of items (also the values of the "group-type" setting).
enum SelectKind {
    sk_PROJECTS = 1,
    sk_NOTES = 2,
    sk_LEGACY_TYPE_10 = 3, // rows of the older object type 10
    sk_IMAGES = 4,
    sk_LEGACY_TYPE_3 = 5,  // rows of the older object type 3
    sk_RETIRED = 6,
    sk_MARKED = 7,        // a hotspot or a colour
    sk_TODO = 8,
    sk_COUNT = 8,
};

// To-do states; all but the last leave retired items out.
enum ToDoState {
    ts_ALL = 1,
    ts_DONE = 2,          // more than 99 % done
    ts_NOT_STARTED = 3,   // 0 % done
    ts_TODO_1 = 4,        // not started, of to-do kind 1
    ts_TODO_2 = 5,
    ts_TODO_3 = 6,
    ts_RETIRED = 7,
    ts_COUNT = 7,
};

// The instants that bound a period, in seconds since 1970 UTC, for the given
// moment; the bounds exclude themselves. Period 6 has no lower bound. False
// for an unknown code.
bool modPeriodBounds(int period, const QDateTime& nowUtc, qint64& lower, qint64& upper);

} // namespace dbp

// --- selections (true when the statement ran) --------------------------------
// A code outside its table selects nothing and runs no statement; the
// failed check "NA" is written for period 0, to-do state 0, kinds 9 and 10
// and every unknown SYID kind, nothing for other codes.
bool selectItemsByModTime(int period, std::vector<ktItem*>& list, VlmDB* db);
// objectKind 1: the item with that SYID; 5, 11, 12: the owners of the note,
// image or dependency link with that SYID.
bool selectItemsBySyid(const QString& syid, std::vector<ktItem*>& list, VlmDB* db, int objectKind);
// Items whose title or a note's plain text contains the text, ignoring case
// (all of Unicode) and with no wildcard characters. The list is emptied first
// (its references are released). The texts are read a few hundred rows at
// a time; with betweenSlices, it is called every few milliseconds between
// two reads (no statement open), and the search stops, false and nothing
// selected, when it answers false (the database went meanwhile).
bool selectItemsByText(const QString& text, std::vector<ktItem*>& list, VlmDB* db,
                       const std::function<bool()>& betweenSlices = {});
bool selectItemsByKind(int kind, std::vector<ktItem*>& list, VlmDB* db);
// Colour 0 selects the uncoloured items that have a hotspot.
bool selectItemsByColor(quint8 color, std::vector<ktItem*>& list, VlmDB* db);
// Appends without taking references. subtype -1: any.
bool selectItemsByType(int otype, std::vector<ktItem*>& list, VlmDB* db, int subtype = -1);
bool selectToDoItems(int state, std::vector<ktItem*>& list, VlmDB* db);

// --- counts and statistics of the data database -------------------------------
// Entry i holds the count of code i + 1. A closed database: "expected open
// DB", the array is left as it is.
void countItemsByModTime(int (&counts)[dbp::mp_COUNT]);
void countToDoItems(int (&counts)[dbp::ts_COUNT]);
void countItemsByKind(int (&counts)[dbp::sk_COUNT]);
int countRetiredItems();
// Colour byte -> number of items; key 0 counts the uncoloured items that have
// a hotspot.
void colorStatistics(QMap<quint8, int>& map);
// Appends ("DB Size (KB)", size) and then the numbers of items, documents,
// folders and images.
void dbStatistics(QList<QPair<QString, QString>>& stats);
