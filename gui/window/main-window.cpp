#include "window/main-window.h"

#include "app/gui-helpers.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/AlbumOfComments.h"
#include "editors/album-of-images.h"
#include "editors/card-holder.h"
#include "editors/editor-note-cards.h"
#include "editors/note-edit.h"
#include "editors/wspace-cards-layout.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/highlighter.h"
#include "frame/installation-id.h"
#include "model/ktfolder.h"
#include "plan/edit-project-root.h"
#include "plan/plan-project-views.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "scene/tab-control.h"
#include "frame/prompter.h"
#include "sync/bk-job.h"
#include "sync/sync-state.h"
#include "window/color-themes.h"
#include "window/image-download.h"
#include "window/outline-dialogs.h"
#include "window/outline-main.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdlib>

#define VLM_UNIT "MainWindow"

namespace {
QPointer<MainWindow> g_mainWindow;
} // namespace

MainWindow* mainWindow()
{
    return g_mainWindow;
}

int currentMainPolicy()
{
    MainWindow* mw = g_mainWindow;
    return mw ? mw->policy() : -1;
}

void updateMainView(int policy, bool force)
{
    if (MainWindow* mw = g_mainWindow)
        mw->updateMainView(policy, force);
}

bool showItemInPolicy(ktItem* item, int policy)
{
    MainWindow* mw = g_mainWindow;
    if (!mw)
        return false;
    mw->showItemInPolicy(item, policy);
    return true;
}

bool locateItemInOutline(ktItem* item)
{
    MainWindow* mw = g_mainWindow;
    return mw && mw->locateItemInOutline(item);
}

void setMainWindowTitle(const QString& text)
{
    if (MainWindow* mw = g_mainWindow)
        mw->setMainWindowTitle(text);
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags())
{
    g_mainWindow = this;
    AppSettings::load();
    if (!dbp::setup_fonts())
        VLM_FAIL(QStringLiteral("utils-init error"));
    new VlmModel;
    initColorThemes();
    m_listPolicy = op_BY_TYPE;

    // The outline commands open the program's own dialogs and note editor.
    installOutlineDialogs();
    m_downloads = new ImageDownloader(this);
    m_outlineWindow = new OutlineMain(this);
    // The main card (its option strip shown) and the note edit toolbar.
    m_noteView = new MainNoteView(this, this);
    m_mainCard = m_noteView->mainCard();
    // The album toolbar of the main card, shown while it shows images.
    auto* images = new NoteImagesToolbar(this);
    addToolBar(Qt::TopToolBarArea, images->toolBar());
    images->toolBar()->setEnabled(false);
    images->toolBar()->hide();
    m_noteView->setImagesToolbar(images->toolBar(), images);

    auto* central = new QWidget(this);
    m_centralLayout = new QVBoxLayout(central);
    zero_layout_margins(m_centralLayout);
    m_viewLayout = new QHBoxLayout;
    zero_layout_margins(m_viewLayout);
    m_mainTabs = createWorkspaceTabs();
    connect(m_mainTabs, &TabControl::tabSelected, this, &MainWindow::mainTabChanged);
    auto* leftColumn = new QVBoxLayout;
    zero_layout_margins(leftColumn);
    leftColumn->addWidget(m_mainTabs);
    leftColumn->addWidget(new QWidget(central));
    m_viewLayout->addLayout(leftColumn);
    m_viewLayout->addWidget(m_outlineWindow);
    m_centralLayout->addLayout(m_viewLayout);
    setCentralWidget(central);

    createMenus();
    applyColorTheme();

    for (QWidget* w : {static_cast<QWidget*>(m_mainCard), static_cast<QWidget*>(m_outlineWindow)}) {
        m_viewLayout->removeWidget(w);
        w->hide();
        w->setEnabled(false);
    }

    // Made on the first run (the welcome page then opens) or when the file
    // cannot be used (the user is told why).
    dbp::prepareInstallationId();
    if (dbp::installationId().isEmpty()) {
        VLM_FAIL(QStringLiteral("installation id not defined, possible integrity loss. Exiting.."));
        std::exit(0);
    }
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The note edit toolbar gets a row of its own; it starts unbound.
    insertToolBarBreak(m_noteView->noteToolbar());

    Highlighter::setDarkThemeTest(&isDarkTheme);
    setMainServices(this);
    setOutlineServices(m_outlineWindow);
    setNoteCardServices(&editorNoteCards());
    setProjectViewServices(&planProjectViews());
    // A deleted topic's popup and workspace cards close with it, before
    // they could take typing for a note that is gone.
    dbp::setCardCloser([](ktItem* item) { CardHolder::closeCardsOfItem(item); });
}

MainWindow::~MainWindow()
{
    dbp::letClosesThroughBoxesDuringJobs(nullptr);
    dbp::setCardCloser({});
    setProjectViewServices(nullptr);
    setNoteCardServices(nullptr);
    setOutlineServices(nullptr);
    setMainServices(nullptr);
    // Views that still show items go before the model and the fonts.
    delete m_outlineWindow;
    m_outlineWindow = nullptr;
    delete m_noteView;
    m_noteView = nullptr;
    delete m_mainCard;
    m_mainCard = nullptr;
    dbp::release_fonts();
    delete mainModel();
    g_mainWindow = nullptr;
}

void MainWindow::addToolbar(QToolBar* toolbar)
{
    if (!toolbar || m_toolbars.contains(toolbar))
        return;
    addToolBar(toolbar);
    m_toolbars.append(toolbar);
}

void MainWindow::setMainWindowTitle(const QString& text)
{
    QString title = dbp::appOrganizationName();
    if (!text.isEmpty())
        title += QStringLiteral("-") + text;
    setWindowTitle(title);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A close during a job is answered whatever box is open over the window.
    dbp::letClosesThroughBoxesDuringJobs(windowHandle());
    // The open may run its own event loop (the password prompt), in which
    // the window can be shown again.
    if (!m_firstShow || m_openingFirstDb)
        return;
    m_openingFirstDb = true;
    // The database first, the status-bar controls after it: what the open
    // reports on its way (the first start formats the notes of the sample
    // it copies in) is not shown in a status bar of a window not yet laid
    // out; the progress slots do nothing until the first show is done.
    dbp::switchToDB(AppSettings::lastDbName());
    m_firstShow = false;
    m_openingFirstDb = false;
    createProgressControls();
    QTimer::singleShot(kInitDelayMs, this, &MainWindow::toggleInitMainWindow);
}

void MainWindow::toggleInitMainWindow()
{
    // Where nothing maximises windows (no window manager) the window still
    // covers the screen.
    if (QScreen* s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();
    // The first open failed (a refused password, a file that cannot be
    // opened): the window stays up, plainly closed, and says how to open
    // the database again.
    if (!dbp::isDataDBOpen()) {
        showClosedState();
        return;
    }
    setMainPolicy(DbConfig::mainPolicy());
    if (m_policy == op_NOTE)
        setPendingOutlineRebuild(true);
}

void MainWindow::showClosedState()
{
    m_viewLayout->removeWidget(m_mainCard);
    m_mainCard->hide();
    m_mainCard->setEnabled(false);
    if (m_viewLayout->indexOf(m_outlineWindow) < 0)
        m_viewLayout->addWidget(m_outlineWindow);
    m_outlineWindow->setEnabled(true);
    m_outlineWindow->show();
    hideEditToolbars();
    showOnlyToolbar(nullptr);
    m_outlineWindow->rebuild();
    updateActionsForDatabase();
}

void MainWindow::onScreenOrientationChanged(int) {}

// --- services ---------------------------------------------------------------------------

void MainWindow::updateItemInOutline(ktItem* item)
{
    m_outlineWindow->updateItem(item);
}

void MainWindow::updateOutlineViewport()
{
    m_outlineWindow->updateViewport();
}

QString MainWindow::currentThemeStyleSheet()
{
    return ::currentThemeStyleSheet();
}

QColor MainWindow::themeForegroundColor()
{
    return ::themeForegroundColor();
}

QColor MainWindow::themeBackgroundColor()
{
    return ::themeBackgroundColor();
}

QColor MainWindow::themeBaseColor()
{
    return ::themeBaseColor();
}

QColor MainWindow::themeHighlightColor()
{
    return ::themeHighlightColor();
}

NoteCardView* MainWindow::mainNoteCard()
{
    return m_mainCard;
}

void MainWindow::downloadImage(const QUrl& url)
{
    m_downloads->startImageDownload(url);
}

void MainWindow::resolveImages()
{
    ::resolveImages();
}

void MainWindow::hoistTopic(ktTopic* topic)
{
    if (!topic)
        return;
    showItemInPolicy(topic, m_policy == op_FIT ? op_FIT : op_CLASSIC);
}
