// Stand-ins for database services that the tree code calls before the
// database layer provides them. Each one goes when its real form lands.
#include "snc.h"

namespace dbp {

int loadLargestCounters(snc::cit*)
{
    return -1;
}

} // namespace dbp
