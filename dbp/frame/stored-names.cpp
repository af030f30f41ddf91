/*
 * Turns view and tag kind numbers into their stored names by range-checked table lookup.
 */
#include "frame/stored-names.h"

namespace dbp {

namespace {
// The order is the mapping: moving an entry changes the name stored for its kind.
const char* const kViewKinds[] = {"classic", "todo",       "colors",     "search",   "by-date",
                                  "by-type", "fit",        "note",       "i-card",   "p-select",
                                  "plan-table", "plan-gantt", "plan-WBS", "plan-CPM", "n-wspace"};

const char* const kTagKinds[] = {"Tags..", "Blocks", "C++Doxy", "Tags", "Words"};
} // namespace

QString viewKindName(int kind)
{
    if (kind == -1)
        return QStringLiteral("unknown");
    // Kinds start at 1, the table at 0: kind 15 reads entry 14, "n-wspace".
    if (kind >= 1 && kind <= 15)
        return QLatin1String(kViewKinds[kind - 1]);
    return QString();
}

QString tagKindName(int kind)
{
    if (kind >= 0 && kind <= 4)
        return QLatin1String(kTagKinds[kind]);
    return QString();
}

} // namespace dbp
