#pragma once
// In-memory items: the tool item (never stored) and the base of the
// per-database registries kept as items (project list, graph settings).

#include "model/ktitem.h"

class ktToolItem : public ktItem {
public:
    ktToolItem() = default;
    explicit ktToolItem(const QString& title) : ktItem(title) {}

    snc::cit_base* newInstance() const override;
    QString typeName() const override { return QStringLiteral("ToolItem"); }
    int otype() const override { return ot_TOOL; }
    bool isColorable() const override { return false; }
    QPixmap expandIcon() const override;
    QPixmap typeIcon() const override;
};

namespace dbp {

// A registry record with its own id and sibling key; subclasses say which
// persistence kinds they can store and with which statements.
class persistant : public ktToolItem {
public:
    void assignContent(const snc::cit_base* other) override;
    snc::cit_base* newInstance() const override;
    QString typeName() const override { return QStringLiteral("persistant-generic"); }
    int id() const override { return m_recordId; }
    void setTitle(const QString& text) override;
    bool kill() override;
    int pindex() const override { return m_key; }
    void setPindex(int key) override;
    void ensureImagesLoaded() override;
    void ensureCommentsLoaded() override;

    // Whether the class can store requests of the kind (snc::np_PINDEX:
    // the sibling key, snc::np_POS: owner and key).
    virtual bool supportsPersistanceKind(int kind) const = 0;
    // The statements that store the position and the sibling key.
    virtual QString positionStatement() const = 0;
    virtual QString pindexStatement() const = 0;
    // The generic request flags answer only for the kinds the class stores.
    bool supportsPersistance(int kind) const override { return supportsPersistanceKind(kind); }

    // Requests of a kind the class does not store are refused with a failed
    // check ("unsupported persistance type"); only np_PINDEX and np_POS
    // have a flag here. These hide the unchecked forms of the base.
    void requestPersistance(int kind);
    void clearPersistanceRequest(int kind);
    bool isPersistanceRequested(int kind) const;

protected:
    bool persist(int depth, int flags) override;
    // Whether the kind is one this record can store (logs when not).
    bool checkRecordKind(int kind) const;
    // Runs a statement of the protocol on the data database; a failure goes
    // to the SQL error report.
    bool runStatement(const QString& sql);

    int m_recordId = -1;
    int m_key = -1;
};

} // namespace dbp
