#include "frame/prompter.h"

#include <QtGlobal>

namespace dbp {

namespace {
// Answers like a user who closes every box at once.
class CancellingPrompter final : public Prompter {
public:
    void message(const QString& text) override { qInfo("box (no prompter): %s", qUtf8Printable(text)); }
    void errorBox(const QString& m) override { qWarning("error box (no prompter): %s", qUtf8Printable(m)); }
    Button question(const QString&, const QString& text, int buttons, Button) override
    {
        qInfo("question (no prompter): %s", qUtf8Printable(text));
        return (buttons & Cancel) ? Cancel : No;
    }
    int choice(const QStringList&, int, const QString&) override { return -1; }
    int comboChoice(const QStringList&, int, const QString&, const QStringList&) override { return -1; }
    QString edit(const QString&, const QString&, bool) override { return QString(); }
    QString password(const QString&, const QString&) override { return QString(); }
    QString fileDialog(const QString&, const QString&, const QString&, const QString&) override { return QString(); }
    int popupMenu(const QStringList&) override { return -1; }
};

CancellingPrompter cancelling;
Prompter* current = nullptr;
} // namespace

Prompter& prompter()
{
    return current ? *current : cancelling;
}

void setPrompter(Prompter* p)
{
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
                     const QStringList& extraButtons)
{
    return prompter().comboChoice(entries, current, label, extraButtons);
}

QString edit_box(const QString& text, const QString& label, bool selectAll)
{
    return prompter().edit(text, label, selectAll);
}

} // namespace dbp
