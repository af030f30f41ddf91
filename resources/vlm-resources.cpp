#include "vlm-resources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerAll()
{
    Q_INIT_RESOURCE(vlm);
    Q_INIT_RESOURCE(vlm_icons);
}

namespace vlm {

void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerAll);
}

} // namespace vlm
