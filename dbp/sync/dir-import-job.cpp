// The directory import's walk and reads in the background.
#include "sync/dir-import-job.h"

#include "frame/diag.h"
#include "frame/text-files.h"
#include "sync/bk-job.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#define VLM_UNIT "importdir"

namespace dbp {

void DirImportProgress::setStatus(const QString& status)
{
    QMutexLocker lock(&m_mutex);
    m_status = status;
}

QString DirImportProgress::status() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

DirImportScan::DirImportScan(const DirImportOptions& options, DirImportProgress& progress,
                             std::function<bool()> cancelled)
    : m_options(options), m_progress(progress), m_cancelled(std::move(cancelled))
{
}

DirImportResult DirImportScan::run()
{
    m_result = DirImportResult();
    m_result.root.path = m_options.folder;
    m_result.root.name = QFileInfo(m_options.folder).fileName();
    bkProgressSetRange(0, QString(), true);
    if (list(m_result.root) && readFiles(m_result.root))
        prune(m_result.root);
    if (m_result.end != DirImportResult::Finished)
        m_result.root = DirImportFolder();
    return std::move(m_result);
}

bool DirImportScan::take()
{
    if (m_cancelled()) {
        m_result.end = DirImportResult::Cancelled;
        return false;
    }
    if (++m_result.entries > m_options.entryLimit) {
        m_result.end = DirImportResult::EntryLimit;
        return false;
    }
    return true;
}

bool DirImportScan::list(DirImportFolder& folder)
{
    if (m_cancelled()) {
        m_result.end = DirImportResult::Cancelled;
        return false;
    }
    ++m_result.scannedFolders;
    m_progress.setStatus(QStringLiteral("[%1] scanning ").arg(m_result.scannedFolders) + folder.path);
    // Listed as they come (no sorting, no list of the whole folder): a
    // folder of any size costs no more than the entries taken. Symbolic
    // links are never followed: they could lead anywhere, or in a circle.
    QDirIterator files(folder.path, m_options.nameFilters, QDir::Files | QDir::NoSymLinks);
    while (files.hasNext()) {
        files.next();
        const QFileInfo info = files.fileInfo();
        // Generated sources are not the project's own.
        if (info.fileName().startsWith(QLatin1String("moc_")))
            continue;
        if (!take())
            return false;
        DirImportFile file;
        file.name = info.fileName();
        file.path = info.absoluteFilePath();
        folder.files.push_back(std::move(file));
        ++m_result.files;
    }
    QDirIterator dirs(folder.path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (dirs.hasNext()) {
        dirs.next();
        // Counted before it is entered: the depth of the walk stays within
        // the limit too.
        if (!take())
            return false;
        DirImportFolder sub;
        sub.name = dirs.fileInfo().fileName();
        sub.path = dirs.fileInfo().absoluteFilePath();
        const bool goOn = list(sub);
        folder.folders.push_back(std::move(sub));
        if (!goOn)
            return false;
    }
    return true;
}

bool DirImportScan::readFiles(DirImportFolder& folder)
{
    if (&folder == &m_result.root) {
        m_progress.total = m_result.files;
        bkJobSetTotal(m_result.files);
    }
    for (DirImportFile& file : folder.files)
        if (!readFile(file))
            return false;
    folder.files.erase(std::remove_if(folder.files.begin(), folder.files.end(),
                                      [](const DirImportFile& f) { return !f.read; }),
                       folder.files.end());
    for (DirImportFolder& sub : folder.folders)
        if (!readFiles(sub))
            return false;
    return true;
}

bool DirImportScan::readFile(DirImportFile& file)
{
    if (m_cancelled()) {
        m_result.end = DirImportResult::Cancelled;
        return false;
    }
    const int processed = ++m_progress.processed;
    bkJobSetCurrent(processed);
    qCDebug(vlmLog) << "f:" << file.path;
    TextFile text = readOutsideTextFile(file.path, m_options.maxFileBytes);
    if (!text.ok()) {
        // One that cannot be opened is passed over without a word, as ever;
        // one refused is told.
        if (text.status != TextFileStatus::OpenFailed)
            m_result.refusals << textFileRefusal(text, file.path, m_options.maxFileBytes);
        qCDebug(vlmLog) << "f: not imported" << file.path;
        return true;
    }
    m_result.bytesRead += text.size;
    if (m_result.bytesRead > m_options.maxTotalBytes) {
        m_result.end = DirImportResult::SizeLimit;
        return false;
    }
    QTextDocument doc;
    doc.setPlainText(text.text.trimmed());
    text.text.clear();
    QTextCursor cursor(&doc);
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(m_options.noteFormat);
    file.html = doc.toHtml().trimmed();
    file.plain = doc.toPlainText().trimmed();
    file.read = true;
    return true;
}

void DirImportScan::prune(DirImportFolder& folder)
{
    for (DirImportFolder& sub : folder.folders)
        prune(sub);
    folder.folders.erase(std::remove_if(folder.folders.begin(), folder.folders.end(),
                                        [](const DirImportFolder& f) { return f.files.empty() && f.folders.empty(); }),
                         folder.folders.end());
}

int startDirImport(const DirImportOptions& options, std::shared_ptr<DirImportProgress> progress,
                   DirImportFinish finish)
{
    if (!canStartBKJob())
        return 0;
    if (!beginBKJob(QStringLiteral("Import folder '%1'").arg(options.folder)))
        return 0;
    auto* job = new ImportDirWThread(options, std::move(progress), std::move(finish));
    const int number = job->jobNumber();
    if (!job->startJob()) {
        delete job;
        abandonBKJob();
        return 0;
    }
    return number;
}

} // namespace dbp

ImportDirWThread::ImportDirWThread(const dbp::DirImportOptions& options,
                                   std::shared_ptr<dbp::DirImportProgress> progress, dbp::DirImportFinish finish)
    : m_options(options)
    , m_progress(std::move(progress))
    , m_finish(std::move(finish))
    , m_result(std::make_shared<dbp::DirImportResult>())
{
    if (!m_progress)
        m_progress = std::make_shared<dbp::DirImportProgress>();
}

ImportDirWThread::~ImportDirWThread()
{
    wait();
    // A cancel asked for before the walk passed its point of no return (a
    // closing database asks and waits) still counts: nothing of the walk is
    // kept. One asked for after it keeps the walk, which the finish places.
    if (!m_kept && m_result->end != dbp::DirImportResult::Cancelled) {
        m_result = std::make_shared<dbp::DirImportResult>();
        m_result->end = dbp::DirImportResult::Cancelled;
    }
    if (!m_finish)
        return;
    // Once this job is gone and the slot free: the finish stores in the
    // data database and may show boxes.
    dbp::queueBKJobEnd([finish = m_finish, result = m_result] { finish(result); });
}

void ImportDirWThread::run()
{
    dbp::DirImportScan scan(m_options, *m_progress, [this] { return isCancelRequested(); });
    *m_result = scan.run();
    // The finish places the walk: a question about stopping the job, open
    // now, is answered first.
    m_kept = m_result->end != dbp::DirImportResult::Cancelled && dbp::bkJobKeepWork([] { return true; });
}
