#pragma once
// Two copies of one small database in memory, built on the concrete snc
// classes of snc-fixture.h (with an item that compares like the outline
// items): enough to run whole merges without the item model or a database
// file.

#include "snc-fixture.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"
#include "testsupport.h"

#include <QStringList>
#include <functional>

namespace mx {

using fx::Db;
using fx::Ext;
using fx::Group;
using fx::Groups;
using fx::Image;
using fx::Link;
using fx::Note;
using fx::Word;
using fx::copyIdentity;

using SyncLogCapture = vlmtest::SyncLogCapture;

// Failed checks other than the stored-counter lookup declining the
// fixture's roots (they are not outline items of a database file).
inline QStringList unexpectedErrors(const QStringList& errors)
{
    QStringList out;
    for (const QString& e : errors)
        if (!e.contains(QLatin1String("expected basic item object")))
            out << e;
    return out;
}

inline int& nextRowId()
{
    static int id = 100;
    return id;
}

// An outline item: a node that compares like an item (parent, content, then
// position) and can refuse to be copied.
class Item : public fx::Node {
public:
    using Node::Node;
    snc::cit_base* newInstance() const override { return refuseClone ? nullptr : new Item; }
    QString typeName() const override { return QStringLiteral("Topic"); }
    bool checkIdentity(const snc::cit_base* other, quint32& mask) const override
    {
        if (!snc::cit_base::checkIdentity(other, mask))
            return false;
        auto* o = dynamic_cast<const Item*>(other);
        if (!o) {
            mask |= snc::idf_OTYPE;
            return false;
        }
        if (parent() && o->parent() && parent()->syid() != o->parent()->syid()) {
            mask |= snc::idf_PSYID;
            return false;
        }
        if (m_title != o->m_title) {
            mask |= snc::idf_TITLE;
            return false;
        }
        if (m_todo != o->m_todo) {
            mask |= snc::idf_TODO;
            return false;
        }
        if (index() != o->index()) {
            mask |= snc::idf_PPOS;
            return false;
        }
        return true;
    }

    bool refuseClone = false;
};

// One database: descriptor, topic root and word-group root.
struct Side {
    Db db;
    Item* root;
    Groups* groups;
    Side(int id, int counter, const QString& rootTitle = QStringLiteral("Root")) : db(id, counter)
    {
        root = new Item(rootTitle, &db);
        root->setSyid(QStringLiteral("R-1"));
        root->setMdc(1);
        root->setMvc(1);
        groups = new Groups(&db);
        db.desc.topicRoot = root;
        db.desc.wordGroupRoot = groups;
    }
    ~Side()
    {
        root->release();
        groups->release();
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    // --- user edits, stamped as the persistence layer stamps them ---
    Item* add(snc::cit* parent, const QString& title, int at = -1)
    {
        auto* n = new Item(title, &db);
        n->m_id = nextRowId()++;
        parent->insertChild(at < 0 ? parent->childCount() : at, n);
        n->regenerateIdentity();
        return n;
    }
    static void edit(Item* n, const QString& title)
    {
        n->m_title = title;
        n->setModified();
    }
    static void toggleTodo(Item* n)
    {
        n->m_todo = n->m_todo ? 0 : 1;
        n->setModified();
    }
    static void move(snc::cit* n, snc::cit* to, int at = -1)
    {
        n->parent()->remove_cit(n, false);
        to->insertChild(at < 0 || at > to->childCount() ? to->childCount() : at, n);
        n->setMoved();
    }
    static bool remove(snc::cit* n) { return n->kill(); }
    static Note* addNote(snc::cit* n, const QString& text)
    {
        auto* c = new Note(text);
        c->m_id = nextRowId()++;
        n->addComment(c);
        c->regenerateIdentity();
        return c;
    }
    static Image* addImage(snc::cit* n, const QString& file)
    {
        auto* i = new Image(file);
        i->m_id = nextRowId()++;
        n->insertImage(int(n->images().size()), i);
        i->regenerateIdentity();
        return i;
    }
    static Link* addLink(snc::cit* n, snc::cit* target)
    {
        auto* l = new Link;
        l->setDependItem(target);
        if (!n->addLink(l)) {
            l->release();
            return nullptr;
        }
        l->regenerateIdentity();
        return l;
    }
    Group* addGroup(const QString& name)
    {
        auto* g = new Group(name, &db);
        groups->insertChild(groups->childCount(), g);
        g->regenerateIdentity();
        return g;
    }
    static Word* addWord(Group* g, const QString& text)
    {
        auto* w = new Word(text);
        w->m_id = nextRowId()++;
        g->addWord(w);
        w->regenerateIdentity();
        return w;
    }

    Item* find(const QString& syid) const { return dynamic_cast<Item*>(fx::findBySyid(root, syid)); }
    Item* byTitle(const QString& title) const
    {
        return dynamic_cast<Item*>(fx::findBelow(root, [&title](const snc::cit* c) { return c->title() == title; }));
    }

    // Everything the two copies must agree on after a merge, one line per object.
    QString dump() const
    {
        QStringList out;
        dumpNode(root, 0, out);
        for (snc::cit* g : groups->children()) {
            QStringList words;
            if (auto* wg = dynamic_cast<snc::word_group*>(g))
                for (snc::word* w : wg->words())
                    words << w->syid() + QLatin1Char(':') + w->text();
            words.sort();
            out << QStringLiteral("group %1 %2 {%3}").arg(g->syid(), g->title(), words.join(QLatin1Char(',')));
        }
        return out.join(QLatin1Char('\n'));
    }
    static void dumpNode(const snc::cit* n, int depth, QStringList& out)
    {
        for (const snc::cit* c : n->children()) {
            auto* it = dynamic_cast<const Item*>(c);
            QStringList att;
            for (const snc::image* i : c->images())
                att << QStringLiteral("I:") + i->syid() + QLatin1Char('=') + i->fileName();
            for (const snc::comment* k : c->comments())
                att << QStringLiteral("N:") + k->syid() + QLatin1Char('=') + k->plainText();
            for (const snc::dlink* l : c->links())
                att << QStringLiteral("L:") + l->syid() + QStringLiteral("->")
                        + (l->target() ? l->target()->syid() : QStringLiteral("?"));
            for (const snc::extension* e : c->extensions())
                att << QStringLiteral("X:%1").arg(dynamic_cast<const Ext*>(e) ? static_cast<const Ext*>(e)->duration
                                                                              : -1);
            out << QString(depth * 2, QLatin1Char(' '))
                    + QStringLiteral("%1 %2 todo=%3 [%4]")
                          .arg(c->syid(), c->title())
                          .arg(it ? it->m_todo : -1)
                          .arg(att.join(QLatin1Char(' ')));
            dumpNode(c, depth + 1, out);
        }
    }
};

// Copies the tree, attachments and word groups of one side into an empty
// other side with the same SYIDs and counters, as if the two had just been
// synchronised; records each side's counter in the other's history.
inline void mirror(Side& from, Side& to)
{
    std::function<void(snc::cit*, snc::cit*)> copyNode = [&](snc::cit* src, snc::cit* dst) {
        for (snc::cit* c : src->children()) {
            auto* s = static_cast<Item*>(c);
            auto* n = new Item(s->m_title, &to.db);
            n->m_todo = s->m_todo;
            n->m_id = nextRowId()++;
            copyIdentity(n, s);
            dst->insertChild(dst->childCount(), n);
            for (snc::image* i : c->images()) {
                auto* y = new Image(i->fileName());
                y->m_id = nextRowId()++;
                copyIdentity(y, i);
                n->insertImage(int(n->images().size()), y);
            }
            for (snc::comment* k : c->comments()) {
                auto* y = new Note(k->plainText());
                y->m_id = nextRowId()++;
                copyIdentity(y, k);
                n->addComment(y);
            }
            for (snc::extension* e : c->extensions()) {
                snc::extension* y = e->newInstance();
                y->assignContent(e);
                y->setMdc(e->mdc());
                n->addExtension(y);
            }
            copyNode(c, n);
        }
    };
    copyNode(from.root, to.root);
    // Links once every item exists.
    std::function<void(snc::cit*)> copyLinks = [&](snc::cit* src) {
        for (snc::cit* c : src->children()) {
            snc::cit* n = fx::findBySyid(to.root, c->syid());
            for (snc::dlink* l : c->links()) {
                auto* y = new Link;
                y->setDependItem(fx::findBySyid(to.root, l->target()->syid()));
                copyIdentity(y, l);
                n->addLink(y);
            }
            copyLinks(c);
        }
    };
    copyLinks(from.root);
    for (snc::cit* g : from.groups->children()) {
        auto* y = new Group(g->title(), &to.db);
        copyIdentity(y, g);
        to.groups->insertChild(to.groups->childCount(), y);
        for (snc::word* w : static_cast<snc::word_group*>(g)->words()) {
            auto* z = new Word(w->text());
            copyIdentity(z, w);
            y->addWord(z);
        }
    }
    from.db.desc.history[to.db.desc.db_id] = to.db.desc.mdc;
    to.db.desc.history[from.db.desc.db_id] = from.db.desc.mdc;
}

// Stamps every object of a freshly built side with a counter at or below
// its database counter, so nothing counts as changed since the last sync.
inline void settle(Side& s, int counter)
{
    fx::settleTree(s.root, counter);
    for (snc::cit* g : s.groups->children()) {
        g->setMdc(counter);
        g->setMvc(counter);
        for (snc::word* w : static_cast<snc::word_group*>(g)->words()) {
            w->setMdc(counter);
            w->setMvc(counter);
        }
    }
}

// A request list whose held references go with it.
struct Requests {
    snc::ResolutionRequestList list;
    ~Requests() { snc::releaseResolutionRequests(list); }
};

inline bool merge(Side& local, Side& remote, snc::ResolutionRequestList* req = nullptr, bool* changes = nullptr)
{
    return snc::syncDatabases(&local.db, &remote.db, req, changes);
}

// A local side (id 0x10, counter 5) and a remote one (id 0x20, counter 7);
// synchronise() takes the local tree as it stands as last synchronised.
struct SyncedPair {
    Side local{0x10, 5};
    Side remote{0x20, 7};

    // Every local object stamped 3, the remote side its mirror.
    void synchronise()
    {
        settle(local, 3);
        mirror(local, remote);
    }
    // The remote copy of a local item.
    Item* r(const snc::cit* l) const { return remote.find(l->syid()); }
    // A processor with the local side as this side and the remote as the
    // other (no index built).
    void roles(snc::SyncProcessor& ctx)
    {
        ctx.thisDb = ctx.localDb = &local.db.desc;
        ctx.otherDb = ctx.remoteDb = &remote.db.desc;
        ctx.thisPersistantDB = &local.db;
        ctx.otherPersistantDB = &remote.db;
    }
};

} // namespace mx
