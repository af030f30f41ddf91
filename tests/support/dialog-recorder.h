#pragma once
// Recorders in place of the editors the app layer opens through its dialog
// hooks (the task editors and the word editor), for the recorder's
// lifetime; the hooks before are put back at the end. Each call is written
// to the list given ("editTaskComplete(Title,1)", "editWord(word)"), in
// order with what else the test records there, and answers `changes`, or
// what the test's function for that editor answers when one is set.

#include "app/dialog-hooks.h"
#include "model/ktitem.h"
#include "model/words.h"

#include <QStringList>

#include <functional>

namespace vlmtest {

class DialogRecorder {
public:
    explicit DialogRecorder(QStringList& calls) : m_calls(calls), m_saved(dialogHooks())
    {
        DialogHooks hooks = m_saved;
        hooks.editTaskComplete = [this](ktItem* item, bool withPriority) {
            m_calls << QStringLiteral("editTaskComplete(%1,%2)").arg(title(item)).arg(withPriority);
            return complete ? complete(item, withPriority) : changes;
        };
        hooks.editTaskCost = [this](ktItem* item) { return run("editTaskCost", cost, item); };
        hooks.editTaskDuration = [this](ktItem* item) { return run("editTaskDuration", duration, item); };
        hooks.selectPredecessors = [this](ktItem* item) { return run("selectPredecessors", predecessors, item); };
        hooks.editWord = [this](dbp::Word* w) {
            m_calls << QStringLiteral("editWord(%1)").arg(w ? w->text() : QStringLiteral("null"));
            return word ? word(w) : changes;
        };
        setDialogHooks(hooks);
    }
    ~DialogRecorder() { restore(); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    // Puts back the hooks from before (the real editors), for a test that
    // drives them.
    void restore() { setDialogHooks(m_saved); }

    // What an editor without a function of its own answers.
    bool changes = false;
    std::function<bool(ktItem*, bool)> complete;
    std::function<bool(ktItem*)> cost;
    std::function<bool(ktItem*)> duration;
    std::function<bool(ktItem*)> predecessors;
    std::function<bool(dbp::Word*)> word;

private:
    static QString title(const ktItem* item) { return item ? item->title() : QStringLiteral("null"); }
    bool run(const char* editor, const std::function<bool(ktItem*)>& by, ktItem* item)
    {
        m_calls << QStringLiteral("%1(%2)").arg(QLatin1String(editor), title(item));
        return by ? by(item) : changes;
    }

    QStringList& m_calls;
    DialogHooks m_saved;
};

} // namespace vlmtest
