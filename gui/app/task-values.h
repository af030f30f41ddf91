#pragma once
// The task values the dialogs and the title form accept from typed text:
// durations in days and costs. A value outside the range, or one that is not
// a finite number, is refused, so no negative duration, no infinite cost and
// nothing the schedule cannot place ever reaches a task.

#include <QString>

namespace taskvalues {

// About 380 years of working days: far beyond any plan, well inside the
// dates the schedule can compute.
constexpr int kMaxTaskDays = 100000;
// A cost beyond this is a typing slip; sums of many tasks stay exact enough.
constexpr double kMaxTaskCost = 1e12;

// The trimmed text read as a base-10 integer from 0 to kMaxTaskDays.
bool readWholeDays(const QString& text, int& days);
// The trimmed text read as a number (fractions allowed) from 0 to
// kMaxTaskDays.
bool readDays(const QString& text, double& days);
// The trimmed text read as a number from 0 to kMaxTaskCost; with
// singlePrecision it is read as a float and widened.
bool readCost(const QString& text, bool singlePrecision, double& cost);

} // namespace taskvalues
