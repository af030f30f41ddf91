// The colour themes as the main window applies them: the application
// palette, the style sheet of the themed widgets and the scene backgrounds.
#include "app/vlm-application.h"
#include "db/app-settings.h"
#include "scene/outline-scene.h"
#include "window/color-themes.h"
#include "window/main-window.h"
#include "window/outline-main.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QToolBar>

// Start-up copies the saved theme key from the settings into the current key, and applyColorTheme
// turns that key into colours once the constructor has made the outline window, tabs and menus. A
// chosen action takes the same path through toggleColorTheme, which also saves the key. The
// current key is the state these steps share, so it must be set before applyColorTheme runs.
void MainWindow::initColorThemes()
{
    colorThemes();
    setCurrentColorThemeKey(AppSettings::colorTheme());
}

// The search covers the whole widget tree below the window, but only as it stands now: a widget
// made later is not reached until the next call.
void MainWindow::applyThemeStyleSheet(const QString& styleSheet)
{
    for (QMenu* w : findChildren<QMenu*>())
        w->setStyleSheet(styleSheet);
    for (QListView* w : findChildren<QListView*>())
        w->setStyleSheet(styleSheet);
    for (QToolBar* w : findChildren<QToolBar*>())
        w->setStyleSheet(styleSheet);
    for (QLineEdit* w : findChildren<QLineEdit*>())
        w->setStyleSheet(styleSheet);
    for (QTabBar* w : findChildren<QTabBar*>())
        w->setStyleSheet(styleSheet);
}

void MainWindow::applyColorTheme()
{
    const QString key = currentColorThemeKey();
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (key == kDefaultColorTheme) {
            QApplication::setPalette(defaultPalette);
            menuBar()->setPalette(defaultPalette);
            applyThemeStyleSheet(defaultThemeStyleSheet());
            setThemeColors(defaultPalette.color(QPalette::WindowText), defaultPalette.color(QPalette::Window));
        } else if (const ColorTheme* theme = findColorTheme(key)) {
            // Starts from the palette in use, so roles not set below, such as Highlight, carry
            // over. Each colour is set for all three groups, so disabled text gets the same
            // foreground as active text.
            QPalette palette = QApplication::palette();
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                palette.setColor(group, QPalette::WindowText, theme->foreground);
                palette.setColor(group, QPalette::Text, theme->foreground);
                palette.setColor(group, QPalette::ButtonText, theme->foreground);
                palette.setColor(group, QPalette::Window, theme->background);
                palette.setColor(group, QPalette::Base, theme->background);
                palette.setColor(group, QPalette::Button, theme->background);
            }
            QApplication::setPalette(palette);
            // The menu bar keeps its start-up colours under every theme.
            menuBar()->setPalette(defaultPalette);
            applyThemeStyleSheet(theme->styleSheet);
            setThemeColors(theme->foreground, theme->background);
        }
    }
    // Also reached with a key that matches no theme; palette, style sheets and theme colours then
    // stay as they were.
    updateDerivedThemeColors();
    if (m_outlineWindow)
        m_outlineWindow->mainScene()->updateBackground();
    refreshMainView();
}

void MainWindow::toggleColorTheme(QAction* action)
{
    if (!action)
        return;
    setCurrentColorThemeKey(action->data().toString());
    applyColorTheme();
    // Saves the key read back from the current state, not the action's data, so the setting
    // matches what was just applied.
    AppSettings::setColorTheme(currentColorThemeKey());
    refreshMainView();
}
