/*
 * Finds out once which layout engines the installed Graphviz offers and keeps the answer, with the
 * library version, for the life of the process. The probe uses a temporary context and the same
 * counting function that callers apply to their own contexts.
 */
#include "plan/vlm-graphviz.h"

#include "frame/diag.h"
#include "model/graph-config.h"

#include <graphviz/gvc.h>

#include <cstdlib>
#include <memory>

#define VLM_UNIT "vlm-graphviz"

namespace {

struct ContextDeleter {
    void operator()(GVC_t* gvc) const { gvFreeContext(gvc); }
};
using Context = std::unique_ptr<GVC_t, ContextDeleter>;

struct Probe {
    int check = 0;
    QString version;
};

const Probe& probe()
{
    // Initialised once, even with several threads calling. A failure is kept too: check stays 0
    // and the version empty.
    static const Probe p = [] {
        Probe r;
        Context gvc(gvContext());
        if (!gvc) {
            VLM_FAIL(QStringLiteral("graphviz context not available"));
            return r;
        }
        r.version = QString::fromUtf8(gvcVersion(gvc.get()));
        // All or nothing: one missing engine makes the check 0.
        r.check = vlmDefineGraphvizPlugins(gvc.get()) == dbp::graphvizLayouts().size() ? 1 : 0;
        return r;
    }();
    return p;
}

} // namespace

QStringList vlmGraphvizPlugins(GVC_t* gvc, const char* kind)
{
    QStringList names;
    int count = 0;
    char** list = gvc ? gvPluginList(gvc, kind, &count, nullptr) : nullptr;
    if (!list)
        return names;
    for (int i = 0; i < count; ++i) {
        // Entries may read "name:package"; the package is not the engine.
        names << QString::fromUtf8(list[i]).section(QLatin1Char(':'), 0, 0);
        // The library allocates the strings and the array with malloc, so both need free, not
        // delete.
        std::free(list[i]);
    }
    std::free(list);
    // Two packages offering one engine leave equal names once the suffix is cut.
    names.removeDuplicates();
    return names;
}

int vlmDefineGraphvizPlugins(GVC_t* gvc)
{
    const QStringList offered = vlmGraphvizPlugins(gvc, "layout");
    int count = 0;
    for (const QString& engine : dbp::graphvizLayouts()) {
        if (offered.contains(engine))
            ++count;
        else
            VLM_FAIL(QStringLiteral("graphviz layout engine not available: ") + engine);
    }
    return count;
}

int vlmGraphvizCheck()
{
    return probe().check;
}

QString vlmGraphvizVersion()
{
    return probe().version;
}
