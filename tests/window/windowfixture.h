#pragma once
// Fixtures of the main-window tests: a data folder of its own with a
// scripted prompter, the program's start-up (main window made and shown,
// its deferred start run), databases prepared before a start, and clicks on
// the tab strips.

#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "datadb.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db-schema.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/installation-id.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "plan/graph-views.h"
#include "plan/plan-builders.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "scene/tab-control.h"
#include "pictures.h"
#include "scripted-prompter.h"
#include "sync/bk-job.h"
#include "sync/bk-thread.h"
#include "testsupport.h"
#include "window/main-window.h"
#include "window/outline-main.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QGraphicsItem>
#include <QMap>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

#include <functional>
#include <memory>

namespace wt {

// The database file the program opens by default in the data folder.
inline QString defaultDbPath(const vlmtest::TempDataRoot& root)
{
    return root.file(QStringLiteral("v6-velmora.n8d"));
}

// Writes per-database values into a database file that is not open.
inline bool writeDbValues(const QString& path, const QMap<QString, QVariant>& values)
{
    bool ok = true;
    {
        QSqlDatabase c;
        const QString name = QStringLiteral("fixture-values");
        ok = dbp::openConnection(c, name, path);
        for (auto it = values.cbegin(); ok && it != values.cend(); ++it) {
            if (it.value().type() == QVariant::String)
                ok = DbConfig::setValue(c, it.key(), it.value().toString());
            else
                ok = DbConfig::setValue(c, it.key(), it.value().toInt());
        }
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    return ok;
}

// The sample database in place as the default database (prepared: the
// first start's formatting is not under test here), with the values.
inline bool prepareDefaultDb(const vlmtest::TempDataRoot& root, const QMap<QString, QVariant>& values = {})
{
    const QString path = defaultDbPath(root);
    QFile::remove(path);
    if (!QFile::copy(dbp::sample_db_path(), path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return writeDbValues(path, values);
}

// Reads one value of a closed database file.
inline QVariant fileValue(const QString& path, const QString& sql)
{
    QVariant value;
    {
        QSqlDatabase c;
        const QString name = QStringLiteral("probe");
        if (dbp::openConnection(c, name, path)) {
            QSqlQuery q(c);
            if (q.exec(sql) && q.next())
                value = q.value(0);
        }
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    return value;
}

// A per-database value of a closed database file; -2 when missing.
inline int configValue(const QString& path, const QString& name)
{
    const QVariant v =
        fileValue(path, QStringLiteral("SELECT value FROM vlm_config WHERE name = '%1'").arg(name));
    return v.isValid() ? v.toInt() : -2;
}

// Application settings written before a start.
inline void writeAppSetting(const QString& key, const QVariant& value)
{
    QSettings ini(AppSettings::settingsFilePath(), QSettings::IniFormat);
    ini.setValue(key, value);
}

// One start of the program in its own data folder: the main window made
// and shown like main does it, up to its deferred start.
class Program {
public:
    Program()
    {
        // No welcome page from a test.
        writeAppSetting(QStringLiteral("web-welcome"), 0);
        dbp::resetInstallationId();
        saveDefaultPalette();
        installPlanPanels();
        installGraphViews();
    }
    ~Program() { stop(); }

    MainWindow* start()
    {
        window.reset(make ? make() : new MainWindow);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        // The deferred start maximises the window and applies the policy,
        // or, when no database could be opened, shows the closed window.
        if (!vlmtest::waitFor(
                [this] { return window->isMaximized() && (window->policy() != -1 || !dbp::isDataDBOpen()); }))
            return nullptr;
        return window.get();
    }

    // Closes the window as the user does, then it goes. A job still
    // running (a test that failed part way) defers the close: it is
    // stopped, and the close carried out as the window does it.
    void stop()
    {
        if (!window)
            return;
        if (window->isVisible() && !window->close()) {
            dbp::cancelAndWaitForBKJob();
            vlmtest::waitFor([this] { return !window->isVisible(); });
        }
        window.reset();
    }

    OutlineMain* outline() const { return window->outline(); }
    OutlineSceneBase* scene() const { return window->outline()->mainScene(); }

    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    // Makes the window (a MainWindow when empty).
    std::function<MainWindow*()> make;
    std::unique_ptr<MainWindow> window;
};

// A job that runs until it is asked to stop.
class WaitingJob : public BKThread {
protected:
    void run() override
    {
        while (!isCancelRequested())
            msleep(2);
    }
};

// The first topic of the data database with the title, breadth first.
using vlmtest::topicTitled;

// A press on the tab of the id, as the user clicks it.
inline bool clickTab(TabControl* strip, int id)
{
    TabControl::tab* t = strip ? strip->findMainTab(id) : nullptr;
    if (!t || !strip->tabItem(t))
        return false;
    const QPointF centre = strip->tabItem(t)->sceneBoundingRect().center();
    QTest::mouseClick(strip->view()->viewport(), Qt::LeftButton, {}, strip->view()->mapFromScene(centre));
    return true;
}

// The items of the rows of the main scene, top to bottom.
inline QStringList rowTitles(OutlineSceneBase* scene)
{
    QStringList titles;
    for (int i = 0; i < scene->panelCount(); ++i)
        for (ProtoGItem* row : scene->panelAt(i)->rows())
            titles << row->item()->title();
    return titles;
}

// A real click on the menu bar's menu, then on its entry; false when the
// menu or a visible, enabled entry is missing.
inline bool clickMenuEntry(MainWindow* w, const QString& menuTitle, const QString& text)
{
    QMenuBar* bar = w->menuBar();
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == menuTitle)
            top = a;
    if (!top || !top->menu())
        return false;
    QMenu* menu = top->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000))
        return false;
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == text && a->isVisible() && a->isEnabled())
            entry = a;
    if (!entry) {
        // Closed as the user closes it, the menu bar left too.
        QTest::keyClick(menu, Qt::Key_Escape);
        if (menu->isVisible())
            menu->close();
        QTest::keyClick(bar, Qt::Key_Escape);
        return false;
    }
    QSignalSpy triggered(entry, &QAction::triggered);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    if (triggered.isEmpty())
        qWarning() << "entry not triggered" << text << menu->isVisible() << menu->actionGeometry(entry) << menu->geometry();
    // A click that reached no entry is no command run.
    return !triggered.isEmpty();
}

// A folder of n small pictures in the data folder.
inline QString pictureFolder(const vlmtest::TempDataRoot& root, const QString& name, int n)
{
    const QString folder = root.file(name);
    if (!QDir().mkpath(folder))
        return QString();
    for (int i = 0; i < n; ++i)
        if (!vlmtest::writePicture(folder + QStringLiteral("/p%1.png").arg(i), 40, 30))
            return QString();
    return folder;
}

} // namespace wt
