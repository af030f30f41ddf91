#include "app/qt-prompter.h"

#include "app/choice-boxes.h"
#include "app/dialog-hooks.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// Room the title bar takes besides the title: the window icon and the
// minimise, maximise and close buttons of a usual decoration.
constexpr int kTitleBarExtra = 160;

// A box is at least as wide as its title bar needs to show the title
// whole (a short text made a box whose title was elided). A box without
// a title of its own shows the application's name.
void fitTitle(QMessageBox& box)
{
    if (box.windowTitle().isEmpty())
        box.setWindowTitle(QGuiApplication::applicationDisplayName());
    const int wanted = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
    // QMessageBox lays itself out and ignores a minimum width; a spacer of
    // that width across its grid does the same.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
}

QMessageBox::StandardButtons toQt(int buttons)
{
    QMessageBox::StandardButtons out;
    if (buttons & dbp::Prompter::Ok)
        out |= QMessageBox::Ok;
    if (buttons & dbp::Prompter::Cancel)
        out |= QMessageBox::Cancel;
    if (buttons & dbp::Prompter::Yes)
        out |= QMessageBox::Yes;
    if (buttons & dbp::Prompter::No)
        out |= QMessageBox::No;
    return out;
}

QMessageBox::StandardButton toQt(dbp::Prompter::Button b)
{
    return QMessageBox::StandardButton(int(toQt(int(b))));
}

dbp::Prompter::Button fromQt(int b)
{
    switch (b) {
    case QMessageBox::Ok: return dbp::Prompter::Ok;
    case QMessageBox::Cancel: return dbp::Prompter::Cancel;
    case QMessageBox::Yes: return dbp::Prompter::Yes;
    case QMessageBox::No: return dbp::Prompter::No;
    default: return dbp::Prompter::NoButton;
    }
}
// Messages name files, paths, titles and addresses from the data: shown as
// they are, never read as markup (the informative text has its own label).
void showAsPlainText(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}
} // namespace

void QtPrompter::message(const QString& text)
{
    QMessageBox box(boxParentWindow());
    showAsPlainText(box);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    fitTitle(box);
    box.exec();
}

void QtPrompter::errorBox(const QString& message)
{
    detailedBox(QStringLiteral("ERROR"), message);
}

void QtPrompter::detailedBox(const QString& mainText, const QString& informativeText)
{
    QMessageBox box;
    box.setText(mainText);
    box.setInformativeText(informativeText);
    showAsPlainText(box);
    box.setStandardButtons(QMessageBox::Ok);
    fitTitle(box);
    box.exec();
}

dbp::Prompter::Button QtPrompter::question(const QString& title, const QString& text, int buttons,
                                           Button defaultButton)
{
    return questionOver(nullptr, title, text, buttons, defaultButton);
}

dbp::Prompter::Button QtPrompter::questionOver(QObject* parent, const QString& title, const QString& text,
                                               int buttons, Button defaultButton)
{
    QWidget* over = qobject_cast<QWidget*>(parent);
    QMessageBox box(QMessageBox::Question, title, text, toQt(buttons), over ? over : boxParentWindow());
    showAsPlainText(box);
    box.setDefaultButton(toQt(defaultButton));
    // Escape and the window's close button give the "no" answer of the box.
    if (buttons & Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons & No)
        box.setEscapeButton(QMessageBox::No);
    fitTitle(box);
    box.exec();
    const Button pressed = fromQt(box.standardButton(box.clickedButton()));
    if (pressed != NoButton)
        return pressed;
    return (buttons & Cancel) ? Cancel : No;
}

int QtPrompter::choice(const QStringList& entries, int current, const QString& label)
{
    return ChoiceBox::choose(entries, current, label);
}

int QtPrompter::comboChoice(const QStringList& entries, int current, const QString& label,
                            const QStringList& extraButtons)
{
    return ComboChoiceBox::choose(entries, current, label, extraButtons);
}

QString QtPrompter::edit(const QString& text, const QString& label, bool selectAll)
{
    return EditBox::edit(text, label, selectAll);
}

QString QtPrompter::password(const QString& hint, const QString& title)
{
    // The one password prompt of the program: the data layer's login asks
    // through here.
    const auto ask = dialogHooks().askPassword;
    return ask ? ask(hint, title) : QString();
}

QString QtPrompter::fileDialog(const QString& kind, const QString& caption, const QString& dir,
                               const QString& filter)
{
    if (kind == QLatin1String("save"))
        return QFileDialog::getSaveFileName(boxParentWindow(), caption, dir, filter);
    if (kind == QLatin1String("dir"))
        return QFileDialog::getExistingDirectory(boxParentWindow(), caption, dir);
    if (kind == QLatin1String("open-many"))
        return QFileDialog::getOpenFileNames(boxParentWindow(), caption, dir, filter).join(QLatin1Char('\n'));
    return QFileDialog::getOpenFileName(boxParentWindow(), caption, dir, filter);
}

QStringList QtPrompter::openFileNames(const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileNames(boxParentWindow(), caption, dir, filter);
}

int QtPrompter::popupMenu(const QStringList& entries)
{
    return popupMenuAt(nullptr, QCursor::pos(), entries);
}

int QtPrompter::popupMenuAt(QObject* parent, const QPoint& globalPos, const QStringList& entries)
{
    QMenu menu(qobject_cast<QWidget*>(parent));
    QList<QAction*> actions;
    for (const QString& e : entries)
        actions << (e.isEmpty() ? menu.addSeparator() : menu.addAction(e));
    QAction* chosen = menu.exec(globalPos);
    return chosen && !chosen->isSeparator() ? actions.indexOf(chosen) : -1;
}

void installQtPrompter()
{
    static QtPrompter prompter;
    dbp::setPrompter(&prompter);
}
