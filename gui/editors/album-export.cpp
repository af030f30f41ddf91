/*
 * Writes one item's image album to disk as a catalogue entry: an XML description and copies of the
 * thumbnails in two subfolders. The steps run in a fixed order: check the item, make a fresh
 * folder, gather the images with usable names, commit the XML, make the media folders, copy. Up to
 * the copying, a step that fails ends the export with an empty result. The XML writer and the copy
 * loop walk the same filtered list, so the image at index 0 is the main one in both and the others
 * are subimages.
 */
#include "editors/album-export.h"

#include "editors/album-of-images.h"

#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/safe-names.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <vector>

#define VLM_UNIT "AlbumOfImages"

namespace {

// The writer escapes markup characters; characters XML 1.0 cannot carry at
// all (most control characters) are dropped so the file stays well-formed.
QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows. "A", 0x01, "B" comes out as "AB".
        if (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        // Characters above U+FFFF take two UTF-16 units. A complete pair is copied as one and ++i
        // steps past its second half; a high surrogate without its partner is dropped.
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            }
            continue;
        }
        // The branch above already consumes the low half of a valid pair, so one seen here stands
        // alone.
        if (c.isLowSurrogate())
            continue;
        out += c;
    }
    return out;
}

// Needs at least one image, because the main row takes images.front(); the caller returns earlier
// on an empty list. False means the stream met an error, and committing the file is left to the
// caller.
bool writeDescription(QIODevice* device, ktItem* item, const std::vector<ktImageAttachment*>& images)
{
    QXmlStreamWriter xml(device);
    xml.setCodec("UTF-8");
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("upgr"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("insert"));
    xml.writeStartElement(QStringLiteral("images"));
    // An empty element needs no end call: the attributes written next belong to this row, and the
    // next writeEndElement closes "images".
    xml.writeEmptyElement(QStringLiteral("row"));
    xml.writeAttribute(QStringLiteral("image_id"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("cat_id"), QString::number(albumexport::kCategory));
    xml.writeAttribute(QStringLiteral("image_active"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("image_name"), xmlSafe(item->title()));
    ktComment* note = item->ensureComment();
    xml.writeAttribute(QStringLiteral("image_description"), xmlSafe(note ? note->plainText() : QString()));
    xml.writeAttribute(QStringLiteral("image_media_file"), images.front()->fileName());
    xml.writeEndElement(); // images
    // Index 0 is already the main row, so three images give two rows here and a single image gives
    // no "subimages" element at all.
    if (images.size() > 1) {
        xml.writeStartElement(QStringLiteral("subimages"));
        for (size_t i = 1; i < images.size(); ++i) {
            xml.writeEmptyElement(QStringLiteral("row"));
            // Repeats the image_id of the main row, which ties the subimage to it; the two values
            // must change together.
            xml.writeAttribute(QStringLiteral("master_image_id"), QStringLiteral("1"));
            xml.writeAttribute(QStringLiteral("image_media_file"), images[i]->fileName());
        }
        xml.writeEndElement(); // subimages
    }
    xml.writeEndElement(); // upgr
    xml.writeEndDocument();
    return !xml.hasError();
}

// Copies the image's thumbnail into the folder; the failure's line, or
// empty.
QString copyThumbnail(ktImageAttachment* image, const QString& folder)
{
    const QString source = image->thumbnailPath1();
    if (source.isEmpty() || !QFile::exists(source))
        return QStringLiteral("Image file not found: %1\n").arg(source);
    // QFile::copy does not overwrite, so a second image with the same file name in one folder is
    // reported as a failed copy. The copy takes the image's file name, whatever the thumbnail
    // itself is called.
    if (!QFile::copy(source, folder + QLatin1Char('/') + image->fileName()))
        return QStringLiteral("Failed to copy file %1\n").arg(source);
    return QString();
}

} // namespace

QString exportAlbumForCatalogue(ktItem* item, const QString& chosenFolder)
{
    if (!item) {
        VLM_FAIL(QStringLiteral("expected valid item pointer in imageview"));
        return QString();
    }
    const QString dir = chosenFolder + QLatin1Char('/') + QLatin1String(albumexport::kFolderName);
    // An existing folder is refused rather than reused, so files of an earlier export are not
    // mixed with this one.
    if (QFileInfo::exists(dir)) {
        dbp::message_box(QStringLiteral("Export directory already exists %1").arg(dir));
        return QString();
    }
    // mkdir makes one level only, so the chosen folder must exist; the deeper media folders below
    // use mkpath.
    if (!QDir().mkdir(dir)) {
        dbp::message_box(QStringLiteral("Failed to create directory: %1").arg(dir));
        return QString();
    }
    item->ensureImagesLoaded();
    // Names come from the database: only plain base names are joined to
    // the export folders or written as file names of the catalogue.
    QString errors;
    std::vector<ktImageAttachment*> images;
    for (snc::image* i : item->images()) {
        auto* img = dynamic_cast<ktImageAttachment*>(i);
        if (!img)
            continue;
        if (!dbp::isPlainFileName(img->fileName())) {
            qWarning().noquote() << "album export: image file name is not a plain name, left out:" << img->fileName();
            errors = QStringLiteral("Invalid image file name: %1\n").arg(img->fileName());
            continue;
        }
        images.push_back(img);
    }
    // Tested after the filter, so an album whose names were all refused ends here too, and
    // writeDescription can rely on a first image.
    if (images.empty()) {
        dbp::message_box(QStringLiteral("No images to export"));
        return QString();
    }
    const QString xmlPath = dir + QLatin1Char('/') + QLatin1String(albumexport::kXmlName);
    // QSaveFile writes to a temporary file and puts it under the final name on commit, so a failed
    // write leaves no half-written description.
    QSaveFile file(xmlPath);
    if (!file.open(QIODevice::WriteOnly)) {
        dbp::message_box(QStringLiteral("Failed to open XML export file %1").arg(xmlPath));
        return QString();
    }
    // The commit is tried only when writing succeeded; without it the temporary file is discarded.
    if (!writeDescription(&file, item, images) || !file.commit()) {
        dbp::message_box(QStringLiteral("Failed to write XML export file %1").arg(xmlPath));
        return QString();
    }
    const QString mainFolder = dir + QStringLiteral("/media/%1").arg(albumexport::kCategory);
    if (!QDir().mkpath(mainFolder)) {
        dbp::message_box(QStringLiteral("Failed to create directory: %1").arg(mainFolder));
        return QString();
    }
    const QString subFolder = dir + QStringLiteral("/subimg_media/%1").arg(albumexport::kSubImageFolder);
    if (!QDir().mkpath(subFolder)) {
        dbp::message_box(QStringLiteral("Failed to create directory: %1").arg(subFolder));
        return QString();
    }
    // Each failure replaces the one before: the notice names the last.
    for (size_t i = 0; i < images.size(); ++i) {
        // The same split as in the description: index 0 goes to the main folder, the others to the
        // subimage folder. A failed copy does not stop the loop.
        const QString failure = copyThumbnail(images[i], i == 0 ? mainFolder : subFolder);
        if (!failure.isEmpty())
            errors = failure;
    }
    QString notice = QStringLiteral("Export of %1 image(s) completed").arg(images.size());
    if (!errors.isEmpty())
        notice += QStringLiteral(" with errors..\n") + errors;
    // Failed copies and refused names appear only in this notice; the caller gets the folder in
    // either case.
    dbp::message_box(notice);
    return dir;
}

void AlbumOfImages::xrExport()
{
    const QString folder =
        dbp::prompter().fileDialog(QStringLiteral("dir"), tr("Open Directory"), QDir::homePath(), QString());
    if (folder.isEmpty())
        return;
    // The result is not needed, as the export tells its own outcome; it also handles a null item.
    exportAlbumForCatalogue(item(), folder);
}
