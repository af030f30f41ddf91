#pragma once
// The statements SQLite runs on one connection, as prepared (numbers in the
// text, "?" for bound values), recorded while the trace is alive. Statements
// that triggers run are left out.

#include <QStringList>

class QSqlDatabase;

namespace vlmtest {

class SqlTrace {
public:
    explicit SqlTrace(QSqlDatabase& db);
    ~SqlTrace();
    SqlTrace(const SqlTrace&) = delete;
    SqlTrace& operator=(const SqlTrace&) = delete;

    const QStringList& all() const { return m_statements; }
    // The statements that start with the prefix, in order.
    QStringList startingWith(const QString& prefix) const;
    void clear() { m_statements.clear(); }

private:
    static int onTrace(unsigned kind, void* self, void* statement, void* text);

    void* m_handle = nullptr;
    QStringList m_statements;
};

} // namespace vlmtest
