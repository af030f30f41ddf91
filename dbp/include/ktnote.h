#pragma once
// Notes of outline items: rich text and plain text, optionally belonging to
// one of the owner's images.
//
// So far the record, its row and its copies; text documents, the lazy text
// load, pasted content and the note editors' helpers come with the note code.

#include "snc.h"

#include <QString>

class VlmDB;
class ktItem;

class ktComment : public snc::comment {
public:
    ktComment(const QString& html = QString(), const QString& plainText = QString());
    // The copy made for another item: same content, remembers its source.
    explicit ktComment(const ktComment* source);
    ~ktComment() override;

    void assignContent(const snc::cit_base* source) override;
    snc::cit_base* newInstance() const override { return new ktComment; }
    QString typeName() const override { return QStringLiteral("Comment"); }
    int id() const override { return m_nid; }
    QString title() const override { return QStringLiteral("comment"); }
    void setTitle(const QString& text) override;
    bool kill() override;
    int pindex() const override { return m_nindex; }
    void setPindex(int key) override;
    bool ensurePersistant() override;
    int imageId() const override { return m_imageId; }
    QString plainText() const override { return m_plain; }

    QString html() const { return m_html; }
    // Replaces both texts and records the change.
    void setText(const QString& html, const QString& plainText);
    // The abbreviated plain text shown in rows.
    QString shortText() const;
    void setImageId(int id) { m_imageId = id; }
    ktItem* ownerItem() const;
    VlmDB* dataDb() const { return m_dataDb; }
    // Binds the note to its row and registers it.
    void setDbRecord(VlmDB* db, int nid);
    void detachDataDb() { m_dataDb = nullptr; }
    const ktComment* cloneSource() const { return m_cloneSource; }
    // Whether an editor has the note's text document open.
    bool isDocumentOpen() const { return false; }

private:
    int m_nid = -1;
    VlmDB* m_dataDb = nullptr;
    int m_nindex = -1;
    int m_imageId = 0;
    QString m_html;
    QString m_plain;
    const ktComment* m_cloneSource = nullptr;
};
