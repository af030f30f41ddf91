#include "sync/code-sync.h"

#include "db/app-settings.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/diff-program.h"
#include "frame/prompter.h"
#include "frame/safe-names.h"
#include "frame/text-files.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"
#include "model/ktnote-doc.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/restore-point.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <unordered_set>

#define VLM_UNIT "CodeSyncDlg"

DiskFileItem::DiskFileItem(const QString& fileName, const QString& filePath)
    : ktItem(fileName), m_filePath(filePath)
{
}

QPixmap DiskFileItem::expandIcon() const
{
    return QPixmap();
}

QPixmap DiskFileItem::typeIcon() const
{
    return QPixmap();
}

namespace dbp {

namespace {

// The whole file as UTF-8 text with white space trimmed; false when it
// cannot be opened or is refused as outside input (larger than the cap for
// text files, not text, not a regular file), with what the user is to be
// told in refusal.
bool readTrimmedText(const QString& path, QString& text, QString* refusal = nullptr)
{
    const qint64 cap = AppSettings::maxTextFileBytes();
    TextFile file = readOutsideTextFile(path, cap);
    if (!file.ok()) {
        if (refusal)
            *refusal = file.status == TextFileStatus::OpenFailed ? QStringLiteral("Failed to open file ") + path
                                                                  : textFileRefusal(file, path, cap);
        return false;
    }
    text = file.text.trimmed();
    return true;
}

// The folder the sync works in: the stored path made absolute and cleaned.
// An empty path names no folder (it would otherwise be the working folder).
QString codeFolderOf(const ktCodeRoot* root)
{
    if (!root || root->path().trimmed().isEmpty())
        return QString();
    return QDir::cleanPath(QDir(root->path()).absolutePath());
}

ktComment* firstNote(const ktItem* item)
{
    return item ? item->firstComment() : nullptr;
}

} // namespace

QString resolvedPath(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The deepest part that exists has its links resolved; the rest is
    // appended as it is (it cannot hold a link, not existing yet).
    QString head = clean;
    QStringList tail;
    while (!head.isEmpty()) {
        const QFileInfo info(head);
        if (info.exists() || info.isSymLink()) {
            QString real = info.canonicalFilePath();
            if (real.isEmpty()) // a dangling link: it leads nowhere we can check
                return QString();
            for (int i = tail.size() - 1; i >= 0; --i)
                real += QLatin1Char('/') + tail.at(i);
            return QDir::cleanPath(real);
        }
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        tail << head.mid(slash + 1);
        head.truncate(slash);
    }
    return clean;
}

// --- the walker ------------------------------------------------------------------

CodeSync::CodePipe::CodePipe(ktTopic* codeRootTopic, const QString& rootFolder)
    : m_root(codeRootTopic), m_folder(rootFolder)
{
}

void CodeSync::CodePipe::clear()
{
    m_itemToPath.clear();
    m_modified.clear();
    m_pathToItem.clear();
}

bool CodeSync::CodePipe::forgetGone()
{
    const auto gone = [this](const ktItem* item) {
        return item->isRetired() || !m_root || !isInDatabaseTree(m_root) || !m_root->isAncestorOf(item);
    };
    const size_t before = m_pathToItem.size() + m_modified.size();
    m_modified.erase(std::remove_if(m_modified.begin(), m_modified.end(),
                                    [&](const HeldItem& item) { return gone(item); }),
                     m_modified.end());
    for (auto it = m_pathToItem.begin(); it != m_pathToItem.end();) {
        if (gone(it->second)) {
            qCDebug(vlmLog) << "left the code folder:" << it->first;
            m_itemToPath.erase(it->second.get());
            it = m_pathToItem.erase(it);
        } else {
            ++it;
        }
    }
    return m_pathToItem.size() + m_modified.size() != before;
}

void CodeSync::CodePipe::setNameFilters(const QStringList& masks)
{
    m_masks.clear();
    for (const QString& mask : masks)
        if (!mask.isEmpty())
            m_masks.emplace_back(QRegularExpression::wildcardToRegularExpression(mask));
}

bool CodeSync::CodePipe::isFileTitle(const QString& title) const
{
    if (title.contains(QLatin1Char('.')))
        return true;
    // Files the masks bring in need not have a "." ("Makefile"): without
    // their topics they would count as new at every scan, and every sync
    // would add one more.
    for (const QRegularExpression& mask : m_masks)
        if (mask.match(title).hasMatch())
            return true;
    return false;
}

QString CodeSync::CodePipe::diskPath(const ktItem* item) const
{
    const QString title = item->title();
    if (!isFileTitle(title))
        return QString();
    QStringList folders;
    for (ktTopic* t = item->parentTopic(); t && t != m_root; t = t->parentTopic()) {
        const QString name = t->title().trimmed();
        if (name.endsWith(QLatin1Char('/')))
            folders.prepend(name);
    }
    return QDir::cleanPath(m_folder + QLatin1Char('/') + folders.join(QString()) + title);
}

QString CodeSync::CodePipe::safeDiskPath(const ktItem* item) const
{
    if (m_folder.isEmpty())
        return QString();
    const QString path = diskPath(item);
    if (path.isEmpty())
        return QString();
    const QString folder = resolvedPath(m_folder);
    const QString real = resolvedPath(path);
    if (folder.isEmpty() || real.isEmpty() || !isPathInside(real, folder)) {
        qWarning("code item left out, its path leaves the code folder: %s -> %s", qUtf8Printable(item->title()),
                 qUtf8Printable(path));
        return QString();
    }
    return path;
}

void CodeSync::CodePipe::visit(snc::cit* object)
{
    auto* item = dynamic_cast<ktItem*>(object);
    if (!item) {
        VLM_FAIL(QStringLiteral("expected item"));
        return;
    }
    qCDebug(vlmLog) << "pipe-process" << item->title();
    if (item->isRetired())
        return;
    if (!dynamic_cast<ktTopic*>(item)) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    ktComment* note = firstNote(item);
    if (!item->isCodeItem() || !note)
        return;
    if (!isFileTitle(item->title()))
        return;
    const QString path = safeDiskPath(item);
    if (path.isEmpty())
        return;
    if (item->isCodeModified()) {
        QString text;
        // Edited, but back to what the file holds: nothing to write.
        if (readTrimmedText(path, text) && text == note->plainText())
            item->setCodeModified(false);
        else
            m_modified.emplace_back(item);
    }
    m_pathToItem[path] = HeldItem(item);
    m_itemToPath[item] = path;
    qCDebug(vlmLog) << "pipe-add" << path << item->title();
}

// --- the sync ------------------------------------------------------------------

CodeSync::CodeSync(ktTopic* topic)
    : m_topic(topic),
      m_codeRoot(topic && topic->hasCodeRoot() ? topic->codeRoot() : nullptr),
      m_folder(codeFolderOf(m_codeRoot)),
      m_pipe(topic, m_folder)
{
    if (!m_codeRoot)
        VLM_FAIL(QStringLiteral("expected code root"));
}

CodeSync::~CodeSync()
{
    clearDiskItems();
}

QString CodeSync::rootPath() const
{
    return m_codeRoot ? m_codeRoot->path() : QString();
}

void CodeSync::clearDiskItems()
{
    for (DiskFileItem* d : m_diskItems)
        d->release();
    m_diskItems.clear();
}

void CodeSync::collectModifications()
{
    clearDiskItems();
    m_pipe.clear();
    if (!m_codeRoot)
        return;
    m_nameFilters = m_codeRoot->filesFilter().split(QLatin1Char(' '));
    m_pipe.setNameFilters(m_nameFilters);
    m_topic->walkPipe(m_pipe);
    if (m_folder.isEmpty()) {
        qWarning("code root without a folder path: %s", qUtf8Printable(m_topic->title()));
        return;
    }
    scanDiskDir(m_folder);
}

void CodeSync::addDiskFile(const QFileInfo& file)
{
    m_diskItems.push_back(new DiskFileItem(file.fileName(), file.absoluteFilePath()));
}

void CodeSync::scanDiskDir(const QString& top)
{
    // Folders are walked with a stack of their own, in the order a
    // recursive walk would take (a folder's files, then each sub-folder's
    // tree in turn): a deep folder tree takes no call level per folder.
    std::vector<QString> todo{top};
    while (!todo.empty()) {
        const QString folder = todo.back();
        todo.pop_back();
        scanDiskFiles(folder);
        const QFileInfoList subs = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (auto it = subs.crbegin(); it != subs.crend(); ++it)
            todo.push_back(it->absoluteFilePath());
    }
}

void CodeSync::scanDiskFiles(const QString& folder)
{
    // Links are never followed: a link could lead out of the code folder, or
    // back into it for ever.
    QDir dir(folder);
    dir.setNameFilters(m_nameFilters);
    const qint64 syncSecs = m_codeRoot->syncTime().toSecsSinceEpoch();
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::CaseSensitive)) {
        const QString path = info.absoluteFilePath();
        const QDateTime time = info.lastModified();
        const auto it = m_pipe.pathToItem().find(path);
        if (it == m_pipe.pathToItem().end()) {
            addDiskFile(info);
            qCDebug(vlmLog) << path << "[new-disk-file]" << time;
            continue;
        }
        // Whole seconds: the sync time is stored so, and a file written by
        // the sync itself must not count as changed after a reload.
        if (syncSecs < time.toSecsSinceEpoch()) {
            ktItem* item = it->second;
            if (item->isCodeModified()) {
                item->setCodeAmbiguous(true);
                qCDebug(vlmLog) << item->isCodeAmbiguous() << path << "[ambiguous-mod-file]" << time
                                << item->title();
            }
            qCDebug(vlmLog) << path << "[mod-disk-file]" << time;
            addDiskFile(info);
        }
    }
}

CodeSync::SyncResult CodeSync::sync()
{
    if (!m_codeRoot)
        return SyncResult::NothingToDo;
    // A listed topic deleted or retired since the scan is no file of the
    // folder any more: its note is not written, and a disk file of its path
    // counts as new.
    if (m_pipe.forgetGone())
        qWarning("code sync of %s: listed topics left the code folder", qUtf8Printable(m_topic->title()));
    if (!isInDatabaseTree(m_topic)) {
        qWarning("code sync of %s: the topic left the outline", qUtf8Printable(m_topic->title()));
        return SyncResult::NothingToDo;
    }
    if (localModified().empty() && m_diskItems.empty()) {
        message_box(QStringLiteral("No modifications detected. Code sync aborted"));
        return SyncResult::NothingToDo;
    }
    int ambiguous = 0;
    for (ktItem* item : localModified())
        ambiguous += item->isCodeAmbiguous() ? 1 : 0;
    if (ambiguous > 0
        && !confirm_box(QStringLiteral("Found %1 ambiguously modified items. If you continue local edition will be "
                                       "replaced by the disk file data. Would you like to proceed?")
                            .arg(ambiguous)))
        return SyncResult::Declined;

    // Memory as the file holds it, for a store the file refuses: the items
    // below the code topic, the notes the disk texts replace, the sync time.
    std::unordered_set<const snc::cit*> known;
    snc::walkSubtree(m_topic, [&known](snc::cit* n) {
        known.insert(n);
        return true;
    });
    OutlineRestorePoint before;
    std::vector<KeptText> texts;
    for (DiskFileItem* disk : m_diskItems) {
        const auto it = m_pipe.pathToItem().find(disk->filePath());
        if (it == m_pipe.pathToItem().end())
            continue;
        before.keepRow(it->second);
        if (ktComment* note = firstNote(it->second))
            texts.push_back({snc::Held<ktComment>(note), note->html(), note->plainText()});
    }
    const QDateTime syncTime = m_codeRoot->syncTime();
    const int syncMdc = m_codeRoot->mdc();

    // The notes replaced, the topics made and the sync time reach the file
    // as one unit of work.
    VlmDB* db = m_topic->dataDb();
    std::unique_ptr<SqlTransaction> unit;
    if (db && db->isOpen())
        unit.reset(new SqlTransaction(db->connection()));
    const bool synced = assignDiskFiles() && writeLocalModifications();
    if (synced)
        m_topic->resetDocumentsModified();
    // What was done stays done, also after a stop half-way: the topics made
    // are stored with it, so memory and file agree. A store that fails is
    // rolled back whole, and memory with it.
    bool stored = m_topic->ensurePersistant(-1, ktItem::pf_ALL);
    if (synced && stored)
        m_codeRoot->updateSyncTime();
    if (stored && unit)
        stored = unit->commit();
    unit.reset();
    if (!stored) {
        VLM_FAIL(QStringLiteral("failed to store the code sync of ") + m_topic->title());
        putBack(known, before, texts);
        m_codeRoot->restoreSyncTime(syncTime, syncMdc);
        message_box(QStringLiteral("Failed to store the sync of '%1': no file was taken into the outline.")
                        .arg(m_topic->title()));
    }
    if (synced && stored)
        return SyncResult::Done;
    // The lists no longer tell the truth: a retry starts from a new scan.
    collectModifications();
    return SyncResult::Failed;
}

void CodeSync::putBack(const std::unordered_set<const snc::cit*>& known, OutlineRestorePoint& before,
                       const std::vector<KeptText>& texts)
{
    // The topics the sync made lost their rows with the unit: each goes
    // with the first new topic above it.
    std::vector<ktItem*> made;
    snc::walkSubtree(m_topic, [&known, &made](snc::cit* n) {
        if (known.count(n))
            return true;
        if (auto* item = dynamic_cast<ktItem*>(n))
            made.push_back(item);
        return false;
    });
    for (ktItem* item : made)
        OutlineRestorePoint::dropNew(item);
    for (const KeptText& t : texts) {
        ktComment* note = t.note.get();
        note->setLoadedText(t.html, t.plain);
        if (note->isDocumentOpen()) {
            note->document()->setHtml(t.html);
            note->document()->setModified(false);
        }
    }
    before.restore();
}

bool CodeSync::assignDiskFiles()
{
    if (m_diskItems.empty())
        return true;
    QTextDocument* converter = scratch_document();
    for (DiskFileItem* disk : m_diskItems) {
        const QString path = disk->filePath();
        QString text;
        QString refusal;
        if (!readTrimmedText(path, text, &refusal)) {
            message_box(refusal);
            return false;
        }
        converter->setPlainText(text);
        const QString html = converter->toHtml().trimmed();
        const QString plain = converter->toPlainText().trimmed();
        const auto it = m_pipe.pathToItem().find(path);
        if (it == m_pipe.pathToItem().end()) {
            if (!assignNewFile(path, html, plain))
                return false;
            continue;
        }
        qCDebug(vlmLog) << "assigned local note" << path;
        ktComment* note = firstNote(it->second);
        if (!note) {
            VLM_FAIL(QStringLiteral("expected comment ") + it->second->title());
            return false;
        }
        note->setContent(html, plain);
    }
    return true;
}

bool CodeSync::assignNewFile(const QString& path, const QString& html, const QString& plain)
{
    const QString prefix = m_folder + QLatin1Char('/');
    if (!path.startsWith(prefix)) {
        VLM_FAIL(QStringLiteral("Invalid path %1 %2").arg(path, m_folder));
        return false;
    }
    QStringList parts = path.mid(m_folder.length()).split(QRegularExpression(QStringLiteral("[/\\\\]")));
    const QString fileName = parts.takeLast().trimmed();
    if (!parts.isEmpty() && parts.first().trimmed().isEmpty())
        parts.removeFirst();
    ktTopic* parent = m_topic;
    if (parts.isEmpty())
        qCDebug(vlmLog) << "new note in root folder";
    for (const QString& part : parts) {
        const QString title = part + QLatin1Char('/');
        ktTopic* folder = parent->childTopicByTitle(title);
        if (!folder) {
            folder = new ktTopic(title);
            if (!parent->appendChild(folder)) {
                folder->release();
                VLM_FAIL(QStringLiteral("internal error, failed to create parents chain"));
                return false;
            }
        }
        parent = folder;
    }
    ktTopic* topic = ktTopic::newTopicWithNote(fileName, html, plain);
    if (!parent->appendChild(topic)) {
        topic->release();
        VLM_FAIL(QStringLiteral("internal error, failed to create parents chain"));
        return false;
    }
    return true;
}

bool CodeSync::writeLocalModifications()
{
    for (ktItem* item : localModified()) {
        if (item->isCodeAmbiguous())
            continue; // the disk text was taken in its place
        ktComment* note = firstNote(item);
        if (!note) {
            VLM_FAIL(QStringLiteral("expected comment ") + item->title());
            return false;
        }
        const QString path = m_pipe.itemToPath().at(item);
        // A file of a folder topic made since the last sync gets its folder.
        const bool folderReady = QDir().mkpath(QFileInfo(path).absolutePath());
        if (!folderReady || !note->exportPlainText(path)) {
            VLM_FAIL(QStringLiteral("failed to export to file %1 %2").arg(path, item->title()));
            return false;
        }
    }
    return true;
}

bool CodeSync::diffLocalItem(ktItem* item)
{
    if (!item)
        return false;
    qCDebug(vlmLog) << "<<<<" << item->isCodeAmbiguous() << item->title();
    m_pipe.forgetGone();
    const auto it = m_pipe.itemToPath().find(item);
    if (it == m_pipe.itemToPath().end())
        return false;
    return diffPair(item, it->second);
}

bool CodeSync::diffDiskItem(ktItem* diskItem)
{
    auto* disk = dynamic_cast<DiskFileItem*>(diskItem);
    if (!disk) {
        VLM_FAIL(QStringLiteral("expected disk file item"));
        return false;
    }
    m_pipe.forgetGone();
    const auto it = m_pipe.pathToItem().find(disk->filePath());
    if (it == m_pipe.pathToItem().end()) {
        message_box(QStringLiteral("Local database file not found:") + disk->filePath());
        return false;
    }
    return diffPair(it->second, disk->filePath());
}

bool CodeSync::diffPair(ktItem* local, const QString& diskPath)
{
    ktComment* note = firstNote(local);
    if (!note) {
        VLM_FAIL(QStringLiteral("expected comment ") + local->title());
        return false;
    }
    if (!QFileInfo::exists(diskPath)) {
        message_box(QStringLiteral("Disk file not found:") + diskPath);
        return false;
    }
    const QString copy = tmp_code_area_dir() + QFileInfo(diskPath).fileName();
    if (!note->exportPlainText(copy))
        return false;
    return run_diff_program(copy, diskPath);
}

} // namespace dbp
