#pragma once
// The names under which view kinds and note tag parsers are stored in the
// settings.

#include <QString>

namespace dbp {

// Stored name of a main policy: -1 "unknown", 1 "classic" ... 15 "n-wspace";
// empty text for any other value.
QString viewKindName(int kind);
// Stored name of a note tag parser: 0 "Tags.." ... 4 "Words"; else empty.
QString tagKindName(int kind);

} // namespace dbp
