/*
 * Turns databases into lists of text lines that can be compared, working from two sides. Table
 * dumps read a file through a short-lived read-only connection and print raw column values. Model
 * dumps walk the objects of a loaded VlmDB, loading an item's images and notes just before
 * printing it. The options choose between the stored functions, which print by row id, and the
 * content functions, which name objects by SYID or "#". Dumping a file as a model loads it into a
 * VlmDB of its own and sends that through the same walk, so both sides of a comparison are
 * formatted alike.
 */
#include "db-dump.h"

#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <vector>

namespace vlmtest {

namespace {

// Quotes a text so that it stays on one line and two different texts never print the same. The
// backslash has to be escaped along with the line break: a real break prints as \n, while a typed
// backslash followed by n prints as \\n.
QString text(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// 17 significant digits are enough to tell any two different doubles apart; 0.1 prints as
// 0.10000000000000001.
QString real(double v)
{
    return QString::number(v, 'g', 17);
}

// The prefix keeps the storage type visible, so the integer 1, the real 1 and the text 1 print as
// i:1, r:1 and t:"1" and count as different.
QString value(const QVariant& v)
{
    // Tested before the type, because a null QVariant can still carry one; without this a NULL
    // would print like an empty text or a zero.
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.type()) {
    case QVariant::LongLong:
    case QVariant::Int:
    case QVariant::ULongLong:
    case QVariant::UInt:
        return QStringLiteral("i:") + v.toString();
    case QVariant::Double:
        return QStringLiteral("r:") + real(v.toDouble());
    case QVariant::ByteArray:
        return QStringLiteral("b:") + QString::fromLatin1(v.toByteArray().toHex());
    default:
        return QStringLiteral("t:") + text(v.toString());
    }
}

// Runs body with a connection of its own to the file.
template <class Body>
void withFile(const QString& path, Body body)
{
    // Qt keeps connections by name, and adding a name that is in use replaces the earlier
    // connection. The counter gives each call its own name, so calls may nest or overlap.
    static QAtomicInt serial;
    const QString name = QStringLiteral("dump-reader-%1").arg(serial.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only also means that a missing file is not created: the open fails, body is not
        // run, and the caller returns its still empty result.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open())
            body(db);
        db.close();
    }
    // A connection may be removed only when no QSqlDatabase or query uses it any more. That is why
    // the handle lives in the inner block and the bodies keep their queries local; moving this
    // call into the block would break that.
    QSqlDatabase::removeDatabase(name);
}

} // namespace

QStringList dumpTables(QSqlDatabase& db, const QStringList& skip)
{
    QStringList tables;
    {
        QSqlQuery q(db);
        // The pattern leaves out SQLite's own tables, such as sqlite_sequence. The names are
        // collected first, so this query is finished before the tables themselves are read.
        q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                              "ORDER BY name"));
        while (q.next())
            tables << q.value(0).toString();
    }
    QStringList out;
    for (const QString& table : tables) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT * FROM %1").arg(table))) {
            // A failed read leaves a line of its own, since an empty table adds no line at all and
            // the two would otherwise look the same.
            out << table + QStringLiteral(": unreadable");
            continue;
        }
        QStringList rows;
        while (q.next()) {
            const QSqlRecord r = q.record();
            QStringList fields;
            for (int i = 0; i < r.count(); ++i) {
                const QString column = r.fieldName(i);
                if (skip.contains(column) || skip.contains(table + QLatin1Char('.') + column))
                    continue;
                fields << column + QLatin1Char('=') + value(r.value(i));
            }
            rows << table + QStringLiteral(": ") + fields.join(QStringLiteral("; "));
        }
        // A SELECT without ORDER BY promises no order, so the rows are sorted here. They sort as
        // text: id=10 comes before id=2.
        rows.sort();
        out << rows;
    }
    return out;
}

QStringList dumpFile(const QString& path, const QStringList& skip)
{
    QStringList out;
    withFile(path, [&](QSqlDatabase& db) { out = dumpTables(db, skip); });
    return out;
}

QVariant readFile(const QString& path, const QString& statement)
{
    QVariant out;
    withFile(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (q.exec(statement) && q.next())
            out = q.value(0);
    });
    return out;
}

namespace {

// "name=value"; values are joined, never substituted, so that a text may
// hold anything, "%1" included.
QString kv(const char* name, const QString& v)
{
    return QLatin1String(name) + QLatin1Char('=') + v;
}

QString kv(const char* name, qint64 v)
{
    return kv(name, QString::number(v));
}

// The columns that items, notes, images, links and words have in common, added at the end of their
// stored lines.
QStringList counters(const snc::cit_base* o)
{
    return {kv("syid", text(o->syid())), kv("mdc", o->mdc()), kv("mvc", o->mvc())};
}

using Names = ModelDumpOptions::Names;

// Every stored field of an item and its attachments, by row id.
void storedItem(VlmDB& db, ktItem* item, QStringList& out)
{
    const auto* topic = dynamic_cast<const ktTopic*>(item);
    // A raw geometry of 0 is taken as not loaded yet, so it is fetched before the line is built.
    // Items without a positive row id are left as they are.
    if (item->cardGeometryRaw() == 0 && item->id() > 0)
        db.loadGeometry(item);
    // An item that is not a topic prints 0 for the topic-only fields, and one without a parent
    // prints parent=-1, so item lines have the same columns throughout.
    out << (QStringList{QStringLiteral("item"), QString::number(item->id()),
                        kv("parent", item->parentTopic() ? item->parentTopic()->id() : -1), kv("pindex", item->pindex()),
                        kv("otype", item->otype()), kv("ftype", item->folderType()),
                        kv("expanded", topic && topic->isExpanded()), kv("title", text(item->title())),
                        kv("todo", item->toDo()), kv("done", item->toDoDonePercent()), kv("hotspot", item->hotspot()),
                        kv("retired", item->isRetired()), kv("font", item->fontAttr()), kv("color", item->color()),
                        kv("label", topic ? topic->outlineLabelCode() : 0), kv("gconfig", topic ? topic->gconfig() : 0),
                        kv("geometry", item->cardGeometryRaw())}
            + counters(item))
               .join(QLatin1Char(' '));
    for (const snc::comment* c : item->comments()) {
        const auto* note = static_cast<const ktComment*>(c);
        out << (QStringList{QStringLiteral("  note"), QString::number(note->id()), kv("nindex", note->pindex()),
                            kv("image", note->imageId()), kv("html", text(note->html())),
                            kv("plain", text(note->plainText()))}
                + counters(note))
                   .join(QLatin1Char(' '));
    }
    for (const snc::image* i : item->images()) {
        const auto* img = static_cast<const ktImageAttachment*>(i);
        QStringList notes;
        for (const snc::comment* c : img->imageComments())
            notes << QString::number(c->id());
        out << (QStringList{QStringLiteral("  image"), QString::number(img->id()), kv("imindex", img->pindex()),
                            kv("file", text(img->fileName())), kv("source", text(img->storedSourceRef())),
                            kv("notes", notes.join(QLatin1Char(',')))}
                + counters(img))
                   .join(QLatin1Char(' '));
    }
    for (const snc::dlink* l : item->links())
        out << (QStringList{QStringLiteral("  link"), QString::number(l->id()),
                            kv("depend", l->dependItem() ? l->dependItem()->id() : -1)}
                + counters(l))
                   .join(QLatin1Char(' '));
    if (const ktPrjExt* task = item->prjExt())
        out << QStringList{QStringLiteral("  task"), kv("duration", real(task->duration())), kv("cost", real(task->cost())),
                           kv("mdc", task->mdc()), kv("stored", task->isStored())}
                   .join(QLatin1Char(' '));
    // The has... test comes first here and for the code root, so a topic without the record gets
    // no line instead of one with default values.
    if (topic && topic->hasPrjRoot()) {
        const ktPrjRoot* p = topic->prjRoot();
        out << QStringList{QStringLiteral("  project"), kv("start", p->startTime().toSecsSinceEpoch()),
                           kv("budget", real(p->budget())), kv("mdc", p->mdc()), kv("stored", p->isStored())}
                   .join(QLatin1Char(' '));
    }
    if (topic && topic->hasCodeRoot()) {
        const ktCodeRoot* r = topic->codeRoot();
        out << QStringList{QStringLiteral("  code"), kv("sync", r->syncTime().toSecsSinceEpoch()),
                           kv("path", text(r->path())), kv("filter", text(r->filesFilter())), kv("mdc", r->mdc()),
                           kv("stored", r->isStored())}
                   .join(QLatin1Char(' '));
    }
}

// Takes its argument by value because replace() changes the string in place. Unlike text(), it
// adds no quotes and leaves backslashes alone.
QString oneLine(QString s)
{
    return s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString nameOf(const snc::cit_base* o, const ModelDumpOptions& options)
{
    // Row-id dumps go through the stored functions and never get here, so "#" stands for
    // Names::None.
    return options.names == Names::Syids ? o->syid() : QStringLiteral("#");
}

// What the user sees of an item and its attachments; depth as a number (a
// deep chain would make indents quadratic).
void contentItem(ktItem* item, int depth, const ModelDumpOptions& options, QStringList& out)
{
    const auto name = [&](const snc::cit_base* o) { return nameOf(o, options); };
    const QString pad = QString::number(depth) + QLatin1Char(' ');
    // Both texts go into one arg() call, which fills the markers in a single pass. With chained
    // calls, a "%1" typed in a title could be filled by a later value.
    out << pad + QStringLiteral("%1 | %2 | ").arg(name(item), oneLine(item->title())) + itemMarks(item);
    // The label code is left out: project summaries set it in memory on
    // their own side, and the merge does not carry it.
    if (auto* t = dynamic_cast<ktTopic*>(item))
        out << pad + QStringLiteral("  folder=%1").arg(t->folderType());
    for (snc::comment* c : item->comments()) {
        auto* n = static_cast<ktComment*>(c);
        if (options.againstFile) {
            const int pictures = n->html().count(QLatin1String("<img"));
            // Blank text alone is not enough to drop a note, as it may consist of a picture only.
            if (n->plainText().trimmed().isEmpty() && pictures == 0)
                continue;
            out << pad + QStringLiteral("  note %1 [%2] pictures=%3")
                          .arg(name(n), oneLine(n->plainText()), QString::number(pictures));
            continue;
        }
        // A caption names its image: a caption that lost its image reads
        // as a plain note.
        const QString on = n->ownerImage() ? QStringLiteral(" on image ") + name(n->ownerImage()) : QString();
        out << pad
                + QStringLiteral("  note %1 [%2] %3%4").arg(name(n), oneLine(n->plainText()), oneLine(n->html()), on);
    }
    for (snc::image* i : item->images()) {
        auto* img = static_cast<ktImageAttachment*>(i);
        out << pad + QStringLiteral("  image %1 %2 %3").arg(name(img), img->fileName(), img->storedSourceRef());
    }
    // Links keep no stored order (the predecessors are shown sorted by
    // their place in the outline), so they are compared as a set.
    QStringList links;
    for (snc::dlink* l : item->links()) {
        const snc::cit* target = l->target();
        const QString to = !target ? QStringLiteral("-") : options.againstFile ? oneLine(target->title()) : name(target);
        links << pad + QStringLiteral("  link %1 -> %2").arg(name(l), to);
    }
    links.sort();
    out << links;
    if (ktPrjExt* task = item->prjExt())
        out << pad + QStringLiteral("  task %1 %2").arg(real(task->duration()), real(task->cost()));
}

QStringList storedGroup(const dbp::WordGroup* g)
{
    QStringList out{QStringList{QStringLiteral("group"), QString::number(g->id()), kv("name", text(g->title())),
                                kv("font", g->fontAttributes()), kv("color", g->color().name(QColor::HexArgb)),
                                kv("active", g->isActive()), kv("syid", text(g->syid())), kv("mdc", g->mdc())}
                        .join(QLatin1Char(' '))};
    for (const snc::word* w : g->words()) {
        const auto* word = static_cast<const dbp::Word*>(w);
        out << (QStringList{QStringLiteral("  word"), QString::number(word->id()), kv("text", text(word->text())),
                            kv("context", text(word->context())), kv("translation", text(word->translation()))}
                + counters(word))
                   .join(QLatin1Char(' '));
    }
    return out;
}

QStringList contentGroup(const dbp::WordGroup* g, const ModelDumpOptions& options)
{
    QStringList words;
    for (const snc::word* w : g->words()) {
        const auto* word = static_cast<const dbp::Word*>(w);
        words << QStringLiteral("    word %1 %2|%3|%4")
                     .arg(nameOf(word, options), oneLine(word->text()), oneLine(word->context()),
                          oneLine(word->translation()));
    }
    // Sorted before the heading is put in front, so the group line stays first whatever its words
    // are.
    words.sort();
    return QStringList{QStringLiteral("group %1 %2").arg(nameOf(g, options), oneLine(g->title()))} + words;
}

} // namespace

QString itemMarks(const ktItem* item)
{
    return QStringLiteral("todo=%1/%2 color=%3 hot=%4/%5 font=%6 retired=%7")
        .arg(item->toDo())
        .arg(item->toDoDonePercent())
        .arg(item->color())
        .arg(item->hotspotLevel())
        .arg(item->hotspotKind())
        .arg(item->fontAttr())
        .arg(item->isRetired());
}

QStringList dumpModel(VlmDB& db, const ModelDumpOptions& options)
{
    const bool stored = options.names == Names::RowIds;
    QStringList out;
    // Parents before children, children in order, without recursion.
    std::vector<std::pair<ktItem*, int>> todo{{db.root(), 0}};
    while (!todo.empty()) {
        // A copy, not a reference: pop_back() on the next line destroys the stack's element.
        const auto [item, depth] = todo.back();
        todo.pop_back();
        // A row-id dump leaves out only the root's own lines; its children are still pushed below.
        if (!stored || item != db.root()) {
            // Images first: loading them is what puts each caption on its
            // image.
            item->ensureImagesLoaded();
            item->ensureCommentsLoaded();
            if (stored)
                storedItem(db, item, out);
            else
                contentItem(item, depth, options, out);
        }
        // Pushed in reverse because the stack gives back the last one first. Children A, B, C go
        // in as C, B, A, so A comes out next and its whole subtree is printed before B.
        for (auto it = item->children().rbegin(); it != item->children().rend(); ++it)
            if (auto* child = dynamic_cast<ktItem*>(*it))
                todo.emplace_back(child, depth + 1);
    }
    if (dbp::WordsGroupManager* m = db.wordsGroupManager()) {
        std::vector<QStringList> groups;
        for (snc::cit* c : m->children()) {
            const auto* g = static_cast<const dbp::WordGroup*>(c);
            groups.push_back(stored ? storedGroup(g) : contentGroup(g, options));
        }
        // Whole groups are compared, heading and words together, so groups with the same heading
        // still come out in a repeatable order. The other two kinds of dump keep the manager's
        // order.
        if (!stored && !options.againstFile)
            std::sort(groups.begin(), groups.end(), [](const QStringList& a, const QStringList& b) {
                return a.join(QLatin1Char('\n')) < b.join(QLatin1Char('\n'));
            });
        for (const QStringList& g : groups)
            out << g;
    }
    return out;
}

QStringList dumpModelOfFile(const QString& path, const ModelDumpOptions& options)
{
    static QAtomicInt loads;
    QStringList out;
    {
        VlmDB db;
        // Each load takes a fresh connection name from the counter. The tree is loaded only after
        // a successful open, and dumped only when both succeeded.
        if (db.open(QStringLiteral("dump-fresh-load-%1").arg(loads.fetchAndAddRelaxed(1)), path, false) && db.loadTree())
            out = dumpModel(db, options);
        else
            out << QStringLiteral("<load failed>");
        db.close();
    }
    return out;
}

QStringList linesApart(const QStringList& memory, const QStringList& file)
{
    QStringList out;
    // Tests whether a line occurs, not how often: a line found twice in memory and once in the
    // file is not reported.
    for (const QString& line : memory)
        if (!file.contains(line))
            out << QStringLiteral("memory: ") + line;
    for (const QString& line : file)
        if (!memory.contains(line))
            out << QStringLiteral("file: ") + line;
    return out;
}

QString firstDifference(const QStringList& a, const QStringList& b)
{
    // Compares the common length first, counting lines from 0 and showing at most 400 characters
    // of each. If one dump is just longer, the lengths are reported: 2 equal lines against the
    // same 2 and a third give "lengths 2 and 3". An empty result means the dumps are equal.
    for (int i = 0; i < qMin(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return QStringLiteral("line %1:\n  ").arg(i) + a[i].left(400) + QStringLiteral("\n  ") + b[i].left(400);
    if (a.size() != b.size())
        return QStringLiteral("lengths %1 and %2").arg(a.size()).arg(b.size());
    return QString();
}

} // namespace vlmtest
