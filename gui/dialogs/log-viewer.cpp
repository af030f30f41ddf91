// The log viewer's dialog, its scenes and the filter editor.
#include "dialogs/log-viewer.h"

#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/sync-status-view.h"
#include "frame/wait-cursor.h"
#include "frame/window-services.h"
#include "scene/hud-button.h"
#include "scene/outline-gitem.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Failed checks name the viewer.
void logViewFail(int line, const QString& message)
{
    vlm::failedCheck("LogView", line, message);
}
} // namespace

void openLogView(int tab, const QString& syncArea)
{
    // exec() returns only once the dialog is closed, so the dialog can live on the stack. Without
    // a main window the cast gives null and the dialog has no parent.
    LogView view(tab, syncArea, qobject_cast<QWidget*>(dbp::mainWindow()));
    view.exec();
}

void installLogViewer()
{
    dbp::setLogViewOpener([](int page, const QString& compositeId) { openLogView(page, compositeId); });
}

// --- the builder -----------------------------------------------------------------------

LogBuilder::LogBuilder(OutlineSceneBase* scene)
    : SingletonPanelBuilder<OutlinePanel>(scene, new OutlinePanel(scene, 0.0), false, 0)
{
}

void LogBuilder::build(double y)
{
    // The base build has to come first, since the panel is looked up in the scene right after it.
    SingletonPanelBuilder<OutlinePanel>::build(y);
    OutlineSceneBase* s = scene();
    auto* panel = s ? dynamic_cast<OutlinePanel*>(s->panelAt(0)) : nullptr;
    if (!panel) {
        logViewFail(__LINE__, QStringLiteral("expected outline panel"));
        return;
    }
    // Long lines wrap, lines are read only, and a line has no marks.
    panel->setFlag(ProtoPanel::pf_WRAPPED_TITLES | ProtoPanel::pf_ITEM_FONTS);
    panel->clearFlag(ProtoPanel::pf_HOTSPOT_BULLET | ProtoPanel::pf_TODO_BOX | ProtoPanel::pf_CURRENT_MARKS
                     | ProtoPanel::pf_EDITABLE_TITLES);
    panel->setFlag(ProtoPanel::pf_ANNOTATIONS);
    if (!panel->topic()) {
        // The root of a log is no line of it.
        panel->setTopicAsRow(false);
        // The hoisted topic is the log's root, which LogView::buildScene sets before it installs
        // this builder. A panel that already has a topic keeps it.
        panel->attachTopic(s->hoisted(), 0.0);
    }
    // The annotation is handed to the row, so this has to follow the attaching that gives the
    // panel its topic. Group titles such as "BEGIN SYNC" are plain topics, not log lines, and are
    // passed over.
    for (ProtoGItem* row : panel->rows()) {
        auto* line = dynamic_cast<ktLogLine*>(row->item());
        auto* g = dynamic_cast<ktGItem*>(row);
        if (line && g)
            g->setAnnotation(line->annotation);
    }
}

// --- the dialog ---------------------------------------------------------------------------

namespace {
OutlineView* makeLogView(LogView* owner, OutlineSceneBase** scene)
{
    // The view is a child of the dialog and goes with it. The scene is handed back through the
    // out-parameter because the dialog's destructor deletes it explicitly.
    auto* view = new OutlineView(owner);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    *scene = new OutlineSceneBase(view);
    (*scene)->setPolicy(op_CLASSIC);
    // Log lines are read, never edited or deleted.
    (*scene)->setRowsReadOnly(true);
    return view;
}
} // namespace

// Sets up the widgets and the filter only; the logs are read when the dialog is first shown.
LogView::LogView(int tab, const QString& syncArea, QWidget* parent) : QDialog(parent), m_syncArea(syncArea)
{
    readFilters();
    workingView = makeLogView(this, &workingScene);
    syncView = makeLogView(this, &syncScene);
    archiveView = makeLogView(this, &archiveScene);
    archiveView->setMinimumHeight(300);
    connect(archiveScene, &QGraphicsScene::selectionChanged, this, &LogView::selectionChangedOnArcLog);

    auto* syncPage = new QWidget(this);
    auto* syncLayout = new QVBoxLayout(syncPage);
    syncAreaCombo = new QComboBox(syncPage);
    syncLayout->addWidget(syncAreaCombo);
    syncLayout->addWidget(syncView);
    // Connected while the combo is still empty, so that the first entry loadSyncAreas adds already
    // triggers the reading of its log.
    connect(syncAreaCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LogView::SyncDirCurrentIndexChanged);

    tabs = new QTabWidget(this);
    // The order of the pages must agree with tab_WORKING, tab_SYNC and tab_ARCHIVES, by which
    // sceneOfTab and viewOfTab choose.
    tabs->addTab(workingView, QStringLiteral("Working Log"));
    tabs->addTab(syncPage, QStringLiteral("Sync Log"));
    tabs->addTab(archiveView, QStringLiteral("Log Archives"));
    // Connected after the pages are in, so adding the first one causes no layout, but before the
    // requested tab is selected below, so that change does.
    connect(tabs, &QTabWidget::currentChanged, this, &LogView::currentTabChanged);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    // -1 keeps the first tab, the working log.
    if (tab != -1)
        tabs->setCurrentIndex(tab);
    resize(500, 600);
}

LogView::~LogView()
{
    // Emptying the archive scene can change its selection, and selectionChangedOnArcLog must not
    // run, add combo entries or load a log while the dialog is being taken down.
    disconnect(archiveScene, nullptr, this, nullptr);
    // The scenes go before the roots: their rows show topics of these trees, so the references are
    // given up only when no scene is left.
    for (OutlineSceneBase* s : {workingScene, syncScene, archiveScene}) {
        s->clear();
        delete s;
    }
    replaceRoot(m_workingRoot, nullptr);
    replaceRoot(m_syncRoot, nullptr);
    replaceRoot(m_archiveRoot, nullptr);
}

// Gives null for an index that is no tab, such as the -1 of an empty tab widget; callers have to
// check.
OutlineSceneBase* LogView::sceneOfTab(int index) const
{
    switch (index) {
    case tab_WORKING: return workingScene;
    case tab_SYNC: return syncScene;
    case tab_ARCHIVES: return archiveScene;
    default: return nullptr;
    }
}

OutlineView* LogView::viewOfTab(int index) const
{
    switch (index) {
    case tab_WORKING: return workingView;
    case tab_SYNC: return syncView;
    case tab_ARCHIVES: return archiveView;
    default: return nullptr;
    }
}

void LogView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The logs are read once; "Refresh" and the filter read them again.
    if (m_loaded)
        return;
    // Set before the reading starts, so a later show event finds it set and keeps the rows as they
    // are.
    m_loaded = true;
    loadSyncAreas();
    loadWorkingLog();
    loadLogArchives();
    buildWorkingScene();
    // When a sync folder was found, the combo's signal has already built this scene. When none
    // was, nothing was read and this call still gives the tab its buttons.
    buildSyncScene();
    buildArchiveScene();
    // With the dialog as the receiver, Qt drops the call if the dialog is destroyed before the
    // delay is over.
    QTimer::singleShot(kPostBuildDelayMs, this, &LogView::initPostBuild);
}

// Takes over the one reference a loader returns with a new root and gives up the one held on the
// old root. With null it only lets go, as the destructor needs.
void LogView::replaceRoot(ktTopic*& root, ktTopic* with)
{
    if (root)
        root->release();
    root = with;
}

void LogView::readFilters()
{
    // The settings are the link to EditLogFilter, which writes them. m_filter is a copy, so this
    // has to run again before a changed filter takes effect.
    m_filter.in = AppSettings::logInFilter();
    m_filter.out = AppSettings::logOutFilter();
}

void LogView::loadWorkingLog()
{
    replaceRoot(m_workingRoot, logview::loadWorkingLog(dbp::run_log_path(), m_filter));
}

void LogView::loadSyncLog(const QString& path)
{
    replaceRoot(m_syncRoot, logview::loadSyncLog(path));
}

void LogView::loadLogArchives()
{
    replaceRoot(m_archiveRoot, logview::loadLogArchives(dbp::sync_log_archives_dir()));
}

void LogView::loadSyncAreas()
{
    // The first entry becomes current as it is added, and its log is read.
    for (const logview::SyncArea& area : logview::listSyncAreas(dbp::appDataRootDir()))
        syncAreaCombo->addItem(area.label, area.logPath);
    // Without a requested area, or when none of the entries matches it, the first entry stays
    // current.
    if (m_syncArea.isEmpty())
        return;
    const QFileInfo wanted(dbp::sync_log_path(m_syncArea));
    for (int i = 0; i < syncAreaCombo->count(); ++i) {
        // Comparing as QFileInfo rather than as text lets two spellings of the path of one
        // existing file match.
        if (QFileInfo(syncAreaCombo->itemData(i).toString()) == wanted) {
            syncAreaCombo->setCurrentIndex(i);
            break;
        }
    }
}

void LogView::buildScene(OutlineSceneBase* scene, OutlineView* view, ktTopic* root, bool withLineButtons)
{
    dbp::WaitCursor wait;
    scene->deletePanels();
    if (root) {
        // The root must be hoisted before the rebuild, because LogBuilder::build attaches whatever
        // topic the scene has hoisted. Without a root the scene gets no builder here, only its
        // buttons.
        scene->setHoisted(root);
        scene->setBuilder(new LogBuilder(scene));
        view->rebuild();
    }
    scene->addHudButton(new HudButton(this, hb_CLOSE, QStringLiteral("Close"), QString()));
    if (withLineButtons) {
        scene->addHudButton(new HudButton(this, hb_COPY, QStringLiteral("Copy"), QString()));
        scene->addHudButton(new HudButton(this, hb_FIND, QStringLiteral("Find"), QString()));
        scene->addHudButton(new HudButton(this, hb_FILTER, QStringLiteral("Filter"), QString()));
    }
    // Shown at once: a build that no later layout follows (another sync
    // log chosen) keeps its buttons.
    scene->layoutFloatingButtons();
}

void LogView::buildWorkingScene()
{
    buildScene(workingScene, workingView, m_workingRoot, false);
}

void LogView::buildSyncScene()
{
    // The only scene built with Copy and Find, which work on the selected line of the current tab.
    buildScene(syncScene, syncView, m_syncRoot, true);
}

void LogView::buildArchiveScene()
{
    buildScene(archiveScene, archiveView, m_archiveRoot, false);
}

void LogView::buildAll()
{
    // Works from the roots already in memory and reads no file; a caller that wants fresh lines
    // runs the loaders first.
    buildWorkingScene();
    buildSyncScene();
    buildArchiveScene();
    QTimer::singleShot(kPostBuildDelayMs, this, &LogView::initPostBuild);
}

void LogView::initPostBuild()
{
    for (OutlineSceneBase* s : {workingScene, syncScene, archiveScene})
        s->updateAll();
}

void LogView::cancelWindow()
{
    // The panels of the other two scenes are left to the destructor, which runs once exec() has
    // returned in openLogView.
    workingScene->deletePanels();
    reject();
}

void LogView::refreshView()
{
    // The sync log is not among the logs read here: its scene is rebuilt from the root last loaded
    // for the combo's current entry.
    loadWorkingLog();
    loadLogArchives();
    buildAll();
}

void LogView::rebuild()
{
    buildAll();
}

void LogView::currentTabChanged(int index)
{
    if (OutlineSceneBase* s = sceneOfTab(index))
        s->updateLayout();
}

void LogView::SyncDirCurrentIndexChanged(int idx)
{
    // The sync log is chosen by the path in the entry's data; the label is only for display. This
    // runs for an entry the user picks, for the first one added, and for an archive selected on
    // the third tab.
    loadSyncLog(syncAreaCombo->itemData(idx).toString());
    buildSyncScene();
}

void LogView::outlineHudButtonPressed(int _id, int _data)
{
    (void)_data;
    switch (_id) {
    case hb_CLOSE: cancelWindow(); break;
    case hb_FILTER: viewFilter(); break;
    case hb_FIND: viewFind(); break;
    case hb_COPY: viewCopy(); break;
    default: break;
    }
}

void LogView::viewFilter()
{
    EditLogFilter editor;
    editor.exec();
    // The editor stores its texts only on OK, so after a cancel there is nothing new to read.
    if (!editor.isAccepted())
        return;
    // Must come before loadWorkingLog, which filters with m_filter and not with the settings.
    readFilters();
    loadWorkingLog();
    loadLogArchives();
    buildAll();
}

ktItem* LogView::selectedLine() const
{
    OutlineSceneBase* s = sceneOfTab(tabs->currentIndex());
    // The message box is shown here for a missing scene and a missing selection alike, so callers
    // just return on null. The item returned still belongs to the log's tree; the caller gets no
    // reference of its own.
    ProtoGItem* row = s ? s->selectedGItem(true) : nullptr;
    if (!row || !row->item()) {
        dbp::message_box(QStringLiteral("select item to proceed"));
        return nullptr;
    }
    return row->item();
}

void LogView::viewCopy()
{
    ktItem* line = selectedLine();
    if (!line)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        logViewFail(__LINE__, QStringLiteral("failed to get global clipboard"));
        return;
    }
    // Copies the title, not the trimmed displayTitle(), so the text keeps the line end it was read
    // with.
    clipboard->setText(line->title());
}

void LogView::viewFind()
{
    ktItem* selected = selectedLine();
    if (!selected)
        return;
    const QString line = selected->title();
    QString syid;
    int kind = 1;
    if (!logview::parseSyncIdLine(line, &syid, &kind)) {
        dbp::message_box(QStringLiteral("Selected string does not contain valid sync ID(sid=XXXX-XXXX):") + line);
        return;
    }
    bool found = false;
    // Two answers come back: the result says whether the item was reached, found whether it exists
    // at all. Only the mix of not reached but found leads on to the question about retired items.
    // On success the dialog stays open.
    if (locate_by_syid(syid, found, kind))
        return;
    if (!found) {
        dbp::message_box(
            QStringLiteral("Failed to locate item in database by SYID %1. Item was deleted or SYID was changed").arg(syid));
        return;
    }
    // With retired items already shown, being retired cannot explain the miss, so it is reported
    // as a failed check instead of asking the user.
    if (AppSettings::showRetired()) {
        logViewFail(__LINE__, QStringLiteral("failed to locate item by SYID ") + syid);
        return;
    }
    const QString question = QStringLiteral(
        "Failed to locate item in outline by SYID %1. The item is market as 'retired' and option to show retired "
        "nodes is disabled. Would you like to enable retired in outline?").arg(syid);
    if (!dbp::confirm_box(question, this))
        return;
    // The setting has to change before the second attempt, which would otherwise meet the same
    // hidden item. Declining the question leaves both the setting and the dialog as they were.
    AppSettings::setShowRetired(true);
    locate_by_syid(syid, found, kind);
    cancelWindow();
}

void LogView::selectionChangedOnArcLog()
{
    // The signal also comes when a selection is cleared; there is no row then and the sync tab
    // keeps its log.
    ProtoGItem* row = archiveScene->selectedGItem(true);
    auto* line = row ? dynamic_cast<ktLogLine*>(row->item()) : nullptr;
    if (!line)
        return;
    // The archive folder's path ends with "/".
    const QString path = dbp::sync_log_archives_dir() + line->title();
    // Looking the path up first lets an archive selected again reuse its "history:" entry instead
    // of adding a second one.
    int index = syncAreaCombo->findData(path);
    if (index < 0) {
        syncAreaCombo->addItem(QStringLiteral("history:") + line->title(), path);
        index = syncAreaCombo->count() - 1;
    }
    // Changing the index is what loads the log, through SyncDirCurrentIndexChanged. If the entry
    // is already current, no signal comes and nothing is read again.
    syncAreaCombo->setCurrentIndex(index);
}

// --- the filter editor ---------------------------------------------------------------------

EditLogFilter::EditLogFilter() : QDialog(nullptr)
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto addRow = [&](const QString& label, const QString& text) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, this));
        auto* edit = new QLineEdit(text, this);
        row->addWidget(edit);
        layout->addLayout(row);
        return edit;
    };
    inFilterEdit = addRow(QStringLiteral("In-Filter:"), AppSettings::logInFilter());
    outFilterEdit = addRow(QStringLiteral("Out-Filter:"), AppSettings::logOutFilter());
    auto* buttons = new QHBoxLayout;
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::released, this, &EditLogFilter::acceptWindow);
    connect(cancelButton, &QPushButton::released, this, &EditLogFilter::cancelWindow);
}

void EditLogFilter::acceptWindow()
{
    AppSettings::setLogInFilter(inFilterEdit->text());
    AppSettings::setLogOutFilter(outFilterEdit->text());
    // close() ends the dialog as rejected even after OK, so exec()'s result cannot tell the two
    // buttons apart; viewFilter asks isAccepted() instead.
    m_accepted = true;
    close();
}

void EditLogFilter::cancelWindow()
{
    // Neither filter setting is written, so edits in the two fields are lost.
    close();
}
