#pragma once
// The program's one top-level window. It owns the outline window and the
// main card, the main tab strip, the menus, the colour themes, the policy
// toolbars and the status-bar progress of background jobs, and shows
// exactly one of its two views at a time: the main card in the note policy
// (8), the outline window in every other policy.
//
// It is what the frame, the scene and the dialogs ask of the main window
// (MainServices, registered at construction, with the outline window as the
// OutlineServices), and so also the data layer's
// window seam: the final save before a database closes, the detach after
// it and the attach after an open run here (main-attach.cpp).
//
// The work is spread over: main-window.cpp (construction, first show,
// close, services), main-policies.cpp (policy switching and the main note
// view), main-attach.cpp (attach, detach, final save), main-themes.cpp
// (colour themes), main-progress.cpp (job progress), main-menus.cpp
// (menus). GUI thread only.

#include "app/main-services.h"
#include "window/main-note-view.h"

#include <QList>
#include <QMainWindow>

#include <vector>

class CardHolder;
class ImageDownloader;
class MainNoteView;
class OutlineMain;
class QAction;
class QHBoxLayout;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QToolBar;
class QTimer;
class QVBoxLayout;
class TabControl;
class ktComment;
class ktImageAttachment;
class ktItem;
class ktTopic;

class MainWindow : public QMainWindow, public MainServices, public MainNoteHost {
    Q_OBJECT
public:
    // Delay of the deferred start-up after the first show.
    static constexpr int kInitDelayMs = 10;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    OutlineMain* outline() const { return m_outlineWindow; }
    CardHolder* mainCard() const { return m_mainCard; }
    // The note policy's view: the main card and the note edit toolbar.
    MainNoteView* noteView() const { return m_noteView; }
    TabControl* mainTabs() const { return m_mainTabs; }
    QHBoxLayout* viewLayout() const { return m_viewLayout; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // The last result a job's end told in the status bar (tellJobResult).
    const QString& jobResult() const { return m_jobResult; }
    int policy() const { return m_policy; }
    int listPolicy() const { return m_listPolicy; }
    const QList<QAction*>& itemActions() const { return m_itemActions; }
    const QList<QAction*>& noteActions() const { return m_noteActions; }
    QAction* acceptMarkedAction() const { return m_acceptMarkedAction; }
    const QList<QToolBar*>& toolbars() const { return m_toolbars; }
    bool isFirstShowDone() const { return !m_firstShow; }
    // The one download of external images at a time.
    ImageDownloader* imageDownloader() const { return m_downloads; }

    // The five policy toolbars (made by the outline window).
    QToolBar* outlineToolbar = nullptr;
    QToolBar* searchToolbar = nullptr;
    QToolBar* moveToolbar = nullptr;
    QToolBar* cardToolbar = nullptr;
    QToolBar* planToolbar = nullptr;
    // Adds a policy toolbar to the tool-bar area and to toolbars().
    void addToolbar(QToolBar* toolbar);

    // --- policies (main-policies.cpp) ---
    void setMainPolicy(int policy);
    void showPolicyWidget(ktTopic* root, int policy);
    void refreshMainView();
    void updateActionsForPolicy();
    void updateToolbarForPolicy();
    void showOnlyToolbar(QToolBar* toolbar);
    // Whether an outline rebuild waits for the next switch away from the
    // note policy.
    static bool pendingOutlineRebuild();
    static void setPendingOutlineRebuild(bool on);

    // --- the main note view (MainNoteView) ---
    void showComment(ktComment* note) override;
    void showImage(ktItem* item, ktImageAttachment* image);
    void showTopic(ktItem* topic);
    void openSelectedInNote();
    // Unbinds and hides the edit toolbars and every policy toolbar.
    void hideEditToolbars();

    // MainNoteHost
    void showNotePolicy() override;
    ktTopic* rememberedTopic() override;
    void hidePolicyToolbars() override { showOnlyToolbar(nullptr); }
    void addFilterControls(QToolBar* toolbar) override;

    // --- colour themes (main-themes.cpp) ---
    void initColorThemes();
    void applyColorTheme();

    // --- job progress (main-progress.cpp) ---
    void createProgressControls();

    // --- menus (main-menus.cpp) ---
    void createMenus();
    // The commands that need an open database, enabled only while one is
    // open; the others (Open, Quit, the log, the help) always are. (The main
    // tab strip selects nothing without a database.)
    void updateActionsForDatabase();
    const QList<QAction*>& databaseActions() const { return m_databaseActions; }
    // Opens the database used last again (the closed window's way back,
    // also where the File menu has no Open).
    void reopenDatabase();
    // No database is open: the outline window alone with its picture and
    // the notice how to open one again; no policy, toolbar or strip.
    void showClosedState();

    // --- file commands (main-file-commands.cpp) ---
    // Asks for a directory and starts the export job of the items into a
    // new dated folder in it (prefix "-" dd.MM.yyyy, then "_1", "_2", ...
    // while taken). With wholeDatabase the one item is the database's root
    // and the job copies the whole database (File / Backup). False when
    // nothing started.
    bool exportItemsToFolder(const std::vector<ktItem*>& items, const QString& prefix, bool wholeDatabase = false);
    // The first free dated folder name of the prefix in the directory.
    static QString datedFolderName(const QString& directory, const QString& prefix);

    // --- MainServices (also the data layer's window seam) ---
    QObject* mainWindow() override { return this; }
    void finalSave() override { finalSaveCall(); }
    void updateItemInOutline(ktItem* item) override;
    void updateOutlineViewport() override;
    int currentMainPolicy() override { return m_policy; }
    void updateMainView(int policy, bool force) override;
    void showItemInPolicy(ktItem* item, int policy) override;
    QString currentThemeStyleSheet() override;
    QColor themeForegroundColor() override;
    QColor themeBackgroundColor() override;
    QColor themeBaseColor() override;
    QColor themeHighlightColor() override;
    NoteCardView* mainNoteCard() override;
    void openItem(ktItem* item, int mode) override;
    bool locateItemInOutline(ktItem* item) override;
    void tellJobResult(const QString& text) override;
    void setMainWindowTitle(const QString& text) override;
    void downloadImage(const QUrl& url) override;
    void hoistTopic(ktTopic* topic) override;

public slots:
    // The database was closed: unbind every view.
    void detachGui() override;
    // A database was opened: bind the views and restore the last outline.
    void attachGui() override;
    // Before the database closes: store the view state.
    void finalSaveCall();
    void helpAbout();
    void outlinePolicyChanged();
    void toggleColorTheme(QAction* action);
    // Opens the note whose id is the action's data in the note editor.
    void clickedSubcomment(QAction* action);
    void progressStarted(QString label);
    void progressCancel();
    void progressSetRange(int minimum, int maximum);
    void progressSetValue(int value);
    void progressFinished(int req, int pid);
    void progressSetCanCancel(bool canCancel);
    void progressCleanUp();
    // "Resolve Images" of the File menu (support level 1) and the frame's
    // service of the same name.
    void resolveImages() override;
    void fileOpen() override;
    void fileClose();
    void fileBackup();
    void exportDB();
    void importDB();
    void importImages();
    void clearDropboxToken();
    void clearSyncCache();
    void graphTypeChanged();
    // "&Quit": the window's close, then the end of the event loop; nothing
    // when the close is refused.
    void quitProgram();
    void filePassword();
    void supportWindow();
    void importTextFiles();
    void importCProject();
    void synchronizeData();
    void toggledSearchShortcutKey();
    void viewLog();
    void mainTabChanged(int newIdx);
    void toggleInitMainWindow();
    void onScreenOrientationChanged(int);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The question of a close while a job runs: the job's name and what
    // stopping does to its work.
    static QString closeQuestionDuringJob();
    // The close of a running job asks once, at once, wherever it comes
    // (a box's or a menu's loop, a job's step or wait): the answer is
    // recorded (Yes stops the job) and the close carried out later, from
    // the top-level loop, once the job's end has run (closeWhenJobsAllow).
    void askAboutRunningJobOnce();
    void deferClose();
    // The timer of a deferred close: closes the menus open, and once no job
    // is active and the window's thread is back in its top-level loop,
    // the boxes still open and then the window.
    void closeWhenJobsAllow();
    // No job's wait or step, no box's or menu's loop is under this call.
    static bool atTopLevelLoop();
    void applyThemeStyleSheet(const QString& styleSheet);

    OutlineMain* m_outlineWindow = nullptr;
    MainNoteView* m_noteView = nullptr;
    CardHolder* m_mainCard = nullptr;
    QVBoxLayout* m_centralLayout = nullptr;
    QHBoxLayout* m_viewLayout = nullptr;
    TabControl* m_mainTabs = nullptr;
    QList<QToolBar*> m_toolbars;
    QAction* m_acceptMarkedAction = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // A job's result told, and how long the status bar still shows it.
    QString m_jobResult;
    QTimer* m_jobResultShown = nullptr;
    int m_policy = -1;
    int m_listPolicy = 6;
    QList<QAction*> m_itemActions;
    QList<QAction*> m_noteActions;
    QList<QAction*> m_databaseActions;
    bool m_firstShow = true;
    bool m_openingFirstDb = false;
    ImageDownloader* m_downloads = nullptr;
    // A close is being carried out, or asks about the running job.
    bool m_closing = false;
    bool m_askingAboutJob = false;
    // The job a close asked about (asked once per job), and the answer.
    int m_closeAnsweredForJob = 0;
    bool m_closeStopsJob = false;
    // A close waits to be carried out; File / Quit ends the program then.
    QTimer* m_deferredClose = nullptr;
    bool m_quitOnClose = false;
};

// Connects the action's triggered() to the receiver's slot given by its
// signature ("fileOpen()"), as the menu bar binds its commands. A receiver
// without that slot is a failed check naming the command ("No such slot
// ..."); the action stays unbound. Whether it was bound.
// Every command of the window is bound through one of these two, so that
// a title still typed in place is applied before the command runs (see
// applyTypedTitleFirst).
bool bindCommand(QAction* action, QObject* receiver, const char* slot);
void bindCommand(QAction* action, OutlineMain* receiver, void (OutlineMain::*slot)());
// Has the action apply every title being typed in place (in any view or
// card, finishTypedTitles) before anything else it runs. A button or a key takes no focus from the
// title editor, which would apply the text only once the command had read
// the old title (a delete question naming it) or when a box took the focus
// (over the mark a clone gave it).
void applyTypedTitleFirst(QAction* action);

// The main window; null before it is made and after it is gone.
MainWindow* mainWindow();
// Its current main policy; -1 without a main window.
int currentMainPolicy();
// updateMainView of the main window (nothing without one).
void updateMainView(int policy, bool force);
// The same as the main window's operations; false or nothing without one.
bool showItemInPolicy(ktItem* item, int policy);
bool locateItemInOutline(ktItem* item);
void setMainWindowTitle(const QString& text);
