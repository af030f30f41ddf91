#include "scripted-prompter.h"

namespace vlmtest {

ScriptedPrompter::ScriptedPrompter()
{
    dbp::setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    if (&dbp::prompter() == this)
        dbp::setPrompter(nullptr);
}

ScriptedPrompter& ScriptedPrompter::answer(Button b)
{
    m_answers.append({ButtonAnswer, int(b)});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::answerIndex(int index)
{
    m_answers.append({IndexAnswer, index});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::answerText(const QString& text)
{
    m_answers.append({TextAnswer, text});
    return *this;
}

int ScriptedPrompter::count(const QString& kind) const
{
    int n = 0;
    for (const Ask& a : m_asked)
        n += a.kind == kind;
    return n;
}

bool ScriptedPrompter::take(AnswerKind kind, const Ask& ask, QVariant& value)
{
    m_asked.append(ask);
    if (m_answers.isEmpty() || m_answers.first().first != kind) {
        m_problems << QStringLiteral("no scripted answer for %1: %2").arg(ask.kind, ask.text);
        return false;
    }
    value = m_answers.takeFirst().second;
    return true;
}

void ScriptedPrompter::message(const QString& text)
{
    Ask a;
    a.kind = QStringLiteral("message");
    a.text = text;
    a.buttons = Ok;
    m_asked.append(a);
}

void ScriptedPrompter::errorBox(const QString& message)
{
    Ask a;
    a.kind = QStringLiteral("error");
    a.title = QStringLiteral("ERROR");
    a.text = message;
    a.buttons = Ok;
    m_asked.append(a);
}

void ScriptedPrompter::detailedBox(const QString& mainText, const QString& informativeText)
{
    Ask a;
    a.kind = QStringLiteral("detailed");
    a.title = mainText;
    a.text = informativeText;
    a.buttons = Ok;
    m_asked.append(a);
}

dbp::Prompter::Button ScriptedPrompter::question(const QString& title, const QString& text, int buttons,
                                                 Button defaultButton)
{
    return questionOver(nullptr, title, text, buttons, defaultButton);
}

dbp::Prompter::Button ScriptedPrompter::questionOver(QObject* parent, const QString& title, const QString& text,
                                                     int buttons, Button defaultButton)
{
    Ask a;
    a.kind = QStringLiteral("question");
    a.title = title;
    a.text = text;
    a.buttons = buttons;
    a.defaultButton = defaultButton;
    a.parent = parent;
    QVariant v;
    const Button cancelled = (buttons & Cancel) ? Cancel : No;
    if (!take(ButtonAnswer, a, v))
        return cancelled;
    const Button b = Button(v.toInt());
    if (!(buttons & b)) {
        m_problems << QStringLiteral("scripted button not offered: %1").arg(text);
        return cancelled;
    }
    return b;
}

int ScriptedPrompter::choice(const QStringList& entries, int current, const QString& label)
{
    Ask a;
    a.kind = QStringLiteral("choice");
    a.text = label;
    a.entries = entries;
    a.current = current;
    QVariant v;
    return take(IndexAnswer, a, v) ? v.toInt() : -1;
}

int ScriptedPrompter::comboChoice(const QStringList& entries, int current, const QString& label,
                                  const QStringList& extraButtons)
{
    Ask a;
    a.kind = QStringLiteral("combo");
    a.text = label;
    a.entries = entries;
    a.extra = extraButtons;
    a.current = current;
    QVariant v;
    return take(IndexAnswer, a, v) ? v.toInt() : -1;
}

QString ScriptedPrompter::edit(const QString& text, const QString& label, bool selectAll)
{
    Ask a;
    a.kind = QStringLiteral("edit");
    a.text = label;
    a.entries = QStringList{text};
    a.selectAll = selectAll;
    QVariant v;
    return take(TextAnswer, a, v) ? v.toString() : QString();
}

QString ScriptedPrompter::password(const QString& hint, const QString& title)
{
    Ask a;
    a.kind = QStringLiteral("password");
    a.title = title;
    a.text = hint;
    QVariant v;
    return take(TextAnswer, a, v) ? v.toString() : QString();
}

QString ScriptedPrompter::fileDialog(const QString& kind, const QString& caption, const QString& dir,
                                     const QString& filter)
{
    Ask a;
    a.kind = QStringLiteral("file");
    a.title = kind;
    a.text = caption;
    a.entries = QStringList{dir, filter};
    QVariant v;
    return take(TextAnswer, a, v) ? v.toString() : QString();
}

int ScriptedPrompter::popupMenu(const QStringList& entries)
{
    Ask a;
    a.kind = QStringLiteral("popup");
    a.entries = entries;
    QVariant v;
    return take(IndexAnswer, a, v) ? v.toInt() : -1;
}

} // namespace vlmtest
