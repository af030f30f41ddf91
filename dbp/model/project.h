#pragma once
// The project list of a database: one record per project topic, rebuilt from
// the tree at each load.

#include "model/unstored-record.h"

class ktTopic;
class VlmDB;

namespace dbp {

class project : public unstored_record {
public:
    // Holds one reference on the topic.
    explicit project(ktTopic* topic);
    ~project() override;

    int id() const override;
    QString title() const override;
    void setTitle(const QString& text) override;
    bool isMovable() const override { return false; }

    ktTopic* topic() const { return m_topic; }

private:
    ktTopic* m_topic = nullptr;
};

class ProjectManager : public unstored_record {
public:
    explicit ProjectManager(VlmDB* db);

    QString title() const override;
    bool canAcceptChild(const snc::cit* child) const override;

    VlmDB* dataDb() const { return m_db; }
    project* registerProject(ktTopic* topic);
    project* findProject(const ktTopic* topic) const;
    void unregisterTopic(const ktTopic* topic);
    void unregisterProject(project* p);
    // Rebuilds the list from the project topics of the database that are not
    // retired. False when they could not be read whole.
    bool loadProjects();
    int projectCount() const { return childCount(); }
    project* projectAt(int i) const;

    // Appends a record for a topic made or converted as a project, when the
    // data database is open and has a project list.
    static void appendProjectOf(ktTopic* topic);

private:
    void append(project* p);

    VlmDB* m_db = nullptr;
};

} // namespace dbp
