#pragma once
// The main policies: what the outline window shows, by their stored numbers.
// The frame, the scene, the editors and dialogs and the windows all name a
// policy through this enum; the outline window's workspace types use the
// plan numbers.

enum OutlinePolicy {
    op_UNKNOWN = -1,
    op_CLASSIC = 1,
    op_TODO = 2,
    op_COLORS = 3,
    op_SEARCH = 4,
    op_BY_DATE = 5,
    op_BY_TYPE = 6,
    op_FIT = 7,
    op_NOTE = 8,
    op_ICARD = 9,
    op_PSELECT = 10,
    op_PLAN_TABLE = 11,
    op_PLAN_GANTT = 12,
    op_PLAN_WBS = 13,
    op_PLAN_CPM = 14,
    op_NOTES_WSPACE = 15,
};

// The list policies the "by type" main tab stands for (to-do up to by type):
// the last one shown is where that tab goes back to.
inline bool isListTabPolicy(int p)
{
    return p >= op_TODO && p <= op_BY_TYPE;
}

// The policies shown with the search strip of tabs above the outline.
inline bool hasSearchStrip(int p)
{
    return p == op_TODO || p == op_SEARCH || p == op_BY_DATE || p == op_BY_TYPE;
}
