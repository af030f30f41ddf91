#pragma once
// The outline window's filter: rows whose titles contain the text stay
// visible, and the text painters mark its matches. One record for the
// process; it keeps its value across database switches until the outline
// window sets it again. GUI thread only.

#include <QString>

struct OutlineFilter {
    QString text;   // empty: no filter
    int scope = 0;  // database id of the topic selected when it was set, 0 when none

    // Stores the text; the scope becomes the id of the selected topic (the
    // one shown in the note view or selected in the outline), else 0.
    void set(const QString& filterText);
};

OutlineFilter& outline_filter();
bool has_outline_filter();
QString outline_filter_text();
