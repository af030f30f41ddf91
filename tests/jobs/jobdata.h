#pragma once
// Fixtures of the export and import tests: real pictures, a database file
// built through the item API with a bit of everything an item holds, a text
// form of a subtree to compare a copy with its source, file hashes and row
// counts, and the end of a job awaited with the event loop running.

#include "../lifecycle/lifecyclefixture.h"
#include "datadb.h"
#include "faults.h"
#include "pictures.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "jobfixture.h"
#include "scripted-prompter.h"
#include "sync/image-files-job.h"
#include "testsupport.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>

namespace jd {

using vlmtest::writePicture;

using vlmtest::writeBytes;

inline QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("missing");
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

inline QString rowCounts(const QString& path)
{
    QStringList out;
    for (const char* t : {"vlm_tree", "vlm_notes", "vlm_images", "vlm_dlinks", "vlm_prj_details", "vlm_prj", "vlm_cprj",
                          "vlm_config"})
        out << QStringLiteral("%1=%2").arg(QLatin1String(t)).arg(
            lt::countIn(path, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t))));
    return out.join(QLatin1Char(' '));
}

// Copies an empty database with the current schema to path (made once per
// test program): a new data database without the dozens of single writes
// of its schema, each waiting for the disk.
inline bool copyEmptyDatabase(const QString& path)
{
    static QTemporaryDir dir;
    static const QString empty = [] {
        const QString file = dir.filePath(QStringLiteral("empty.n8d"));
        VlmDB db;
        if (db.open(QStringLiteral("jd-empty"), file, false)) {
            QSqlQuery(db.connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
            db.verifyMetadata();
        }
        db.close();
        return file;
    }();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return QFile::copy(empty, path);
}

// A temporary data folder whose data database is open (from a new file),
// with the scripted boxes and the recorder of the progress slots. Pending
// image files are forgotten at the end.
struct DataScene {
    vlmtest::TempDataRoot dir;
    vlmtest::ScriptedPrompter prompter;
    jt::ProgressWindow window;
    bool fresh = copyEmptyDatabase(dataFile());
    std::unique_ptr<vlmtest::DataDbScope> data = std::make_unique<vlmtest::DataDbScope>(dataFile());

    DataScene() { noDiskWaits(); }
    ~DataScene() { dbp::clearPendingImageFiles(); }
    DataScene(const DataScene&) = delete;
    DataScene& operator=(const DataScene&) = delete;

    QString dataFile() const { return dir.file(QStringLiteral("v6-velmora.n8d")); }
    QString file(const QString& rel) const { return dir.file(rel); }
    // Closes the data database and opens the same file again.
    bool reopen()
    {
        if (!data->reopen())
            return false;
        noDiskWaits();
        return true;
    }

private:
    // The tests do not wait for the disk.
    static void noDiskWaits() { QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("PRAGMA synchronous=OFF")); }
};

using vlmtest::waitForJobEnd;

// Every image of the item and the items below it.
inline std::vector<ktImageAttachment*> imagesBelow(ktItem* top)
{
    std::vector<ktImageAttachment*> out;
    std::vector<ktItem*> todo{top};
    while (!todo.empty()) {
        ktItem* it = todo.back();
        todo.pop_back();
        it->ensureImagesLoaded();
        for (snc::image* i : it->images())
            out.push_back(static_cast<ktImageAttachment*>(i));
        for (snc::cit* c : it->children())
            todo.push_back(static_cast<ktItem*>(c));
    }
    return out;
}

// Asks the running job to stop, from the thread that writes the line, as
// soon as a line holding the text is written (debug lines included): a
// cancel at a known point of the job.
class CancelOnLine {
public:
    explicit CancelOnLine(const QString& text)
    {
        s_text = text;
        s_seen = 0;
        m_previous = qInstallMessageHandler(&handler);
        vlm::setDebugLines(true);
    }
    ~CancelOnLine()
    {
        vlm::setDebugLines(false);
        qInstallMessageHandler(m_previous);
    }
    CancelOnLine(const CancelOnLine&) = delete;
    CancelOnLine& operator=(const CancelOnLine&) = delete;
    static int seen() { return s_seen; }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (msg.contains(s_text) && s_seen++ == 0)
            dbp::stopBKJob();
    }
    static inline QString s_text;
    static inline std::atomic<int> s_seen{0};
    QtMessageHandler m_previous;
};

// One line per item, depth first, with its notes, images, links,
// extensions; the top item's own title left out.
inline void describe(const ktItem* item, int depth, QStringList& out, bool withTitle = true)
{
    auto* it = const_cast<ktItem*>(item);
    const QString pad(depth * 2, QLatin1Char(' '));
    if (withTitle)
        out << pad + QStringLiteral("item '%1' todo=%2 color=%3").arg(it->title()).arg(it->toDo()).arg(it->color());
    it->ensureCommentsLoaded();
    for (snc::comment* c : it->comments())
        out << pad + QStringLiteral("  note '%1'").arg(static_cast<ktComment*>(c)->plainText());
    it->ensureImagesLoaded();
    for (snc::image* i : it->images()) {
        auto* img = static_cast<ktImageAttachment*>(i);
        out << pad + QStringLiteral("  image %1 <%2>").arg(img->fileName(), img->storedSourceRef());
    }
    for (snc::dlink* l : it->links())
        out << pad + QStringLiteral("  link -> '%1'").arg(l->target() ? l->target()->title() : QStringLiteral("?"));
    if (ktPrjExt* task = it->prjExt())
        out << pad + QStringLiteral("  task %1 %2").arg(task->duration()).arg(task->cost());
    if (auto* t = dynamic_cast<ktTopic*>(it)) {
        out << pad + QStringLiteral("  folder=%1").arg(t->folderType());
        if (t->hasPrjRoot())
            out << pad + QStringLiteral("  project budget=%1 start=%2").arg(t->prjRoot()->budget()).arg(
                t->prjRoot()->startTime().toString(Qt::ISODate));
        if (t->hasCodeRoot())
            out << pad + QStringLiteral("  code %1 [%2]").arg(t->codeRoot()->path(), t->codeRoot()->filesFilter());
    }
    for (snc::cit* c : it->children())
        describe(static_cast<ktItem*>(c), depth + 1, out);
}

inline QString describe(const ktItem* top)
{
    QStringList out;
    describe(top, 0, out, false);
    return out.join(QLatin1Char('\n'));
}

// A database file of our own (not the data database), loaded.
class FileDb {
public:
    explicit FileDb(const QString& path)
        : m_name(QStringLiteral("jd-") + QUuid::createUuid().toString(QUuid::Id128))
    {
        m_ok = m_db.open(m_name, path, false) && m_db.verifyMetadata() && m_db.loadTree() && m_db.hasRoot();
    }
    ~FileDb() { m_db.close(); }
    FileDb(const FileDb&) = delete;
    FileDb& operator=(const FileDb&) = delete;
    bool isOk() const { return m_ok; }
    VlmDB& db() { return m_db; }
    RootTopic* root() { return m_db.root(); }
    // Stores every new object: items with notes, images and extensions,
    // then the links.
    bool store()
    {
        return root()->ensurePersistant(-1, ktItem::pf_ALL & ~ktItem::pf_LINKS)
            && root()->ensurePersistant(-1, ktItem::pf_LINKS);
    }

private:
    QString m_name;
    VlmDB m_db;
    bool m_ok = false;
};

inline ktTopic* addTopic(ktTopic* parent, const QString& title, const QString& note = QString())
{
    auto* t = new ktTopic(title);
    parent->appendChild(t);
    if (!note.isEmpty())
        t->setNoteFromText(note);
    return t;
}

inline ktImageAttachment* addImage(ktItem* owner, const QString& name)
{
    auto* img = new ktImageAttachment(name, QStringLiteral("/pictures/") + name);
    owner->addImage(img);
    return img;
}

// The image files of the stored images of the subtree, in a database's
// media layout "<folder>/mp/<owner id>/<name>", each picture w x h with a
// size that tells them apart.
inline int writeImageFiles(ktItem* top, const QString& folder)
{
    int n = 0;
    std::function<void(ktItem*)> walk = [&](ktItem* it) {
        it->ensureImagesLoaded();
        for (snc::image* i : it->images()) {
            ++n;
            writePicture(folder + QStringLiteral("/mp/%1/%2").arg(it->id()).arg(i->fileName()), 10 + n, 8 + n);
        }
        for (snc::cit* c : it->children())
            walk(static_cast<ktItem*>(c));
    };
    walk(top);
    return n;
}

// A project topic, a code-folder topic, task details, notes, images and
// links inside the tree and one leaving it: a bit of everything under the
// top "source" of a database, and one more topic beside it.
struct SampleTree {
    ktTopic* top = nullptr;
    ktTopic* alpha = nullptr;
    ktTopic* beta = nullptr;
    ktTopic* project = nullptr;
    ktTopic* code = nullptr;
    ktTopic* outside = nullptr;

    // Builds under root; stored by the caller.
    explicit SampleTree(ktTopic* root, int imagesPerAlbum = 2)
    {
        top = addTopic(root, QStringLiteral("source"), QStringLiteral("top note"));
        alpha = addTopic(top, QStringLiteral("alpha"), QStringLiteral("alpha note"));
        beta = addTopic(top, QStringLiteral("beta"), QStringLiteral("beta note"));
        auto* gamma = addTopic(beta, QStringLiteral("gamma"), QStringLiteral("gamma note"));
        for (int i = 0; i < imagesPerAlbum; ++i) {
            addImage(alpha, QStringLiteral("a%1.png").arg(i));
            addImage(gamma, QStringLiteral("g%1.png").arg(i));
        }
        project = ktTopic::newProjectTopic(QStringLiteral("plan"));
        top->appendChild(project);
        project->setNoteFromText(QStringLiteral("plan note"));
        auto* task = addTopic(project, QStringLiteral("task"), QStringLiteral("task note"));
        task->setTaskDuration(2.5);
        task->setTaskCost(12.25);
        alpha->setTaskDuration(3.0);
        project->prjRoot()->setBudget(450.0);
        code = ktTopic::newCodeRootTopic(QStringLiteral("/src/code"), QStringLiteral("code"), QStringLiteral("*.cpp *.h"));
        top->appendChild(code);
        outside = addTopic(root, QStringLiteral("outside"), QStringLiteral("outside note"));
        gamma->addLink(new ktLink(alpha));
        alpha->addLink(new ktLink(outside));
    }
};

} // namespace jd
