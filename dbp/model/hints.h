#pragma once
// Texts of the hint buttons of the graphical views, by hint id.

#include <QString>

namespace dbp {

enum ViewHint {
    vh_FIRST = 1,
    vh_OUTLINE = 1,
    vh_PLAN = 2,
    vh_WBS = 3,
    vh_CPM = 4,
    vh_GANTT = 5,
    vh_FIT_VIEW = 6,
    vh_INDEX_CARDS = 7,
    vh_GLOBAL_SEARCH = 8,
    vh_TABLE_COLUMNS = 9,
    vh_PREDECESSORS = 10,
    vh_SELECT_OUTLINE = 11,
    vh_SELECT_DESTINATION = 12,
    vh_SELECT_TASK_OWNER = 13,
    vh_SELECT_PROJECT = 14,
    vh_LAST = 14,
};

} // namespace dbp

// The hint text of the id; an unknown id logs "undefined hint:" and gives an
// empty text.
QString viewHint(int hintId);
