#pragma once
// Waits for what a topic selection dialog does after an input or its first
// show, on the dialog's own state rather than a fixed time, so that a
// loaded machine only makes the wait longer.

#include "app/vlm-model.h"
#include "dialogs/topic-select-dlg.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

namespace vlmtest {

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
