#include "db/db-config.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#define VLM_UNIT "dbp"

namespace {

struct Values {
    int outlineRootLabel = -1;
    int rootGConfigId = -1;
    int currOid = -1;
    int currHoisted = -1;
    int destProject = -1;
    int destTopic = -1;
    int mainPolicy = 1;
    int nlayout = -1;
    QList<int> nlayoutIds;
};
Values g;

constexpr int kNlayoutCards = 4;
constexpr int kPopupCards = 8;

bool isKnownPolicy(int p)
{
    return p == 1 || p == 8 || p == 9 || p == 11;
}

// Password rows never reach the run log.
QString loggable(const QString& name, const QString& value)
{
    if (name.startsWith(QLatin1String("db-pwd"), Qt::CaseInsensitive))
        return QStringLiteral("<withheld>");
    return value;
}

void writeText(const QSqlDatabase& connection, const QString& name, const QString& text)
{
    if (!connection.isOpen()) {
        VLM_FAIL(QStringLiteral("expected open DB %1 %2").arg(name, loggable(name, text)));
        return;
    }
    QSqlDatabase db = connection;
    const int id = dbp::queryInt(QStringLiteral("SELECT config_id FROM vlm_config WHERE name = ?"), {name}, db);
    if (id != 0)
        dbp::execSql(db, QStringLiteral("UPDATE vlm_config SET value = ? WHERE config_id = ") + dbp::sqlId(id), {text});
    else
        dbp::execSql(db, QStringLiteral("INSERT INTO vlm_config(name, value) VALUES(?, ?)"), {name, text});
}

// The stored value of the name; false when there is no such row.
bool readValue(const QSqlDatabase& connection, const QString& name, QVariant* value)
{
    if (!connection.isOpen()) {
        VLM_FAIL(QStringLiteral("expected open DB %1").arg(name));
        return false;
    }
    QSqlQuery q(connection);
    if (!dbp::runQuery(q, QStringLiteral("SELECT value FROM vlm_config WHERE name = ?"), {name}) || !q.next())
        return false;
    *value = q.value(0);
    return true;
}

void writeData(const QString& name, quint32 value)
{
    DbConfig::setValue(DbConfig::dataConnection(), name, value);
}

// Stores and writes unless memory already holds the value.
void setIfChanged(int& slot, const QString& name, int value)
{
    if (slot == value)
        return;
    slot = value;
    writeData(name, quint32(value));
}

} // namespace

void DbConfig::setValue(const QSqlDatabase& db, const QString& name, int value)
{
    writeText(db, name, QString::number(value));
}

void DbConfig::setValue(const QSqlDatabase& db, const QString& name, quint32 value)
{
    writeText(db, name, QString::number(value));
}

void DbConfig::setValue(const QSqlDatabase& db, const QString& name, double value)
{
    writeText(db, name, QString::number(value, 'g', 6));
}

void DbConfig::setValue(const QSqlDatabase& db, const QString& name, const QString& value)
{
    writeText(db, name, value);
}

int DbConfig::intValue(const QSqlDatabase& db, const QString& name, int def)
{
    QVariant v;
    return readValue(db, name, &v) ? dbp::sqlInt(v) : def;
}

QString DbConfig::stringValue(const QSqlDatabase& db, const QString& name, const QString& def)
{
    QVariant v;
    return readValue(db, name, &v) ? v.toString() : def;
}

QSqlDatabase DbConfig::dataConnection()
{
    VlmDB* db = dbp::dataDB();
    return db ? db->connection() : QSqlDatabase();
}

void DbConfig::resetValues()
{
    g = Values();
}

void DbConfig::load()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return;
    }
    resetValues();
    QSqlQuery q(dataConnection());
    if (!dbp::runQuery(q, QStringLiteral("SELECT name, value FROM vlm_config")))
        return;
    const std::pair<const char*, int*> keys[] = {
        {"outline-root-label", &g.outlineRootLabel},
        {"root-gconfigid", &g.rootGConfigId},
        {"curr-oid", &g.currOid},
        {"curr-hoisted", &g.currHoisted},
        {"dest-proj", &g.destProject},
        {"dest-topic", &g.destTopic},
        {"main-policy", &g.mainPolicy},
        {"nlayout", &g.nlayout},
    };
    while (q.next()) {
        const QString name = q.value(0).toString();
        const int value = dbp::sqlInt(q.value(1));
        for (const auto& k : keys)
            if (name.compare(QLatin1String(k.first), Qt::CaseInsensitive) == 0)
                *k.second = value;
        for (int i = 0; i < kNlayoutCards; ++i)
            if (name.compare(QStringLiteral("nlayout-id-%1").arg(i), Qt::CaseInsensitive) == 0 && value != 0
                && value != -1)
                g.nlayoutIds.append(value);
    }
}

int DbConfig::outlineRootLabel()
{
    return g.outlineRootLabel;
}

void DbConfig::setOutlineRootLabel(int code)
{
    g.outlineRootLabel = code;
    writeData(QStringLiteral("outline-root-label"), quint32(code));
}

int DbConfig::rootGConfigId()
{
    return g.rootGConfigId;
}

void DbConfig::setRootGConfigId(int id)
{
    g.rootGConfigId = id;
    writeData(QStringLiteral("root-gconfigid"), quint32(id));
}

int DbConfig::currOid()
{
    return g.currOid;
}

void DbConfig::setCurrOid(int oid)
{
    setIfChanged(g.currOid, QStringLiteral("curr-oid"), oid);
}

int DbConfig::currHoisted()
{
    return g.currHoisted;
}

void DbConfig::setCurrHoisted(int oid)
{
    setIfChanged(g.currHoisted, QStringLiteral("curr-hoisted"), oid);
}

int DbConfig::destProject()
{
    return g.destProject;
}

void DbConfig::setDestProject(int oid)
{
    setIfChanged(g.destProject, QStringLiteral("dest-proj"), oid);
}

int DbConfig::destTopic()
{
    return g.destTopic;
}

int DbConfig::mainPolicy()
{
    return isKnownPolicy(g.mainPolicy) ? g.mainPolicy : 1;
}

void DbConfig::setMainPolicy(int policy)
{
    g.mainPolicy = isKnownPolicy(policy) ? policy : 1;
    setValue(dataConnection(), QStringLiteral("main-policy"), g.mainPolicy);
}

int DbConfig::nlayout()
{
    return g.nlayout;
}

void DbConfig::setNlayout(int layout)
{
    g.nlayout = layout;
    setValue(dataConnection(), QStringLiteral("nlayout"), layout);
}

const QList<int>& DbConfig::nlayoutIds()
{
    return g.nlayoutIds;
}

void DbConfig::setNlayoutId(int pos, int id)
{
    if (pos < 0 || pos >= kNlayoutCards) {
        VLM_FAIL(QStringLiteral("invalid nlayout index %1").arg(pos));
        return;
    }
    writeData(QStringLiteral("nlayout-id-%1").arg(pos), quint32(id));
}

void DbConfig::setPopupId(int pos, int id)
{
    if (pos < 0 || pos >= kPopupCards) {
        VLM_FAIL(QStringLiteral("invalid popup index %1").arg(pos));
        return;
    }
    writeData(QStringLiteral("popup-id-%1").arg(pos), quint32(id));
}

int DbConfig::moveDestination(int n)
{
    return intValue(dataConnection(), QStringLiteral("move-dest-%1").arg(n), -1);
}

void DbConfig::setMoveDestination(int n, int topicId)
{
    writeData(QStringLiteral("move-dest-%1").arg(n), quint32(topicId));
}
