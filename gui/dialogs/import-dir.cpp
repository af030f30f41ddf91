/*
 * A window that imports a folder of text files as a tree of topics. processImport reads the
 * fields, notes the insert place and starts a background job; a timer shows the job's progress
 * from an object both sides share. When the job ends, finishImport builds topics from its result
 * and placeAndStore inserts and saves them, taking them out again if saving fails. m_jobNumber is
 * non-zero while an import runs: it blocks a second start and tells stopJob which job is this
 * window's. The window deletes itself on closing, possibly before the job reports back.
 */
#include "dialogs/import-dir.h"

#include "app/button-row.h"
#include "app/job-end.h"
#include "app/main-services.h"
#include "app/outline-services.h"
#include "db/app-settings.h"
#include "db/persistence.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/text-files.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"
#include "sync/bk-job.h"
#include "sync/dir-import-job.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <utility>

#define VLM_UNIT "importdir"

// Static, so the counts of the last import can still be read after the window has deleted itself;
// processImport resets them at each start.
int ImportDir::scannedFolders = 0;
int ImportDir::importedEntries = 0;

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 300;
constexpr int kNoteFontSize = 11;
// How often the window shows how far the job got.
constexpr int kProgressMs = 100;
const char* const kNoteFontFamily = "San Serif";

// Where the imported subtree goes: the outline's place for a new item.
bool askInsertPlace(ktTopic*& parent, int& index)
{
    // A place needs both values: a null parent or an index of -1 means there is none, and the
    // caller gives up.
    outlineServices().newItemPlace(parent, index);
    if (!parent || index == -1) {
        qWarning("failed to accomodate new topic");
        return false;
    }
    return true;
}
} // namespace

ImportDir::ImportDir(bool m) : mode(m)
{
    auto* layout = new QVBoxLayout(this);
    // Long labels wrap, so the window keeps its width.
    auto* pathLabel = new QLabel(QStringLiteral(
        "Please specify root directory path for data import. Press '...' to oped directory selection windows."));
    pathLabel->setWordWrap(true);
    layout->addWidget(pathLabel);
    auto* pathRow = new QHBoxLayout;
    pathEdit = new QLineEdit(QDir::homePath());
    selectButton = new QPushButton(QStringLiteral("..."));
    pathRow->addWidget(pathEdit);
    pathRow->addWidget(selectButton);
    layout->addLayout(pathRow);
    auto* filterLabel = new QLabel(QStringLiteral(
        "Please specify type of files you want to import. You can use regular expressions to setup files filter."));
    filterLabel->setWordWrap(true);
    layout->addWidget(filterLabel);
    filterEdit = new QTextEdit;
    // Pasted text loses its formatting here; only the characters of the patterns matter.
    filterEdit->setAcceptRichText(false);
    filterEdit->setPlainText(mode ? QStringLiteral("*.h *.hpp *cpp *.c Makefile*")
                                  : QStringLiteral("*.txt *.log *.html *.h *cpp"));
    layout->addWidget(filterEdit);
    layout->addLayout(
        button_row({{&processButton, QStringLiteral("Procees")}, {&cancelButton, QStringLiteral("Cancel")}}));
    statusLabel = new QLabel(QStringLiteral("Press 'Process' to begin.."));
    statusLabel->setTextFormat(Qt::PlainText); // it shows folder paths from disk
    layout->addWidget(statusLabel);
    converter = new QTextEdit(this);
    converter->hide();
    connect(selectButton, &QPushButton::released, this, &ImportDir::selectDir);
    connect(processButton, &QPushButton::released, this, &ImportDir::processImport);
    connect(cancelButton, &QPushButton::released, this, &ImportDir::calcelImport);
    m_progressTimer.setInterval(kProgressMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &ImportDir::showProgress);
    setWindowModality(Qt::ApplicationModal);
    // Each close() ends the object's life, so it must be created with new and its pointer not used
    // after closing. The constructor shows the window itself; the launchers only return the
    // pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kWidth, kHeight);
    filterEdit->setFocus();
    show();
}

void ImportDir::showStatus(const QString& text)
{
    statusLabel->setText(text);
}

void ImportDir::progressChanged(int total, int processed)
{
    showStatus(QStringLiteral("processing %1 of %2 ").arg(processed).arg(total));
}

void ImportDir::showProgress()
{
    // The progress object does not exist before the first import is started.
    if (!m_progress)
        return;
    // With a total the label reads, for example, "processing 3 of 40"; while the total is 0 the
    // job's own status text is shown instead.
    if (m_progress->total > 0)
        progressChanged(m_progress->total, m_progress->processed);
    else
        showStatus(m_progress->status());
}

void ImportDir::stopJob()
{
    // Only the job this window started, and only while it runs.
    if (m_jobNumber && dbp::isBKJobRunning() && dbp::bkJobNumber() == m_jobNumber)
        dbp::stopBKJob(m_jobNumber);
}

void ImportDir::closeEvent(QCloseEvent* event)
{
    // Cancel, the window frame and close() from the code all pass here, so the job is stopped in
    // one place. After a finished import m_jobNumber is 0 and nothing is stopped.
    stopJob();
    QWidget::closeEvent(event);
}

void ImportDir::calcelImport()
{
    std::fputs("on cancel \n", stdout);
    std::fflush(stdout);
    // Only sets the flag and closes; stopping the job is left to closeEvent.
    cancelled = true;
    close();
}

void ImportDir::selectDir()
{
    const QString dir =
        dbp::prompter().fileDialog(QStringLiteral("dir"), tr("Open Directory"), pathEdit->text(), QString());
    // An empty answer means no folder was chosen, and the typed path is kept.
    if (!dir.isEmpty())
        pathEdit->setText(dir);
}

void ImportDir::processImport()
{
    // Cleared by finishImport, so one window has at most one import under way.
    if (m_jobNumber)
        return;
    scannedFolders = 0;
    importedEntries = 0;
    cancelled = false;
    const QString filter = filterEdit->toPlainText().trimmed();
    if (filter.isEmpty()) {
        close();
        return;
    }
    const QString folder = pathEdit->text();
    if (mode && !QDir(folder).exists()) {
        qWarning("directory not found");
        return;
    }
    ktTopic* parent = nullptr;
    int index = -1;
    // Asked before the job starts, so without a place for the topics no folder is read in vain.
    if (!askInsertPlace(parent, index))
        return;
    dbp::DirImportOptions options;
    options.folder = folder;
    // Patterns are separated by single spaces: "*.txt *.log" becomes two name filters.
    options.nameFilters = filter.split(QLatin1Char(' '));
    options.entryLimit = kEntryLimit;
    options.maxFileBytes = AppSettings::maxTextFileBytes();
    // The total limit is never below the limit for one file, so a single file of the largest size
    // allowed still fits when that setting is raised above kMaxImportBytes.
    options.maxTotalBytes = qMax(kMaxImportBytes, options.maxFileBytes);
    options.noteFormat.setFontFamily(QLatin1String(kNoteFontFamily));
    options.noteFormat.setFontPointSize(kNoteFontSize);
    m_parent = HeldTopic(parent);
    m_index = index;
    m_folder = folder;
    // Owned by the window and the job together, so either may end first.
    m_progress = std::make_shared<dbp::DirImportProgress>();
    // The job may come back after this window has gone (Cancel, closed).
    QPointer<ImportDir> self(this);
    // The filter is captured as a copy: the field can be edited while the job runs, and the code
    // root must get the filter the files were chosen with.
    m_jobNumber = dbp::startDirImport(options, m_progress, [self, filter](std::shared_ptr<dbp::DirImportResult> r) {
        if (self)
            self->finishImport(*r, filter);
    });
    // Zero means that no job was started; the button stays enabled, so the user can try again.
    if (!m_jobNumber)
        return;
    processButton->setEnabled(false);
    m_progressTimer.start();
}

namespace {

// The topics of one folder of the walk below parent: its files first, then
// its sub-folders that hold any file.
void buildTopics(const dbp::DirImportFolder& folder, ktTopic* parent)
{
    for (const dbp::DirImportFile& file : folder.files) {
        ktTopic* topic = ktTopic::newTopicWithNote(file.name, file.html, file.plain);
        // A topic the parent did not take belongs to nobody and is released here.
        if (!parent->appendChild(topic))
            topic->release();
    }
    for (const dbp::DirImportFolder& sub : folder.folders) {
        auto* topic = new ktTopic(sub.name + QLatin1Char('/'));
        // Filled before it is attached, because only then is it known whether it holds anything.
        // If "a/" contains just an empty "b/", "b/" is released first, then "a/" has no children
        // and goes too.
        buildTopics(sub, topic);
        if (!topic->isSummary() || !parent->appendChild(topic))
            topic->release();
    }
}

// One message for the files left out, each named.
QString refusalsText(const QStringList& refusals)
{
    constexpr int kShown = 10;
    // With 13 refusals the box shows the first 10 and then "... and 3 more."
    QStringList lines = refusals.mid(0, kShown);
    if (refusals.size() > kShown)
        lines << QStringLiteral("... and %1 more.").arg(refusals.size() - kShown);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void ImportDir::finishImport(const dbp::DirImportResult& result, const QString& filter)
{
    const JobEnd end;
    // Empties the member on every way out, while the local copy holds the topic until this
    // function ends.
    const HeldTopic began = std::exchange(m_parent, HeldTopic());
    // Reset before anything else can return, so a new import can start and the close() below does
    // not look for a job to stop.
    m_jobNumber = 0;
    m_progressTimer.stop();
    processButton->setEnabled(true);
    scannedFolders = result.scannedFolders;
    importedEntries = result.entries;
    // The three early ends return before a topic is built, so a partial result never reaches the
    // outline, and the window stays open.
    switch (result.end) {
    case dbp::DirImportResult::Cancelled:
        cancelled = true;
        showStatus(QStringLiteral("canceled ") + m_folder);
        return;
    case dbp::DirImportResult::EntryLimit:
        cancelled = true;
        dbp::message_box(QStringLiteral("Reached limit on files import %1").arg(importedEntries));
        return;
    case dbp::DirImportResult::SizeLimit:
        cancelled = true;
        dbp::message_box(QStringLiteral("Reached limit on files import size %1").arg(dbp::byteSizeText(result.bytesRead)));
        return;
    case dbp::DirImportResult::Finished:
        break;
    }
    // Where the selection offered when the import began: the user may have
    // selected other rows since. Asked again when that topic has gone.
    ktTopic* parent = nullptr;
    int index = -1;
    if (began && dbp::isDataDBOpen() && began->dataDb() == dbp::dataDB() && began->isInOutline()) {
        parent = began.get();
        // Children may have been removed in the meantime: a remembered index of 7 with 4 children
        // left becomes 4, the place after the last.
        index = qBound(0, m_index, parent->childCount());
    } else if (!askInsertPlace(parent, index)) {
        return;
    }
    ktTopic* root = mode ? ktTopic::newCodeRootTopic(m_folder, QDir(m_folder).dirName() + QLatin1Char('/'), filter)
                         : new ktTopic(QStringLiteral("Text imported '%1'").arg(m_folder));
    buildTopics(result.root, root);
    // On false the root has already been released, so it must not be used here.
    if (!placeAndStore(root, parent, index, end))
        return;
    const QStringList refusals = result.refusals;
    close();
    // Nothing of this window is touched from here on: the box runs an
    // event loop.
    if (!refusals.isEmpty())
        dbp::message_box(refusalsText(refusals));
}

bool ImportDir::placeAndStore(ktTopic* root, ktTopic* parent, int index, const JobEnd& end)
{
    // The topics join the tree before they are stored; if the parent refuses, root is still this
    // function's to release.
    if (!parent->insertChild(root, index)) {
        root->release();
        return false;
    }
    qCDebug(vlmLog) << "parent4import:" << parent->title() << index << parent->toDebugString(QString());
    // The notes carry the import's font already (the job merged it).
    root->resetDocumentsModified();
    showStatus(QStringLiteral("Storing to database %1 objects. Please wait.. ").arg(importedEntries));
    VlmDB* db = parent->dataDb();
    // Stays null when no open database is at hand; the result then rests on ensurePersistant
    // alone.
    std::unique_ptr<dbp::SqlTransaction> unit;
    if (db && db->isOpen())
        unit.reset(new dbp::SqlTransaction(db->connection()));
    bool stored = root->ensurePersistant(-1, ktItem::pf_ALL);
    // Done before the commit, so whatever it writes is kept or rolled back together with the
    // topics.
    if (stored && mode)
        root->codeRoot()->updateSyncTime();
    // A store that failed half-way is rolled back whole.
    if (stored && unit)
        stored = unit->commit();
    if (!stored) {
        // Rolled back before anything is shown: no unit stays open across a
        // box.
        unit.reset();
        // Nothing of the import reached the file: it leaves the outline too.
        parent->removeChild(root);
        root->release();
        // Follows the removal, so that the outline no longer shows rows of the released topics.
        outlineServices().rebuild();
        dbp::message_box(QStringLiteral("Failed to store the imported files."));
        return false;
    }
    // When selecting is not allowed, the import is stored all the same and true is returned; only
    // the rebuild and the jump to the new topic are left out here.
    if (end.maySelect(root, QStringLiteral("Imported"))) {
        outlineServices().rebuild();
        mainServices().locateItemInOutline(root);
    }
    return true;
}

ImportDir* showImportTextFiles()
{
    return new ImportDir(false);
}

ImportDir* showImportCProject()
{
    // Code mode: other default patterns, a check that the folder exists, and a code root topic
    // whose sync time is set on storing.
    return new ImportDir(true);
}
