#include "app/outline-title-edit.h"

#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "model/ktitem.h"

#include "model/held-item.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// Every live editor with the object that tells its end. Never destroyed:
// widgets may outlive the statics at exit.
using Registered = std::pair<QPointer<QObject>, TypedTitleEditor*>;
std::vector<Registered>& typedTitleEditors()
{
    static auto* const editors = new std::vector<Registered>;
    return *editors;
}

// A shortcut (F2, Ctrl+S, a menu entry's keys) runs its command while the
// focus stays in the editor the user types in: the titles typed are
// applied first, as before a command chosen with the mouse. Opening a menu
// by its keys ends nothing: its entries finish the titles themselves.
class ShortcutWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut || qobject_cast<QMenuBar*>(watched) || qobject_cast<QMenu*>(watched))
            return false;
        // The box of a refused title runs its own loop, which may close
        // the window of the shortcut: then nothing is left to run.
        const QPointer<QObject> receiver(watched);
        finishTypedTitles();
        return !receiver;
    }
};

void watchShortcuts()
{
    static QPointer<QObject> watch;
    if (watch || !qApp)
        return;
    watch = new ShortcutWatch(qApp);
    qApp->installEventFilter(watch);
}
} // namespace

TypedTitleEditor::TypedTitleEditor(QObject* self)
{
    typedTitleEditors().emplace_back(self, this);
    watchShortcuts();
}

TypedTitleEditor::~TypedTitleEditor()
{
    std::vector<Registered>& all = typedTitleEditors();
    all.erase(std::remove_if(all.begin(), all.end(), [this](const Registered& r) { return r.second == this; }),
              all.end());
}

void finishTypedTitles()
{
    const std::vector<Registered> all = typedTitleEditors();
    for (const Registered& r : all) {
        const std::vector<Registered>& now = typedTitleEditors();
        const bool alive = r.first && std::any_of(now.begin(), now.end(), [&r](const Registered& n) {
                               return n.second == r.second && n.first == r.first;
                           });
        if (alive)
            r.second->finishTypedTitle();
    }
}

void TypedTitleEditor::noteTitleTyped()
{
    static quint64 typed = 0;
    m_typedAt = ++typed;
}

bool newerTitleTypedElsewhere(const TypedTitleEditor* editor, const ktItem* item)
{
    const std::vector<Registered>& all = typedTitleEditors();
    return item && std::any_of(all.begin(), all.end(), [editor, item](const Registered& r) {
               return r.first && r.second != editor && r.second->typesTitleOf(item)
                      && r.second->titleTypedAt() > editor->titleTypedAt();
           });
}

void tellTypedTextGaveWay(const QString& text)
{
    qCDebug(vlmLog).noquote() << "typed text gave way:" << text;
    mainServices().tellJobResult(text);
}

bool titleBeingTyped(const ktItem* item)
{
    const std::vector<Registered>& all = typedTitleEditors();
    return item && std::any_of(all.begin(), all.end(), [item](const Registered& r) {
               return r.first && r.second->typesTitleOf(item);
           });
}

OutlineTitleEdit::OutlineTitleEdit(QWidget* parent) : QTextEdit(parent), TypedTitleEditor(this)
{
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTextEdit::textChanged, this, [this] { noteTitleTyped(); });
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
    m_loadedTitle = item ? item->title() : QString();
    setPlainText(m_loadedTitle);
    // The typing starts from the title as it is now, newer than any text
    // typed for it before and not stored.
    noteTitleTyped();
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
    const bool applies = apply && m_item && !itemLeftTheOutline();
    const HeldItem item(applies ? m_item : nullptr);
    const QString text = toPlainText().trimmed();
    // Renamed elsewhere while this text was typed (a command, a merge): the
    // newer title wins over the older text, which is dropped.
    const bool renamed = item && item->title() != m_loadedTitle;
    // Let go first: the box of a refused write takes the focus, and the
    // focus-out must not apply the text a second time.
    detach();
    if (!item || text == item->title())
        return;
    if (renamed) {
        if (text != m_loadedTitle.trimmed())
            tellTypedTextGaveWay(QStringLiteral("The title '%1' typed in place gave way to '%2', given elsewhere "
                                                "meanwhile.")
                                     .arg(text, item->title()));
        return;
    }
    mainServices().updateMainView(op_UNKNOWN, false);
    item->setTitle(text);
    // The cards that show the item (the notes workspace shows the selected
    // one) paint their header from the title.
    if (VlmModel* model = mainModel())
        model->refreshTitleViews(item);
}

void OutlineTitleEdit::finishTypedTitle()
{
    if (!m_item)
        return;
    const bool hadFocus = hasFocus();
    const QPointer<OutlineTitleEdit> self(this);
    finishEdit(true);
    if (!self)
        return;
    hide();
    // The keys go back to the view, as after Return: a hidden editor would
    // keep them.
    if (hadFocus)
        if (QWidget* parent = parentWidget())
            parent->setFocus(Qt::OtherFocusReason);
}

bool OutlineTitleEdit::typesTitleOf(const ktItem* item) const
{
    return m_item && m_item == item;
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
    case Qt::Key_Return: {
        qCDebug(vlmLog) << "<<< Qt::Key_Return";
        const QPointer<OutlineTitleEdit> self(this);
        finishEdit(true);
        if (self)
            closeAndFocusParent();
        return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int before = textCursor().position();
        QTextEdit::keyPressEvent(event);
        if (textCursor().position() != before)
            return;
        // The editor could not move: the key is ours, not the view's.
        event->accept();
        const bool up = event->key() == Qt::Key_Up;
        const QPointer<OutlineTitleEdit> self(this);
        finishEdit(true);
        if (!self)
            return;
        hide();
        // The neighbour of the row selected now: a box of a refused title
        // may have rebuilt the outline, and the row edited with it.
        OutlineServices& os = outlineServices();
        os.selectNeighbour(up);
        os.editSelectedTitle();
        return;
    }
    default:
        QTextEdit::keyPressEvent(event);
    }
}
