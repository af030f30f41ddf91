/*
 * Return in an editor with a parent emits applyEnter() instead of breaking the line; Shift+Return
 * still breaks it.
 */
#include "app/title-plain-edit.h"

#include <QKeyEvent>

TitlePlainEdit::TitlePlainEdit() : QPlainTextEdit(nullptr) {}

void TitlePlainEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return && !(event->modifiers() & Qt::ShiftModifier) && parentWidget()) {
        emit applyEnter();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
