// Colour themes: the table, what applying one does to the application
// palette, the menu bar and the themed widgets, the colours the views read,
// the stored choice, and the way back to the start-up palette.
#include "vlm-resources.h"
#include "window/color-themes.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

using wt::Program;

namespace {

// Applies a theme the way a menu choice would: toggleColorTheme() takes the key from the action's
// data. The action lives on the stack and is gone when this returns, so the call must finish with
// it before then.
void applyThemeFromAction(MainWindow* w, const QString& key)
{
    QAction action(key, nullptr);
    action.setData(key);
    w->toggleColorTheme(&action);
}

// Reads the choice through a QSettings of its own on the application's settings file, not from the
// window. A missing key gives an empty string, which differs from the stored kDefaultColorTheme.
QString storedTheme()
{
    QSettings ini(AppSettings::settingsFilePath(), QSettings::IniFormat);
    return ini.value(QStringLiteral("color-theme")).toString();
}

} // namespace

// Each test starts its own Program, but the application palette belongs to the one QApplication
// they share. That is why the tests end by choosing kDefaultColorTheme: a theme left on would be
// the next Program's start-up palette.
class TstThemes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        vlm::initResources();
        // A start-up palette unlike every theme, so that a theme left
        // applied cannot pass for it.
        QPalette start = QApplication::palette();
        // Window and WindowText are the two roles that themeBackgroundColor() and
        // themeForegroundColor() must give back once no theme is applied.
        start.setColor(QPalette::Window, QColor(0xe0, 0xd0, 0xc0));
        start.setColor(QPalette::WindowText, QColor(0x20, 0x30, 0x40));
        QApplication::setPalette(start);
    }
    void table_data();
    void table();
    void applyingAThemeAndBack_data();
    void applyingAThemeAndBack();
    void unknownKeyChangesNothing();
    void storedThemeAppliedAtStart();
};

// The dark flag follows neither the key nor the look of the colour: "color-theme-dark-marlowen"
// and the deep blue of Blue Sea are both false. It is true just for the three rows with a pure
// black background.
void TstThemes::table_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("fg");
    QTest::addColumn<QColor>("bg");
    QTest::addColumn<bool>("dark");
    QTest::newRow("marlowen") << "color-theme-dark-marlowen" << "Marlowen" << QColor(Qt::black)
                              << QColor("#cccccc") << false;
    QTest::newRow("tolvar") << "color-theme-dark-tolvar" << "Tolvar" << QColor("#bebebe") << QColor(Qt::black)
                            << true;
    QTest::newRow("laptop") << "color-theme-dark-laptop" << "Dark Laptop" << QColor(Qt::white) << QColor(Qt::black)
                            << true;
    QTest::newRow("blue sea") << "color-theme-blue-sea" << "Blue Sea" << QColor("#bebebe") << QColor("#191970")
                              << false;
    QTest::newRow("gray30") << "color-theme-gray30" << "Gray30" << QColor("#bebebe") << QColor("#4d4d4d") << false;
    QTest::newRow("retro green") << "color-theme-dark-retro-green" << "Retro Green" << QColor("#00ff00")
                                 << QColor(Qt::black) << true;
    QTest::newRow("vim") << "color-theme-vim" << "Vim" << QColor(Qt::black) << QColor(Qt::white) << false;
}

void TstThemes::table()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QColor, fg);
    QFETCH(QColor, bg);
    QFETCH(bool, dark);
    // A theme added to the product needs this count raised and a row in table_data(), since the
    // expected values here are written by hand.
    QCOMPARE(int(colorThemes().size()), 7);
    const ColorTheme* theme = findColorTheme(key);
    QVERIFY(theme);
    QCOMPARE(theme->displayName, name);
    QCOMPARE(theme->foreground, fg);
    QCOMPARE(theme->background, bg);
    QCOMPARE(theme->foreground.alpha(), 255);
    // The sheet is rebuilt from the row's own colours; the selection colours are the same for
    // every theme. Each arg() fills the lowest numbered place left, so the order must stay red,
    // green, blue, foreground first.
    QCOMPARE(theme->styleSheet, QStringLiteral("*{color:rgb(%1,%2,%3);background-color:rgb(%4,%5,%6);"
                                               "selection-color:rgb(0, 0, 0);selection-background-color:rgb(182,189,210)}")
                                    .arg(fg.red())
                                    .arg(fg.green())
                                    .arg(fg.blue())
                                    .arg(bg.red())
                                    .arg(bg.green())
                                    .arg(bg.blue()));
    // Two rows as the product has them, to the character.
    if (key == QLatin1String("color-theme-blue-sea"))
        QCOMPARE(theme->styleSheet, QStringLiteral("*{color:rgb(190,190,190);background-color:rgb(25,25,112);"
                                                   "selection-color:rgb(0, 0, 0);selection-background-color:rgb(182,189,210)}"));
    if (key == QLatin1String("color-theme-dark-retro-green"))
        QCOMPARE(theme->styleSheet, QStringLiteral("*{color:rgb(0,255,0);background-color:rgb(0,0,0);"
                                                   "selection-color:rgb(0, 0, 0);selection-background-color:rgb(182,189,210)}"));

    // Applied: the colours the views read.
    Program p;
    // The database has to be in the Program's root before start() opens the window.
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    applyThemeFromAction(w, key);
    QCOMPARE(themeForegroundColor(), fg);
    QCOMPARE(themeBackgroundColor(), bg);
    QCOMPARE(themeBaseColor(), bg);
    // Lightening multiplies the HSV value, so black would stay black; white is expected there
    // instead. For Gray30 a factor of 300 gives 77 * 3 = 231 per channel, while #cccccc overflows
    // and ends as white.
    QCOMPARE(themeHighlightColor(), bg == QColor(Qt::black) ? QColor(Qt::white) : bg.lighter(300));
    QCOMPARE(isDarkTheme(), dark);
    QCOMPARE(currentThemeStyleSheet(), theme->styleSheet);
    QCOMPARE(w->currentThemeStyleSheet(), theme->styleSheet);
    QCOMPARE(w->themeBackgroundColor(), bg);
    QCOMPARE(p.scene()->backgroundBrush().color(), bg);
    QCOMPARE(storedTheme(), key);
    applyThemeFromAction(w, kDefaultColorTheme);
}

void TstThemes::applyingAThemeAndBack_data()
{
    QTest::addColumn<QString>("key");
    // The rows come from the product's own table, so a new theme is tested here without an edit.
    for (const auto& row : colorThemes())
        QTest::newRow(qPrintable(row.first)) << row.first;
}

void TstThemes::applyingAThemeAndBack()
{
    QFETCH(QString, key);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    // A copy, taken after the start and before any theme, to compare with once the theme is gone.
    const QPalette start = defaultPalette;
    QCOMPARE(QApplication::palette(), start);
    const QPalette barStart = w->menuBar()->palette();
    QMenu* fileMenu = w->menuBar()->findChildren<QMenu*>().value(0);
    QVERIFY(fileMenu);
    // Both exist before the theme is applied and are children of the window. They stand for the
    // two cases: a line edit receives the theme's sheet, a push button does not.
    auto* line = new QLineEdit(w);
    auto* button = new QPushButton(w);

    applyThemeFromAction(w, key);
    const ColorTheme* theme = findColorTheme(key);
    const QPalette themed = QApplication::palette();
    // QPalette keeps separate colours for each group, so a theme set for the active group alone
    // would leave disabled or inactive widgets in the old colours.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(themed.color(g, QPalette::WindowText), theme->foreground);
        QCOMPARE(themed.color(g, QPalette::Text), theme->foreground);
        QCOMPARE(themed.color(g, QPalette::ButtonText), theme->foreground);
        QCOMPARE(themed.color(g, QPalette::Window), theme->background);
        QCOMPARE(themed.color(g, QPalette::Base), theme->background);
        QCOMPARE(themed.color(g, QPalette::Button), theme->background);
    }
    // The other roles stay.
    QCOMPARE(themed.color(QPalette::Highlight), start.color(QPalette::Highlight));
    // The bar itself keeps its start-up background although the application palette changed; its
    // menus are themed by style sheet instead.
    QCOMPARE(w->menuBar()->palette().color(QPalette::Window), start.color(QPalette::Window));
    QCOMPARE(fileMenu->styleSheet(), theme->styleSheet);
    QCOMPARE(line->styleSheet(), theme->styleSheet);
    QCOMPARE(button->styleSheet(), QString());

    applyThemeFromAction(w, kDefaultColorTheme);
    QCOMPARE(QApplication::palette(), start);
    QCOMPARE(w->menuBar()->palette(), barStart);
    QCOMPARE(fileMenu->styleSheet(), QString());
    QCOMPARE(line->styleSheet(), QString());
    // Without a theme the colours fall back to the start-up palette and the sheet is empty, yet
    // the default's key is still stored.
    QCOMPARE(themeForegroundColor(), start.color(QPalette::WindowText));
    QCOMPARE(themeBackgroundColor(), start.color(QPalette::Window));
    QCOMPARE(currentThemeStyleSheet(), QString());
    QCOMPARE(storedTheme(), kDefaultColorTheme);
}

// After an unknown key the palette and background stay those of the theme applied before, here
// Vim's white, but the current style sheet is empty, since no theme matches.
void TstThemes::unknownKeyChangesNothing()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    applyThemeFromAction(w, QStringLiteral("color-theme-vim"));
    const QPalette vim = QApplication::palette();
    applyThemeFromAction(w, QStringLiteral("color-theme-none-such"));
    QCOMPARE(QApplication::palette(), vim);
    QCOMPARE(themeBackgroundColor(), QColor(Qt::white));
    QCOMPARE(currentThemeStyleSheet(), QString());
    applyThemeFromAction(w, kDefaultColorTheme);
}

void TstThemes::storedThemeAppliedAtStart()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    // Written before start(), because the window is expected to come up themed with no action
    // triggered.
    wt::writeAppSetting(QStringLiteral("color-theme"), QStringLiteral("color-theme-dark-laptop"));
    MainWindow* w = p.start();
    QVERIFY(w);
    QCOMPARE(currentColorThemeKey(), QStringLiteral("color-theme-dark-laptop"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(themeHighlightColor(), QColor(Qt::white));
    QVERIFY(isDarkTheme());
    QCOMPARE(p.scene()->backgroundBrush().color(), QColor(Qt::black));
    // The way back also works when the theme came from the settings and not from an action.
    applyThemeFromAction(w, kDefaultColorTheme);
    QCOMPARE(QApplication::palette(), defaultPalette);
}

// Supplies main() with a QApplication, which the palette and the widgets need.
QTEST_MAIN(TstThemes)
#include "tst_themes.moc"
