/*
 * Reads and writes single rows of vlm_config and mirrors some of them in one process-wide struct.
 * The setValue overloads turn their value into text and meet in writeText, while intValue and
 * stringValue share readValue. load() fills the struct from the data database in one pass. After
 * that the plain getters answer from memory without a query, and their setters change memory first
 * and then write the row. Card, popup and move destination setters write the table alone.
 */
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

// The initial values here are what the getters return until load() finds a row, and what
// resetValues() restores.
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

// The set of accepted policies, shared by the getter and the setter so that both fall back to 1
// for the same values.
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

// Update or insert, chosen by a lookup of the name first. Copies of a QSqlDatabase share one
// connection, so both statements run on the caller's database and inside a transaction it has
// open, which setPassword relies on to write its three rows together.
bool writeText(const QSqlDatabase& connection, const QString& name, const QString& text)
{
    if (!connection.isOpen()) {
        VLM_FAIL(QStringLiteral("expected open DB %1 %2").arg(name, loggable(name, text)));
        return false;
    }
    QSqlDatabase db = connection;
    bool ok = false;
    const int id = dbp::queryInt(QStringLiteral("SELECT config_id FROM vlm_config WHERE name = ?"), {name}, db, &ok);
    // A lookup that failed is no missing row: an insert would make a second
    // row of the name.
    if (!ok)
        return false;
    // An id of 0 stands for no such row and leads to the insert. The value is bound rather than
    // joined into the statement, so quotes in a text do no harm.
    if (id != 0)
        return dbp::execSql(db, QStringLiteral("UPDATE vlm_config SET value = ? WHERE config_id = ") + dbp::sqlId(id),
                            {text});
    return dbp::execSql(db, QStringLiteral("INSERT INTO vlm_config(name, value) VALUES(?, ?)"), {name, text});
}

enum class Read { Found, Missing, Failed };

// The stored value of the name; Failed (reported) when the table could not
// be read, which is not the same as a missing row.
Read readValue(const QSqlDatabase& connection, const QString& name, QVariant* value)
{
    if (!connection.isOpen()) {
        VLM_FAIL(QStringLiteral("expected open DB %1").arg(name));
        return Read::Failed;
    }
    QSqlQuery q(connection);
    if (!dbp::runQuery(q, QStringLiteral("SELECT value FROM vlm_config WHERE name = ?"), {name}))
        return Read::Failed;
    // next() returns false both at the end of the rows and after an error, so a row counts as
    // missing only once rowsReadWhole() agrees.
    if (!q.next())
        return dbp::rowsReadWhole(q) ? Read::Missing : Read::Failed;
    *value = q.value(0);
    return Read::Found;
}

// The unsigned form for ids of the data database. Without an open one, dataConnection() yields a
// closed connection and writeText reports it and returns false.
bool writeData(const QString& name, quint32 value)
{
    return DbConfig::setValue(DbConfig::dataConnection(), name, value);
}

// Stores and writes unless memory already holds the value.
void setIfChanged(int& slot, const QString& name, int value)
{
    if (slot == value)
        return;
    // Memory starts at -1, so setting -1 when no row was loaded writes nothing.
    slot = value;
    writeData(name, quint32(value));
}

} // namespace

bool DbConfig::setValue(const QSqlDatabase& db, const QString& name, int value)
{
    return writeText(db, name, QString::number(value));
}

bool DbConfig::setValue(const QSqlDatabase& db, const QString& name, quint32 value)
{
    return writeText(db, name, QString::number(value));
}

// Larger numbers lose digits: 1234567.0 is stored as "1.23457e+06".
bool DbConfig::setValue(const QSqlDatabase& db, const QString& name, double value)
{
    return writeText(db, name, QString::number(value, 'g', 6));
}

bool DbConfig::setValue(const QSqlDatabase& db, const QString& name, const QString& value)
{
    return writeText(db, name, value);
}

// A failed read gives the default just as a missing row does; callers that must tell them apart
// use stringValue with ok.
int DbConfig::intValue(const QSqlDatabase& db, const QString& name, int def)
{
    QVariant v;
    return readValue(db, name, &v) == Read::Found ? dbp::sqlInt(v) : def;
}

QString DbConfig::stringValue(const QSqlDatabase& db, const QString& name, const QString& def, bool* ok)
{
    QVariant v;
    const Read r = readValue(db, name, &v);
    if (ok)
        *ok = r != Read::Failed;
    return r == Read::Found ? v.toString() : def;
}

QSqlDatabase DbConfig::dataConnection()
{
    VlmDB* db = dbp::dataDB();
    return db ? db->connection() : QSqlDatabase();
}

void DbConfig::resetValues()
{
    // Assigning a fresh struct also resets fields added to Values later.
    g = Values();
}

void DbConfig::load()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return;
    }
    // The reset comes before the query, so a failed query leaves start values and not those of the
    // previous database.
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
        // Values are taken as stored, without a range check. A main-policy row of 5 stays 5 in
        // memory, and mainPolicy() answers 1 for it.
        for (const auto& k : keys)
            if (name.compare(QLatin1String(k.first), Qt::CaseInsensitive) == 0)
                *k.second = value;
        // Ids are appended, not placed by their number: rows 0 and 2 holding 40 and 70 give the
        // list {40, 70}, so an index in the list is no card position. The query has no ORDER BY,
        // so the order is whatever the database returns.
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

bool DbConfig::setOutlineRootLabel(int code)
{
    g.outlineRootLabel = code;
    return writeData(QStringLiteral("outline-root-label"), quint32(code));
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
    // Written signed and without comparing to memory, so each call writes the row.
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
    // The bound matches the names load() looks for; a row beyond it would never be read back
    // there. The list from nlayoutIds() stays as loaded.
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

// Not mirrored in Values, so a write by setMoveDestination() is seen at the next call without a
// load().
int DbConfig::moveDestination(int n)
{
    return intValue(dataConnection(), QStringLiteral("move-dest-%1").arg(n), -1);
}

void DbConfig::setMoveDestination(int n, int topicId)
{
    writeData(QStringLiteral("move-dest-%1").arg(n), quint32(topicId));
}
