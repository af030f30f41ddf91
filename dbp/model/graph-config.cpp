// The graph layout settings and their fixed list.
#include "model/graph-config.h"

#include "frame/diag.h"

#define VLM_UNIT "graph-config"

namespace dbp {

const QString& graph_config::graphTypeKey()
{
    static const QString key = QStringLiteral("graph-type");
    return key;
}

GraphConfigManager::GraphConfigManager()
{
    // Ends up in the virtual releaseAll; during construction that call resolves to this class's
    // version, not to one of a derived class.
    addBuiltinConfigs();
}

GraphConfigManager::~GraphConfigManager()
{
    // The map holds bare pointers, so clearing it releases no configuration.
    m_byId.clear();
}

QString GraphConfigManager::title() const
{
    // The list itself has no title; a call is logged as a failed check and gets an empty text.
    VLM_FAIL(QStringLiteral("NA"));
    return QString();
}

bool GraphConfigManager::canAcceptChild(const snc::cit* child) const
{
    // The cast also turns a null child into a refusal.
    return dynamic_cast<const graph_config*>(child) != nullptr;
}

void GraphConfigManager::releaseAll()
{
    // Ids go first, so that no lookup can reach a configuration the base class is about to
    // release.
    m_byId.clear();
    persistant::releaseAll();
}

void GraphConfigManager::addBuiltinConfigs()
{
    // Lets the method run again on a filled list: with the old ids gone, none of the built-in ones
    // counts as already defined.
    releaseAll();

    struct Builtin {
        int id;
        const char* title;
        const char* engine;
        const char* splines;
        const char* rankdir;  // null: not set
        const char* overlap;  // null: not set
    };
    // Menu order; the blanks indent the variants under their family.
    static const Builtin kBuiltins[] = {
        {2, "WBS (dot spline)", "dot", "spline", "LR", nullptr},
        {3, "    (dot ortho)", "dot", "ortho", "LR", nullptr},
        {9, "    (h-dot spline)", "dot", "ortho", "TB", nullptr},
        {1, "Compact (fdp spline)", "fdp", "spline", nullptr, nullptr},
        {5, "        (twopi spline)", "twopi", "spline", nullptr, "false"},
        {7, "        (neato spline)", "neato", "spline", nullptr, "false"},
        {8, "        (neato ortho)", "neato", "ortho", nullptr, "false"},
        {4, "Cell (osage)", "osage", "spline", nullptr, nullptr},
        {6, "Radiant (circo)", "circo", "spline", nullptr, "false"},
    };
    // The row with id 2, for example, becomes a configuration with graph-type "dot", splines
    // "spline" and rankdir "LR". Its overlap is null, so attributes() has no such key at all,
    // rather than one with an empty value.
    for (const Builtin& b : kBuiltins) {
        graph_config* c = registerConfig(b.id, QLatin1String(b.title), graph_config::graphTypeKey(),
                                         QLatin1String(b.engine));
        c->setAttribute(QStringLiteral("splines"), QLatin1String(b.splines));
        if (b.rankdir)
            c->setAttribute(QStringLiteral("rankdir"), QLatin1String(b.rankdir));
        if (b.overlap)
            c->setAttribute(QStringLiteral("overlap"), QLatin1String(b.overlap));
    }
}

graph_config* GraphConfigManager::registerConfig(int configId, const QString& title, const QString& attrName,
                                                 const QString& attrValue)
{
    // The check does not stop the registration. The map entry is replaced, while the earlier
    // configuration stays among the children and configAt still reaches it.
    if (m_byId.contains(configId))
        VLM_FAIL(QStringLiteral("ERROR graph config ID already defined for %1 %2").arg(configId).arg(title));
    auto* c = new graph_config(configId, title);
    m_byId.insert(configId, c);
    c->setAttribute(attrName, attrValue);
    // Added at the end, so the order of registration is the menu order, and the first one
    // registered is findConfig's fallback.
    insertChild(childCount(), c);
    return c;
}

graph_config* GraphConfigManager::findConfig(int configId) const
{
    if (configId != -1) {
        if (graph_config* c = m_byId.value(configId, nullptr))
            return c;
        VLM_FAIL(QStringLiteral("graph config not found for %1").arg(configId));
    }
    // This fallback goes by position, not by kDefaultConfigId: with the built-in list it is id 2,
    // where effectiveConfigId would answer 1.
    return configAt(0);
}

bool GraphConfigManager::hasConfig(int configId) const
{
    if (configId == 0 || configId == -1)
        return false;
    return m_byId.contains(configId);
}

int GraphConfigManager::effectiveConfigId(int configId) const
{
    // With the built-in list 7 stays 7, while 99, 0 and -1 all become 1.
    if (hasConfig(configId))
        return configId;
    return hasConfig(kDefaultConfigId) ? kDefaultConfigId : -1;
}

graph_config* GraphConfigManager::configAt(int i) const
{
    return dynamic_cast<graph_config*>(childAt(i));
}

const QStringList& graphvizLayouts()
{
    static const QStringList names{QStringLiteral("fdp"),   QStringLiteral("dot"),  QStringLiteral("osage"),
                                   QStringLiteral("twopi"), QStringLiteral("circo"), QStringLiteral("neato")};
    return names;
}

bool isGraphLayoutAvailable(const QString& name)
{
    // Tests the name against the list only, not whether Graphviz is installed: " dot " passes,
    // "Dot" does not.
    return graphvizLayouts().contains(name.trimmed());
}

} // namespace dbp
