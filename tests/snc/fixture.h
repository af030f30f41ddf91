#pragma once
// Small concrete node and attachable classes on the snc family, enough to
// exercise the tree code without the outline items.

#include "snc.h"
#include "snc-sync.h"

#include <QString>

namespace fx {

struct Db : snc::persistantDB {
    snc::cdb desc;
    // Fills the descriptor by hand instead of calling init(), so stamps are predictable: with the
    // default counter 5, a change is stamped 6.
    Db(int id = 0x100, int counter = 5) { desc.db_id = id; desc.mdc = counter; }
    const snc::cdb* syncDB() const override { return &desc; }
    snc::cdb* syncDB() override { return &desc; }
};

class Node : public snc::cit {
public:
    explicit Node(const QString& t = QString(), Db* db = nullptr) : m_title(t), m_db(db) {}
    void assignContent(const snc::cit_base* s) override { m_title = s->title(); }
    // The copy is blank: it gets neither the title nor the Db, and the caller owns it.
    snc::cit_base* newInstance() const override { return new Node; }
    QString typeName() const override { return QStringLiteral("Node"); }
    int id() const override { return m_id; }
    QString title() const override { return m_title; }
    void setTitle(const QString& t) override { m_title = t; }
    // Without a parent this returns false and releases nothing. With one, the true argument drops
    // the list's reference, so the node may be gone when the call returns.
    bool kill() override { return parent() && parent()->remove_cit(this, true); }
    const snc::cdb* syncDB() const override { return m_db ? &m_db->desc : nullptr; }
    snc::cdb* syncDB() override { return m_db ? &m_db->desc : nullptr; }
    // A descriptor holder that is not a Db casts to null, which leaves the node without a sync
    // descriptor.
    void setPersistantDB(snc::persistantDB* db) override { m_db = dynamic_cast<Db*>(db); }
    int pindex() const override { return m_pindex; }
    // Also records a request to save the index; tests that only want a starting value write
    // m_pindex directly.
    void setPindex(int v) override { m_pindex = v; requestPersistance(snc::np_PINDEX); }
    // Clears every pending request as a real save would, so a flag still set afterwards was
    // requested later.
    bool ensurePersistant(int, int) override { ++persistCalls; clearPersistance(snc::np_ALL); return true; }
    bool canAcceptChild(const snc::cit*) const override { return true; }
    void ensureImagesLoaded() override {}
    void ensureCommentsLoaded() override {}
    void linksChanged() override { ++linkChanges; }

    int m_id = -1;
    QString m_title;
    int m_pindex = -1;
    Db* m_db = nullptr;
    int persistCalls = 0;
    int linkChanges = 0;
};

// Shared part of the attachables. One string serves as title, comment text, file name or word,
// depending on the subclass.
template <class Base>
class AttachableOf : public Base {
public:
    explicit AttachableOf(const QString& t = QString()) : m_title(t) {}
    void assignContent(const snc::cit_base* s) override { m_title = s->title(); }
    QString typeName() const override { return QStringLiteral("Att"); }
    int id() const override { return m_id; }
    QString title() const override { return m_title; }
    // Reports success without leaving the owner's list, unlike Node::kill().
    bool kill() override { return true; }
    int pindex() const override { return m_pindex; }
    // The this-> is required: the base depends on the template parameter, so an unqualified name
    // would not be looked up there.
    void setPindex(int v) override { m_pindex = v; this->requestPersistance(snc::np_PINDEX); }
    // Leaves pending requests in place, so tests can still read them on an attachable.
    bool ensurePersistant() override { return true; }

    int m_id = -1;
    QString m_title;
    int m_pindex = -1;
};

class Note : public AttachableOf<snc::comment> {
public:
    explicit Note(const QString& text = QString()) : AttachableOf(text) {}
    snc::cit_base* newInstance() const override { return new Note; }
    QString typeName() const override { return QStringLiteral("Comment"); }
    int imageId() const override { return -1; }
    QString plainText() const override { return m_title; }
};

class Image : public AttachableOf<snc::image> {
public:
    explicit Image(const QString& f = QString()) : AttachableOf(f) {}
    snc::cit_base* newInstance() const override { return new Image; }
    QString typeName() const override { return QStringLiteral("Image"); }
    QString fileName() const override { return m_title; }
};

class Link : public AttachableOf<snc::dlink> {
public:
    // Setting the target takes a reference on it, which the link holds until it is given another
    // target or destroyed.
    explicit Link(snc::cit* target = nullptr) { if (target) setDependItem(target); }
    snc::cit_base* newInstance() const override { return new Link; }
    QString typeName() const override { return QStringLiteral("Link"); }
    // Requests of these two kinds are dropped for links, so asking for np_POS leaves no flag
    // behind.
    bool supportsPersistance(int kind) const override { return kind != snc::np_PINDEX && kind != snc::np_POS; }
};

class Ext : public snc::extension {
public:
    explicit Ext(int type = snc::ext_PRJ_DETAIL) : m_type(type) {}
    void assignContent(const snc::extension*) override {}
    // Passes the type on, because an owner accepts one extension per type and a copy with the
    // default type would count as a different one.
    snc::extension* newInstance() const override { return new Ext(m_type); }
    bool ensurePersistant() override { return true; }
    int extensionType() const override { return m_type; }
    QString typeName() const override { return QStringLiteral("Ext%1").arg(m_type); }
    int m_type;
};

class Word : public AttachableOf<snc::word> {
public:
    explicit Word(const QString& t = QString()) : AttachableOf(t) {}
    snc::cit_base* newInstance() const override { return new Word; }
    QString typeName() const override { return QStringLiteral("Word"); }
    QString text() const override { return m_title; }
};

// A word group with a Db but no stored id or position: id() and pindex() stay at -1 and
// setPindex() discards its value.
class Group : public snc::word_group {
public:
    explicit Group(const QString& t = QString(), Db* db = nullptr) : m_title(t), m_db(db) {}
    void assignContent(const snc::cit_base* s) override { m_title = s->title(); }
    snc::cit_base* newInstance() const override { return new Group; }
    QString typeName() const override { return QStringLiteral("WordGroup"); }
    int id() const override { return -1; }
    QString title() const override { return m_title; }
    bool kill() override { return true; }
    const snc::cdb* syncDB() const override { return m_db ? &m_db->desc : nullptr; }
    snc::cdb* syncDB() override { return m_db ? &m_db->desc : nullptr; }
    void setPersistantDB(snc::persistantDB* db) override { m_db = dynamic_cast<Db*>(db); }
    int pindex() const override { return -1; }
    void setPindex(int) override {}
    bool ensurePersistant(int, int) override { return true; }
    void ensureImagesLoaded() override {}
    void ensureCommentsLoaded() override {}
    void linksChanged() override {}
    QString m_title;
    Db* m_db = nullptr;
};

// Builds a node with children titled by the given names under a parent.
inline Node* addChild(snc::cit* parent, const QString& title, Db* db = nullptr)
{
    // The parent's list takes over the new node's only reference, so the returned pointer is
    // borrowed and must not be released by the caller.
    auto* n = new Node(title, db);
    // Inserting at childCount() appends; a larger or negative position would also append but log
    // an error.
    parent->insertChild(parent->childCount(), n);
    return n;
}

} // namespace fx
