#pragma once
// Extensions of outline items: the task detail of any item, the project root
// of a project topic and the code root of a topic that mirrors a folder.
//
// So far only what the items hold and store of them; the schedule walk, the
// loaders from rows and the sync copies come with the project code.

#include "snc.h"

#include <QDateTime>
#include <QString>

class ktItem;
class ktTopic;

// Common part: the owner item and whether the extension has its row.
class ktExtension : public snc::extension {
public:
    bool isStored() const { return m_stored; }
    void setStored(bool on) { m_stored = on; }
    int ownerId() const;
    ktItem* ownerItem() const;
    bool ensurePersistant() override;

protected:
    // The writers of the extension's table.
    virtual bool storeNew() = 0;
    virtual bool writeContent() = 0;
    virtual bool writeSyncInfo() = 0;

    bool m_stored = false;
};

class ktPrjExt : public ktExtension {
public:
    explicit ktPrjExt(ktItem* owner = nullptr);

    void assignContent(const snc::extension* source) override;
    snc::extension* newInstance() const override { return new ktPrjExt; }
    int extensionType() const override { return snc::ext_PRJ_DETAIL; }
    QString typeName() const override { return QStringLiteral("prj-detail"); }

    double duration() const { return m_duration; }
    double cost() const { return m_cost; }
    void setDuration(double days);
    void setCost(double cost);

protected:
    bool storeNew() override;
    bool writeContent() override;
    bool writeSyncInfo() override;

private:
    double m_duration = 1.0;
    double m_cost = 0.0;
};

class ktPrjRoot : public ktExtension {
public:
    explicit ktPrjRoot(ktTopic* owner = nullptr);

    void assignContent(const snc::extension* source) override;
    snc::extension* newInstance() const override { return new ktPrjRoot; }
    int extensionType() const override { return snc::ext_PRJ_ROOT; }
    QString typeName() const override { return QStringLiteral("prj-root"); }

    QDateTime startTime() const { return m_startTime; }
    double budget() const { return m_budget; }
    // Recomputes the project's schedule; the schedule walk fills it in.
    void recalcSchedule();
    int recalcCount() const { return m_recalcCount; }

protected:
    bool storeNew() override;
    bool writeContent() override;
    bool writeSyncInfo() override;

private:
    QDateTime m_startTime;
    double m_budget = 100.0;
    int m_recalcCount = 0;
};

class ktCodeRoot : public ktExtension {
public:
    explicit ktCodeRoot(ktTopic* owner = nullptr, const QString& path = QString(),
                        const QString& filesFilter = QString());

    void assignContent(const snc::extension* source) override;
    snc::extension* newInstance() const override { return new ktCodeRoot; }
    int extensionType() const override { return snc::ext_CODE_ROOT; }
    QString typeName() const override { return QStringLiteral("Code-root"); }

    QString path() const { return m_path; }
    QString filesFilter() const { return m_filesFilter; }
    QDateTime syncTime() const { return m_syncTime; }

protected:
    bool storeNew() override;
    bool writeContent() override;
    bool writeSyncInfo() override;

private:
    QDateTime m_syncTime;
    QString m_path;
    QString m_filesFilter;
};
