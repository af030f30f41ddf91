#pragma once
// Base of the controllers that bind one shared toolbar to whichever editor
// window is active. A controller makes its connections in attach() and
// records each one, so that the next attach (or hiding the toolbars) cuts
// exactly those: links to the window, to its edit widget and from them, and
// never a connection the window made for itself.

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class TBarController {
public:
    virtual ~TBarController() = default;

    // Binds the toolbar to the target; implementations begin with
    // disconnectAll().
    virtual void attach(QObject* target) = 0;

    // Cuts every recorded connection and unbinds; nothing happens when
    // unbound.
    void disconnectAll();

    QObject* target() const { return m_target; }
    // The connections of the current binding.
    int connectionCount() const { return int(m_links.size()); }

protected:
    void setTarget(QObject* target) { m_target = target; }
    // Records a connection of the binding (an invalid one is left out).
    void track(const QMetaObject::Connection& link)
    {
        if (link)
            m_links << link;
    }

private:
    QPointer<QObject> m_target;
    QList<QMetaObject::Connection> m_links;
};
