// Hint texts of the views.
#include "model/hints.h"

#include "frame/diag.h"

#define VLM_UNIT "hints"

QString viewHint(int hintId)
{
    // A text's position is its hint id minus one, so the order must follow the ViewHint enum.
    static const char* const kTexts[] = {
        "Outline view to create & edit items",
        "Plan view to organize tasks & notes",
        "WBS (Work breakdown structure) - a tree structure of project in form of a Graph",
        "CPM (Critical path method) - calculates the longest path of planned activities in a project",
        "A Gantt chart is a type of bar chart, that illustrates a project schedule",
        "Use Fit view to move items around.",
        "Index card view is for easy sorting of nodes",
        "Global search for a text in notes & project",
        "Check columns to enable in table view",
        "Check items as predecessors for selected task",
        "Select Topic/Project to outline",
        "Select destination(new parent) topic",
        "Select project/topic for a new task",
        "Select Project or create a new one",
    };
    // Compares the counts only: a text added without raising vh_LAST stops the build, but two
    // swapped texts go unnoticed.
    static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == dbp::vh_LAST, "one text per hint id");
    // Must come before the lookup: id 0 would read before the table and 15 past its end.
    if (hintId < dbp::vh_FIRST || hintId > dbp::vh_LAST) {
        VLM_FAIL(QStringLiteral("undefined hint: %1").arg(hintId));
        return QString();
    }
    // Id 5, vh_GANTT, reads kTexts[4]. The texts must stay within Latin-1 to be decoded correctly.
    return QString::fromLatin1(kTexts[hintId - 1]);
}
