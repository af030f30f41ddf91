#pragma once
// The base of the registry records kept in memory only.

#include "model/misc-items.h"

namespace dbp {

// A registry record kept in memory only (the project list, the graph
// settings and their entries): it stores no kind, so its statements are
// never asked for.
class unstored_record : public persistant {
public:
    bool supportsPersistanceKind(int) const override { return false; }
    // Not applicable: a failed check "NA" and empty text.
    QString positionStatement() const override;
    QString pindexStatement() const override;
};

} // namespace dbp
