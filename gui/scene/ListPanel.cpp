/*
 * Turns a list of items into outline rows and labels each with a short path to where its item
 * lives. produceItems settles the width first, then makes a row for each item that passes the
 * filter, and adds the decorations after the last row. The path comes from groupPathText, which
 * climbs at most three parent links and shortens titles through shortPathName. Calling build only
 * reports a failed check.
 */
#include "scene/ListPanel.h"

#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "scene/outline-gitem.h"
#include "scene/topic-panel.h"

#define VLM_UNIT "ListPanel"

namespace {
constexpr int kShortNameMax = 10;
constexpr int kShortNameCut = 8;
} // namespace

ListPanel::ListPanel(ProtoScene* scene, double x) : ProtoPanel(scene)
{
    setX(x);
    setFlag(pf_ANNOTATIONS | pf_CURRENT_MARKS);
}

void ListPanel::build(double)
{
    vlm::failedCheck("..\\include\\ListPanel", __LINE__, QStringLiteral("NA"));
}

void ListPanel::produceItems(const std::vector<ktItem*>& items)
{
    if (width() < minWidth() || width() > maxWidth())
        setWidth(kDefaultWidth);
    const bool filtered = has_outline_filter();
    const QString filter = outline_filter_text();
    QString path;
    double y = 0.0;
    for (ktItem* item : items) {
        if (!item) {
            VLM_FAIL(QStringLiteral("Invalid call to produceItems"));
            continue;
        }
        if (filtered && !contains_no_case(filter, item->title()))
            continue;
        if (m_showGroupPath)
            path = groupPathText(item);
        // The loop never changes y itself, so the stacking relies on this call moving y on. A
        // filtered item never gets here and leaves no gap.
        auto* row = dynamic_cast<ktGItem*>(makeOutlineRow(this, item, 0.0, y));
        if (!row) {
            VLM_FAIL(QStringLiteral("Invalid call to produceItems"));
            continue;
        }
        row->setAnnotation(path);
    }
    createDecorations();
}

QString shortPathName(const QString& title)
{
    if (title.size() <= kShortNameMax)
        return title;
    // The result is 10 characters again: "Deliverables" becomes "Delivera..".
    return title.left(kShortNameCut) + QStringLiteral("..");
}

QString groupPathText(const ktItem* item)
{
    ktTopic* p = item ? item->parentTopic() : nullptr;
    if (!p)
        return QStringLiteral("--");
    ktTopic* g = p->parentTopic();
    if (!g)
        return shortPathName(p->title());
    // With Plan at the top and Design below it, an item in Design gives "Plan/Design"; one in
    // Design's child Graphs gives "../Design/Graphs".
    if (!g->parentTopic())
        return shortPathName(g->title()) + QLatin1Char('/') + shortPathName(p->title());
    QString text = QStringLiteral("..");
    const QString gs = shortPathName(g->title());
    if (!gs.isEmpty())
        text += QLatin1Char('/') + gs;
    const QString ps = shortPathName(p->title());
    if (!ps.isEmpty())
        text += QLatin1Char('/') + ps;
    return text;
}
