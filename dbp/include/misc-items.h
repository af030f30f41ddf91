#pragma once
// In-memory items: the tool item (never stored) and the base of the
// per-database registries kept as items (project list, graph settings).

#include "ktitem.h"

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
    bool ensurePersistant(int depth, int flags) override;
    void ensureImagesLoaded() override;
    void ensureCommentsLoaded() override;

    virtual bool supportsPersistanceKind(int kind) const = 0;
    virtual QString positionStatement() const = 0;
    virtual QString pindexStatement() const = 0;

    void requestRecordPersistance(int kind);
    void clearPersistanceRequest(int kind);
    bool isRecordPersistanceRequested(int kind) const;

protected:
    // Whether the kind is one this record can store (logs when not).
    bool checkRecordKind(int kind) const;
    bool runStatement(const QString& sql);

    int m_recordId = -1;
    int m_key = -1;
};

} // namespace dbp
