/*
 * Pushes an override cursor on construction and pops it on destruction, remembering in between
 * whether the push happened.
 */
#include "frame/wait-cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace dbp {

namespace {
bool isGuiThreadOfGuiApp()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}
} // namespace

WaitCursor::WaitCursor()
{
    if (isGuiThreadOfGuiApp()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_set = true;
    }
}

WaitCursor::~WaitCursor()
{
    // Qt stacks override cursors, so an unmatched restore would pop another scope's.
    if (m_set)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace dbp
