#pragma once
// Waits for what a topic selection dialog does after an input or its first
// show, on the dialog's own state rather than a fixed time, so that a
// loaded machine only makes the wait longer.

#include "app/vlm-model.h"
#include "dialogs/topic-select-dlg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>

namespace vlmtest {

// Lets the model settle after an input, without waiting for time to pass:
// runs the posted events (each may post more), the deferred deletes and the
// model's deferred-call queue (drained at once instead of after its timer),
// round after round until a round finds the queue empty. Bounded: false
// when calls were still queued after the last round (a reaction that keeps
// queueing itself).
inline bool settleModel(int rounds = 50)
{
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VlmModel* model = mainModel();
        if (!model || model->pendingAsyncCalls() == 0) {
            // What the last drain posted has run; one more pass for what
            // that posted in turn.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            model = mainModel();
            if (!model || model->pendingAsyncCalls() == 0)
                return true;
        }
        if (model)
            model->completeAsyncCall();
    }
    const VlmModel* model = mainModel();
    return !model || model->pendingAsyncCalls() == 0;
}

// Runs the queued calls an input made (a floating button, a check box, a
// selection; each may queue a rebuild in turn), then waits until the
// model's deferred calls ran and no layout after a build is to come. True
// when the dialog settled or went away.
inline bool settleDialog(TopicSelectDlg* dlg, int timeoutMs = 20000)
{
    QPointer<TopicSelectDlg> guard(dlg);
    for (int depth = 0; depth < 3; ++depth)
        QCoreApplication::sendPostedEvents();
    return QTest::qWaitFor(
        [&guard] {
            const VlmModel* model = mainModel();
            return (!model || model->pendingAsyncCalls() == 0) && (!guard || !guard->isLayoutPending());
        },
        timeoutMs);
}

} // namespace vlmtest
