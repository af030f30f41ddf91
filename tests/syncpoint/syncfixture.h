#pragma once
// Fixtures of the sync point tests: a temporary data folder with the data
// database opened the way the program opens it (the default one or a named
// one), stored topics with image files, a recorder of what the sync showed,
// and readers of the sync log.

#include "db/a-db-utils.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/app-paths.h"
#include "frame/sync-status-view.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "snc/snc-resolve.h"
#include "sync/sync-state.h"
#include "testsupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

namespace st {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The lines of a text file, read again from disk.
inline QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// A media-transfer request of the kind for the owner ids and file name.
inline snc::ResolutionRequest request(int kind, int owner, int owner2, const QString& fileName)
{
    snc::ResolutionRequest r;
    r.id = 1;
    r.syid = QStringLiteral("5-6-7");
    r.update_type = kind;
    r.remote_owner_id = owner;
    r.remote_owner2_id = owner2;
    r.file_name = fileName;
    return r;
}

// The sync log of a composite id, read from disk.
inline QStringList syncLogLines(const QString& compositeId = QString())
{
    return readLines(dbp::sync_log_path(compositeId));
}

// What the sync asked of the status dialogs, in order.
class ViewRecorder : public dbp::SyncStatusView {
public:
    ViewRecorder()
    {
        dbp::setSyncStatusView(this);
        dbp::setLogViewOpener([this](int page, const QString& id) {
            calls << QStringLiteral("log-view:%1:%2").arg(page).arg(id);
        });
    }
    ~ViewRecorder() override
    {
        dbp::setSyncStatusView(nullptr);
        dbp::setLogViewOpener(nullptr);
    }
    bool isOpen() const override { return m_open; }
    void open() override
    {
        m_open = true;
        calls << QStringLiteral("open");
    }
    void appendLine(const QString& text) override { calls << QStringLiteral("line:") + text; }
    void setStatusText(const QString& text) override { calls << QStringLiteral("text:") + text; }
    void setProgress(int value) override { calls << QStringLiteral("progress:%1").arg(value); }
    void setNetProgress(int value) override { calls << QStringLiteral("net:%1").arg(value); }
    void close() override
    {
        m_open = false;
        calls << QStringLiteral("close");
    }
    void showSuccess(const QString& id) override { calls << QStringLiteral("success:") + id; }

    QStringList calls;

private:
    bool m_open = false;
};

// A sync "runs" for the scope: the flags cleared, the sync point active.
class RunningSync {
public:
    explicit RunningSync(SyncPoint* point)
    {
        dbp::resetSyncFlags();
        dbp::setSyncRunning(true);
        dbp::setActiveSyncPoint(point);
    }
    ~RunningSync() { end(); }
    void end()
    {
        dbp::setActiveSyncPoint(nullptr);
        dbp::setSyncRunning(false);
    }
};

// A temporary data folder and installation folder (without the sample, so
// the default database starts empty) and, while open, the data database.
class DataFolder {
public:
    DataFolder() { dbp::setInstallDirOverride(m_install.path()); }
    ~DataFolder()
    {
        dbp::closeDataDB(false);
        dbp::setMediaBaseDir(QString());
        dbp::setInstallDirOverride(QString());
        dbp::resetSyncFlags();
    }
    bool openDefault() { return dbp::switchToDB(QStringLiteral("default")); }
    bool openNamed(const QString& name) { return dbp::createDB(name, QString(), QString()); }
    QString path() const { return m_root.path(); }
    QString file(const QString& rel) const { return m_root.file(rel); }

    // A stored topic under the root with one stored image "name"; with a
    // colour its image file is written too.
    static ktImageAttachment* addImageTopic(const QString& title, const QString& name,
                                            const QColor& color = QColor())
    {
        auto* topic = new ktTopic(title, ktTopic::ft_TOPIC);
        if (!dbp::rootTopic()->appendChild(topic)) {
            topic->release();
            return nullptr;
        }
        topic->ensurePersistant(0, ktItem::pf_ALL);
        auto* image = new ktImageAttachment(name, QStringLiteral("/src/") + name);
        topic->addImage(image);
        topic->ensurePersistant(0, ktItem::pf_ALL);
        if (color.isValid()) {
            QImage picture(8, 6, QImage::Format_RGB32);
            picture.fill(color);
            picture.save(image->imageFilePath());
        }
        return image;
    }

private:
    vlmtest::TempDataRoot m_root;
    QTemporaryDir m_install;
};

} // namespace st
