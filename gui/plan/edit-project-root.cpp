/*
 * Runs a modal dialog over one project topic and writes its changes through SqlTransaction units,
 * so that file and memory change together. editProject builds the dialog, runs it and returns
 * m_result, which processEdit sets only once its unit has committed. For an existing project,
 * showing the dialog walks the project with two pipes; their held lists feed the button counts,
 * the filtered list and the retire and recycle actions, and the walks are repeated after an action
 * has run its unit. The column checks live in the rows of the "Columns" scene until OK reads them
 * back. m_newProject and m_inserted together tell who owns the project's reference: the dialog
 * releases it only while a new project stands outside the tree.
 */
#include "plan/edit-project-root.h"

#include "app/gui-helpers.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/text-painters.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/project.h"
#include "model/restore-point.h"
#include "plan/plan-headers.h"
#include "plan/table-panel.h"
#include "scene/ListPanel.h"
#include "scene/hud-button.h"
#include "scene/item-list-builder.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#define VLM_UNIT "EditProjectRoot"

namespace {
const QString kStoreFailed = QStringLiteral("Failed to store '%1'.");
constexpr int kTaskViewMinHeight = 150;
constexpr int kColumnsViewMinHeight = 200;
// One id for two uses: the pending hint asked about in the settings and the HUD button shown for
// it.
constexpr int kColumnsHint = 9;
constexpr int kNewProjectTasks = 3;

// The page that holds the "Columns" view: the check cells of its rows
// report their presses to the view's parent widget, which has nothing more
// to do with them.
class ColumnsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
public slots:
    // Empty because the check state stays in the rows; ColListBuilder::checkedColumns reads it
    // from there on OK.
    void outlineTmpSelectionBoxPressed(int, int) {}
};

// The task list of one filter id: a read-only list of the pipe's items.
// Its rows hold their own references; nothing here changes the outline, so
// the lists the dialog keeps stay true while the list is shown.
class TaskTypeBuilder : public ItemListBuilder {
public:
    // The lambda keeps the pipe by pointer and copies the list anew on each call, so the pipe must
    // outlive the calls. The dialog's destructor deletes the scenes in its body, before its pipe
    // members go.
    TaskTypeBuilder(OutlineSceneBase* scene, const EditProjectRoot::TaskTypePipe* pipe, int filterId)
        : ItemListBuilder(scene, VLM_UNIT, ProtoPanel::pf_THUMBNAILS | ProtoPanel::pf_ITEM_FONTS,
                          ProtoPanel::pf_READ_ONLY, [pipe, filterId] {
                              std::vector<ktItem*> items;
                              const std::vector<HeldItem>* source = pipe ? pipe->list(filterId) : nullptr;
                              // A null list means an id outside the four kinds, which is reported
                              // and shows no rows. A valid id with nothing in its list is normal
                              // and is not reported.
                              if (!source)
                                  VLM_FAIL(QStringLiteral("NA"));
                              else
                                  items.assign(source->begin(), source->end());
                              return items;
                          })
    {
    }
};

// Null, after a report, for a node that is no ktItem: the visitors must test the result before
// using it.
ktItem* asItem(snc::cit* c)
{
    auto* item = dynamic_cast<ktItem*>(c);
    if (!item)
        VLM_FAIL(QStringLiteral("expected item"));
    return item;
}

QString numberText(double v)
{
    return plan_number(v);
}
} // namespace

// --- the "Columns" tab ------------------------------------------------------------------

const std::vector<int>& ColListBuilder::optionalColumnOrder()
{
    // This order fixes the order of the rows, and through the rows the order of the ids that
    // checkedColumns returns and OK stores.
    static const std::vector<int> order = {TaskColumns::ct_DURATION, TaskColumns::ct_PREDECESSORS,
                                           TaskColumns::ct_COST, TaskColumns::ct_COMPLETION};
    return order;
}

ColListBuilder::ColListBuilder(OutlineSceneBase* scene)
    : SingletonPanelBuilder<TablePanel>(scene, new TablePanel(scene, 0), true, 0)
{
}

void ColListBuilder::build(double y)
{
    SingletonPanelBuilder<TablePanel>::build(y);
    OutlineSceneBase* s = scene();
    auto* table = s ? dynamic_cast<TablePanel*>(s->panelAt(0)) : nullptr;
    if (!table) {
        VLM_FAIL(QStringLiteral("expected outline panel"));
        return;
    }
    // The two fixed columns are added only to a table that has none, so a second build over the
    // same panel does not double them.
    if (table->columnCount() == 0) {
        table->addColumn(TaskColumns::ct_TMP_SELECT);
        table->addColumn(TaskColumns::ct_TITLE);
    }
    // Checks are taken from the stored settings at each build, so presses that OK has not stored
    // yet do not carry over to newly built rows.
    const QList<int>& stored = AppSettings::optionalColumns();
    double yRow = y;
    for (int id : optionalColumnOrder()) {
        auto* topic = new ColumnTopic(columnCaption(id, false), id);
        if (stored.contains(id))
            topic->setItemFlag(ktItem::if_CHECK_MARK, true);
        auto* row = new ktGTableItem(topic, table, 1);
        // The row holds the topic from here on.
        topic->release();
        // Rows are stacked by their own heights: from y = 0 with rows 20 high, the four land at 0,
        // 20, 40 and 60.
        row->setPos(table->x(), yRow);
        yRow += row->boundingRect().height();
        table->addGItem(row->item(), row);
    }
    if (AppSettings::isHintPending(kColumnsHint))
        s->addBottomItem(new HudButton(kColumnsHint));
}

// Walks the rows of panel 0 and ignores any that carry no ColumnTopic. With only the duration and
// cost rows checked the result is {ct_DURATION, ct_COST}. An absent panel gives the same empty
// list as no checks at all, so a caller that stores the result has to tell the two apart first.
QList<int> ColListBuilder::checkedColumns() const
{
    QList<int> ids;
    OutlineSceneBase* s = scene();
    ProtoPanel* panel = s ? s->panelAt(0) : nullptr;
    if (!panel)
        return ids;
    for (ProtoGItem* row : panel->rows()) {
        auto* column = dynamic_cast<ColumnTopic*>(row->item());
        if (column && column->hasItemFlag(ktItem::if_CHECK_MARK))
            ids.append(column->columnId());
    }
    return ids;
}

// --- pipes ---------------------------------------------------------------------------------

void EditProjectRoot::TaskPipe::visit(snc::cit* c)
{
    // Works as a pair with skipSubtree and relies on the walk visiting a node before asking
    // whether to skip below it. A done topic with three done children gives one entry, since the
    // walk then stops there. If one child is still open, the topic is not listed, the walk goes
    // on, and the two done children are listed on their own.
    ktItem* item = asItem(c);
    if (!item)
        return;
    auto* topic = dynamic_cast<ktTopic*>(item);
    // Retired is tested first and settles the matter: a retired topic with a child that is not
    // retired goes into neither list, even when it is done as well. An item that is no topic has
    // no subtree to ask about and counts by its own state.
    if (item->isRetired()) {
        if (!topic || topic->isSubtreeRetired()) {
            m_retired.emplace_back(item);
            m_retiredSet.insert(c);
        }
    } else if (item->isToDoDone()) {
        if (!topic || topic->isSubtreeDone()) {
            m_completed.emplace_back(item);
            m_completedSet.insert(c);
        }
    }
}

// Looks the node up in the sets filled by visit. Their raw pointers stay valid because the vectors
// hold the same items and clear empties both together. Only topics are expected here; anything
// else is reported and not skipped.
bool EditProjectRoot::TaskPipe::skipSubtree(snc::cit* c)
{
    if (!dynamic_cast<ktTopic*>(c)) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return false;
    }
    return m_retiredSet.count(c) || m_completedSet.count(c);
}

// Needed before each new walk: visit only appends, so old candidates would be counted again, and
// old set entries would cut the walk short.
void EditProjectRoot::TaskPipe::clear()
{
    m_retired.clear();
    m_completed.clear();
    m_retiredSet.clear();
    m_completedSet.clear();
}

void EditProjectRoot::TaskTypePipe::visit(snc::cit* c)
{
    // Summary items are in no list, and a retired item is in the retired list alone. The others
    // are always in the active list and may be in a second one: a done task is in active and
    // completed, an unfinished one at 50 percent in active and partial, and one at 0 or 1 percent
    // in active only.
    ktItem* item = asItem(c);
    if (!item || item->isSummary())
        return;
    if (item->isRetired()) {
        m_lists[tk_RETIRED - 1].emplace_back(item);
        return;
    }
    m_lists[tk_ACTIVE - 1].emplace_back(item);
    if (item->isToDoDone())
        m_lists[tk_COMPLETED - 1].emplace_back(item);
    else if (item->toDoDonePercent() >= 2)
        m_lists[tk_PARTIAL - 1].emplace_back(item);
}

void EditProjectRoot::TaskTypePipe::clear()
{
    for (auto& list : m_lists)
        list.clear();
}

const std::vector<HeldItem>* EditProjectRoot::TaskTypePipe::list(int kind) const
{
    // Kinds count from 1 and the array from 0, so tk_PARTIAL (3) reads m_lists[2]. A new kind
    // needs a larger array and a new upper bound here.
    if (kind < tk_ACTIVE || kind > tk_RETIRED)
        return nullptr;
    return &m_lists[kind - 1];
}

// --- the dialog ------------------------------------------------------------------------------

ktTopic* EditProjectRoot::editProject(ktTopic* project)
{
    const bool isNew = project == nullptr;
    if (isNew)
        project = ktTopic::newProjectTopic(QStringLiteral("project1"));
    // The result is read before the dialog is destroyed on return. No reference is added for the
    // caller: a new project that was applied is held by the tree.
    EditProjectRoot dialog(project, isNew);
    dialog.exec();
    return dialog.result();
}

EditProjectRoot::EditProjectRoot(ktTopic* project, bool newProject)
    : QDialog(nullptr), m_project(project), m_held(newProject ? nullptr : project), m_newProject(newProject)
{
    setModal(true);
    auto* buttons = new QHBoxLayout;
    m_okButton = new QPushButton(QStringLiteral("OK"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    connect(m_okButton, &QPushButton::released, this, &EditProjectRoot::processEdit);
    connect(m_cancelButton, &QPushButton::released, this, &EditProjectRoot::cancelWindow);

    auto* layout = new QVBoxLayout(this);
    // A new project gets the first page alone, so the filter, the two task buttons, both views and
    // both scenes stay null. Code that reaches them has to test the pointer or m_newProject first.
    if (m_newProject) {
        layout->addWidget(makeProjectPage());
    } else {
        auto* tabs = new QTabWidget;
        tabs->setTabPosition(QTabWidget::East);
        tabs->addTab(makeProjectPage(), QStringLiteral("Project"));
        tabs->addTab(makeDetailsPage(), QStringLiteral("Details.."));
        tabs->addTab(makeColumnsPage(), QStringLiteral("Columns"));
        layout->addWidget(tabs);
    }
    layout->addLayout(buttons);
    zero_layout_margins(layout);
    if (!m_project)
        return;
    // These checks come after the pages are built: a failure is reported, but the dialog still
    // opens with all its widgets. processEdit repeats both checks before it writes anything.
    if (m_project->folderType() != ktTopic::ft_PROJECT) {
        VLM_FAIL(QStringLiteral("expected project type"));
        return;
    }
    if (!m_project->prjRoot()) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return;
    }
    m_titleEdit->setFocus();
}

EditProjectRoot::~EditProjectRoot()
{
    // Covers a dialog destroyed without OK or Cancel. After either of them it does nothing, since
    // the project is then in the tree or the pointer is null.
    dropNewProject();
    // The scenes go before their views, panels first, hoisted topic
    // released.
    for (OutlineSceneBase* s : {m_taskScene, m_columnsScene}) {
        if (!s)
            continue;
        s->clear();
        delete s;
    }
}

QWidget* EditProjectRoot::makeProjectPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* first = new QHBoxLayout;
    // The page is made before the constructor checks the project, so a null project or one of
    // another type must pass here; the budget field is then left empty.
    ktPrjRoot* root = m_project && m_project->folderType() == ktTopic::ft_PROJECT ? m_project->prjRoot() : nullptr;
    m_titleEdit = new QLineEdit(m_project ? m_project->title() : QString());
    m_budgetEdit = new QLineEdit(root ? numberText(root->budget()) : QString());
    m_costLabel = new QLabel(QStringLiteral("Cost:%1").arg(numberText(m_project ? m_project->taskCost() : 0.0)));
    first->addWidget(new QLabel(QStringLiteral("Title:")));
    first->addWidget(m_titleEdit);
    first->addWidget(new QLabel(QStringLiteral("Budget:")));
    first->addWidget(m_budgetEdit);
    first->addWidget(m_costLabel);
    auto* second = new QHBoxLayout;
    m_calendar = new QCalendarWidget;
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    // Without a valid start date the calendar keeps its default, the current day. OK stores the
    // selected day in any case, so such a project gets a start date even if the calendar was not
    // touched.
    if (root && root->startTime().isValid())
        m_calendar->setSelectedDate(root->startTime().date());
    second->addWidget(new QLabel(QStringLiteral("Start on:")));
    second->addWidget(m_calendar);
    v->addLayout(first);
    v->addLayout(second);
    return page;
}

QWidget* EditProjectRoot::makeDetailsPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    auto* filterForm = new QVBoxLayout;
    m_filterCombo = new QComboBox;
    // Each entry carries its kind as item data and filterIndexChanged reads that, not the
    // position, so entries may be reordered without touching the pipe.
    m_filterCombo->addItem(QStringLiteral("Active Tasks"), TaskTypePipe::tk_ACTIVE);
    m_filterCombo->addItem(QStringLiteral("Completed Tasks"), TaskTypePipe::tk_COMPLETED);
    m_filterCombo->addItem(QStringLiteral("Partially Completed"), TaskTypePipe::tk_PARTIAL);
    m_filterCombo->addItem(QStringLiteral("Retired"), TaskTypePipe::tk_RETIRED);
    filterForm->addWidget(new QLabel(QStringLiteral("Task filter.")));
    filterForm->addWidget(m_filterCombo);
    auto* buttonForm = new QVBoxLayout;
    // Has no text yet: updateTaskButtons sets it with the count, and replaces the text of the
    // recycle button in the same way.
    m_retireButton = new QPushButton;
    m_recycleButton = new QPushButton(make_icon(QStringLiteral("recycle.png")), QStringLiteral("Recycle"));
    buttonForm->addWidget(m_retireButton);
    buttonForm->addWidget(m_recycleButton);
    top->addLayout(filterForm);
    top->addLayout(buttonForm);
    v->addLayout(top);

    m_taskView = new OutlineView(this);
    m_taskView->setMinimumHeight(kTaskViewMinHeight);
    m_taskScene = new OutlineSceneBase(m_taskView);
    m_taskScene->setHoisted(dbp::rootTopic());
    // The pipe is still empty here, so the view is not built yet; the first showEvent fills the
    // lists and builds it.
    m_taskScene->setBuilder(new TaskTypeBuilder(m_taskScene, &m_taskTypePipe, TaskTypePipe::tk_ACTIVE));
    v->addWidget(m_taskView);

    // Connected after the entries are added, because adding the first one to an empty combo box
    // moves the index from -1 to 0 and emits this signal.
    connect(m_filterCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EditProjectRoot::filterIndexChanged);
    connect(m_retireButton, &QPushButton::released, this, &EditProjectRoot::processRetireCompleted);
    connect(m_recycleButton, &QPushButton::released, this, &EditProjectRoot::processRecycleRetired);
    return page;
}

QWidget* EditProjectRoot::makeColumnsPage()
{
    auto* page = new ColumnsPage;
    m_columnsView = new OutlineView(this);
    m_columnsView->setMinimumHeight(kColumnsViewMinHeight);
    m_columnsScene = new OutlineSceneBase(m_columnsView);
    // Only the check boxes of the column list answer.
    m_columnsScene->setRowsReadOnly(true);
    m_columnsScene->setHoisted(dbp::rootTopic());
    m_columnsScene->setBuilder(new ColListBuilder(m_columnsScene));
    wrap_in_hbox(page, m_columnsView);
    // Built at once, unlike the task list, since it needs the settings and no walk. OK reads the
    // checks from these rows even when the tab was never opened.
    m_columnsView->rebuild();
    return page;
}

void EditProjectRoot::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A new project has neither the buttons nor the lists, and updateTaskButtons would report it
    // as an unexpected option.
    if (!m_newProject)
        updateTaskButtons();
}

bool EditProjectRoot::checkProject() const
{
    if (!m_project) {
        VLM_FAIL(QStringLiteral("expected project topic"));
        return false;
    }
    if (m_project->folderType() != ktTopic::ft_PROJECT) {
        VLM_FAIL(QStringLiteral("expected project type"));
        return false;
    }
    return true;
}

bool EditProjectRoot::checkExistingProject() const
{
    if (m_newProject) {
        VLM_FAIL(QStringLiteral("unexpected new project option"));
        return false;
    }
    return checkProject();
}

// Keeps a fixed order: checks, transaction, insertion of a new project, values, commit, and only
// then the setup and the columns. Each early return skips done(), so the dialog stays open for
// another OK or Cancel.
void EditProjectRoot::processEdit()
{
    if (!checkProject())
        return;
    ktPrjRoot* root = m_project->prjRoot();
    // Everything that can refuse is checked before a new project joins the
    // tree: a refusal leaves it detached, so Cancel may release it.
    if (!root) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return;
    }
    if (m_newProject && !m_inserted && m_project->parent()) {
        VLM_FAIL(QStringLiteral("expected detached topic"));
        return;
    }
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    // The new project with its tasks, or the changed values, reach the file
    // together or not at all; a file that takes nothing leaves memory as it
    // was.
    dbp::SqlTransaction unit(dbp::dataDB()->connection());
    if (!unit.isActive()) {
        reportStoreFailure();
        return;
    }
    // Taken before the first setter runs; the refused path below puts these values back into an
    // existing project.
    const QString oldTitle = m_project->title();
    const double oldBudget = root->budget();
    const QDateTime oldStart = root->startTime();
    if (m_newProject && !m_inserted) {
        RootTopic* dataRoot = dataRootTopic();
        if (!dataRoot || !dataRoot->appendChild(m_project)) {
            VLM_FAIL(QStringLiteral("failed to insert project"));
            return;
        }
        // The tree holds the dialog's reference from here on.
        m_inserted = true;
        // The tasks are titled task1 to task3. One that the project does not take still has its
        // first reference here, so it is released.
        for (int i = 1; i <= kNewProjectTasks; ++i) {
            auto* task = new ktTopic(QStringLiteral("task%1").arg(i));
            if (!m_project->appendChild(task))
                task->release();
        }
    }
    // Storing goes down one level at a time: from the data root it reaches the new project, and
    // the second call, from the project, reaches its tasks. An existing project skips the first
    // step.
    bool stored = !m_newProject || dataRootTopic()->ensurePersistant(1, ktItem::pf_ALL);
    if (stored) {
        m_project->setTitle(m_titleEdit->text());
        bool ok = false;
        // Empty or unreadable text leaves the budget as it was, with no message. "inf" and "nan"
        // do parse, so isfinite has to turn them away. The nearlyEqual test keeps a value that
        // merely went through the text field from counting as a change.
        const double budget = m_budgetEdit->text().toDouble(&ok);
        if (ok && std::isfinite(budget) && !ktItem::nearlyEqual(budget, root->budget()))
            root->setBudget(budget);
        root->setStartDate(m_calendar->selectedDate());
        stored = m_project->ensurePersistant(1, ktItem::pf_ALL);
    }
    // The commit is tried only when every store before it succeeded; either failure ends in the
    // same rollback.
    if (!stored || !unit.commit()) {
        unit.rollback();
        if (m_newProject) {
            takeBackNewProject();
        } else {
            // Back in memory only: the file never took the new values, and
            // a write of the old ones could only wait for the next commit.
            const bool recording = dbp::isPersistenceEnabled();
            dbp::setPersistenceEnabled(false);
            m_project->setTitle(oldTitle);
            root->setBudget(oldBudget);
            if (oldStart.isValid())
                root->setStartDate(oldStart.date());
            dbp::setPersistenceEnabled(recording);
        }
        reportStoreFailure();
        return;
    }
    // Reached only after the commit, so neither the setup, the column settings nor m_result can
    // belong to a project the file refused. The column settings are not part of the unit.
    m_project->setupProject();
    if (!m_newProject)
        applyColumns();
    m_result = m_project;
    done(QDialog::Accepted);
}

void EditProjectRoot::takeBackNewProject()
{
    if (!m_newProject || !m_inserted || !m_project)
        return;
    // Read first, because m_project is replaced below. The input fields are left alone, so the
    // next OK applies what the user typed to the replacement.
    const QString title = m_project->title();
    VlmDB* db = dbp::dataDB();
    // The project manager lets go of the project before it leaves the tree, so that it does not
    // keep a topic that is being dropped.
    if (db->hasProjectManager())
        db->projectManager()->unregisterTopic(m_project);
    // Its rows were rolled back (and unbound with the unit): it leaves the
    // tree without being marked, so nothing is written for it.
    OutlineRestorePoint::dropNew(m_project);
    m_project = ktTopic::newProjectTopic(title);
    // The replacement is detached and has its only reference here, as at the start: Cancel may
    // release it again, and the next OK inserts it.
    m_inserted = false;
}

void EditProjectRoot::reportStoreFailure()
{
    // Named as the user typed it: that is what could not be stored.
    const QString title = m_titleEdit ? m_titleEdit->text() : QString();
    VLM_FAIL(QStringLiteral("failed to store project ") + title);
    dbp::message_box(QStringLiteral("Failed to store the project '%1'.").arg(title));
}

void EditProjectRoot::applyColumns()
{
    if (m_newProject) {
        VLM_FAIL(QStringLiteral("unexpected for project option"));
        return;
    }
    // Without a built panel checkedColumns would return an empty list, and storing that would turn
    // every optional column off.
    if (!m_columnsScene || m_columnsScene->panelCount() == 0)
        return;
    auto* builder = dynamic_cast<ColListBuilder*>(m_columnsScene->builder());
    if (!builder)
        return;
    AppSettings::setOptionalColumns(builder->checkedColumns());
    // The slot is found by its name at run time, so a rename of refreshView has to be repeated in
    // this string.
    outlineServices().invokeSlot("refreshView");
}

void EditProjectRoot::dropNewProject()
{
    if (!m_newProject || m_inserted || !m_project)
        return;
    // The pointer is cleared with the release, so the call from the destructor after a Cancel does
    // not release a second time.
    m_project->release();
    m_project = nullptr;
}

void EditProjectRoot::cancelWindow()
{
    if (m_newProject && !m_inserted && !m_project)
        VLM_FAIL(QStringLiteral("expected topic"));
    dropNewProject();
    m_result = nullptr;
    done(QDialog::Rejected);
}

void EditProjectRoot::reject()
{
    // QDialog comes here for Escape and for closing the window, so both release a new project just
    // as the button does. cancelWindow must end with done(): calling reject() there would lead
    // back here without end.
    cancelWindow();
}

void EditProjectRoot::currentMarkPressed(int n)
{
    qCDebug(vlmLog) << "<<< currentMarkPressed" << n;
    cancelWindow();
}

void EditProjectRoot::updateTaskButtons()
{
    if (!checkExistingProject())
        return;
    if (!m_project->prjRoot()) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return;
    }
    // Both walks have to be repeated after a change to the project's tasks, since the counts, the
    // candidates and the filtered list all come from them. The counts are of list entries: a done
    // topic with three done children shows as [1].
    m_taskPipe.clear();
    m_project->walkPipe(m_taskPipe);
    if (m_retireButton)
        m_retireButton->setText(QStringLiteral("Retire completed tasks. [%1]").arg(m_taskPipe.completed().size()));
    else
        VLM_FAIL(QStringLiteral("expected retire button"));
    if (m_recycleButton)
        m_recycleButton->setText(QStringLiteral("Recycle retired. [%1]").arg(m_taskPipe.retired().size()));
    else
        VLM_FAIL(QStringLiteral("expected recycle button"));
    m_taskTypePipe.clear();
    m_project->walkPipe(m_taskTypePipe);
    rebuildTaskList();
}

void EditProjectRoot::rebuildTaskList()
{
    // Runs the current choice through the same path as a change of the filter, so the selection
    // survives a refresh.
    if (m_filterCombo)
        filterIndexChanged(m_filterCombo->currentIndex());
}

void EditProjectRoot::filterIndexChanged(int idx)
{
    if (!m_filterCombo || idx < 0 || idx >= m_filterCombo->count() || !m_taskScene)
        return;
    const int id = m_filterCombo->itemData(idx).toInt();
    qCDebug(vlmLog) << "filterIndexChanged" << id;
    if (m_taskView->owner() != this) {
        VLM_FAIL(QStringLiteral("expected scenebuilder as this"));
        return;
    }
    // The old panels go before the builder is replaced, and the rebuild comes last. Index 2, for
    // example, carries tk_PARTIAL (3), and the new builder then lists m_lists[2] of the pipe.
    m_taskScene->deletePanels();
    m_taskScene->setBuilder(new TaskTypeBuilder(m_taskScene, &m_taskTypePipe, id));
    m_taskView->rebuild();
}

bool EditProjectRoot::inProject(const ktItem* item) const
{
    return item && m_project && item->dataDb() && m_project->isAncestorOf(item);
}

void EditProjectRoot::processRetireCompleted()
{
    if (!checkExistingProject())
        return;
    // A copy, not a reference: the confirm box runs its own event loop, in which a refresh could
    // clear the pipe's lists. The copy keeps its own holds on the items, and the loop below runs
    // over the same items that were counted in the question.
    const std::vector<HeldItem> done = m_taskPipe.completed();
    if (done.empty()) {
        dbp::message_box(QStringLiteral("No completed task found in project '%1'").arg(m_project->title()));
        return;
    }
    if (!dbp::confirm_box(QStringLiteral("Please confirm retire %1 completed items").arg(done.size()), this))
        return;
    // All the marks reach the file together or none does; refused, memory
    // shows what the file holds.
    OutlineRestorePoint before;
    bool stored = false;
    {
        // The unit ends with this block, so it is gone before memory is restored and before the
        // message box opens.
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        stored = unit.isActive();
        for (const HeldItem& item : done) {
            if (!stored || !inProject(item))
                continue;
            // The row has to be kept before setRetired changes it, or restore would have nothing
            // but the new state to go back to.
            before.keepRow(item);
            item->setRetired(true);
        }
        stored = stored && unit.commit();
    }
    if (!stored) {
        before.restore();
        dbp::message_box(
            QStringLiteral("Failed to retire the completed tasks of '%1': nothing was retired.").arg(m_project->title()));
    }
    updateTaskButtons();
    mainServices().updateMainView(op_UNKNOWN, false);
}

void EditProjectRoot::processRecycleRetired()
{
    if (!checkExistingProject())
        return;
    const std::vector<HeldItem> retired = m_taskPipe.retired();
    if (retired.empty()) {
        dbp::message_box(QStringLiteral("No retired task found in project '%1'").arg(m_project->title()));
        return;
    }
    if (!dbp::confirm_box(QStringLiteral("Please confirm moving to RecycleBin %1 retired items").arg(retired.size()),
                          this))
        return;
    const HeldTopic bin(ktTopic::recycleBinTopic());
    if (!bin) {
        VLM_FAIL(QStringLiteral("failed to locate recycle bin"));
        dbp::message_box(QStringLiteral("Failed to store the recycle bin: nothing was moved."));
        return;
    }
    // The bin's folder and the moves reach the file together or not at
    // all; refused, memory goes back to what the file holds.
    OutlineRestorePoint before;
    // Set only when this call makes the folder, so a refusal drops that one and leaves a folder
    // from an earlier run in the bin.
    ktTopic* made = nullptr;
    bool stored = false;
    {
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        stored = unit.isActive();
        // Folders in the bin are found by title, so retired items of projects with the same title
        // gather in one folder.
        HeldTopic folder(bin->childTopicByTitle(m_project->title()));
        std::vector<HeldTopic> left;
        if (stored && !folder) {
            made = new ktTopic(m_project->title());
            before.keepChildren(bin);
            if (!bin->appendChild(made)) {
                made->release();
                VLM_FAIL(QStringLiteral("failed to ensure persistance"));
                return;
            }
            folder = HeldTopic(made);
            stored = bin->ensurePersistant(1, ktItem::pf_ALL);
        }
        for (const HeldItem& item : retired) {
            if (!stored)
                break;
            // Gone from the project while the box was open: nothing to move.
            if (!inProject(item)) {
                qCDebug(vlmLog) << "recycle: no longer in the project, skipped" << item->title();
                continue;
            }
            ktTopic* parent = item->parentTopic();
            // An item that may not move stays in the project without a message, and the others
            // still go.
            if (!folder->canAcceptChild(item) || !item->canMoveTo(folder))
                continue;
            // The parent's own notes may be renumbered by its store.
            before.keepRow(parent);
            before.keepChildren(parent);
            before.keepChildren(folder);
            before.keepPlace(item);
            // Each parent is listed once: three items taken from two parents lead to two stores
            // below.
            if (std::find(left.begin(), left.end(), parent) == left.end())
                left.emplace_back(parent);
            // The index must be read before the removal, as it is the place to return to if the
            // folder does not take the item. The tree's reference passes from the parent through
            // this code to the folder, hence the release when neither of them takes it.
            const int index = parent->indexOfChild(item);
            parent->removeChild(item);
            if (!folder->appendChild(item)) {
                // Back where it was rather than lost outside the tree.
                if (!parent->insertChild(item, index)) {
                    VLM_FAIL(QStringLiteral("failed to restore item ") + item->title());
                    item->release();
                }
            }
        }
        // The folder, then the parents the items left, one level each.
        stored = stored && folder->ensurePersistant(1, ktItem::pf_ALL);
        // After the first failure the remaining stores are skipped, and the commit with them.
        for (const HeldTopic& parent : left)
            stored = stored && parent->ensurePersistant(1, ktItem::pf_ALL);
        stored = stored && unit.commit();
    }
    if (!stored) {
        // The items return to their parents first, so they do not leave the tree along with the
        // folder dropped next.
        before.restore();
        if (made)
            OutlineRestorePoint::dropNew(made);
        dbp::message_box(QStringLiteral("Failed to move the retired tasks of '%1' to the recycle bin: nothing was "
                                        "moved.")
                             .arg(m_project->title()));
    }
    updateTaskButtons();
    mainServices().updateMainView(op_UNKNOWN, false);
}

#include "edit-project-root.moc"
