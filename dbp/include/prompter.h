#pragma once
// The one seam for every modal box, prompt, file dialog and popup menu.
// The GUI registers a Qt implementation at start-up; tests register a
// scripted one, so no test ever blocks on a dialog. With nothing registered
// every call answers as if the user cancelled (and logs what was asked).

#include <QString>
#include <QStringList>

namespace dbp {

class Prompter {
public:
    enum Button { NoButton = 0, Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };

    virtual ~Prompter() = default;

    // Information box with OK (message_box).
    virtual void message(const QString& text) = 0;
    // Error box: main text "ERROR", the message as informative text, OK.
    virtual void errorBox(const QString& message) = 0;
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
    // File dialogs: kind is "open", "save" or "dir"; empty when cancelled.
    virtual QString fileDialog(const QString& kind, const QString& caption,
                               const QString& dir, const QString& filter) = 0;
    // Popup menu; the index of the chosen entry, -1 when dismissed.
    virtual int popupMenu(const QStringList& entries) = 0;
};

Prompter& prompter();
// Registers the prompter (not owned); null restores the cancelling default.
void setPrompter(Prompter* p);

// The two boxes every subsystem uses.
void message_box(const QString& text);
// Titled "Confirmation request", Yes and No, Yes preselected.
bool confirm_box(const QString& text);
// Titled "Confirmation request", OK and Cancel, OK preselected.
bool confirm_ok_cancel(const QString& text);

} // namespace dbp
