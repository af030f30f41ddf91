#pragma once
// Fixtures of the job-slot tests: a main window that records its progress
// slots (with the thread each call ran in), and a job whose work and end
// the test gives.

#include "frame/window-services.h"
#include "sync/bk-thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>

namespace jt {

class ProgressWindow : public QObject, public dbp::WindowServices {
    Q_OBJECT
public:
    ProgressWindow() { dbp::setWindowServices(this); }
    ~ProgressWindow() override { dbp::setWindowServices(nullptr); }

    QObject* mainWindow() override { return this; }
    void detachGui() override { note(QStringLiteral("detach")); }

    QStringList calls;
    // Calls that ran in a thread other than the GUI thread.
    int offThread = 0;
    int count(const QString& call) const { return calls.count(call); }

public slots:
    void progressStarted(const QString& label) { note(QStringLiteral("started:") + label); }
    void progressSetRange(int minimum, int maximum)
    {
        note(QStringLiteral("range:%1-%2").arg(minimum).arg(maximum));
    }
    void progressSetCanCancel(bool on) { note(QStringLiteral("can-cancel:%1").arg(on)); }
    void progressSetValue(int value) { note(QStringLiteral("value:%1").arg(value)); }
    void progressFinished(int request, int id) { note(QStringLiteral("finished:%1,%2").arg(request).arg(id)); }
    void progressCleanUp() { note(QStringLiteral("clean-up")); }

public:
    void note(const QString& what)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offThread;
        calls << what;
    }
};

// A job whose run() is the body the test gives; onEnd runs in its
// destructor (GUI thread) before the slot is freed.
class TestJob : public BKThread {
public:
    std::function<void(TestJob*)> body;
    std::function<void()> onEnd;

    ~TestJob() override
    {
        // The body belongs to this class: the thread must be done with it.
        wait();
        if (onEnd)
            onEnd();
    }

protected:
    void run() override
    {
        if (body)
            body(this);
    }
};

} // namespace jt
