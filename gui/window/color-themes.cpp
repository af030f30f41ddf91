/*
 * Keeps one process-wide record of the current theme key, the default style sheet and the drawing
 * colours. Key and colours are set by separate calls and neither changes the other, so applying a
 * theme takes both setCurrentColorThemeKey and setThemeColors. The colour getters fall back to the
 * start-up palette until colours have been set. The style sheet is chosen by key on each request,
 * from texts built once together with the theme table.
 */
#include "window/color-themes.h"

#include "app/mark-painters.h"
#include "app/vlm-application.h"
#include "frame/item-look.h"

#include <QPalette>

const QString kDefaultColorTheme = QStringLiteral("color-theme-default");

namespace {

struct ThemeState {
    QString key = kDefaultColorTheme;
    QString defaultStyleSheet;
    bool colorsSet = false;
    QColor foreground;
    QColor background;
    QColor base;
    QColor highlight;
};

// The record is made on the first call and copies kDefaultColorTheme then, so the first call must
// come after this unit's globals are initialized.
ThemeState& state()
{
    static ThemeState s;
    return s;
}

// The style sheets differ only in their two colours.
QString themeStyleSheet(const QColor& fg, const QColor& bg)
{
    // Read while the table is built, and the table is built once: a later change of the selection
    // colour does not reach these texts.
    const QColor sel = selection_color();
    // Each arg fills the lowest marker left, so the calls must keep the order of the numbers.
    // Marlowen gives color:rgb(0,0,0) and background-color:rgb(204,204,204).
    return QStringLiteral("*{color:rgb(%1,%2,%3);background-color:rgb(%4,%5,%6);selection-color:rgb(0, 0, 0);"
                          "selection-background-color:rgb(%7,%8,%9)}")
        .arg(fg.red())
        .arg(fg.green())
        .arg(fg.blue())
        .arg(bg.red())
        .arg(bg.green())
        .arg(bg.blue())
        .arg(sel.red())
        .arg(sel.green())
        .arg(sel.blue());
}

std::map<QString, ColorTheme> makeThemes()
{
    const struct {
        const char* key;
        const char* name;
        QColor fg;
        QColor bg;
    } rows[] = {
        {"color-theme-dark-marlowen", "Marlowen", QColor(Qt::black), QColor(0xcc, 0xcc, 0xcc)},
        {"color-theme-dark-tolvar", "Tolvar", QColor(0xbe, 0xbe, 0xbe), QColor(Qt::black)},
        {"color-theme-dark-laptop", "Dark Laptop", QColor(Qt::white), QColor(Qt::black)},
        {"color-theme-blue-sea", "Blue Sea", QColor(0xbe, 0xbe, 0xbe), QColor(0x19, 0x19, 0x70)},
        {"color-theme-gray30", "Gray30", QColor(0xbe, 0xbe, 0xbe), QColor(0x4d, 0x4d, 0x4d)},
        {"color-theme-dark-retro-green", "Retro Green", QColor(0x00, 0xff, 0x00), QColor(Qt::black)},
        {"color-theme-vim", "Vim", QColor(Qt::black), QColor(Qt::white)},
    };
    std::map<QString, ColorTheme> themes;
    for (const auto& r : rows)
        themes[QString::fromLatin1(r.key)] = ColorTheme{r.fg, r.bg, QString::fromLatin1(r.name), themeStyleSheet(r.fg, r.bg)};
    return themes;
}

// Before any theme was applied the start-up palette answers.
void ensureColors()
{
    // colorsSet stays false here on purpose of the test above it: until colours are set, each
    // getter reads the palette afresh.
    ThemeState& s = state();
    if (s.colorsSet)
        return;
    s.foreground = defaultPalette.color(QPalette::WindowText);
    s.background = defaultPalette.color(QPalette::Window);
    s.base = s.background;
    s.highlight = dbp::lighterColor(s.background);
}

} // namespace

const std::map<QString, ColorTheme>& colorThemes()
{
    static const std::map<QString, ColorTheme> themes = makeThemes();
    return themes;
}

const ColorTheme* findColorTheme(const QString& key)
{
    const auto& themes = colorThemes();
    const auto it = themes.find(key);
    // The pointer leads into the static table, so it stays valid for the rest of the run and must
    // not be deleted.
    return it == themes.end() ? nullptr : &it->second;
}

QString currentColorThemeKey()
{
    return state().key;
}

void setCurrentColorThemeKey(const QString& key)
{
    // Stored unchecked: with a key that is not in the table, currentThemeStyleSheet returns an
    // empty text.
    state().key = key;
}

QString defaultThemeStyleSheet()
{
    return state().defaultStyleSheet;
}

void setDefaultThemeStyleSheet(const QString& styleSheet)
{
    state().defaultStyleSheet = styleSheet;
}

QColor themeForegroundColor()
{
    ensureColors();
    return state().foreground;
}

QColor themeBackgroundColor()
{
    ensureColors();
    return state().background;
}

QColor themeBaseColor()
{
    ensureColors();
    return state().base;
}

QColor themeHighlightColor()
{
    ensureColors();
    return state().highlight;
}

bool isDarkTheme()
{
    // CMYK black is 255 minus the brightest channel, so the brightest channel must be below 55.
    // Pure black gives 255 and is dark; Gray30 gives 255 - 77 = 178 and Blue Sea 255 - 112 = 143,
    // so neither counts as dark.
    return themeBaseColor().black() > 200;
}

QString currentThemeStyleSheet()
{
    const QString key = state().key;
    if (key == kDefaultColorTheme)
        return state().defaultStyleSheet;
    const ColorTheme* theme = findColorTheme(key);
    return theme ? theme->styleSheet : QString();
}

void setThemeColors(const QColor& foreground, const QColor& background)
{
    ThemeState& s = state();
    s.foreground = foreground;
    s.background = background;
    // Must be set before the call below, whose ensureColors would otherwise overwrite the new
    // colours with the palette's.
    s.colorsSet = true;
    updateDerivedThemeColors();
}

void updateDerivedThemeColors()
{
    ensureColors();
    ThemeState& s = state();
    s.base = s.background;
    s.highlight = dbp::lighterColor(s.background);
    // Called before any theme, this fixes the palette's colours as the current ones; the getters
    // no longer read the palette afterwards.
    s.colorsSet = true;
}
