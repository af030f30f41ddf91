#pragma once
// Base of the controllers that bind one shared toolbar to whichever editor
// window is active. A controller connects its actions to the target's slots
// in attach() and records every object it connected, so that the next
// attach (or hiding the toolbars) can undo exactly those connections.

#include <QList>
#include <QObject>
#include <QPointer>

class TBarController {
public:
    virtual ~TBarController() = default;

    // Binds the toolbar to the target; implementations begin with
    // disconnectAll().
    virtual void attach(QObject* target) = 0;

    // Disconnects every tracked object from the target in both directions
    // and unbinds; nothing happens when unbound.
    void disconnectAll();

    QObject* target() const { return m_target; }
    const QList<QPointer<QObject>>& trackedObjects() const { return m_tracked; }

protected:
    void setTarget(QObject* target) { m_target = target; }
    // Records an object whose connections to the target this controller made.
    void track(QObject* object) { m_tracked << object; }

private:
    QPointer<QObject> m_target;
    QList<QPointer<QObject>> m_tracked;
};
