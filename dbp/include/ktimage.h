#pragma once
// Images of outline items: a file in the owner's media folders and where it
// came from. So far the record, its row, its files and its copies; derived
// pictures, downloads and replacement come with the image code.

#include "snc.h"

#include <QString>

class VlmDB;
class ktItem;

class ktImageAttachment : public snc::image {
public:
    // Which file of the image: the picture itself or a derived one.
    enum FileKind { fk_IMAGE, fk_THUMB_100, fk_PICTURE_768, fk_PICTURE_300 };

    ktImageAttachment(const QString& fileName = QString(), const QString& sourceRef = QString());
    // The copy made for another item: same content, remembers its source.
    explicit ktImageAttachment(const ktImageAttachment* source);
    ~ktImageAttachment() override;

    void assignContent(const snc::cit_base* source) override;
    snc::cit_base* newInstance() const override { return new ktImageAttachment; }
    QString typeName() const override { return QStringLiteral("Image"); }
    int id() const override { return m_imId; }
    QString title() const override { return m_fileName; }
    bool kill() override;
    int pindex() const override { return m_imindex; }
    void setPindex(int key) override;
    bool ensurePersistant() override;
    QString fileName() const override { return m_fileName; }

    QString sourceRef() const { return m_sourceRef; }
    ktItem* ownerItem() const;
    VlmDB* dataDb() const { return m_dataDb; }
    void setDbRecord(VlmDB* db, int imId);
    void detachDataDb() { m_dataDb = nullptr; }
    const ktImageAttachment* cloneSource() const { return m_cloneSource; }

    // Path of one of the image's files in the media folders of the current
    // database; empty when it cannot be made (no owner row, a name that is
    // not a plain file name).
    QString filePath(FileKind kind) const;
    // Deletes the image file and its derived pictures.
    void deleteFiles() const;

private:
    int m_imId = -1;
    VlmDB* m_dataDb = nullptr;
    int m_imindex = -1;
    QString m_fileName;
    QString m_sourceRef;
    const ktImageAttachment* m_cloneSource = nullptr;
};
