/*
 * Supports tests that edit two copies of a database separately, merge them and compare the
 * outcome. A Side opens and owns one copy, while a DbView only looks at a database that is already
 * open; most helpers take a view. buildSample fills a database with known content, and Editor then
 * applies random edits, noting which identities it changed or moved. After mergeAndWriteBack, the
 * result can be turned into text by dump, into comparable nodes and attachments by mergeState, or
 * searched for broken links by danglingLinks. Editor::learn should see the starting content before
 * Editor::edit, because the edits rely on the order and leaf marks it collects.
 */
#include "e2efixture.h"
#include "db-dump.h"
#include "testsupport.h"

#include "db/db-paths.h"
#include "db/dbp-sync-info.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "snc/snc-sync.h"

#include <QFileInfo>
#include <algorithm>

namespace e2e {

// --- sides ------------------------------------------------------------------

bool Side::open()
{
    // Closing first lets an open side be opened again, with its content read anew from the file.
    close();
    // The media folders of the copies (their image files, when an edit or
    // a deletion touches them).
    dbp::setMediaBaseDir(QFileInfo(m_path).absolutePath());
    m_db = std::make_unique<VlmDB>();
    // The checks run in this order and stop at the first failure, so the tree is loaded only after
    // the metadata was accepted. A failure here closes the database again, and root() and words()
    // then return null.
    if (!m_db->open(m_connection, m_path, false) || !m_db->verifyMetadata() || !m_db->loadTree()
        || !m_db->hasRoot()) {
        close();
        return false;
    }
    return m_db->root()->ensureRootRecord();
}

void Side::close()
{
    // Can be called repeatedly or on a side that was not opened, as open() does on its first use.
    if (m_db)
        m_db->close();
    m_db.reset();
}

RootTopic* Side::root() const
{
    return m_db ? m_db->root() : nullptr;
}

dbp::WordsGroupManager* Side::words() const
{
    return m_db ? m_db->wordsGroupManager() : nullptr;
}

std::vector<ktTopic*> Side::topics() const
{
    // Shares the walk with DbView. The database must be open, because the walk uses the root
    // without a null check.
    return DbView(m_db.get()).topics();
}

RootTopic* DbView::root() const
{
    return m_db ? m_db->root() : nullptr;
}

dbp::WordsGroupManager* DbView::words() const
{
    return m_db ? m_db->wordsGroupManager() : nullptr;
}

std::vector<ktTopic*> DbView::topics() const
{
    // The walk gathers the items of the tree, and the cast then keeps only the topics among them.
    snc::MemFindAllPipe all;
    root()->walkPipe(all);
    std::vector<ktTopic*> out;
    for (snc::cit* c : all.items())
        if (auto* t = dynamic_cast<ktTopic*>(c))
            out.push_back(t);
    return out;
}

ktTopic* Side::findBySyid(const QString& syid) const
{
    // Walks the whole tree on each call and returns null when no topic has this identity.
    for (ktTopic* t : topics())
        if (t->syid() == syid)
            return t;
    return nullptr;
}

// --- merge ------------------------------------------------------------------

MergeResult mergeAndWriteBack(Side& local, Side& remote)
{
    MergeResult r;
    // The merge fills this list and leaves its release to the caller. That happens whether or not
    // the merge succeeded, and only the success flag and the changes are handed on.
    snc::ResolutionRequestList requests;
    r.ok = dbp::mergeDatabaseCopies(local.db(), remote.db(), &requests, &r.changes);
    snc::releaseResolutionRequests(requests);
    return r;
}

// --- dump -------------------------------------------------------------------

namespace {

QString num(double v)
{
    // 17 significant digits are enough to tell any two different doubles apart, so a small change
    // in a duration or cost shows up in the comparison. 0.1, for example, becomes
    // 0.10000000000000001.
    return QString::number(v, 'g', 17);
}

} // namespace

QString dump(const DbView& side, bool withSyids)
{
    using Names = vlmtest::ModelDumpOptions::Names;
    return vlmtest::dumpModel(*side.db(), {withSyids ? Names::Syids : Names::None}).join(QLatin1Char('\n'));
}

vlmtest::MergeState mergeState(const DbView& side)
{
    vlmtest::MergeState st;
    st.unorderedKinds = {QStringLiteral("link"), QStringLiteral("word")};
    st.uncheckedKinds = {QStringLiteral("link")};
    // Fixed keys are used for the root here and for the word groups' parent further down, so that
    // the states of two copies share the same starting points whatever identities they have
    // stored.
    const QString root = QStringLiteral("root");
    st.addNode(root, QString(), root);
    std::vector<std::pair<ktItem*, QString>> todo;
    for (snc::cit* c : side.root()->children())
        todo.emplace_back(static_cast<ktItem*>(c), root);
    while (!todo.empty()) {
        // Copies the pair before pop_back destroys it; a reference to the last element would
        // dangle in the lines below.
        const auto [item, parent] = todo.back();
        todo.pop_back();
        // Items that are not topics have no folder type and are written with folder=-1.
        const auto* t = dynamic_cast<ktTopic*>(item);
        st.addNode(item->syid(), parent,
                   item->title() + QStringLiteral(" | ") + vlmtest::itemMarks(item)
                       + QStringLiteral(" folder=%1").arg(t ? t->folderType() : -1));
        // Images and notes are loaded on demand. If this were skipped, an item whose lists had not
        // been read yet would look as if it had none.
        item->ensureImagesLoaded();
        item->ensureCommentsLoaded();
        // A note counts with both its plain text and its HTML, so a change to either one is seen.
        for (snc::comment* c : item->comments())
            st.addAttachment(c->syid(), item->syid(), QStringLiteral("note"),
                             c->plainText() + QLatin1Char(' ') + static_cast<ktComment*>(c)->html());
        for (snc::image* i : item->images())
            st.addAttachment(i->syid(), item->syid(), QStringLiteral("image"),
                             i->fileName() + QLatin1Char(' ') + static_cast<ktImageAttachment*>(i)->storedSourceRef());
        // A link is described by the identity of its target, or by an empty text if it has none.
        for (snc::dlink* l : item->links())
            st.addAttachment(l->syid(), item->syid(), QStringLiteral("link"), l->target() ? l->target()->syid() : QString());
        // The task data is keyed by the item's identity plus "#task". Editor::edit records changed
        // durations under the same key, so the two must stay in step.
        if (ktPrjExt* task = item->prjExt())
            st.addAttachment(item->syid() + QStringLiteral("#task"), item->syid(), QStringLiteral("task"),
                             num(task->duration()) + QLatin1Char(' ') + num(task->cost()));
        // Pushed in reverse because the stack is read from its end. For children A and B, B goes
        // on first, so A and its whole subtree are handled before B.
        for (auto it = item->children().rbegin(); it != item->children().rend(); ++it)
            todo.emplace_back(static_cast<ktItem*>(*it), item->syid());
    }
    const QString groups = QStringLiteral("groups");
    st.addNode(groups, QString(), groups, false);
    // Word groups become nodes below the "groups" node and their words attachments of them, so a
    // word moved to another group shows as a change of owner.
    for (snc::cit* c : side.words()->children()) {
        auto* g = static_cast<dbp::WordGroup*>(c);
        st.addNode(g->syid(), groups, g->title());
        for (snc::word* w : g->words()) {
            auto* word = static_cast<dbp::Word*>(w);
            st.addAttachment(word->syid(), g->syid(), QStringLiteral("word"),
                             word->text() + QLatin1Char('|') + word->context() + QLatin1Char('|') + word->translation());
        }
    }
    return st;
}

bool storeIdentities(const DbView& side)
{
    return dbp::storeMissingIdentities(side.db());
}

QStringList danglingLinks(const DbView& side)
{
    QStringList out;
    const snc::cit* root = side.root();
    for (ktTopic* t : side.topics()) {
        for (snc::dlink* l : t->links()) {
            // Climbs from the target through its parents. Reaching the root means the target is
            // still in the tree; ending at null means it was cut off, or that the link has no
            // target, which is written as "-". An empty result means that no topic has such a
            // link.
            const snc::cit* n = l->target();
            while (n && n != root)
                n = n->parent();
            if (!n)
                out << QStringLiteral("%1 -> %2").arg(t->title(), l->target() ? l->target()->title() : QString("-"));
        }
    }
    return out;
}

// --- the sample ---------------------------------------------------------------

void buildSample(const DbView& side)
{
    RootTopic* root = side.root();
    auto* inbox = new ktTopic(QStringLiteral("Inbox"));
    root->appendChild(inbox);
    auto* plans = ktTopic::newProjectTopic(QStringLiteral("Kitchen"));
    root->appendChild(plans);
    auto* reading = new ktTopic(QStringLiteral("Reading list"));
    root->appendChild(reading);
    // The first argument follows what has just changed: -1 here for the new top level, 1 after a
    // child was appended to a parent, and 0 after a note or image was added to the item itself.
    VLM_STORED(root->ensurePersistant(-1, ktItem::pf_ALL));

    // Quotes, a semicolon, umlauts and SQL text must come back from storing and merging as the
    // same plain characters.
    const QStringList titles{QStringLiteral("Call the \"plumber\"; today"), QStringLiteral("Über Größen"),
                             QStringLiteral("'); DROP TABLE vlm_tree; --")};
    for (const QString& t : titles) {
        auto* item = new ktTopic(t);
        inbox->appendChild(item);
        VLM_STORED(inbox->ensurePersistant(1, ktItem::pf_ALL));
        // The HTML is escaped while the plain text stays raw, so the quotes around plumber are
        // &quot; in one and ordinary characters in the other.
        item->addComment(new ktComment(QStringLiteral("<p>%1</p>").arg(t.toHtmlEscaped()), t));
        VLM_STORED(item->ensurePersistant(0, ktItem::pf_ALL));
    }
    // The children stand in the order of the titles above. Each gets a different kind of mark, so
    // that a lost or swapped one can be told apart.
    auto* first = static_cast<ktItem*>(inbox->childAt(0));
    first->setToDo(2, 50);
    first->setColor(4);
    static_cast<ktItem*>(inbox->childAt(1))->setHotspot(3, 1);
    static_cast<ktItem*>(inbox->childAt(2))->setRetired(true);

    std::vector<ktItem*> tasks;
    for (int i = 0; i < 4; ++i) {
        auto* task = new ktTopic(QStringLiteral("Task %1").arg(i + 1));
        plans->appendChild(task);
        VLM_STORED(plans->ensurePersistant(1, ktItem::pf_ALL));
        // Durations run from 1.5 to 4.5 and costs from 1234567.89 to 4938271.56, with fractions
        // that show whether numbers keep their precision.
        task->setTaskDuration(1.5 + i);
        task->setTaskCost(1234567.89 * (i + 1));
        tasks.push_back(task);
    }
    // Tasks 2, 3 and 4 link back to earlier tasks, with Task 2 the target of two links, so the
    // sample has a chain and a branch but no loop.
    ktLink::linkItems(tasks[1], tasks[0], false);
    ktLink::linkItems(tasks[2], tasks[1], false);
    ktLink::linkItems(tasks[3], tasks[1], false);

    auto* book = new ktTopic(QStringLiteral("A long book"));
    reading->appendChild(book);
    VLM_STORED(reading->ensurePersistant(1, ktItem::pf_ALL));
    // One image with a source reference and one without cover both forms.
    book->addImage(new ktImageAttachment(QStringLiteral("cover.png"), QStringLiteral("http://example.com/c.png")));
    book->addImage(new ktImageAttachment(QStringLiteral("back.png")));
    VLM_STORED(book->ensurePersistant(0, ktItem::pf_ALL));

    dbp::WordGroup* travel = side.words()->createGroup(QStringLiteral("Travel"));
    travel->createWord(QStringLiteral("Bahnhof"), QStringLiteral("am Bahnhof"), QStringLiteral("station"));
    travel->createWord(QStringLiteral("Fahrkarte"), QString(), QStringLiteral("ticket"));
}

// --- random edits ---------------------------------------------------------------

void Editor::learn(const DbView& side)
{
    // Numbers the topics in the order of the walk and marks those with links as leaves. The edits
    // give leaves no children, since a topic here either holds links or takes children.
    for (ktTopic* t : side.topics()) {
        orderOf(t->syid());
        if (!t->links().empty())
            m_leaves.insert(t->syid());
    }
}

int Editor::orderOf(const QString& syid)
{
    const auto it = m_order.find(syid);
    // A topic keeps the number it got when first seen. The size is read before the insertion, so
    // the first topic gets 0 and the next 1.
    if (it != m_order.end())
        return it->second;
    const int order = int(m_order.size());
    m_order[syid] = order;
    return order;
}

namespace {
// What a content setter may change of a topic.
QString contentOf(const ktTopic* t)
{
    return QStringLiteral("%1|%2|%3|%4").arg(t->title()).arg(t->toDo()).arg(t->toDoDonePercent()).arg(t->color());
}
} // namespace

ktTopic* recycleBinOf(const DbView& side)
{
    // Looks only among the direct children of the root and creates a bin if none is there. A bin
    // the root refuses still belongs to this function and is released. Null tells the caller to do
    // without one.
    RootTopic* root = side.root();
    for (snc::cit* c : root->children())
        if (auto* t = dynamic_cast<ktTopic*>(c); t && t->isRecycleBin())
            return t;
    auto* bin = new ktTopic(QStringLiteral("RecycleBin"), ktTopic::ft_RECYCLE);
    if (!root->appendChild(bin)) {
        bin->release();
        return nullptr;
    }
    return root->ensurePersistant(1, ktItem::pf_ALL) ? bin : nullptr;
}

QStringList Editor::edit(const DbView& side, int n, vlmtest::SideEdits* edits)
{
    // Callers that don't need the record pass null, and the edits then write to a throwaway one.
    vlmtest::SideEdits ignored;
    vlmtest::SideEdits& record = edits ? *edits : ignored;
    QStringList log;
    // Counts only edits that took effect. A case that can't be applied uses continue, which skips
    // the counter at the end and draws again, so the loop stops after n real edits or when no
    // topic is left to edit.
    for (int done = 0; done < n;) {
        // Read again in each round, because the previous edit may have added or deleted topics.
        // The bin itself is taken out so that it isn't renamed, moved or deleted, but topics
        // inside it can still be drawn.
        std::vector<ktTopic*> all = side.topics();
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [](ktTopic* t) { return t->folderType() == ktTopic::ft_RECYCLE; }),
                  all.end());
        if (all.empty())
            break;
        ktTopic* t = all[size_t(bounded(int(all.size())))];
        // Copied before the edit, as a rename replaces the title and a deletion may take the topic
        // with it.
        const QString name = t->title();
        // A setter that leaves the value as it was (or refuses it, as a
        // project's percentage) changes nothing the merge could carry.
        const QString contentBefore = contentOf(t);
        // The change counter is compared as well as the values, so a setter that raised it is
        // recorded even if the visible content is the same as before.
        const int counterBefore = t->mdc();
        const auto setContent = [&] {
            if (contentOf(t) != contentBefore || t->mdc() != counterBefore)
                record.content.insert(t->syid());
        };
        // Without recycling the draw gives 0 to 16, so the last case is reached only when
        // recycling is on.
        switch (bounded(m_recycling ? 18 : 17)) {
        case 0:
            t->setTitle(nextTitle());
            setContent();
            log << QStringLiteral("rename '%1' to '%2'").arg(name, t->title());
            break;
        case 1:
            t->setToDo(bounded(4), bounded(101));
            setContent();
            log << QStringLiteral("to-do of '%1'").arg(name);
            break;
        case 2:
            t->setColor(bounded(19));
            setContent();
            log << QStringLiteral("colour of '%1'").arg(name);
            break;
        case 3: {
            const QString text = QStringLiteral("note %1").arg(bounded(100000));
            t->addComment(new ktComment(QStringLiteral("<p>%1</p>").arg(text), text));
            VLM_STORED(t->ensurePersistant(0, ktItem::pf_NOTES));
            log << QStringLiteral("note added to '%1'").arg(name);
            break;
        }
        case 4: {
            // The notes must be loaded before the check for an empty list. The edit is recorded
            // under the identity of the note, not of its topic, which matches the attachments in
            // mergeState.
            t->ensureCommentsLoaded();
            if (t->comments().empty())
                continue;
            auto* note = static_cast<ktComment*>(t->comments().front());
            const QString text = QStringLiteral("edited %1").arg(bounded(100000));
            note->setHtml(QStringLiteral("<p>%1</p>").arg(text), text);
            record.content.insert(note->syid());
            log << QStringLiteral("note of '%1' edited").arg(name);
            break;
        }
        case 5:
            // As the album does: the stored images first, then the new one
            // after them (an unloaded list would load no more).
            t->ensureImagesLoaded();
            t->addImage(new ktImageAttachment(QStringLiteral("img%1.png").arg(bounded(100000))));
            VLM_STORED(t->ensurePersistant(0, ktItem::pf_IMAGES));
            log << QStringLiteral("image added to '%1'").arg(name);
            break;
        case 6: {
            ktTopic* other = all[size_t(bounded(int(all.size())))];
            // The link runs from the topic with the higher number to the one with the lower, say
            // from 7 to 3. Numbers fall along every link made here, so these links alone can't
            // close a loop. If the same topic was drawn twice, later and earlier are equal and the
            // draw is dropped.
            ktTopic* later = orderOf(t->syid()) > orderOf(other->syid()) ? t : other;
            ktTopic* earlier = later == t ? other : t;
            // Not to a project topic: an item moved into that project on
            // the other side could no longer hold the link (items refuse
            // links to their own project), and a reload drops it.
            if (later == earlier || !m_leaves.count(later->syid()) || later->hasChildren()
                || earlier->folderType() == ktTopic::ft_PROJECT || !ktLink::linkItems(later, earlier, false))
                continue;
            log << QStringLiteral("link '%1' -> '%2'").arg(later->title(), earlier->title());
            break;
        }
        case 7:
            // Gives durations from 0.5 to 10 in steps of a half.
            t->setTaskDuration(0.5 * (1 + bounded(20)));
            record.content.insert(t->syid() + QStringLiteral("#task"));
            log << QStringLiteral("duration of '%1'").arg(name);
            break;
        case 8: {
            ktTopic* dest = all[size_t(bounded(int(all.size())))];
            ktTopic* oldParent = t->parentTopic();
            bool insideT = false;
            // Climbs from the destination to the top. Meeting the topic on the way means the
            // destination is the topic itself or lies below it, and the move would cut that branch
            // off the tree.
            for (snc::cit* p = dest; p; p = p->parent())
                insideT = insideT || p == t;
            if (insideT || !oldParent || dest == oldParent || m_leaves.count(dest->syid())
                || !dest->canAcceptChild(t))
                continue;
            // The extra reference keeps the topic alive while it has no parent. If the destination
            // refuses it, it returns to its old parent and the move is neither counted nor
            // recorded.
            t->addRef();
            oldParent->removeChild(t);
            if (!dest->insertChild(t, bounded(dest->childCount() + 1))) {
                oldParent->insertChild(t, 0);
                t->release();
                continue;
            }
            t->release();
            VLM_STORED(dest->ensurePersistant(1, ktItem::pf_ALL));
            record.moved.insert(t->syid());
            log << QStringLiteral("move '%1' under '%2'").arg(name, dest->title());
            break;
        }
        case 9: {
            // Leaves are passed over, because a topic with children could no longer take a link in
            // the cases that create them.
            if (m_leaves.count(t->syid()))
                continue;
            auto* fresh = new ktTopic(nextTitle());
            if (!t->insertChild(fresh, bounded(t->childCount() + 1))) {
                fresh->release();
                continue;
            }
            VLM_STORED(t->ensurePersistant(1, ktItem::pf_ALL));
            // About half of the new topics become leaves that may hold links later. This comes
            // after storing and only with a valid identity, since the set is keyed by it.
            if (bounded(2) == 0 && fresh->hasValidSyid())
                m_leaves.insert(fresh->syid());
            log << QStringLiteral("new '%1' under '%2'").arg(fresh->title(), name);
            break;
        }
        case 10:
            // Skips a topic without a parent and one with more than five descendants, and drops
            // two of three remaining draws, so a single deletion can't empty much of the tree.
            if (!t->parent() || t->countDescendants() > 5 || bounded(3) != 0)
                continue; // deletions are rarer than edits
            if (!t->kill())
                continue;
            log << QStringLiteral("delete '%1'").arg(name);
            break;
        case 11: {
            const auto& groups = side.words()->children();
            if (groups.empty())
                continue;
            auto* g = static_cast<dbp::WordGroup*>(groups[size_t(bounded(int(groups.size())))]);
            const QString text = QStringLiteral("word%1").arg(bounded(100000));
            if (!g->createWord(text, QStringLiteral("ctx"), QStringLiteral("tr")))
                continue;
            log << QStringLiteral("word '%1' in '%2'").arg(text, g->title());
            break;
        }
        case 12:
            t->setToDoDonePercent(bounded(101));
            setContent();
            log << QStringLiteral("percent of '%1'").arg(name);
            break;
        case 13: {
            t->ensureCommentsLoaded();
            // Deletes the last note, while the edit case above changes the first, so with two or
            // more notes they touch different ones.
            if (t->comments().empty() || !static_cast<ktComment*>(t->comments().back())->remove(true))
                continue;
            log << QStringLiteral("note of '%1' deleted").arg(name);
            break;
        }
        case 14: {
            t->ensureImagesLoaded();
            if (t->images().empty() || !t->images().front()->kill())
                continue;
            log << QStringLiteral("image of '%1' deleted").arg(name);
            break;
        }
        case 15: {
            // Links either way between leaves: the two sides may close a
            // loop between them, which the merge settles.
            ktTopic* other = all[size_t(bounded(int(all.size())))];
            // On a topic with links, about half the draws delete its first link. The others go on
            // to add one, without the ordering by number used in the earlier link case.
            if (bounded(2) == 0 && !t->links().empty()) {
                if (!t->links().front()->kill())
                    continue;
                log << QStringLiteral("link of '%1' deleted").arg(name);
                break;
            }
            if (other == t || !m_leaves.count(t->syid()) || t->hasChildren()
                || other->folderType() == ktTopic::ft_PROJECT || !ktLink::linkItems(t, other, false))
                continue;
            log << QStringLiteral("link '%1' -> '%2' (any way)").arg(name, other->title());
            break;
        }
        case 16: {
            const auto& groups = side.words()->children();
            // Needs two groups, so it is passed over while there is only the one that buildSample
            // creates.
            if (groups.size() < 2)
                continue;
            auto* from = static_cast<dbp::WordGroup*>(groups[size_t(bounded(int(groups.size())))]);
            auto* to = static_cast<dbp::WordGroup*>(groups[size_t(bounded(int(groups.size())))]);
            if (from == to || from->words().empty())
                continue;
            auto* w = static_cast<dbp::Word*>(from->words().front());
            const QString text = w->text();
            if (!w->moveToGroup(to))
                continue;
            // Words are recorded by their own identity, like moved topics; mergeState uses the
            // same key for them.
            record.moved.insert(w->syid());
            log << QStringLiteral("word '%1' to '%2'").arg(text, to->title());
            break;
        }
        case 17: {
            // The bin is created on the first draw of this case, even if the topic then turns out
            // not to be movable. A topic already somewhere inside the bin is left alone.
            ktTopic* bin = recycleBinOf(side);
            ktTopic* oldParent = t->parentTopic();
            if (!bin || !oldParent || oldParent == bin || bin->isAncestorOf(t) || !bin->canAcceptChild(t))
                continue;
            // Holds the topic while it has no parent, as in the move above, and puts it back if
            // the bin refuses it.
            t->addRef();
            oldParent->removeChild(t);
            if (!bin->appendChild(t)) {
                oldParent->insertChild(t, 0);
                t->release();
                continue;
            }
            t->release();
            // Both parents are stored: the bin for the child it gained and the old parent for the
            // one it lost.
            VLM_STORED(bin->ensurePersistant(1, ktItem::pf_ALL));
            VLM_STORED(oldParent->ensurePersistant(1, ktItem::pf_ALL));
            record.moved.insert(t->syid());
            log << QStringLiteral("recycle '%1'").arg(name);
            break;
        }
        }
        // Reached only by cases that end with break, that is, after an edit that was made and
        // logged.
        ++done;
    }
    return log;
}

} // namespace e2e
