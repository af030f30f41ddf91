#pragma once
// Layout settings of the work-breakdown graph: a fixed list of Graphviz
// engine and attribute sets that each loaded database offers, in menu order.
// A topic keeps only the id of its choice; an id the list does not know falls
// back to the first entry.

#include "model/unstored-record.h"

#include <QMap>
#include <QStringList>

namespace dbp {

// The Graphviz layout engines offered: "fdp", "dot", "osage", "twopi",
// "circo", "neato", in that order.
const QStringList& graphvizLayouts();
// Whether the trimmed name is one of graphvizLayouts (case-sensitive).
bool isGraphLayoutAvailable(const QString& name);

class graph_config : public unstored_record {
public:
    graph_config(int configId, const QString& title) : m_title(title), m_configId(configId) {}

    QString title() const override { return m_title; }
    void setTitle(const QString& text) override { m_title = text; }
    bool isMovable() const override { return false; }

    int configId() const { return m_configId; }
    // "graph-type" names the layout engine; every other key is a graph
    // attribute. Kept in key order.
    const QMap<QString, QString>& attributes() const { return m_attributes; }
    QString attribute(const QString& name) const { return m_attributes.value(name); }
    void setAttribute(const QString& name, const QString& value) { m_attributes.insert(name, value); }

    static const QString& graphTypeKey();

private:
    QString m_title;
    QMap<QString, QString> m_attributes;
    int m_configId = -1;
};

class GraphConfigManager : public unstored_record {
public:
    // Holds the built-in configurations.
    GraphConfigManager();
    ~GraphConfigManager() override;

    QString title() const override;
    bool canAcceptChild(const snc::cit* child) const override;
    // Also forgets the ids.
    void releaseAll() override;

    // Drops every configuration and registers the nine built-in ones.
    void addBuiltinConfigs();
    // Appends a configuration with one attribute. A second registration of
    // an id logs a failed check and still goes on: the new one is then the
    // one found by that id.
    graph_config* registerConfig(int configId, const QString& title, const QString& attrName,
                                 const QString& attrValue);
    // The configuration of the id; for -1 and for an unknown id (logged) the
    // first one; null when the list is empty.
    graph_config* findConfig(int configId) const;
    // False for 0 and -1.
    bool hasConfig(int configId) const;
    // The configuration a topic without a choice of its own is drawn with.
    static constexpr int kDefaultConfigId = 1;
    // Whether a topic's stored id is a choice at all: -1 (never chosen) and
    // 0 are not.
    static bool isChosenId(int configId) { return configId != 0 && configId != -1; }
    // The id a topic's stored choice is drawn with: the choice when the list
    // has it, else the default; -1 when the list has neither.
    int effectiveConfigId(int configId) const;

    int configCount() const { return childCount(); }
    // Menu order.
    graph_config* configAt(int i) const;

private:
    QMap<int, graph_config*> m_byId; // the children hold the references
};

} // namespace dbp
