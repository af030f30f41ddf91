// The text document of a note: its resources, the pictures that arrive
// later, and the inserts of HTML, image files and text files.
#include "model/ktnote-doc.h"

#include "db/app-settings.h"
#include "db/unresolved-images.h"
#include "frame/diag.h"
#include "frame/highlighter.h"
#include "frame/prompter.h"
#include "frame/text-files.h"
#include "frame/utils-img.h"
#include "frame/window-services.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QPixmap>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QUrl>

// Opens a note's rich text as a QTextDocument, answers its picture requests from the owner item's
// attachments, and puts outside content into it. The open document, its highlighter and the names
// of awaited pictures share one Editing record. An insert first attaches pictures to the owner,
// then writes through the caller's cursor, marks the document modified and calls saveIfModified,
// which reads the text back from the open document. Web pictures enter the text under a new file
// name that stays pending until onImageResolved gets the real picture.
#define VLM_UNIT "ktnote"

// --- NoteDocument ----------------------------------------------------------

NoteDocument::NoteDocument(ktComment* note, QObject* parent) : QTextDocument(parent), m_note(note) {}

// A picture is found only when its name equals an attachment's file name exactly; no path is
// resolved here. Once forgetNote has run, or when the owner has no images, the request goes
// straight to Qt's own lookup, as do names without a match.
QVariant NoteDocument::loadResource(int type, const QUrl& name)
{
    ktItem* owner = m_note ? m_note->ownerItem() : nullptr;
    if (type == QTextDocument::ImageResource && owner) {
        owner->ensureImagesLoaded();
        if (!owner->images().empty()) {
            const QString wanted = name.toString();
            ktImageAttachment* match = nullptr;
            for (snc::image* img : owner->images()) {
                if (img->fileName() == wanted) {
                    // The cast is unchecked, so the owner's image list must hold ktImageAttachment
                    // objects only.
                    match = static_cast<ktImageAttachment*>(img);
                    break;
                }
            }
            if (!match) {
                VLM_FAIL(QStringLiteral("loadResource - image not found ") + wanted);
            } else {
                const QPixmap picture = match->thumbnail2();
                // A picture still to come is not cached as a broken one: the
                // next layout asks again.
                if (!picture.isNull())
                    return picture;
            }
        }
    }
    return QTextDocument::loadResource(type, name);
}

// --- the note's document ---------------------------------------------------

ktComment::Editing& ktComment::editing()
{
    // Created on the first write. The read-only accessors below test m_editing instead of calling
    // this, so asking about a note does not give it a record.
    if (!m_editing)
        m_editing = std::make_unique<Editing>();
    return *m_editing;
}

// Only looks, whereas document() creates one when there is none. Code that must not open a note as
// a side effect uses this.
NoteDocument* ktComment::openDocument() const
{
    return m_editing ? m_editing->document.data() : nullptr;
}

const std::set<QString>& ktComment::pendingImageNames() const
{
    // One shared empty set, so that the returned reference stays valid for a note without an
    // Editing record.
    static const std::set<QString> none;
    return m_editing ? m_editing->pendingImages : none;
}

bool ktComment::isDocumentOpen() const
{
    return openDocument() != nullptr;
}

Highlighter* ktComment::highlighter() const
{
    return m_editing ? m_editing->highlighter.data() : nullptr;
}

void ktComment::setDocumentModified(bool modified)
{
    // Without an open document this does nothing, and a saveIfModified that follows has nothing to
    // write.
    if (NoteDocument* doc = openDocument())
        doc->setModified(modified);
}

// Returns the open document or builds one from the stored text. The main window becomes its
// parent; without a window the problem is reported and the document is made with no parent.
NoteDocument* ktComment::document()
{
    if (NoteDocument* open = openDocument())
        return open;
    QObject* window = dbp::mainWindow();
    if (!window)
        VLM_FAIL(QStringLiteral("expected main window"));
    auto* doc = new NoteDocument(this, window);
    editing().document = doc;
    if (ktItem* owner = ownerItem()) {
        owner->ensureImagesLoaded();
        // The base address is set before setHtml so that relative picture names already have their
        // folder when the text is laid out.
        if (!owner->images().empty())
            setDocumentBaseToOwnerFolder(doc);
    }
    doc->setHtml(html());
    // Loading is not an edit. Left modified, the document would be written back by the next
    // saveIfModified in Qt's own HTML form.
    doc->setModified(false);
    editing().highlighter = new Highlighter(doc);
    return doc;
}

// Cuts the link in both directions but does not delete the document. The pending picture names
// stay, so onImageResolved still accepts those pictures, and the next document() call builds a
// fresh one from html().
void ktComment::forgetDocument()
{
    if (NoteDocument* doc = openDocument())
        doc->forgetNote();
    if (m_editing) {
        m_editing->document = nullptr;
        m_editing->highlighter = nullptr;
    }
}

// True only when the base address really changed, which onImageResolved uses to decide whether to
// mark the document modified. An owner with id -1 or 0 has no row yet and gives false, as do an
// empty folder and an unchanged address.
bool ktComment::setDocumentBaseToOwnerFolder(NoteDocument* doc)
{
    const ktItem* owner = ownerItem();
    if (!doc || !owner || owner->id() == -1 || owner->id() == 0)
        return false;
    const QString folder = owner->noteImageFolder();
    if (folder.isEmpty())
        return false;
    const QString url = QUrl::fromLocalFile(folder).toString();
    if (doc->metaInformation(QTextDocument::DocumentUrl) == url)
        return false;
    doc->setMetaInformation(QTextDocument::DocumentUrl, url);
    return true;
}

void ktComment::addDocumentResourceResolutionRequests(const QString& name)
{
    qCDebug(vlmLog) << "addDocumentResourceResolutionRequests" << name;
    // The name must be the attachment's file name, since onImageResolved compares against that.
    // Repeated requests for one name collapse in the set.
    editing().pendingImages.insert(name);
}

void ktComment::onImageResolved(ktImageAttachment* image)
{
    if (!image)
        return;
    const QString name = image->fileName();
    qCDebug(vlmLog) << "onImageResolved [1]" << name << pendingImageNames().size();
    if (pendingImageNames().count(name) == 0)
        return;
    qCDebug(vlmLog) << "onImageResolved [2]";
    image->clearPicture768Tried();
    const QPixmap picture = image->thumbnail2();
    // The name stays pending here, so a later call for the same image can still finish the work.
    if (picture.isNull())
        return;
    // Open notes are saved before this document is touched. This method does not save again
    // itself, so a modified mark set below waits for a later save.
    dbp::save_open_notes();
    // A note without an open document finds the picture by name when one is
    // opened; only an open one needs it handed in.
    if (NoteDocument* doc = openDocument()) {
        if (setDocumentBaseToOwnerFolder(doc))
            doc->setModified(true);
        doc->addResource(QTextDocument::ImageResource, QUrl(name), picture);
    }
    if (m_editing)
        m_editing->pendingImages.erase(name);
    const ktItem* owner = ownerItem();
    qCDebug(vlmLog) << "onImageResolved-ok" << (owner ? owner->noteImageFolder() : QString());
    dbp::refresh_album_views(true, true);
}

// --- inserts ---------------------------------------------------------------

namespace {

// Position and length count characters of the document. Neighbouring pictures with an identical
// format can form one run, so the length may exceed 1.
struct ImageRun {
    int position;
    int length;
    QTextImageFormat format;
};

// The image runs of a document, collected before any of them is changed.
std::vector<ImageRun> imageRuns(QTextDocument* doc)
{
    std::vector<ImageRun> runs;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat())
                continue;
            const QTextImageFormat format = f.charFormat().toImageFormat();
            if (format.isValid() && !format.name().isEmpty())
                runs.push_back({f.position(), f.length(), format});
        }
    }
    return runs;
}

// The lower-case suffix of a picture address when it names a format we
// store, else empty. Query and fragment of a web address do not count.
QString storedImageSuffix(const QUrl& url, const QString& name)
{
    // For "a/Photo.JPG?w=200" the URL path is "a/Photo.JPG", the part after the last dot is "JPG",
    // and "jpg" is checked against the supported formats.
    const QString path = url.isValid() && !url.path().isEmpty() ? url.path() : name;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    const QString suffix = path.mid(dot + 1).toLower();
    if (suffix.size() < 3 || !dbp::is_supported_image_suffix(suffix))
        return QString();
    return suffix;
}

// The picture of the run names the media file instead.
void renameImageRun(QTextDocument* doc, const ImageRun& run, const QString& fileName)
{
    // Starting from the run's own format keeps the picture's size and other properties, because
    // setCharFormat replaces the whole format. No characters are added or removed, so the
    // positions of the other collected runs stay valid.
    QTextImageFormat format = run.format;
    format.setName(fileName);
    QTextCursor c(doc);
    c.setPosition(run.position);
    c.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
    c.setCharFormat(format);
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

// Makes an attachment whose picture is still to be fetched from sourceRef. Null means no owner, no
// free file name, or an owner that refused the image; a refused image is released here.
ktImageAttachment* ktComment::attachPendingImage(const QString& sourceRef, const QString& suffix)
{
    ktItem* owner = ownerItem();
    if (!owner)
        return nullptr;
    const QString fileName = dbp::get_new_sub_image_cache_file_name(owner, suffix);
    if (fileName.isEmpty())
        return nullptr;
    auto* image = new ktImageAttachment(fileName, sourceRef);
    image->markFileUpdated(true);
    if (!owner->addImage(image)) {
        image->release();
        return nullptr;
    }
    return image;
}

// The HTML is parsed in a scratch document where picture names are rewritten. If no picture was
// taken over, the caller's original HTML is inserted unchanged.
void ktComment::insertHtml(const QString& html, QTextCursor& cursor, const QStringList& localFiles)
{
    ktItem* owner = ownerItem();
    QTextDocument* scratch = dbp::scratch_document();
    scratch->setHtml(html);
    QSet<QString> handedOver;
    for (const QString& f : localFiles) {
        // Canonical paths make different spellings of one file compare equal, symbolic links
        // included. A file that does not exist gives an empty path and is left out.
        const QString canonical = QFileInfo(f).canonicalFilePath();
        if (!canonical.isEmpty())
            handedOver.insert(canonical);
    }
    std::vector<ktImageAttachment*> made;
    bool copiedAny = false;
    for (const ImageRun& run : imageRuns(scratch)) {
        const QString name = run.format.name();
        const QUrl url(name);
        const QString suffix = storedImageSuffix(url, name);
        if (suffix.isEmpty())
            continue;
        // A file address gives its path, a name without a scheme such as "pic.png" is taken as a
        // path itself, and anything else gives an empty string and can only pass as a web address.
        const QString local = url.isLocalFile() ? url.toLocalFile() : (url.scheme().isEmpty() ? name : QString());
        const QString canonical = local.isEmpty() ? QString() : QFileInfo(local).canonicalFilePath();
        if (owner && !canonical.isEmpty() && handedOver.contains(canonical)) {
            ktImageAttachment* image = dbp::make_image_attachment(owner, canonical, -1);
            if (!image)
                continue;
            copiedAny = true;
            NoteDocument* doc = document();
            setDocumentBaseToOwnerFolder(doc);
            const QPixmap picture = image->thumbnail2();
            if (!picture.isNull())
                doc->addResource(QTextDocument::ImageResource, QUrl(image->fileName()), picture);
            renameImageRun(scratch, run, image->fileName());
            continue;
        }
        // Pictures are fetched from the web only: a local path the user did
        // not drop, a data or any other address stays in the text as it was.
        if (!isWebAddress(url)) {
            VLM_FAIL(QStringLiteral("insertHtml - picture not fetched, only http and https are: scheme '%1'")
                         .arg(url.scheme()));
            continue;
        }
        ktImageAttachment* image = attachPendingImage(name, suffix);
        if (!image)
            continue;
        setDocumentBaseToOwnerFolder(document());
        renameImageRun(scratch, run, image->fileName());
        // Registered under the new file name, not the web address, because onImageResolved looks
        // for the attachment's file name.
        editing().pendingImages.insert(image->fileName());
        made.push_back(image);
    }
    QString text = html;
    if (!made.empty() || copiedAny) {
        // The owner is not null here: both branches that set copiedAny or fill made need one. A
        // failed store is reported, and the insert still goes on.
        if (!owner->ensurePersistant(1, ktItem::pf_ALL))
            VLM_FAIL(QStringLiteral("failed to store the pictures of the note of ") + owner->title());
        if (!made.empty()) {
            dbp::addUnresolvedImages(made);
            dbp::startImageResolve();
        }
        dbp::refresh_image_views(owner);
        text = scratch->toHtml();
    }
    // The cursor should belong to this note's open document, since saveIfModified reads the text
    // from there.
    cursor.insertHtml(text);
    setDocumentModified(true);
    saveIfModified();
}

void ktComment::insertImageFiles(const QStringList& paths, QTextCursor& cursor)
{
    ktItem* owner = ownerItem();
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return;
    }
    bool madeAny = false;
    bool insertedAny = false;
    for (const QString& path : paths) {
        ktImageAttachment* image = dbp::make_image_attachment(owner, path, -1);
        if (!image)
            continue;
        madeAny = true;
        const QPixmap picture = image->thumbnail2();
        if (picture.isNull())
            continue;
        NoteDocument* doc = document();
        setDocumentBaseToOwnerFolder(doc);
        // Handed in before insertImage, so the document already holds the picture under that name
        // when it lays out the new text.
        doc->addResource(QTextDocument::ImageResource, QUrl(image->fileName()), picture);
        cursor.insertImage(image->fileName());
        insertedAny = true;
    }
    // An attachment made without a picture is in the album all the same.
    if (madeAny && !owner->ensurePersistant(1, ktItem::pf_ALL))
        VLM_FAIL(QStringLiteral("failed to store the pictures of the note of ") + owner->title());
    if (!insertedAny)
        return;
    setDocumentModified(true);
    saveIfModified();
    dbp::refresh_image_views(owner);
}

// On success text receives the content. On failure text is untouched and the reason goes to
// refusal, or to a message box when the caller passed null.
bool ktComment::readDroppedTextFile(const QString& path, QString& text, QString* refusal)
{
    const qint64 cap = AppSettings::maxTextFileBytes();
    dbp::TextFile file = dbp::readOutsideTextFile(path, cap);
    if (file.ok()) {
        text = std::move(file.text);
        return true;
    }
    if (file.status == dbp::TextFileStatus::OpenFailed)
        VLM_FAIL(QStringLiteral("failed to open text file: %1 %2").arg(path, file.openError));
    else
        qWarning().noquote() << "text file refused:" << path;
    const QString message = dbp::textFileRefusal(file, path, cap);
    if (refusal)
        *refusal = message;
    else
        dbp::message_box(message);
    return false;
}

bool ktComment::insertTextFile(const QUrl& url, QTextCursor& cursor, QString* refusal)
{
    QString text;
    if (!readDroppedTextFile(url.toLocalFile(), text, refusal))
        return false;
    insertPlainText(text, cursor);
    return true;
}

void ktComment::insertPlainText(const QString& text, QTextCursor& cursor)
{
    // Inserted as plain characters: markup in the text shows as typed, and line breaks start new
    // paragraphs.
    cursor.insertText(text);
    setDocumentModified(true);
    saveIfModified();
}
