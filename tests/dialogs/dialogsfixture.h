#pragma once
// Fixtures of the dialog tests: window services that also answer the
// dialogs' questions to the outline window, a driver for the modal dialogs
// (they run their own event loop), and readers of the database file.

#include "../app/appfixture.h"
#include "../lifecycle/lifecyclefixture.h"
#include "refs.h"
#include "scripted-prompter.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace dt {

// The recorder of the application tests; the outline window's new-item
// placement keeps the items handed over (one reference each).
using DialogServices = at::RecordingServices;

// Runs the action on the first modal widget of type W that shows, inside
// its own event loop. A modal widget still open 5 s after the action (or
// that never came) is closed, so a test fails instead of hanging.
template <class W>
class OnModal {
public:
    explicit OnModal(std::function<void(W*)> action) : m_action(std::move(action))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
        m_elapsed.start();
    }
    ~OnModal() { m_poll.stop(); }
    bool ran() const { return m_ran; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!m_ran) {
            W* w = qobject_cast<W*>(modal);
            // Keys go where the focus is: wait for the window to be active.
            if (w && w->isVisible() && (w->isActiveWindow() || m_elapsed.elapsed() > 2000)) {
                m_ran = true;
                m_elapsed.restart();
                m_action(w);
            } else if (m_elapsed.elapsed() > 5000) {
                m_poll.stop();
            }
            return;
        }
        if (modal && m_elapsed.elapsed() > 5000) {
            qWarning("modal widget left open by the test: closed");
            modal->close();
        }
    }

    std::function<void(W*)> m_action;
    QTimer m_poll;
    QElapsedTimer m_elapsed;
    bool m_ran = false;
};

// A left click on a shown button (press and release: the dialogs act on
// released()).
inline void click(QWidget* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// A click on a check box's indicator (a click past its label is no click).
inline void tick(QWidget* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// Replaces the text of a line edit as typed.
template <class Edit>
void typeInto(Edit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The note of a stored topic with the given texts.
inline ktTopic* addNoteTopic(at::AppDb& db, const QString& title, const QString& text, ktTopic* parent = nullptr)
{
    ktTopic* t = ktTopic::newTopicWithNote(title, QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()), text);
    if (!(parent ? parent : db.root())->appendChild(t)) {
        t->release();
        return nullptr;
    }
    VLM_STORED(t->ensurePersistant(-1, ktItem::pf_ALL));
    return t;
}

// Writes a file whole (its folder made first), with the given modification
// time when one is given.
inline bool writeText(const QString& path, const QString& text, const QDateTime& modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    const QByteArray bytes = text.toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    if (!modified.isValid())
        return true;
    return f.open(QIODevice::ReadWrite) && f.setFileTime(modified, QFileDevice::FileModificationTime);
}

inline QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

// Plain texts of the file's notes, sorted.
inline QStringList storedPlainTexts(const QString& path)
{
    QStringList out;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dt-read"));
        c.setDatabaseName(path);
        if (c.open()) {
            QSqlQuery q(c);
            q.exec(QStringLiteral("SELECT note_plain_text FROM vlm_notes"));
            while (q.next())
                out << q.value(0).toString();
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dt-read"));
    out.sort();
    return out;
}

} // namespace dt
