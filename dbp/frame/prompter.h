#pragma once
// The one seam for every modal box, prompt, file dialog and popup menu.
// The GUI registers a Qt implementation at start-up; tests register a
// scripted one, so no test ever blocks on a dialog. With nothing registered
// every call answers as if the user cancelled (and logs what was asked).

#include <QList>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>

class QObject;

namespace dbp {

class Prompter {
public:
    enum Button { NoButton = 0, Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };

    virtual ~Prompter() = default;

    // Information box with OK (message_box).
    virtual void message(const QString& text) = 0;
    // Error box: main text "ERROR", the message as informative text, OK.
    virtual void errorBox(const QString& message) = 0;
    // Box without parent: main text, informative text and OK (the SQL error
    // report). A prompter that does not tell them apart shows an error box.
    virtual void detailedBox(const QString& mainText, const QString& informativeText)
    {
        errorBox(mainText + QLatin1Char('\n') + informativeText);
    }
    // Question with any of the buttons above; returns the button pressed
    // (closing the box answers Cancel when offered, else No).
    virtual Button question(const QString& title, const QString& text,
                            int buttons, Button defaultButton) = 0;
    // Choice among radio buttons (ChoiceBox) or a combo with extra buttons.
    virtual int choice(const QStringList& entries, int current, const QString& label) = 0;
    virtual int comboChoice(const QStringList& entries, int current, const QString& label,
                            const QStringList& extraButtons) = 0;
    // One line of text; empty when cancelled.
    virtual QString edit(const QString& text, const QString& label, bool selectAll) = 0;
    // Password prompt; empty when cancelled.
    virtual QString password(const QString& hint, const QString& title) = 0;
    // File dialogs: kind is "open", "save", "dir" or "open-many" (existing
    // files, one path a line); empty when cancelled.
    virtual QString fileDialog(const QString& kind, const QString& caption,
                               const QString& dir, const QString& filter) = 0;
    // Several existing files to open; empty when cancelled. Prompters
    // without a multi-file dialog ask for one file.
    virtual QStringList openFileNames(const QString& caption, const QString& dir, const QString& filter)
    {
        const QString file = fileDialog(QStringLiteral("open"), caption, dir, filter);
        return file.isEmpty() ? QStringList() : QStringList(file);
    }
    // Popup menu; the index of the chosen entry, -1 when dismissed.
    virtual int popupMenu(const QStringList& entries) = 0;
    // Popup menu over a widget of the caller's (null: none), opened at the
    // global position; an empty entry is a separator. The index of the
    // chosen entry in entries, -1 when dismissed. Prompters without menus
    // of their own ask popupMenu without the separators.
    virtual int popupMenuAt(QObject* parent, const QPoint& globalPos, const QStringList& entries)
    {
        Q_UNUSED(parent);
        Q_UNUSED(globalPos);
        QStringList shown;
        QList<int> index;
        for (int i = 0; i < int(entries.size()); ++i) {
            if (!entries.at(i).isEmpty()) {
                shown << entries.at(i);
                index << i;
            }
        }
        const int chosen = popupMenu(shown);
        return chosen >= 0 && chosen < int(index.size()) ? index.at(chosen) : -1;
    }
    // A question over a window of the caller's (a widget; null: the main
    // window). Prompters without windows answer it as question().
    virtual Button questionOver(QObject* parent, const QString& title, const QString& text,
                                int buttons, Button defaultButton)
    {
        Q_UNUSED(parent);
        return question(title, text, buttons, defaultButton);
    }
};

// The registered prompter. Off the GUI thread (a job thread) every box is
// logged and answered with its safe default instead: no, cancel, nothing
// chosen or typed; no widget is built.
// In the GUI thread every box is asked of the registered prompter at the
// time of asking, and counted (boxesAsked).
Prompter& prompter();
// Registers the prompter (not owned); null restores the cancelling default.
void setPrompter(Prompter* p);
// The prompter registered now; null when none is.
Prompter* registeredPrompter();
// How many boxes and prompts the GUI thread has asked for so far (each call
// of a Prompter method through prompter(), whatever the answer). Two
// readings around some work tell whether it said anything to the user (or
// asked, as a password prompt does), so that a failure is never silent.
int boxesAsked();

// While one lives in the GUI thread, the information and error boxes asked
// for wait until the last one ends and then show right after the current
// event, in the order asked; each counts as asked at once (boxesAsked).
// Questions and prompts are asked at once. For reactions that run inside a
// call that goes on with the rows afterwards, as a selection change does
// (Qt finishes it on the newly selected row): the box's own event loop
// would run the rebuilds waiting and delete those rows under the call.
class MessagesAfterEvent {
public:
    MessagesAfterEvent();
    ~MessagesAfterEvent();
    MessagesAfterEvent(const MessagesAfterEvent&) = delete;
    MessagesAfterEvent& operator=(const MessagesAfterEvent&) = delete;
};

// The two boxes every subsystem uses.
void message_box(const QString& text);
// Titled "Confirmation request", Yes and No, Yes preselected; true on Yes.
// The parent is a widget of the caller's; null means the main window.
bool confirm_box(const QString& text, QObject* parent = nullptr);
// Titled "Confirmation request", OK and Cancel, OK preselected; true on OK.
bool confirm_ok_cancel(const QString& text, QObject* parent = nullptr);
// Modal box without parent: main text "ERROR", the text as informative
// text, one OK button.
void showErrorBox(const QString& text);

// One radio button per entry, the label above them when not empty: the
// index chosen, -1 when cancelled.
int choice_box(const QStringList& entries, int current, const QString& label);
// Extra buttons of combo_choice_box, in order: each button's text and the
// value its press answers.
using ChoiceButtons = QList<QPair<QString, int>>;
// A combo of the entries with OK and Cancel, and one button per extra
// button: the combo's index on OK, the pressed button's value, -1 when
// cancelled. The values should lie outside the entry indexes and -1, or
// the caller cannot tell them apart.
int combo_choice_box(const QStringList& entries, int current, const QString& label,
                     const ChoiceButtons& extraButtons = ChoiceButtons());
// The label above a one-line edit holding the text (all selected when
// asked): the edited text, empty when cancelled.
QString edit_box(const QString& text, const QString& label, bool selectAll);

} // namespace dbp
