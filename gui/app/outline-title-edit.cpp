#include "app/outline-title-edit.h"

#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "model/ktitem.h"

#include <QKeyEvent>

OutlineTitleEdit::OutlineTitleEdit(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

OutlineTitleEdit::~OutlineTitleEdit()
{
    if (m_item) {
        m_item->release();
        m_item = nullptr;
    }
    emit onEditDetached();
}

void OutlineTitleEdit::attachItem(ktItem* item)
{
    setStyleSheet(mainServices().currentThemeStyleSheet());
    if (item)
        item->addRef();
    if (m_item)
        m_item->release();
    m_item = item;
    setPlainText(item ? item->title() : QString());
}

void OutlineTitleEdit::detach()
{
    if (m_item) {
        m_item->release();
        m_item = nullptr;
    }
    emit onEditDetached();
}

bool OutlineTitleEdit::itemLeftTheOutline() const
{
    return m_item && m_item->dataDb() && !m_item->parentTopic();
}

void OutlineTitleEdit::finishEdit(bool apply)
{
    if (apply && m_item && !itemLeftTheOutline()) {
        const QString text = toPlainText().trimmed();
        if (text != m_item->title()) {
            mainServices().updateMainView(op_UNKNOWN, false);
            m_item->setTitle(text);
            // The cards that show the item (the notes workspace shows the
            // selected one) paint their header from the title.
            if (VlmModel* model = mainModel())
                model->refreshTitleViews(m_item);
        }
    }
    detach();
}

void OutlineTitleEdit::closeAndFocusParent()
{
    hide();
    if (QWidget* parent = parentWidget())
        parent->setFocus(Qt::OtherFocusReason);
}

void OutlineTitleEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    if (m_item) {
        finishEdit(true);
        hide();
    }
}

void OutlineTitleEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        detach();
        closeAndFocusParent();
        return;
    case Qt::Key_Return:
        qCDebug(vlmLog) << "<<< Qt::Key_Return";
        finishEdit(true);
        closeAndFocusParent();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int before = textCursor().position();
        QTextEdit::keyPressEvent(event);
        if (textCursor().position() != before)
            return;
        // The editor could not move: the key is ours, not the view's.
        event->accept();
        const bool up = event->key() == Qt::Key_Up;
        finishEdit(true);
        hide();
        OutlineServices& os = outlineServices();
        os.selectNeighbour(up);
        os.editSelectedTitle();
        return;
    }
    default:
        QTextEdit::keyPressEvent(event);
    }
}
