// The project schedule: working-day dates of every item of a project, the
// hull of each topic's children, and the project's start, span and task
// list.
//
// The walk follows dependency links from an item to its predecessors, so a
// long chain of tasks would make a deep recursion; it runs on an explicit
// stack of frames instead, visiting items in the same order a recursive
// walk would.
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <algorithm>
#include <cmath>

#define VLM_UNIT "ktprjext"

namespace {

// Saturday and Sunday are not working days; there is no holiday calendar.
bool isWeekend(const QDate& d)
{
    return d.dayOfWeek() > 5;
}

QDate nextWorkingDay(QDate d)
{
    d = d.addDays(1);
    while (d.isValid() && isWeekend(d))
        d = d.addDays(1);
    return d;
}

// Durations beyond this are nonsense from a damaged row; they are capped
// so that the dates stay in range.
constexpr double kMaxWorkingDays = 1000000.0;

// The finish of a task of the given duration starting on start: the n-th
// working day after it, where a fractional duration counts as the next whole
// number; start itself for a duration of 0 or less.
QDate finishAfter(const QDate& start, double duration)
{
    if (!(duration > 0) || !start.isValid())
        return start;
    qint64 n = qint64(std::ceil(std::min(duration, kMaxWorkingDays)));
    QDate d = nextWorkingDay(start);
    --n;
    // Whole weeks keep the weekday; the rest is at most four steps.
    d = d.addDays(7 * (n / 5));
    for (n %= 5; n > 0; --n)
        d = nextWorkingDay(d);
    return d;
}

ktItem* predecessorOf(const snc::dlink* link)
{
    return dynamic_cast<ktItem*>(link->target());
}

QString dateText(const QDate& d)
{
    return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("<invalid>");
}

// One run of the walk from one item or topic, with the recursion of the
// schedule steps kept in frames.
class ScheduleWalk {
public:
    explicit ScheduleWalk(ktPrjRoot* root) : m_root(root) {}

    bool run(ktItem* first, bool topicStep)
    {
        push(first, topicStep ? TopicStep : ItemStep);
        bool result = false;
        while (!m_frames.empty()) {
            const size_t top = m_frames.size() - 1;
            const Outcome o = m_frames[top].kind == ItemStep ? stepItem(top) : stepTopic(top);
            if (o == Continue)
                continue;
            result = o == Succeeded;
            m_frames.pop_back();
            m_lastResult = result;
        }
        return result;
    }

private:
    enum Kind { ItemStep, TopicStep };
    enum Phase { Enter, Links, AfterPredecessor, AfterSelf, Children, AfterChild };
    enum Outcome { Continue, Succeeded, Failed };

    struct Frame {
        ktItem* item;
        Kind kind;
        Phase phase;
        size_t next;
        QDate latest; // latest finish among the predecessors seen so far
    };

    void push(ktItem* item, Kind kind) { m_frames.push_back({item, kind, Enter, 0, QDate()}); }

    // A predecessor or child is computed by its own kind of step.
    void pushNode(ktItem* item) { push(item, dynamic_cast<ktTopic*>(item) ? TopicStep : ItemStep); }

    Outcome stepItem(size_t i)
    {
        Frame& f = m_frames[i];
        ktItem* it = f.item;
        switch (f.phase) {
        case Enter:
            if (it->hasItemFlag(ktItem::if_SCHEDULED))
                return Succeeded;
            if (!m_root->pushWalk(it)) {
                vlm::failedCheck("ktitem", __LINE__,
                                 QStringLiteral("checkDependantWalkStack failed ") + it->toDebugString());
                return Failed;
            }
            if (!m_root->projectStart().isValid()) {
                vlm::failedCheck("ktitem", __LINE__,
                                 QStringLiteral("expected valid project start date %1 %2")
                                     .arg(it->toDebugString(), dateText(m_root->projectStart())));
                return Failed;
            }
            f.phase = Links;
            return Continue;
        case AfterPredecessor: {
            if (!m_lastResult) {
                vlm::failedCheck("ktitem", __LINE__, QStringLiteral("date-calc-error"));
                return Failed;
            }
            const ktItem* pred = predecessorOf(it->links()[f.next]);
            if (!pred->taskStartDate().isValid() || !pred->taskFinishDate().isValid())
                vlm::failedCheck("ktitem", __LINE__,
                                 QStringLiteral("expected dependent valid date %1 %2 %3")
                                     .arg(pred->toDebugString(), dateText(pred->taskStartDate()),
                                          dateText(pred->taskFinishDate())));
            // An invalid date orders before every valid one.
            if (pred->taskFinishDate() > f.latest)
                f.latest = pred->taskFinishDate();
            ++f.next;
            f.phase = Links;
            return Continue;
        }
        case Links:
            break;
        default:
            return Failed;
        }

        const auto& links = it->links();
        for (; f.next < links.size(); ++f.next) {
            if (ktItem* pred = predecessorOf(links[f.next])) {
                f.phase = AfterPredecessor;
                pushNode(pred); // f is not used after this
                return Continue;
            }
        }
        QDate start = m_root->projectStart();
        if (!links.empty()) {
            start = f.latest;
            if (!start.isValid())
                vlm::failedCheck("ktitem", __LINE__, QStringLiteral("expected valid date %1").arg(dateText(start)));
        }
        // The finish is the first day on which a successor may start.
        const QDate finish = finishAfter(start, it->taskDuration());
        it->setSchedule(start, finish, double(start.daysTo(finish)));
        if (!m_root->popWalk(it))
            vlm::failedCheck("ktitem", __LINE__, QStringLiteral("walk stack error ") + it->toDebugString());
        if (!start.isValid() || !finish.isValid())
            vlm::failedCheck("ktitem", __LINE__,
                             QStringLiteral("expected valid date %1 %2 %3")
                                 .arg(it->toDebugString(), dateText(start), dateText(finish)));
        it->setItemFlag(ktItem::if_SCHEDULED, true);
        return Succeeded;
    }

    Outcome stepTopic(size_t i)
    {
        Frame& f = m_frames[i];
        auto* t = static_cast<ktTopic*>(f.item);
        switch (f.phase) {
        case Enter:
            if (t->hasItemFlag(ktItem::if_SUMMARY_SCHEDULED))
                return Succeeded;
            // The topic's own links and its duration of the last run first.
            f.phase = AfterSelf;
            push(t, ItemStep);
            return Continue;
        case AfterSelf:
            if (!m_lastResult)
                return Failed;
            if (!t->taskStartDate().isValid() || !t->taskFinishDate().isValid())
                vlm::failedCheck("ktfolder", __LINE__,
                                 QStringLiteral("expected valid date %1 %2 %3")
                                     .arg(t->toDebugString(), dateText(t->taskStartDate()),
                                          dateText(t->taskFinishDate())));
            f.phase = Children;
            return Continue;
        case AfterChild:
            if (!m_lastResult)
                return Failed;
            ++f.next;
            f.phase = Children;
            return Continue;
        case Children:
            break;
        default:
            return Failed;
        }

        for (; int(f.next) < t->childCount(); ++f.next) {
            if (ktItem* child = t->childItemAt(int(f.next))) {
                f.phase = AfterChild;
                pushNode(child); // f is not used after this
                return Continue;
            }
        }
        if (t->hasChildren())
            summarize(t);
        t->setItemFlag(ktItem::if_SUMMARY_SCHEDULED, true);
        return Succeeded;
    }

    // A topic with children spans from its earliest child start to its
    // latest child finish, in calendar days, and costs what they cost.
    static void summarize(ktTopic* t)
    {
        QDate start;
        QDate finish;
        double cost = 0.0;
        bool first = true;
        for (snc::cit* c : t->children()) {
            const ktItem* child = dynamic_cast<const ktItem*>(c);
            if (!child)
                continue;
            if (first) {
                start = child->taskStartDate();
                finish = child->taskFinishDate();
                first = false;
            }
            if (child->taskStartDate() < start)
                start = child->taskStartDate();
            if (child->taskFinishDate() > finish)
                finish = child->taskFinishDate();
            cost += child->taskCost();
        }
        const double span = double(start.daysTo(finish));
        t->setSchedule(start, finish, span);
        t->setSummarySchedule(span, cost);
    }

    ktPrjRoot* m_root;
    std::vector<Frame> m_frames;
    bool m_lastResult = false;
};

} // namespace

// --- the steps of items and topics ----------------------------------------------

bool ktItem::calcSchedule(ktPrjRoot* walk)
{
    if (!walk) {
        vlm::failedCheck("ktitem", __LINE__, QStringLiteral("expected project root"));
        return false;
    }
    return ScheduleWalk(walk).run(this, false);
}

bool ktTopic::calcSchedule(ktPrjRoot* walk)
{
    if (!walk) {
        vlm::failedCheck("ktfolder", __LINE__, QStringLiteral("expected project root"));
        return false;
    }
    return ScheduleWalk(walk).run(this, true);
}

int ktItem::taskFinishOffsetDays() const
{
    const ktTopic* project = projectTopic();
    const ktPrjRoot* root = project ? project->prjRoot() : nullptr;
    if (!root) {
        vlm::failedCheck("ktitem", __LINE__, QStringLiteral("expected project root"));
        return 0;
    }
    return int(root->projectStart().daysTo(taskFinishDate()));
}

// --- the project ------------------------------------------------------------------

std::vector<ktItem*> ktPrjRoot::tasks() const
{
    std::vector<ktItem*> out;
    const auto* topic = dynamic_cast<const ktTopic*>(m_owner);
    if (!topic)
        return out;
    out.reserve(m_tasks.size());
    for (const HeldItem& t : m_tasks)
        if (topic->isAncestorOf(t))
            out.push_back(t);
    return out;
}

namespace {
dbp::PlanChangeListener& planChangeListener()
{
    static dbp::PlanChangeListener listener;
    return listener;
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

namespace dbp {
void setPlanChangeListener(PlanChangeListener listener)
{
    planChangeListener() = std::move(listener);
}

void ensureScheduleOf(const ktItem* item)
{
    if (!item || !item->isProjectMember())
        return;
    const ktTopic* project = item->projectTopic();
    if (project && project->hasPrjRoot())
        project->prjRoot()->ensureSchedule();
}
} // namespace dbp

void ktItem::notePlanChange()
{
    // The flag first: the walk up to a project is only made for members.
    if (!isProjectMember())
        return;
    ktTopic* project = projectTopic();
    if (project && project->hasPrjRoot())
        project->prjRoot()->noteChange();
}

void ktPrjRoot::noteChange()
{
    ++m_changes;
    // A job thread builds trees of its own; the views hear of the GUI
    // thread's changes only.
    auto* topic = dynamic_cast<ktTopic*>(m_owner);
    if (topic && planChangeListener() && onGuiThread())
        planChangeListener()(topic);
}

void ktPrjRoot::ensureSchedule()
{
    if (isScheduleStale())
        recalcSchedule();
}

void ktPrjRoot::recalcSchedule()
{
    ++m_recalcCount;
    // Whatever the run's outcome, it answers the changes noted until its
    // end (its own summaries among them): a dependency loop is not looked
    // for again at every view built.
    struct Answered {
        ktPrjRoot* root;
        ~Answered() { root->m_scheduledAt = root->m_changes; }
    } answered{this};
    auto* topic = dynamic_cast<ktTopic*>(m_owner);
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected project topic ") + toDebugString());
        return;
    }
    m_loopItemId = -1;
    m_walkStack.clear();
    m_duration = 0.0;
    if (!m_startTime.isValid())
        m_startTime = dbp::currentDateTimeUtc().toLocalTime();

    // The Monday of the start's week; a weekend start moves to the next one.
    QDate start = m_startTime.date();
    while (start.isValid() && isWeekend(start))
        start = start.addDays(1);
    if (start.isValid())
        start = start.addDays(1 - start.dayOfWeek());
    m_projectStart = start;

    topic->clearScheduleMarks();
    if (!topic->calcSchedule(this)) {
        qCDebug(vlmLog) << "dependency-loop detected" << m_loopItemId;
        VlmDB* db = dbp::dataDB();
        if (m_loopItemId != -1 && db && dbp::isDataDBOpen())
            if (auto* t = dynamic_cast<ktTopic*>(db->findItem(m_loopItemId)))
                qCDebug(vlmLog).noquote() << "dependency-loop" << t->toDebugString();
        return;
    }

    m_duration = topic->taskDuration();
    QDate end = m_projectStart.addDays(qint64(m_duration));
    end = end.addDays(7 - end.dayOfWeek());
    m_spanDays = double(m_projectStart.daysTo(end) + 1);
    if (m_spanDays < 7)
        VLM_FAIL(QStringLiteral("invalid date calculation %1 %2 %3 %4")
                     .arg(topic->title())
                     .arg(m_spanDays)
                     .arg(m_duration)
                     .arg(end.dayOfWeek()));
    if (m_spanDays < 30)
        m_spanDays = 30;

    std::vector<ktItem*> tasks;
    topic->collectTasks(tasks);
    // Stable, so a repeated run gives the same order for equal finishes.
    std::stable_sort(tasks.begin(), tasks.end(), [](const ktItem* a, const ktItem* b) {
        return a->taskFinishDate() > b->taskFinishDate();
    });
    m_tasks = std::vector<HeldItem>(tasks.begin(), tasks.end());

    if (topic->folderType() == ktTopic::ft_PROJECT)
        topic->updateProjectSummaries();
}
