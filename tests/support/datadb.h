#pragma once
// Opens a database file as the program's data database, the way the program
// does (dbp::openDBFile: schema check, password, whole load, per-database
// settings), and closes it again at the end of the scope.

#include <QString>
#include <QStringList>

class VlmDB;
class RootTopic;
class ktTopic;

namespace vlmtest {

// The first topic of the open data database with the title, breadth first;
// null when there is none (or no data database).
ktTopic* topicTitled(const QString& title);

// A new topic appended under the parent; null (and nothing kept) when the
// parent refuses it.
ktTopic* addTopic(ktTopic* parent, const QString& title);
// The titles of the topic's children, in order.
QStringList childTitles(const ktTopic* topic);

class DataDbScope {
public:
    // The file is made when missing; its folder must exist.
    explicit DataDbScope(const QString& path);
    ~DataDbScope();
    DataDbScope(const DataDbScope&) = delete;
    DataDbScope& operator=(const DataDbScope&) = delete;

    bool isOpen() const;
    VlmDB& db() const;
    RootTopic* root() const;
    // Closes (keeping nothing cached) and opens the same file again.
    bool reopen();

private:
    QString m_path;
};

} // namespace vlmtest
