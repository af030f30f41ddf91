#include "frame/prompter.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <utility>
#include <vector>

namespace dbp {

namespace {
// Answers like a user who closes every box at once: the safe answer of each
// box (no, cancel, nothing chosen, nothing typed). Used when no prompter is
// registered, and for every box asked off the GUI thread, where no widget
// may be built.
class CancellingPrompter final : public Prompter {
public:
    // Boxes asked off the GUI thread are warnings: they show a fault of
    // the caller and must reach the run log.
    CancellingPrompter(const char* why, bool warn) : m_why(why), m_warn(warn) {}

    void message(const QString& text) override { note("box", text); }
    void errorBox(const QString& m) override { qWarning("error box (%s): %s", m_why, qUtf8Printable(m)); }
    void detailedBox(const QString& mainText, const QString& informativeText) override
    {
        errorBox(mainText + QLatin1Char(' ') + informativeText);
    }
    Button question(const QString&, const QString& text, int buttons, Button) override
    {
        note("question", text);
        return (buttons & Cancel) ? Cancel : No;
    }
    int choice(const QStringList&, int, const QString& label) override { return asked("choice", label, -1); }
    int comboChoice(const QStringList&, int, const QString& label, const QStringList&) override
    {
        return asked("choice", label, -1);
    }
    QString edit(const QString&, const QString& label, bool) override { return asked("edit", label, QString()); }
    QString password(const QString&, const QString& title) override { return asked("password", title, QString()); }
    QString fileDialog(const QString&, const QString& caption, const QString&, const QString&) override
    {
        return asked("file dialog", caption, QString());
    }
    int popupMenu(const QStringList&) override { return asked("menu", QString(), -1); }

private:
    void note(const char* kind, const QString& text) const
    {
        if (m_warn)
            qWarning("%s (%s): %s", kind, m_why, qUtf8Printable(text));
        else
            qInfo("%s (%s): %s", kind, m_why, qUtf8Printable(text));
    }
    template <class T>
    T asked(const char* kind, const QString& text, T answer) const
    {
        note(kind, text);
        return answer;
    }

    const char* m_why;
    bool m_warn;
};

CancellingPrompter cancelling("no prompter", false);
CancellingPrompter offGuiThread("asked off the GUI thread", true);
Prompter* current = nullptr;
int g_boxesAsked = 0;

Prompter& registered()
{
    return current ? *current : cancelling;
}

// The boxes held by MessagesAfterEvent, in the order asked (GUI thread).
int g_messageHolds = 0;
std::vector<std::function<void(Prompter&)>> g_heldMessages;

void showHeldMessages()
{
    // A hold begun meanwhile shows them at its end.
    if (g_messageHolds > 0)
        return;
    std::vector<std::function<void(Prompter&)>> held;
    held.swap(g_heldMessages);
    for (const auto& box : held)
        box(registered());
}

// What prompter() hands out in the GUI thread: every box asked through it
// is counted, then asked of the registered prompter (looked up at the ask,
// so a reference kept across a change of prompter reaches the new one). A
// call that only takes the reference counts nothing, and a box a prompter
// asks through its own defaults (detailedBox as errorBox) counts once.
class CountingPrompter final : public Prompter {
public:
    void message(const QString& text) override
    {
        if (!held([text](Prompter& p) { p.message(text); }))
            counted().message(text);
    }
    void errorBox(const QString& m) override
    {
        if (!held([m](Prompter& p) { p.errorBox(m); }))
            counted().errorBox(m);
    }
    void detailedBox(const QString& mainText, const QString& informativeText) override
    {
        if (!held([mainText, informativeText](Prompter& p) { p.detailedBox(mainText, informativeText); }))
            counted().detailedBox(mainText, informativeText);
    }
    Button question(const QString& title, const QString& text, int buttons, Button defaultButton) override
    {
        return counted().question(title, text, buttons, defaultButton);
    }
    int choice(const QStringList& entries, int currentIndex, const QString& label) override
    {
        return counted().choice(entries, currentIndex, label);
    }
    int comboChoice(const QStringList& entries, int currentIndex, const QString& label,
                    const QStringList& extraButtons) override
    {
        return counted().comboChoice(entries, currentIndex, label, extraButtons);
    }
    QString edit(const QString& text, const QString& label, bool selectAll) override
    {
        return counted().edit(text, label, selectAll);
    }
    QString password(const QString& hint, const QString& title) override
    {
        return counted().password(hint, title);
    }
    QString fileDialog(const QString& kind, const QString& caption, const QString& dir,
                       const QString& filter) override
    {
        return counted().fileDialog(kind, caption, dir, filter);
    }
    QStringList openFileNames(const QString& caption, const QString& dir, const QString& filter) override
    {
        return counted().openFileNames(caption, dir, filter);
    }
    int popupMenu(const QStringList& entries) override { return counted().popupMenu(entries); }
    int popupMenuAt(QObject* parent, const QPoint& globalPos, const QStringList& entries) override
    {
        return counted().popupMenuAt(parent, globalPos, entries);
    }
    Button questionOver(QObject* parent, const QString& title, const QString& text, int buttons,
                        Button defaultButton) override
    {
        return counted().questionOver(parent, title, text, buttons, defaultButton);
    }

private:
    static Prompter& counted()
    {
        ++g_boxesAsked;
        return registered();
    }
    // Kept for later while a MessagesAfterEvent lives; counted now.
    static bool held(std::function<void(Prompter&)> box)
    {
        if (g_messageHolds == 0)
            return false;
        ++g_boxesAsked;
        g_heldMessages.push_back(std::move(box));
        return true;
    }
};

CountingPrompter counting;

bool isGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
} // namespace

Prompter& prompter()
{
    if (!isGuiThread())
        return offGuiThread;
    return counting;
}

Prompter* registeredPrompter()
{
    return current;
}

MessagesAfterEvent::MessagesAfterEvent()
{
    if (isGuiThread())
        ++g_messageHolds;
}

MessagesAfterEvent::~MessagesAfterEvent()
{
    if (!isGuiThread())
        return;
    if (--g_messageHolds == 0 && !g_heldMessages.empty())
        QTimer::singleShot(0, showHeldMessages);
}

int boxesAsked()
{
    return g_boxesAsked;
}

void setPrompter(Prompter* p)
{
    // The counter handed out by prompter() asks the registered prompter: as
    // the registered one itself it would ask itself for ever.
    if (p == &counting) {
        qWarning("setPrompter: the counting prompter cannot be registered; the registered one stays");
        return;
    }
    current = p;
}

void message_box(const QString& text)
{
    prompter().message(text);
}

bool confirm_box(const QString& text, QObject* parent)
{
    return prompter().questionOver(parent, QStringLiteral("Confirmation request"), text,
                                   Prompter::Yes | Prompter::No, Prompter::Yes) == Prompter::Yes;
}

bool confirm_ok_cancel(const QString& text, QObject* parent)
{
    return prompter().questionOver(parent, QStringLiteral("Confirmation request"), text,
                                   Prompter::Ok | Prompter::Cancel, Prompter::Ok) == Prompter::Ok;
}

int choice_box(const QStringList& entries, int current, const QString& label)
{
    return prompter().choice(entries, current, label);
}

int combo_choice_box(const QStringList& entries, int current, const QString& label,
                     const ChoiceButtons& extraButtons)
{
    QStringList texts;
    for (const auto& button : extraButtons)
        texts << button.first;
    // The box answers n + k for the k-th extra button (n entries).
    const int chosen = prompter().comboChoice(entries, current, label, texts);
    const int k = chosen - int(entries.size());
    if (chosen >= 0 && k >= 0)
        return k < int(extraButtons.size()) ? extraButtons.at(k).second : -1;
    return chosen;
}

QString edit_box(const QString& text, const QString& label, bool selectAll)
{
    return prompter().edit(text, label, selectAll);
}

void showErrorBox(const QString& text)
{
    prompter().errorBox(text);
}

} // namespace dbp
