#pragma once
// Colour themes: the foreground and background of the whole application
// (through its palette), a style sheet for menus, lists, toolbars, line
// edits and tab bars, and the colours the graphics views draw with.
//
// The default theme ("color-theme-default") has no row in the table: it is
// the palette the application started with (saved by main) and the style
// sheet the "&File" menu had right after the menus were made. The seven
// built-in themes are fixed. The current key is the setting "color-theme";
// the main window applies it (MainWindow::applyColorTheme), this unit keeps
// the table and the colours the rest of the GUI reads. GUI thread only.

#include <QColor>
#include <QString>

#include <map>

struct ColorTheme {
    QColor foreground;
    QColor background;
    QString displayName;
    QString styleSheet;
};

// The key of the default theme.
extern const QString kDefaultColorTheme;

// The seven built-in themes by key (ordered by key); filled on first use.
const std::map<QString, ColorTheme>& colorThemes();
// The row of a key; null for the default theme and unknown keys.
const ColorTheme* findColorTheme(const QString& key);

// The current key; the default theme until the main window reads the
// setting.
QString currentColorThemeKey();
void setCurrentColorThemeKey(const QString& key);

// The default theme's style sheet (see above).
QString defaultThemeStyleSheet();
void setDefaultThemeStyleSheet(const QString& styleSheet);

// The colours of the theme applied last. Before any theme was applied: the
// start-up palette's window text and window colours.
QColor themeForegroundColor();
QColor themeBackgroundColor();
// A copy of the background.
QColor themeBaseColor();
// White for a pure black background, else the background lightened by 300.
QColor themeHighlightColor();
// The CMYK black of the base colour is above 200.
bool isDarkTheme();
// The default style sheet for the default theme, the theme's for a known
// key, an empty text for an unknown one.
QString currentThemeStyleSheet();

// What applying a theme sets: foreground and background, then base and
// highlight derived from the background.
void setThemeColors(const QColor& foreground, const QColor& background);
// The derived colours only, from the current background.
void updateDerivedThemeColors();
