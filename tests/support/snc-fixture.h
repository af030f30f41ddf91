#pragma once
// Small concrete classes on the snc family: a database descriptor, nodes,
// notes, images, links, extensions, words and word groups. They copy and
// delete themselves the way the outline items do, enough to exercise the
// tree code and whole merges without the item model or a database file.
// Also the walks the tests make over such trees.

#include "snc/snc-sync.h"
#include "snc/snc-tree.h"

#include <QString>
#include <functional>

namespace fx {

struct Db : snc::persistantDB {
    snc::cdb desc;
    Db(int id = 0x100, int counter = 5) { desc.db_id = id; desc.mdc = counter; }
    const snc::cdb* syncDB() const override { return &desc; }
    snc::cdb* syncDB() override { return &desc; }
};

// What every tree node of the fixture has: a title, a row id and order key,
// its database, nothing loaded lazily; counts its stores and link changes.
template <class Base>
class NodeOf : public Base {
public:
    explicit NodeOf(const QString& t = QString(), Db* db = nullptr) : m_title(t), m_db(db) {}
    int id() const override { return m_id; }
    QString title() const override { return m_title; }
    bool kill() override
    {
        if (failKill || !this->parent())
            return false;
        return this->parent()->remove_cit(this, true);
    }
    const snc::cdb* syncDB() const override { return m_db ? &m_db->desc : nullptr; }
    snc::cdb* syncDB() override { return m_db ? &m_db->desc : nullptr; }
    void setPersistantDB(snc::persistantDB* db) override { m_db = dynamic_cast<Db*>(db); }
    int pindex() const override { return m_pindex; }
    void setPindex(int v) override
    {
        m_pindex = v;
        this->requestPersistance(snc::np_PINDEX);
    }
    bool persist(int, int) override
    {
        ++persistCalls;
        this->clearPersistance(snc::np_ALL);
        return true;
    }
    void ensureImagesLoaded() override {}
    void ensureCommentsLoaded() override {}
    void linksChanged() override { ++linkChanges; }

    int m_id = -1;
    QString m_title;
    int m_pindex = -1;
    Db* m_db = nullptr;
    int persistCalls = 0;
    int linkChanges = 0;
    bool failKill = false; // kill refuses, as an item whose row stays
};

// A topic: title and to-do mark are its content.
class Node : public NodeOf<snc::cit> {
public:
    using NodeOf::NodeOf;
    void assignContent(const snc::cit_base* s) override
    {
        auto* o = dynamic_cast<const Node*>(s);
        if (!o)
            return;
        m_title = o->m_title;
        m_todo = o->m_todo;
        requestPersistance(snc::np_CONTENT);
    }
    snc::cit_base* newInstance() const override { return new Node; }
    QString typeName() const override { return QStringLiteral("Node"); }
    void setTitle(const QString& t) override { m_title = t; }
    bool canAcceptChild(const snc::cit*) const override { return true; }

    int m_todo = 0;
};

template <class Base>
class AttachableOf : public Base {
public:
    explicit AttachableOf(const QString& t = QString()) : m_title(t) {}
    void assignContent(const snc::cit_base* s) override
    {
        if (auto* o = dynamic_cast<const AttachableOf*>(s))
            m_title = o->m_title;
        this->requestPersistance(snc::np_CONTENT);
    }
    int id() const override { return m_id; }
    QString title() const override { return m_title; }
    int pindex() const override { return m_pindex; }
    void setPindex(int v) override
    {
        m_pindex = v;
        this->requestPersistance(snc::np_PINDEX);
    }
    bool persist() override { return true; }

    int m_id = -1;
    QString m_title;
    int m_pindex = -1;
};

class Note : public AttachableOf<snc::comment> {
public:
    using AttachableOf::AttachableOf;
    snc::cit_base* newInstance() const override { return new Note; }
    QString typeName() const override { return QStringLiteral("Comment"); }
    int imageId() const override { return -1; }
    QString plainText() const override { return m_title; }
    bool kill() override { return owner() && owner()->removeComment(this, true); }
};

class Image : public AttachableOf<snc::image> {
public:
    using AttachableOf::AttachableOf;
    snc::cit_base* newInstance() const override { return new Image; }
    QString typeName() const override { return QStringLiteral("Image"); }
    QString fileName() const override { return m_title; }
    bool kill() override { return owner() && owner()->removeImage(this, true); }
};

// Named after its target; like the outline's links it has no order key and
// no position to store.
class Link : public AttachableOf<snc::dlink> {
public:
    explicit Link(snc::cit* target = nullptr)
    {
        if (target)
            setDependItem(target);
    }
    snc::cit_base* newInstance() const override { return new Link; }
    QString typeName() const override { return QStringLiteral("Link"); }
    QString title() const override { return target() ? target()->title() : QString(); }
    bool supportsPersistance(int kind) const override { return kind != snc::np_PINDEX && kind != snc::np_POS; }
    bool kill() override { return owner() && owner()->removeLink(this, true); }
};

// An extension of any type; a task duration is its content.
class Ext : public snc::extension {
public:
    explicit Ext(int type = snc::ext_PRJ_DETAIL) : m_type(type) {}
    void assignContent(const snc::extension* s) override
    {
        if (auto* o = dynamic_cast<const Ext*>(s))
            duration = o->duration;
    }
    snc::extension* newInstance() const override { return new Ext(m_type); }
    bool persist() override { return true; }
    int extensionType() const override { return m_type; }
    QString typeName() const override { return QStringLiteral("Ext%1").arg(m_type); }

    int m_type;
    int duration = 0;
};

class Word : public AttachableOf<snc::word> {
public:
    using AttachableOf::AttachableOf;
    snc::cit_base* newInstance() const override { return new Word; }
    QString typeName() const override { return QStringLiteral("Word"); }
    QString text() const override { return m_title; }
    bool kill() override { return owner() && owner()->removeWord(this, true); }
};

class Group : public NodeOf<snc::word_group> {
public:
    using NodeOf::NodeOf;
    void assignContent(const snc::cit_base* s) override { m_title = s->title(); }
    snc::cit_base* newInstance() const override { return new Group; }
    QString typeName() const override { return QStringLiteral("WordGroup"); }
};

// The root of a database's word groups.
class Groups : public NodeOf<snc::word_group_manager> {
public:
    explicit Groups(Db* db) : NodeOf(QStringLiteral("WordGroupManager"), db) {}
    void assignContent(const snc::cit_base*) override {}
    snc::cit_base* newInstance() const override { return nullptr; }
    QString typeName() const override { return QStringLiteral("ManagerOfWords"); }
    bool kill() override { return false; }
};

// Builds a node with children titled by the given names under a parent.
inline Node* addChild(snc::cit* parent, const QString& title, Db* db = nullptr)
{
    auto* n = new Node(title, db);
    parent->insertChild(parent->childCount(), n);
    return n;
}

// --- walks ----------------------------------------------------------------

// The first node below n, depth first, that the test accepts.
inline snc::cit* findBelow(snc::cit* n, const std::function<bool(const snc::cit*)>& test)
{
    for (snc::cit* c : n->children()) {
        if (test(c))
            return c;
        if (snc::cit* f = findBelow(c, test))
            return f;
    }
    return nullptr;
}

inline snc::cit* findBySyid(snc::cit* n, const QString& syid)
{
    return findBelow(n, [&syid](const snc::cit* c) { return c->syid() == syid; });
}

// The same identity and counters as the source.
inline void copyIdentity(snc::cit_base* to, const snc::cit_base* from)
{
    to->setSyid(from->syid());
    to->setMdc(from->mdc());
    to->setMvc(from->mvc());
}

// Stamps every node below n, and its notes, images, links and extensions,
// with the counter: nothing counts as changed since a sync at that counter.
inline void settleTree(snc::cit* n, int counter)
{
    for (snc::cit* c : n->children()) {
        c->setMdc(counter);
        c->setMvc(counter);
        for (snc::image* i : c->images()) {
            i->setMdc(counter);
            i->setMvc(counter);
        }
        for (snc::comment* k : c->comments()) {
            k->setMdc(counter);
            k->setMvc(counter);
        }
        for (snc::dlink* l : c->links()) {
            l->setMdc(counter);
            l->setMvc(counter);
        }
        for (snc::extension* e : c->extensions())
            e->setMdc(counter);
        settleTree(c, counter);
    }
}

} // namespace fx
