#include "dialogs/import-dir.h"

#include "app/gui-services.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#define VLM_UNIT "importdir"

int ImportDir::scannedFolders = 0;
int ImportDir::importedEntries = 0;

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 300;
constexpr int kNoteFontSize = 11;
const char* const kNoteFontFamily = "San Serif";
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
    filterEdit->setAcceptRichText(false);
    filterEdit->setPlainText(mode ? QStringLiteral("*.h *.hpp *cpp *.c Makefile*")
                                  : QStringLiteral("*.txt *.log *.html *.h *cpp"));
    layout->addWidget(filterEdit);
    auto* buttons = new QHBoxLayout;
    processButton = new QPushButton(QStringLiteral("Procees"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(processButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    statusLabel = new QLabel(QStringLiteral("Press 'Process' to begin.."));
    layout->addWidget(statusLabel);
    converter = new QTextEdit(this);
    converter->hide();
    connect(selectButton, &QPushButton::released, this, &ImportDir::selectDir);
    connect(processButton, &QPushButton::released, this, &ImportDir::processImport);
    connect(cancelButton, &QPushButton::released, this, &ImportDir::calcelImport);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kWidth, kHeight);
    filterEdit->setFocus();
    show();
}

void ImportDir::showStatus(const QString& text)
{
    statusLabel->setText(text);
    statusLabel->repaint();
}

void ImportDir::progressChanged(int total, int processed)
{
    showStatus(QStringLiteral("processing %1 of %2 ").arg(processed).arg(total));
}

void ImportDir::calcelImport()
{
    std::fputs("on cancel \n", stdout);
    std::fflush(stdout);
    cancelled = true;
    close();
}

void ImportDir::selectDir()
{
    const QString dir =
        dbp::prompter().fileDialog(QStringLiteral("dir"), tr("Open Directory"), pathEdit->text(), QString());
    if (!dir.isEmpty())
        pathEdit->setText(dir);
}

void ImportDir::processImport()
{
    scannedFolders = 0;
    importedEntries = 0;
    cancelled = false;
    const QString filter = filterEdit->toPlainText().trimmed();
    if (filter.isEmpty()) {
        close();
        return;
    }
    const QStringList nameFilters = filter.split(QLatin1Char(' '));
    const QString folder = pathEdit->text();
    ktTopic* root = nullptr;
    if (mode) {
        if (!QDir(folder).exists()) {
            qWarning("directory not found");
            return;
        }
        root = ktTopic::newCodeRootTopic(folder, QDir(folder).dirName() + QLatin1Char('/'), filter);
    } else {
        root = new ktTopic(QStringLiteral("Text imported '%1'").arg(folder));
    }
    ktTopic* parent = nullptr;
    int index = -1;
    guiServices().newItemInsertParam(parent, index);
    if (!parent || index == -1) {
        qWarning("failed to accomodate new topic");
        root->release();
        return;
    }
    // The tree is built apart and placed only when the scan finished, so a
    // stopped scan leaves nothing behind in the outline or the file.
    scanDir(nameFilters, folder, root);
    if (cancelled) {
        root->release();
        return;
    }
    if (placeAndStore(root, parent, index))
        close();
}

bool ImportDir::placeAndStore(ktTopic* root, ktTopic* parent, int index)
{
    if (!parent->insertChild(root, index)) {
        root->release();
        return false;
    }
    qCDebug(vlmLog) << "parent4import:" << parent->title() << index << parent->toDebugString(QString());
    QTextCharFormat format;
    format.setFontFamily(QLatin1String(kNoteFontFamily));
    format.setFontPointSize(kNoteFontSize);
    root->applyCharFormatToNotes(format);
    root->resetDocumentsModified();
    showStatus(QStringLiteral("Storing to database %1 objects. Please wait.. ").arg(importedEntries));
    VlmDB* db = parent->dataDb();
    std::unique_ptr<dbp::SqlTransaction> unit;
    if (db && db->isOpen())
        unit.reset(new dbp::SqlTransaction(db->connection()));
    bool stored = root->ensurePersistant(-1, ktItem::pf_ALL);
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
        guiServices().rebuildOutline();
        dbp::message_box(QStringLiteral("Failed to store the imported files."));
        return false;
    }
    guiServices().rebuildOutline();
    guiServices().locateItemInOutline(root);
    return true;
}

void ImportDir::scanDir(const QStringList& nameFilters, const QString& folder, ktTopic* parent)
{
    if (cancelled) {
        showStatus(QStringLiteral("canceled ") + folder);
        return;
    }
    if (importedEntries > kEntryLimit) {
        dbp::message_box(QStringLiteral("Reached limit on files import %1").arg(importedEntries));
        cancelled = true;
        return;
    }
    ++scannedFolders;
    showStatus(QStringLiteral("[%1] scanning ").arg(scannedFolders) + folder);
    // Symbolic links are never followed: they could lead anywhere, or in a
    // circle.
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(nameFilters, QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& info : files) {
        if (info.fileName().startsWith(QLatin1String("moc_")))
            continue;
        qCDebug(vlmLog) << "f:" << info.absoluteFilePath();
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            converter->setPlainText(QString::fromUtf8(file.readAll()).trimmed());
            ktTopic* topic = ktTopic::newTopicWithNote(info.fileName(), converter->toHtml().trimmed(),
                                                       converter->toPlainText().trimmed());
            if (!parent->appendChild(topic))
                topic->release();
        }
        ++importedEntries;
    }
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& sub : folders) {
        if (cancelled)
            break;
        auto* topic = new ktTopic(sub.fileName() + QLatin1Char('/'));
        scanDir(nameFilters, sub.absoluteFilePath(), topic);
        if (!topic->isSummary() || !parent->appendChild(topic))
            topic->release();
        ++importedEntries;
    }
}

ImportDir* showImportTextFiles()
{
    return new ImportDir(false);
}

ImportDir* showImportCProject()
{
    return new ImportDir(true);
}
