#pragma once
// Dependency links: the owner item depends on its predecessor (the depend
// item). So far the record, its row and its persistence.

#include "snc.h"

class VlmDB;
class ktItem;

class ktLink : public snc::dlink {
public:
    explicit ktLink(snc::cit* dependItem = nullptr);
    ~ktLink() override;

    void assignContent(const snc::cit_base* source) override;
    snc::cit_base* newInstance() const override { return new ktLink; }
    QString typeName() const override { return QStringLiteral("Link"); }
    int id() const override { return m_dlid; }
    QString title() const override;
    bool kill() override;
    int pindex() const override { return m_linkIndex; }
    void setPindex(int key) override { m_linkIndex = key; }
    bool ensurePersistant() override;
    bool supportsPersistance(int kind) const override { return kind != snc::np_PINDEX && kind != snc::np_POS; }

    ktItem* ownerItem() const;
    VlmDB* dataDb() const { return m_dataDb; }
    void setDbRecord(VlmDB* db, int dlid);
    void detachDataDb() { m_dataDb = nullptr; }

private:
    int m_dlid = -1;
    VlmDB* m_dataDb = nullptr;
    int m_linkIndex = -1;
};
