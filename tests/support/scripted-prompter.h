#pragma once
// A prompter for tests: answers come from a script queued in advance, and
// every box asked for is recorded with its title, text and buttons. Nothing
// ever waits for a user. A box without a fitting answer is answered as
// cancelled and listed in problems().
//
// Like a modal box, each box runs its own event loop while it is "open"
// (openTime, 5 ms by default, before the scripted answer is given), so that
// timers, queued calls and deferred rebuilds run inside it as they do in
// the program; input from the window system waits, as the windows behind
// a modal box take none. A box asked for while a unit of work is open is listed in
// problems() too: no transaction may stay open across a box.

#include "frame/prompter.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace vlmtest {

class ScriptedPrompter : public dbp::Prompter {
public:
    struct Ask {
        QString kind; // "message", "error", "detailed", "question", "choice", "combo", "edit", "password", "file", "popup"
        QString title;
        QString text;      // the message, question, label, hint or caption
        int buttons = 0;   // question: Prompter::Button bits
        int defaultButton = 0;
        QStringList entries; // choices, extra buttons follow in extra
        QStringList extra;
        int current = -1;
        bool selectAll = false;
        QObject* parent = nullptr;
    };

    ScriptedPrompter();  // registers itself
    ~ScriptedPrompter() override; // restores the cancelling default

    // Queue answers, used in order. The answer is taken when the box opens,
    // so a box opened from inside another box's loop takes the next one.
    ScriptedPrompter& answer(Button b);            // question
    ScriptedPrompter& answerIndex(int index);      // choice, combo, popup
    ScriptedPrompter& answerText(const QString& text); // edit, password, file

    const QList<Ask>& asked() const { return m_asked; }
    Ask last() const { return m_asked.isEmpty() ? Ask() : m_asked.last(); }
    // The last box of the command itself: the failed statement's own
    // ("detailed") box may follow it once the unit has ended.
    Ask lastOwn() const
    {
        for (int i = int(m_asked.size()) - 1; i >= 0; --i)
            if (m_asked.at(i).kind != QLatin1String("detailed"))
                return m_asked.at(i);
        return Ask();
    }
    int count(const QString& kind) const;
    QStringList problems() const { return m_problems; }
    int pendingAnswers() const { return m_answers.size(); }

    // How long each box's own event loop runs; 0 runs none.
    void setOpenTime(int ms) { m_openMs = ms; }
    // Runs fn once inside the loop of the next box (as something that
    // happens while the box is shown: a timer, a deferred call).
    ScriptedPrompter& duringNextBox(std::function<void()> fn);

    void message(const QString& text) override;
    void errorBox(const QString& message) override;
    // Recorded as kind "detailed": the main text as title.
    void detailedBox(const QString& mainText, const QString& informativeText) override;
    Button question(const QString& title, const QString& text, int buttons, Button defaultButton) override;
    Button questionOver(QObject* parent, const QString& title, const QString& text, int buttons,
                        Button defaultButton) override;
    int choice(const QStringList& entries, int current, const QString& label) override;
    int comboChoice(const QStringList& entries, int current, const QString& label,
                    const QStringList& extraButtons) override;
    QString edit(const QString& text, const QString& label, bool selectAll) override;
    QString password(const QString& hint, const QString& title) override;
    QString fileDialog(const QString& kind, const QString& caption, const QString& dir,
                       const QString& filter) override;
    int popupMenu(const QStringList& entries) override;

private:
    enum AnswerKind { ButtonAnswer, IndexAnswer, TextAnswer };
    // Records the box and takes the next answer when it is of the kind
    // (otherwise a problem is noted), then runs the box's loop.
    bool take(AnswerKind kind, const Ask& ask, QVariant& value);
    // Records a box that needs no answer and runs its loop.
    void show(const Ask& ask);
    void runBoxLoop();

    QList<QPair<AnswerKind, QVariant>> m_answers;
    int m_openMs = 5;
    std::function<void()> m_duringNext;
    QList<Ask> m_asked;
    QStringList m_problems;
};

} // namespace vlmtest
