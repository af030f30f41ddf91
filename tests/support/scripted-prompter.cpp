/*
 * Answers the program's dialog boxes from a script, so that tests run without a user. The object
 * registers itself as the prompter while it lives. Each box is recorded by show, which also notes
 * a problem if a unit of work is open and can run an event loop as a real box would. Boxes that
 * need a reply go through take first, which draws on one queue shared by all kinds of answers, so
 * answers must be scripted in the order the boxes come.
 */
#include "scripted-prompter.h"

#include "db/dbp-transaction.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace vlmtest {

ScriptedPrompter::ScriptedPrompter()
{
    dbp::setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    // A box still queued from this test's work is asked here, not of the
    // next test's prompter.
    if (dbp::registeredPrompter() == this)
        dbp::showQueuedBoxes();
    // Asked again because showing the queued boxes can run a test's function, which may have
    // registered another prompter.
    if (dbp::registeredPrompter() == this)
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

ScriptedPrompter& ScriptedPrompter::duringNextBox(std::function<void()> fn)
{
    // Holds one function only: a second call before a box appears replaces the first.
    m_duringNext = std::move(fn);
    return *this;
}

void ScriptedPrompter::runBoxLoop()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Only the application's thread runs the loop; a box asked from another thread is recorded and
    // returns at once.
    if (!app || QThread::currentThread() != app->thread())
        return;
    // Taken out before the loop starts, so a box that the function itself brings up does not run
    // it again.
    std::function<void()> during = std::move(m_duringNext);
    m_duringNext = nullptr;
    if (m_openMs <= 0 && !during)
        return;
    QEventLoop loop;
    if (during)
        QTimer::singleShot(0, &loop, during);
    // With m_openMs at 0 and a function set, the loop still stays open for 1 ms.
    QTimer::singleShot(qMax(m_openMs, 1), &loop, &QEventLoop::quit);
    // The other windows take no input while a modal box is up.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void ScriptedPrompter::show(const Ask& ask)
{
    // Recorded before the loop runs, so boxes that come up during it are listed after this one.
    m_asked.append(ask);
    if (dbp::anyUnitOpen())
        m_problems << QStringLiteral("box shown while a unit of work is open: %1").arg(ask.text);
    runBoxLoop();
}

bool ScriptedPrompter::take(AnswerKind kind, const Ask& ask, QVariant& value)
{
    bool answered = true;
    // An answer of the wrong kind stays in the queue. If a button answer is first and a choice
    // asks for an index, a problem is noted, the choice returns -1, and the button still waits for
    // the next question.
    if (m_answers.isEmpty() || m_answers.first().first != kind) {
        m_problems << QStringLiteral("no scripted answer for %1: %2").arg(ask.kind, ask.text);
        answered = false;
    } else {
        // Removed before show runs the loop, so a nested box gets the following answer and not
        // this one.
        value = m_answers.takeFirst().second;
    }
    show(ask);
    return answered;
}

void ScriptedPrompter::message(const QString& text)
{
    Ask a;
    a.kind = QStringLiteral("message");
    a.text = text;
    a.buttons = Ok;
    show(a);
}

void ScriptedPrompter::errorBox(const QString& message)
{
    Ask a;
    a.kind = QStringLiteral("error");
    a.title = QStringLiteral("ERROR");
    a.text = message;
    a.buttons = Ok;
    show(a);
}

void ScriptedPrompter::detailedBox(const QString& mainText, const QString& informativeText)
{
    Ask a;
    a.kind = QStringLiteral("detailed");
    a.title = mainText;
    a.text = informativeText;
    a.buttons = Ok;
    show(a);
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
    // The fallback when the script has no usable answer: Cancel if the box offers it, otherwise
    // No.
    const Button cancelled = (buttons & Cancel) ? Cancel : No;
    if (!take(ButtonAnswer, a, v))
        return cancelled;
    const Button b = Button(v.toInt());
    // The answer has already been used up here, so a button that is not offered does not come back
    // for the next question.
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
    // Shares the index answers with choice and popupMenu; the extra buttons are only recorded.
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
    // A missing answer gives a null string, while a scripted empty text is also empty, so the
    // noted problem is what tells them apart.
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
    // The caller's kind goes into the title, and the recorded kind is "file" throughout, so
    // count("file") covers all file dialogs.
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
