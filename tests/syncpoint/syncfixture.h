#pragma once
// Fixtures of the sync point tests: a temporary data folder with the data
// database opened the way the program opens it (the default one or a named
// one), stored topics with image files, a recorder of what the sync showed,
// and readers of the sync log.

#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/app-paths.h"
#include "frame/installation-id.h"
#include "frame/sync-status-view.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "snc/snc-resolve.h"
#include "sync/sync-archive.h"
#include "sync/sync-controller.h"
#include "sync/sync-files.h"
#include "sync/sync-state.h"
#include "faults.h"
#include "scripted-prompter.h"
#include "testsupport.h"
#include "db/db-paths.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <vector>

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
    void setProgress(int value) override
    {
        calls << QStringLiteral("progress:%1").arg(value);
        if (onProgress)
            onProgress(value);
    }
    void setNetProgress(int value) override { calls << QStringLiteral("net:%1").arg(value); }
    void close() override
    {
        m_open = false;
        calls << QStringLiteral("close");
    }
    void showSuccess(const QString& id) override { calls << QStringLiteral("success:") + id; }

    QStringList calls;
    // Runs at each value of the procedure bar, as the events processed
    // there would (the status dialog's Close button).
    std::function<void(int)> onProgress;

private:
    bool m_open = false;
};

// The first line where two outline dumps differ, with both versions.
inline QString firstDifference(const QString& a, const QString& b, const QString& nameA = QStringLiteral("station 0"),
                               const QString& nameB = QStringLiteral("station 1"))
{
    const QStringList la = a.split(QLatin1Char('\n')), lb = b.split(QLatin1Char('\n'));
    for (int i = 0; i < std::max(la.size(), lb.size()); ++i)
        if (la.value(i) != lb.value(i))
            return QStringLiteral("line %1:\n  %2: %3\n  %4: %5").arg(i + 1).arg(nameA, la.value(i), nameB, lb.value(i));
    return QString();
}

using vlmtest::filesBelow;

// A transfer request as the merge makes them, record number 1.
inline snc::ResolutionRequest request(int kind, int image, int owner, int owner2, const QString& syid,
                                      const QString& fileName)
{
    snc::ResolutionRequest r;
    r.id = 1;
    r.syid = syid;
    r.update_type = kind;
    r.local_img_id = image;
    r.remote_owner_id = owner;
    r.remote_owner2_id = owner2;
    r.file_name = fileName;
    return r;
}

// A request of the merge that names no local image.
inline snc::ResolutionRequest request(int kind, int owner, int owner2, const QString& fileName)
{
    return request(kind, -1, owner, owner2, QStringLiteral("5-6-7"), fileName);
}

// The controller of a finished sync deletes itself at the next pass of the
// event loop.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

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

// File operations of the sync that fail as a test asks, for the fixture's
// life. Every operation asked about is counted and listed.
class FileFaults : public dbp::SyncFileFaults {
public:
    FileFaults() { dbp::setSyncFileFaults(this); }
    ~FileFaults() override { dbp::setSyncFileFaults(nullptr); }
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // The nth operation asked about from now on (counting from 1).
    void failNth(int n, Outcome outcome)
    {
        m_nth = m_count + n;
        m_nthOutcome = outcome;
    }
    // Every operation of the kind that names a path ending in the suffix.
    void failWhere(dbp::SyncFileOp op, const QString& suffix, Outcome outcome)
    {
        m_rules.push_back({op, suffix, outcome});
    }
    void clear()
    {
        m_rules.clear();
        m_nth = 0;
        custom = nullptr;
    }
    Outcome check(dbp::SyncFileOp op, const QString& source, const QString& target) override
    {
        ++m_count;
        seen << QStringLiteral("%1 %2 %3").arg(int(op)).arg(QFileInfo(source).fileName(), QFileInfo(target).fileName());
        if (custom) {
            const Outcome o = custom(op, source, target);
            if (o != Proceed)
                return o;
        }
        if (m_count == m_nth)
            return m_nthOutcome;
        for (const Rule& r : m_rules)
            if (r.op == op && (source.endsWith(r.suffix) || (!target.isEmpty() && target.endsWith(r.suffix))))
                return r.outcome;
        return Proceed;
    }
    int count() const { return m_count; }
    // "<operation number> <source file name> <target file name>" each.
    QStringList seen;
    // Asked first when set.
    std::function<Outcome(dbp::SyncFileOp, const QString&, const QString&)> custom;

private:
    struct Rule {
        dbp::SyncFileOp op;
        QString suffix;
        Outcome outcome;
    };
    std::vector<Rule> m_rules;
    int m_count = 0;
    int m_nth = 0;
    Outcome m_nthOutcome = Fail;
};

// The archive in a local sync folder opened as a database, for edits made
// "on the other side". While it is open the media folder is the sync
// folder's ("<folder>/mp/<owner id>/"), so image files of its items are
// the remote ones. save() packs it back into the archive.
class RemoteCopy {
public:
    RemoteCopy(const QString& folder, const QString& archiveName = QStringLiteral("v6-velmora.nvz"))
        : m_folder(folder), m_archive(folder + QLatin1Char('/') + archiveName)
    {
    }
    ~RemoteCopy() { close(); }
    RemoteCopy(const RemoteCopy&) = delete;
    RemoteCopy& operator=(const RemoteCopy&) = delete;

    bool open()
    {
        m_previousMediaBase = dbp::currentDbFolder();
        dbp::setMediaBaseDir(m_folder);
        m_open = true;
        const QString file = m_tmp.filePath(QStringLiteral("remote-edit.n8d"));
        return dbp::uncompressArchive(m_archive, file) && m_db.open(QStringLiteral("remote-edit"), file, false)
            && m_db.verifyMetadata() && m_db.loadTree() && m_db.hasRoot();
    }
    bool save()
    {
        const QString file = m_db.connection().databaseName();
        close();
        return dbp::compressArchive(file, m_archive);
    }
    void close()
    {
        if (!m_open)
            return;
        m_db.close();
        dbp::setMediaBaseDir(m_previousMediaBase);
        m_open = false;
    }
    VlmDB& db() { return m_db; }
    RootTopic* root() { return m_db.root(); }
    // A stored topic under the root with stored images, each with a file
    // of its own colour in the sync folder.
    ktTopic* addTopicWithImages(const QString& title, const QStringList& names)
    {
        auto* topic = new ktTopic(title, ktTopic::ft_TOPIC);
        if (!root()->appendChild(topic)) {
            topic->release();
            return nullptr;
        }
        VLM_STORED(root()->ensurePersistant(1, ktItem::pf_ALL));
        int hue = 0;
        for (const QString& name : names) {
            auto* image = new ktImageAttachment(name);
            topic->addImage(image);
            VLM_STORED(topic->ensurePersistant(0, ktItem::pf_ALL));
            QImage picture(8, 6, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((hue += 60) % 360, 200, 200));
            if (!QDir().mkpath(QFileInfo(image->imageFilePath()).path()) || !picture.save(image->imageFilePath()))
                return nullptr;
        }
        return topic;
    }

private:
    QString m_folder;
    QString m_archive;
    QString m_previousMediaBase;
    QTemporaryDir m_tmp;
    VlmDB m_db;
    bool m_open = false;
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
    // Where the program looks for the sample database.
    QString installPath() const { return m_install.path(); }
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
        VLM_STORED(topic->ensurePersistant(0, ktItem::pf_ALL));
        auto* image = new ktImageAttachment(name, QStringLiteral("/src/") + name);
        topic->addImage(image);
        VLM_STORED(topic->ensurePersistant(0, ktItem::pf_ALL));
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

// Makes any folder the program's data folder (with its default database
// open), for as long as it lives; the data folder before is restored at the
// end. No sample database is installed unless a test puts one in
// installPath().
class DataRootSwitch {
public:
    DataRootSwitch()
        : m_previous(qgetenv("VLM_ROOT_DIR")), m_hadPrevious(qEnvironmentVariableIsSet("VLM_ROOT_DIR"))
    {
        dbp::setInstallDirOverride(m_install.path());
    }
    ~DataRootSwitch()
    {
        dbp::closeDataDB(false);
        dbp::setMediaBaseDir(QString());
        dbp::setInstallDirOverride(QString());
        if (m_hadPrevious)
            qputenv("VLM_ROOT_DIR", m_previous);
        else
            qunsetenv("VLM_ROOT_DIR");
        resetPaths();
        dbp::resetSyncFlags();
    }
    DataRootSwitch(const DataRootSwitch&) = delete;
    DataRootSwitch& operator=(const DataRootSwitch&) = delete;

    bool enter(const QString& folder)
    {
        dbp::closeDataDB(false);
        qputenv("VLM_ROOT_DIR", folder.toUtf8());
        resetPaths();
        return dbp::switchToDB(QStringLiteral("default"));
    }
    QString installPath() const { return m_install.path(); }

private:
    static void resetPaths()
    {
        dbp::resetAppDataRootDir();
        dbp::resetWellKnownPaths();
        dbp::resetInstallationId();
    }
    QByteArray m_previous;
    bool m_hadPrevious;
    QTemporaryDir m_install;
};

// A shown sync with the local folder that the user breaks when the
// procedure bar reaches the value (the Close button of the status dialog);
// returns the last box shown.
inline QString syncBrokenAt(const QString& folder, int progress)
{
    ViewRecorder view;
    view.onProgress = [progress](int value) {
        if (value == progress)
            dbp::requestSyncBreak();
    };
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Yes);
    dbp::startLocalSync(folder, false);
    flushDeletes();
    return prompter.last().text;
}

// A silent sync with the local folder; true when it succeeded.
inline bool syncWith(const QString& folder)
{
    dbp::startLocalSync(folder, true);
    flushDeletes();
    return dbp::lastSyncSucceeded() && !dbp::isSyncRunning();
}

// Two data folders of one user (two installations) and the local folder
// they both sync with. One is the program's data folder at a time.
class Stations {
public:
    // Makes station 0 or 1 the data folder, with its database open.
    bool enter(int station) { return m_switch.enter(m_station[station].path()); }
    QString remote() const { return m_remote.path(); }
    bool sync() { return syncWith(remote()); }

private:
    DataRootSwitch m_switch;
    QTemporaryDir m_station[2];
    QTemporaryDir m_remote;
};

// The first image of the topic of that title under the root of the data
// database; null when there is none. The tree is made again by every reopen,
// so tests look their objects up after each sync.
inline ktImageAttachment* imageOfTopic(const QString& title)
{
    if (!dbp::isDataDBOpen())
        return nullptr;
    auto* topic = dynamic_cast<ktItem*>(dbp::rootTopic()->findChildByTitle(title));
    if (!topic)
        return nullptr;
    topic->ensureImagesLoaded();
    return topic->images().empty() ? nullptr : static_cast<ktImageAttachment*>(topic->images().front());
}

// The default database open with two topics "red" and "blue" that carry
// image files, and an empty folder "remote" to sync with.
struct LocalSync {
    st::DataFolder data;
    QString remote;
    QString dataFile;
    bool ready = false;
    LocalSync()
    {
        remote = data.file("remote");
        dataFile = data.file("v6-velmora.n8d");
        ready = data.openDefault() && QDir().mkpath(remote);
        ready = ready && st::DataFolder::addImageTopic(QStringLiteral("red"), QStringLiteral("red.png"), Qt::red)
            && st::DataFolder::addImageTopic(QStringLiteral("blue"), QStringLiteral("blue.png"), Qt::blue)
            && red()->imageFileExists() && blue()->imageFileExists();
    }
    ktImageAttachment* red() const { return imageOfTopic(QStringLiteral("red")); }
    ktImageAttachment* blue() const { return imageOfTopic(QStringLiteral("blue")); }
    QString archive() const { return remote + QStringLiteral("/v6-velmora.nvz"); }
    // A silent sync, and the controller gone afterwards.
    bool sync()
    {
        const bool started = dbp::startLocalSync(remote, true);
        st::flushDeletes();
        return started && !dbp::currentSyncController() && !dbp::isSyncRunning();
    }
};

} // namespace st
