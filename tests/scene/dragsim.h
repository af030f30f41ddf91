#pragma once
// Drags from another application, delivered to a widget the way the
// window system delivers them, and a recorder of the album imports that
// drops start.

#include "pictures.h"
#include "sync/image-import-start.h"
#include "model/ktitem.h"

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QPoint>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace st {

// One drag over a widget: enter at the first point, then a move at each
// point, each pre-accepted while the last answer accepted the drag (as the
// platform does); the drop comes only when the last move was accepted.
class Drag {
public:
    Drag(QWidget* target, const QMimeData* mime) : m_target(target), m_mime(mime) {}

    // False when the widget refused the drag on entering.
    bool enter(const QPoint& at)
    {
        QDragEnterEvent e(at, Qt::CopyAction, m_mime, Qt::LeftButton, Qt::NoModifier);
        e.setAccepted(false);
        QApplication::sendEvent(m_target, &e);
        m_entered = e.isAccepted();
        m_accepted = m_entered;
        if (m_entered)
            move(at);
        return m_entered;
    }
    // Whether the widget takes the drag at that point.
    bool move(const QPoint& at)
    {
        if (!m_entered)
            return false;
        QDragMoveEvent e(at, Qt::CopyAction, m_mime, Qt::LeftButton, Qt::NoModifier);
        e.setAccepted(m_accepted);
        QApplication::sendEvent(m_target, &e);
        m_accepted = e.isAccepted();
        m_at = at;
        return m_accepted;
    }
    void leave()
    {
        QDragLeaveEvent e;
        QApplication::sendEvent(m_target, &e);
        m_entered = false;
    }
    // False when no drop was delivered (refused at the last point).
    bool drop()
    {
        if (!m_entered || !m_accepted)
            return false;
        QDropEvent e(m_at, Qt::CopyAction, m_mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_target, &e);
        m_entered = false;
        return true;
    }

private:
    QWidget* m_target;
    const QMimeData* m_mime;
    QPoint m_at;
    bool m_entered = false;
    bool m_accepted = false;
};

// Enters at the point, moves there and drops: whether the drop was
// delivered.
inline bool dragAndDrop(QWidget* target, const QMimeData* mime, const QPoint& at)
{
    Drag d(target, mime);
    return d.enter(at) && d.drop();
}

inline QMimeData* urlMime(const QList<QUrl>& urls)
{
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

inline QMimeData* fileMime(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    return urlMime(urls);
}

inline bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

inline bool writePicture(const QString& path, int w = 40, int h = 30)
{
    return vlmtest::writePicture(path, w, h, Qt::darkGreen);
}

// A folder of files to drop, made inside a data root.
class DropFolder {
public:
    explicit DropFolder(const QString& root) : m_path(root + QStringLiteral("/drop")) { QDir().mkpath(m_path); }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    // The path of the new file; empty when it could not be written.
    QString textFile(const QString& name, const QByteArray& text) const
    {
        const QString path = file(name);
        return writeText(path, text) ? path : QString();
    }
    QString picture(const QString& name) const
    {
        const QString path = file(name);
        return writePicture(path) ? path : QString();
    }

private:
    QString m_path;
};

// The album imports that drops start, as "<owner>:<file names>:<position>".
class ImportRecorder {
public:
    ImportRecorder()
    {
        dbp::ImageImportStarters s;
        s.albums = [this](ktItem* owner, const QStringList& files, int position) {
            QStringList names;
            for (const QString& f : files)
                names << QFileInfo(f).fileName();
            calls << QStringLiteral("%1:%2:%3")
                         .arg(owner ? owner->title() : QStringLiteral("null"), names.join(QLatin1Char(',')))
                         .arg(position);
        };
        dbp::setImageImportStarters(s);
    }
    ~ImportRecorder() { dbp::setImageImportStarters({}); }
    QStringList calls;
};

} // namespace st
