#pragma once
// Dependency links: the owner item depends on its predecessor (the depend
// item); in a project the owner's task starts after the predecessor ends.
// The row holds the two item ids and the sync identity only: a link has no
// stored order and never counts as moved.

#include "snc/snc-tree.h"

class QSqlQuery;
class VlmDB;
class ktItem;

class ktLink : public snc::dlink {
public:
    // The attachable type code of links.
    static constexpr int kTypeCode = 12;

    // The empty link of the type's factory.
    ktLink();
    // A new link to the predecessor; added to its owner by the caller.
    explicit ktLink(snc::cit* dependItem);
    // A loaded link: appended to the owner's links (owner() stays null when
    // the owner refuses it, and the caller releases it then). The row is
    // "SELECT dl.dlid, dl.oid, dl.depend_oid, dl.syid, dl.mdc ...".
    ktLink(ktItem* owner, VlmDB* db, const QSqlQuery& row, ktItem* dependItem);
    ~ktLink() override;

    // Links are never stored by order or position.
    bool supportsPersistance(int kind) const override { return kind != snc::np_PINDEX && kind != snc::np_POS; }
    // Sync: the predecessor becomes this database's item of the same SYID.
    void assignContent(const snc::cit_base* source) override;
    snc::cit_base* newInstance() const override { return new ktLink; }
    QString typeName() const override { return QStringLiteral("Link"); }
    int id() const override { return m_dlid; }
    QString title() const override { return QString(); }
    void setTitle(const QString& text) override;
    bool kill() override;
    int pindex() const override { return m_linkIndex; }
    // Kept in memory only.
    void setPindex(int key) override;

    static int typeCode() { return kTypeCode; }
    ktItem* ownerItem() const;
    VlmDB* dataDb() const { return m_dataDb; }
    void setDbRecord(VlmDB* db, int dlid);
    // Forgets the database (and leaves its id map).
    void detachDataDb();
    // The row bound by an insert is gone (its unit was rolled back): no id,
    // out of the id map, bound to the former database again.
    void unbindRow(VlmDB* former);
    // Bound to the row again, as it was before its delete was rolled back.
    void rebindRow(VlmDB* db, int id);

    // Links owner to predecessor when the owner accepts the link: adds it,
    // stores the owner's links and recomputes the owner's project. A refused
    // link, or one the file did not take, is dropped and, with tellUser, the
    // user is told why. The new link (held by its owner) or null.
    static ktLink* linkItems(ktItem* owner, ktItem* predecessor, bool tellUser = true);

protected:
    bool persist() override;

private:
    int m_dlid = -1;
    VlmDB* m_dataDb = nullptr;
    int m_linkIndex = -1;
};
