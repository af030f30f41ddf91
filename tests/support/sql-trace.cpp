/*
 * Hooks into SQLite's own statement tracing on an open connection and collects the reported texts
 * until destruction; the connection must outlive the object, whose destructor uses the raw handle
 * again.
 */
#include "sql-trace.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace vlmtest {

SqlTrace::SqlTrace(QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || db.driverName() != QLatin1String("QSQLITE"))
        qFatal("SqlTrace needs an open SQLite connection");
    // The variant stores a sqlite3 pointer, so constData yields a pointer to that pointer.
    auto* h = *static_cast<sqlite3* const*>(handle.constData());
    m_handle = h;
    sqlite3_trace_v2(h, SQLITE_TRACE_STMT, &SqlTrace::onTrace, this);
}

SqlTrace::~SqlTrace()
{
    sqlite3_trace_v2(static_cast<sqlite3*>(m_handle), 0, nullptr, nullptr);
}

int SqlTrace::onTrace(unsigned, void* self, void*, void* text)
{
    const QString sql = QString::fromUtf8(static_cast<const char*>(text));
    // SQLite reports a trigger's statements as text beginning with two dashes.
    if (!sql.startsWith(QLatin1String("--")))
        static_cast<SqlTrace*>(self)->m_statements << sql;
    return 0;
}

QStringList SqlTrace::startingWith(const QString& prefix) const
{
    QStringList out;
    for (const QString& s : m_statements)
        if (s.startsWith(prefix))
            out << s;
    return out;
}

} // namespace vlmtest
