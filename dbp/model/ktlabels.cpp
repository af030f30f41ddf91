// Outline labels of the children of topics, the predecessors text of project
// tasks, and the summaries (progress, duration, cost) of project topics.
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"

#include <QGuiApplication>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QThread>
#include <algorithm>
#include <vector>

#define VLM_UNIT "ktfolder"

// --- label texts ----------------------------------------------------------------

namespace dbp {

QString romanNumeral(int n)
{
    static const struct {
        int value;
        const char* text;
    } table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                 {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    QString text;
    for (const auto& e : table) {
        while (n >= e.value) {
            text += QLatin1String(e.text);
            n -= e.value;
        }
    }
    return text;
}

} // namespace dbp

namespace {

ktItem* asItem(snc::cit* n)
{
    return dynamic_cast<ktItem*>(n);
}

// One letter up to the 26th child, two up to the 676th (AA..YZ), then the
// decimal number.
QString letterLabel(int i, bool capitals)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz";
    QString text;
    if (i < 26)
        text = QChar::fromLatin1(alphabet[i]);
    else if (i < 676)
        text = QString(QChar::fromLatin1(alphabet[i / 26 - 1])) + QChar::fromLatin1(alphabet[i % 26]);
    else
        return QString::number(i + 1);
    return capitals ? text.toUpper() : text;
}

QString labelText(int style, int index)
{
    switch (style) {
    case ktTopic::ls_ROMAN:
        return dbp::romanNumeral(index + 1);
    case ktTopic::ls_CAPITALS:
        return letterLabel(index, true);
    case ktTopic::ls_LETTERS:
        return letterLabel(index, false);
    case ktTopic::ls_DECIMAL:
        return QString::number(index + 1);
    default:
        return QString();
    }
}

// Pixel width of a label in the small bold font. Fonts exist only in the GUI
// thread of a GUI application; elsewhere (import jobs, tools) nothing is
// laid out and the width stays 0.
int labelPixelWidth(const QString& label)
{
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return 0;
    return dbp::text_width(label, dbp::small_bold_font());
}

} // namespace

// --- labels of items --------------------------------------------------------------

QString ktItem::outlineLabel()
{
    if (!hasItemFlag(if_LABEL_CACHED)) {
        // A label that carries its parent's is made after the parent's, so
        // the uncached labels up the chain are made first, from the top
        // down: a chain of any depth without one call per level.
        std::vector<ktItem*> chain{this};
        for (ktItem* below = this;;) {
            // A label asks for its parent's only where the parent numbers
            // its children and puts its own label before theirs.
            ktTopic* p = below->parentTopic();
            if (!p || p->hasItemFlag(if_LABEL_CACHED) || p->outlineLabelStyle() == ktTopic::ls_NONE
                || !p->addsParentLabel())
                break;
            chain.push_back(p);
            below = p;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            (*it)->cacheOwnLabel();
    }
    return m_cachedLabel;
}

void ktItem::cacheOwnLabel()
{
    ktTopic* p = parentTopic();
    // An item without a parent topic keeps an empty label until it is
    // invalidated.
    setCachedOutlineLabel(p ? calcOutlineLabel() : QString());
    if (p)
        p->updateLabelWidth();
}

QString ktItem::calcOutlineLabel()
{
    ktTopic* p = parentTopic();
    if (!p || p->outlineLabelStyle() == ktTopic::ls_NONE)
        return QString();
    const int i = p->indexOfChild(this);
    if (i < 0) {
        vlm::failedCheck("ktitem", __LINE__, QStringLiteral("expected valid index"));
        return QString();
    }
    const QString text = labelText(p->outlineLabelStyle(), i);
    if (p->addsParentLabel()) {
        const QString parentLabel = p->outlineLabel();
        if (!parentLabel.isEmpty())
            return parentLabel + QLatin1Char('.') + text;
    }
    return text;
}

QString ktItem::predecessorsText()
{
    if (hasItemFlag(if_PREDS_CACHED))
        return task().cachedPreds;
    QString text;
    ktTopic* project = projectTopic();
    if (project) {
        std::vector<snc::dlink*> links;
        {
            QMutexLocker lock(&itemListMutex());
            links = this->links();
        }
        for (snc::dlink* l : links)
            l->updatePositionKey(project);
        // Stable: links to the same place keep their own order.
        std::stable_sort(links.begin(), links.end(), snc::dlink::lessByPositionKey);
        for (snc::dlink* l : links) {
            if (ktItem* target = dynamic_cast<ktItem*>(l->target()))
                text += target->outlineLabel();
            text += QLatin1Char(';');
        }
        text.chop(1);
    }
    setCachedPredecessorsText(text);
    return text;
}

// --- labels of topics ------------------------------------------------------------

int ktTopic::outlineLabelCode() const
{
    return outlineLabelStyle() * 2 + (addsParentLabel() ? 1 : 0);
}

void ktTopic::setOutlineLabelCode(int code)
{
    const quint32 style = quint32((code >> 1) & 7);
    m_topicFlags = (m_topicFlags & ~quint32(tf_LABEL_STYLE_MASK | tf_LABEL_PREFIX)) | (style << kLabelStyleShift)
        | ((code & 1) ? quint32(tf_LABEL_PREFIX) : 0u);
}

void ktTopic::setOutlineLabelStyle(int style)
{
    m_topicFlags = (m_topicFlags & ~quint32(tf_LABEL_STYLE_MASK)) | ((quint32(style) & 7) << kLabelStyleShift);
    invalidateChildLabels();
    markModified(dbp::mk_OUTLINE_LABEL);
}

void ktTopic::setAddParentLabel(bool on)
{
    if (projectTopic()) {
        VLM_FAIL(QStringLiteral("can't change outline label for project members"));
        return;
    }
    if (on)
        m_topicFlags |= tf_LABEL_PREFIX;
    else
        m_topicFlags &= ~quint32(tf_LABEL_PREFIX);
    invalidateChildLabels();
    markModified(dbp::mk_OUTLINE_LABEL);
}

void ktTopic::invalidateChildLabels()
{
    // The topics whose children carry their labels, walked with a stack of
    // our own: a chain of any depth stays off the call stack.
    std::vector<ktTopic*> todo{this};
    while (!todo.empty()) {
        ktTopic* topic = todo.back();
        todo.pop_back();
        topic->m_topicFlags = (topic->m_topicFlags & ~quint32(tf_LABEL_WIDTH_MASK)) | tf_LABEL_WIDTH_STALE;
        const std::vector<snc::cit*>& children = topic->m_children;
        for (auto c = children.rbegin(); c != children.rend(); ++c) {
            ktItem* it = asItem(*c);
            if (!it)
                continue;
            it->invalidateOutlineLabel();
            // Their children carry this child's label.
            ktTopic* t = dynamic_cast<ktTopic*>(it);
            if (t && t->addsParentLabel())
                todo.push_back(t);
        }
    }
}

void ktTopic::updateLabelWidth()
{
    if (!isLabelWidthStale())
        return;
    // Cleared first: the children's labels below come back here.
    m_topicFlags &= ~quint32(tf_LABEL_WIDTH_STALE | tf_LABEL_WIDTH_MASK);
    int width = 0;
    for (snc::cit* c : m_children) {
        ktItem* it = asItem(c);
        if (!it)
            continue;
        const QString label = it->outlineLabel();
        if (label.isEmpty())
            break;
        width = qMax(width, labelPixelWidth(label));
    }
    // Seven bits: a wider column saturates rather than wrapping to a narrow one.
    const quint32 stored = quint32(qMin(width, int(kMaxLabelWidth)));
    m_topicFlags |= stored << kLabelWidthShift;
}

int ktTopic::labelIndent() const
{
    return folderType() == ft_PROJECT ? dbp::row_height() : 0;
}

// --- summaries --------------------------------------------------------------------

int ktTopic::progressPercent() const
{
    if (!isSummary())
        return toDoDonePercent();
    return task().summaryCount > 0 ? int(task().summarySum / task().summaryCount) : 0;
}

double ktTopic::taskDuration() const
{
    return isSummary() ? task().sumDuration : ktItem::taskDuration();
}

double ktTopic::taskCost() const
{
    return isSummary() ? task().sumCost : ktItem::taskCost();
}

void ktTopic::setToDoDonePercent(int percent)
{
    if (isSummary()) {
        VLM_FAIL(QStringLiteral("can not change done on summary topic"));
        return;
    }
    ktItem::setToDoDonePercent(percent);
}

void ktTopic::setSummarySchedule(double duration, double cost)
{
    TaskData& t = taskData();
    t.sumDuration = duration;
    t.sumCost = cost;
}

void ktTopic::resetSummary()
{
    snc::walkSubtree(this, [](snc::cit* n) {
        auto* t = dynamic_cast<ktTopic*>(n);
        if (!t)
            return true;
        if (t->outlineLabelStyle() == ls_NONE)
            t->m_topicFlags =
                (t->m_topicFlags & ~quint32(tf_LABEL_STYLE_MASK)) | (quint32(ls_DECIMAL) << kLabelStyleShift);
        t->m_topicFlags |= tf_LABEL_PREFIX;
        if (t->m_task) {
            t->m_task->summaryCount = 0;
            t->m_task->summarySum = 0;
        }
        return true;
    });
}

void ktTopic::sumProgress()
{
    // Every leaf task weighs the same, however deep it lies. A summary
    // topic's totals join its parent's once its own children are summed,
    // in child order; one frame per open summary on the heap, not on the
    // call stack.
    struct Frame {
        ktTopic* topic;
        size_t next;
    };
    std::vector<Frame> open{{this, 0}};
    while (!open.empty()) {
        Frame& f = open.back();
        ktTopic* topic = f.topic;
        if (f.next >= topic->m_children.size()) {
            open.pop_back();
            if (!open.empty()) {
                ktTopic* parent = open.back().topic;
                if (topic->m_task) {
                    parent->taskData().summaryCount += topic->m_task->summaryCount;
                    parent->taskData().summarySum += topic->m_task->summarySum;
                }
            }
            continue;
        }
        ktItem* it = asItem(topic->m_children[f.next++]);
        if (!it)
            continue;
        if (ktTopic* t = it->summaryTopic()) {
            open.push_back({t, 0}); // f is not used past this point
        } else {
            TaskData& sum = topic->taskData();
            sum.summaryCount += 1;
            sum.summarySum += it->toDoDonePercent();
        }
    }
}

void ktTopic::refreshStructure()
{
    if (folderType() == ft_RECYCLE)
        return;
    rebuildMarkedChildren();
    invalidateChildLabels();
    if (ktTopic* p = projectTopic())
        p->updateProjectSummaries();
    // A child came or went: the project's plan changed.
    notePlanChange();
}

void ktTopic::updateProjectSummaries()
{
    if (folderType() != ft_PROJECT)
        return;
    resetSummary();
    invalidateChildLabels();
    sumProgress();
}

void ktTopic::clearScheduleMarks()
{
    snc::walkSubtree(this, [](snc::cit* n) {
        if (auto* topic = dynamic_cast<ktTopic*>(n))
            topic->m_itemFlags &= ~quint32(if_SCHEDULED | if_SUMMARY_SCHEDULED);
        else if (ktItem* it = asItem(n))
            it->setItemFlag(if_SCHEDULED, false);
        return true;
    });
}

// --- subtree tests ----------------------------------------------------------------

namespace {
// Whether test holds for the topic and every descendant; stops at the first
// item for which it does not. The walk changes nothing.
template <class Test>
bool holdsInSubtree(const ktTopic* topic, Test test)
{
    return snc::walkSubtree(const_cast<ktTopic*>(topic), [&test](snc::cit* n) {
        const auto* it = dynamic_cast<const ktItem*>(n);
        return !it || test(it);
    });
}
} // namespace

bool ktTopic::isSubtreeDone() const
{
    return holdsInSubtree(this, [](const ktItem* it) { return it->isToDoDone(); });
}

bool ktTopic::isSubtreeRetired() const
{
    return holdsInSubtree(this, [](const ktItem* it) { return it->isRetired(); });
}
