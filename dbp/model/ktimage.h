#pragma once
// Images of outline items: one picture in the album of its owner item. The
// record names the image file (the same name in the four media folders of
// the owner, see utils-img.h) and where the picture came from (a local path
// or a web address). The three smaller pictures for the views are made from
// the image file once, on demand; a bit per picture remembers that the
// attempt was made, so a missing or broken file is not read again until the
// file changes.

#include "snc/snc-tree.h"

#include <QString>

class QPixmap;
class QSqlQuery;
class VlmDB;
class ktItem;
class ktTopic;

class ktImageAttachment : public snc::image {
public:
    // Which file of the image: the picture itself or a derived one.
    enum FileKind { fk_IMAGE, fk_THUMB_100, fk_PICTURE_768, fk_PICTURE_300 };
    // Bits of the image flags (memory only).
    enum ImageFlag : quint32 {
        imf_MARKED = 0x1,             // selected in an album view
        imf_TRIED_100 = 0x2,          // 100 x 75 thumbnail attempted
        imf_TRIED_768 = 0x4,          // 768 x 1024 picture attempted
        imf_TRIED_300 = 0x8,          // 300 x 225 picture attempted
        imf_DOWNLOAD_PENDING = 0x10,  // the file is still to come
    };
    static constexpr int kTypeCode = 11;

    ktImageAttachment(const QString& fileName = QString(), const QString& sourceRef = QString());
    // The copy made for another item: same content, remembers its source.
    explicit ktImageAttachment(const ktImageAttachment* source);
    ~ktImageAttachment() override;

    // --- overrides of the snc family ---
    void assignContent(const snc::cit_base* source) override { assignSyncAtomicContent(source); }
    snc::cit_base* newInstance() const override { return new ktImageAttachment; }
    QString typeName() const override { return QStringLiteral("Image"); }
    int id() const override { return m_imId; }
    QString title() const override { return m_fileName; }
    void setTitle(const QString& text) override;
    bool kill() override;
    bool checkIdentity(const snc::cit_base* other, quint32& diffMask) const override;
    int pindex() const override { return m_imindex; }
    void setPindex(int key) override;
    QString fileName() const override { return m_fileName; }

    int typeCode() const { return kTypeCode; }
    bool isStored() const { return m_imId != -1 && m_imId != 0; }

    // --- record ---
    // The source reference trimmed; storedSourceRef as stored.
    QString sourceRef() const { return m_sourceRef.trimmed(); }
    bool hasSourceRef() const { return !sourceRef().isEmpty(); }
    const QString& storedSourceRef() const { return m_sourceRef; }
    ktItem* ownerItem() const;
    VlmDB* dataDb() { return m_dataDb; }
    const VlmDB* dataDb() const { return m_dataDb; }
    void setDbRecord(VlmDB* db, int imId);
    // Forgets the database (and leaves its id map).
    void detachDataDb();
    // The row bound by an insert is gone (its unit was rolled back): no id,
    // out of the id map, bound to the former database again.
    void unbindRow(VlmDB* former);
    // Bound to the row again, as it was before its delete was rolled back
    // (the caller that puts memory back gives it its owner again).
    void rebindRow(VlmDB* db, int id);
    const ktImageAttachment* cloneSource() const { return m_cloneSource; }
    // A copy read from a database outside every database folder (the
    // templates) has no media folder to read its picture from: the picture
    // file it is to be made from once the copy is stored (memory only;
    // copies of it take it over). Empty for any other image.
    const QString& pendingPictureFile() const { return m_pendingPictureFile; }
    void setPendingPictureFile(const QString& path) { m_pendingPictureFile = path; }
    // The stored columns of one vlm_images row, as read back.
    struct Row {
        int imId = -1;
        QString fileName;
        QString sourceRef;
        int imindex = 0;
        QString syid;
        int mdc = 0;
        int mvc = 0;
    };
    // Fills a new image from a vlm_images row: im_id, file_name, source_ref,
    // imindex, syid, mdc, mvc. The owner must be set.
    void setupDbItem(VlmDB* db, const QSqlQuery& row);
    void setupDbItem(VlmDB* db, const Row& row);

    // --- files ---
    // Path of one of the image's files; the owner's folder is made when
    // missing. Empty without owner ("expected valid owner pointer"), for an
    // empty name, and when the media store refuses the owner or the name.
    QString filePath(FileKind kind) const;
    QString imageFilePath() const { return filePath(fk_IMAGE); }
    QString thumbnailPath1() const { return filePath(fk_THUMB_100); }
    QString thumbnailPath2() const { return filePath(fk_PICTURE_768); }
    QString thumbnailPath3() const { return filePath(fk_PICTURE_300); }
    bool imageFileExists() const;
    // Deletes the image file and its derived pictures (those that exist).
    void deleteFiles() const;
    // The same for the files of another name of this image (its old name
    // after a replacement).
    void deleteFilesNamed(const QString& name) const;
    // The same by the owner's id and a trimmed name, in any thread.
    static void deleteFilesOf(int ownerId, const QString& name);

    // --- derived pictures (null when there is none) ---
    QPixmap thumbnail1();
    // A stored 768 x 1024 picture is read into the given box (-1: 768 wide,
    // 1024 high); a new one is always made for 768 x 1024.
    QPixmap thumbnail2(int width = -1, int height = -1);
    QPixmap thumbnail3();

    // --- flags ---
    quint32 imageFlags() const { return m_imageFlags; }
    bool isMarked() const { return (m_imageFlags & imf_MARKED) != 0; }
    void setMarked(bool on);
    bool isDownloadPending() const { return (m_imageFlags & imf_DOWNLOAD_PENDING) != 0; }
    // Sets the download-pending mark; setting it also lets the derived
    // pictures be made again once the file is there.
    void markFileUpdated(bool pending);
    // Forgets that the 768 x 1024 picture was attempted.
    void clearPicture768Tried() { m_imageFlags &= ~quint32(imf_TRIED_768); }

    // --- changes ---
    // Copies source reference and file name (merge, copies); requests a
    // content write.
    void assignSyncAtomicContent(const snc::cit_base* other);
    // Records a new owner or position among the owner's images.
    void markMoved();
    void setFileName(const QString& name);
    // Stores a copy of the file at path as the image's new file, writes the
    // stored image's row (source and file name) as one unit of work, and
    // only then deletes the old file and its derived pictures. False, with
    // the old files, names and row kept and the new file removed, when path
    // is no readable image or the file refuses the row.
    [[nodiscard]] bool replaceImage(const QString& path);
    // Removes the image's own notes, rows included.
    // Removes the image's notes, rows and list entries; when the rows
    // cannot be deleted nothing changes and the answer is false.
    [[nodiscard]] bool deleteNotes();
    // The rows of the image's notes only.
    [[nodiscard]] bool deleteNoteRows();
    // The image's notes leave the owner's list and the image's own, released.
    void releaseNotesFromOwner();
    // A downloaded image without file name gets one from its URL's suffix
    // (png, jpg, jpeg, bmp, tiff), written to its row. False when the file
    // refused the row write: the image keeps no name then, as in the file.
    bool restoreCacheFileName();
    // An image without file whose source is a local image file: copies it
    // into the media store. True when the image got its file.
    [[nodiscard]] bool importSourceFile();

protected:
    bool persist() override;

private:
    QString pathFor(FileKind kind, const QString& name) const;
    QPixmap derivedPicture(FileKind kind, quint32 triedBit, int boxWidth, int boxHeight, int readWidth,
                           int readHeight);
    // The source's suffix when it names an image format we store, else empty.
    static QString imageSuffixOf(const QString& source);

    int m_imId = -1;
    VlmDB* m_dataDb = nullptr;
    int m_imindex = -1;
    QString m_fileName;
    QString m_sourceRef;
    const ktImageAttachment* m_cloneSource = nullptr;
    QString m_pendingPictureFile;
    quint32 m_imageFlags = 0;
};

// The owner item of an image, note or link as a topic; null when none.
ktTopic* ownerTopicOf(const snc::attachable* attachment);

// Guards the deletion of the notes of an image.
QRecursiveMutex& imageNotesMutex();
