/*
 * Builds a scratch SQLite data file, fills its tables with plain SQL and hands tests the item tree
 * loaded from it. A test makes the fixture, inserts rows, calls load(), and can then look up items
 * and attach images to them. The statement helpers share one connection and end the process
 * through qFatal on an SQL error, so callers have no result to check. Injected failures are
 * triggers stored in the database itself, and they stay active until clearFailures() drops them.
 */
#include "writefixture.h"

#include "db/db-paths.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace wx {

namespace {
// Numbers the names passed to open(): the first fixture gets write-db-1, the second write-db-2. It
// is not reset on destruction, so a later fixture in the same process does not reuse a name.
int g_connections = 0;
// attachImage() writes these kinds and filesOf() lists them, so both cover the same four files in
// the same order.
const ktImageAttachment::FileKind kKinds[] = {ktImageAttachment::fk_IMAGE, ktImageAttachment::fk_THUMB_100,
                                              ktImageAttachment::fk_PICTURE_768, ktImageAttachment::fk_PICTURE_300};
} // namespace

// The default path needs dir to exist already, which holds because dir is declared before m_path
// in the class.
WriteDb::WriteDb(const QString& path) : m_path(path.isEmpty() ? dir.file(QStringLiteral("data.n8d")) : path)
{
    if (!db.open(QStringLiteral("write-db-%1").arg(++g_connections), m_path, true))
        qFatal("cannot open %s", qUtf8Printable(m_path));
    // A scratch file needs no flush to disk after every commit.
    exec(QStringLiteral("PRAGMA synchronous=OFF"));
    if (!db.verifyMetadata())
        qFatal("cannot make the schema in %s", qUtf8Printable(m_path));
    // The media base is one setting for the whole process, so it follows the newest fixture, and
    // the destructor clears it. Even when a path is given, media goes to this fixture's own
    // folder.
    dbp::setMediaBaseDir(dir.path());
}

WriteDb::~WriteDb()
{
    db.close();
    dbp::setMediaBaseDir(QString());
}

void WriteDb::exec(const QString& statement, const QVariantList& binds)
{
    QSqlQuery q(db.connection());
    if (!q.prepare(statement))
        qFatal("fixture statement: %s: %s", qUtf8Printable(statement), qUtf8Printable(q.lastError().text()));
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("fixture statement: %s: %s", qUtf8Printable(statement), qUtf8Printable(q.lastError().text()));
}

// Gives the first column of the first row. With no row the result is an invalid QVariant, which
// toInt() turns into 0.
QVariant WriteDb::value(const QString& select)
{
    QSqlQuery q(db.connection());
    if (!q.exec(select))
        qFatal("fixture query: %s: %s", qUtf8Printable(select), qUtf8Printable(q.lastError().text()));
    return q.next() ? q.value(0) : QVariant();
}

// Table and condition are pasted in as SQL text: "vlm_notes" with "oid=5" runs SELECT count(*)
// FROM vlm_notes WHERE oid=5.
int WriteDb::count(const QString& table, const QString& where)
{
    return value(QStringLiteral("SELECT count(*) FROM ") + table
                 + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toInt();
}

void WriteDb::item(int oid, int pid, int pindex, const QString& title)
{
    exec(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, color, mdc) "
                        "VALUES(?, ?, ?, 1, 0, ?, 0, 3)"),
         {oid, pid, pindex, title});
}

// Both texts come from the id: note 7 holds <p>n7</p> and n7. Each note gets nindex 1000, so
// several notes on one item tie.
void WriteDb::note(int nid, int oid)
{
    exec(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex, note_text, note_plain_text) VALUES(?, ?, 1000, ?, ?)"),
         {nid, oid, QStringLiteral("<p>n%1</p>").arg(nid), QStringLiteral("n%1").arg(nid)});
}

void WriteDb::imageRow(int imId, int oid, const QString& fileName)
{
    exec(QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name) VALUES(?, ?, 1000, ?)"),
         {imId, oid, fileName});
}

void WriteDb::link(int dlid, int oid, int dependOid)
{
    exec(QStringLiteral("INSERT INTO vlm_dlinks(dlid, oid, depend_oid) VALUES(?, ?, ?)"), {dlid, oid, dependOid});
}

void WriteDb::extensionRows(int oid)
{
    exec(QStringLiteral("INSERT INTO vlm_prj(oid, start_time, budget, mdc) VALUES(?, 0, 1, 3)"), {oid});
    exec(QStringLiteral("INSERT INTO vlm_prj_details(oid, duration, cost, mdc) VALUES(?, 1, 2, 3)"), {oid});
    exec(QStringLiteral("INSERT INTO vlm_cprj(oid, sync_time, path, mdc) VALUES(?, 0, '/src', 3)"), {oid});
}

void WriteDb::group(int wgid, const QString& name)
{
    exec(QStringLiteral("INSERT INTO vlm_wgroups(wgid, gname, color, font_attr, active) VALUES(?, ?, 0, 1, 1)"),
         {wgid, name});
}

void WriteDb::word(int wid, int wgid, const QString& text)
{
    exec(QStringLiteral("INSERT INTO vlm_words(wid, wgid, word, context, translation, mvc) VALUES(?, ?, ?, '', '', 3)"),
         {wid, wgid, text});
}

void WriteDb::record(int oid, int dbId, int mdc)
{
    exec(QStringLiteral("INSERT INTO vlm_dbs(db_id, oid, mdc) VALUES(?, ?, ?)"), {dbId, oid, mdc});
}

void WriteDb::failOn(const QString& event, const QString& table, const QString& condition)
{
    // The name uses the list size before the append: test_failure_0, then test_failure_1.
    // clearFailures() drops the triggers before emptying the list, so numbering can restart at 0
    // without a clash. ABORT undoes the failing statement but leaves an open transaction open.
    const QString name = QStringLiteral("test_failure_%1").arg(m_triggers.size());
    exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 WHEN %4 BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
             .arg(name, event, table, condition));
    m_triggers << name;
}

void WriteDb::clearFailures()
{
    for (const QString& t : m_triggers)
        exec(QStringLiteral("DROP TRIGGER ") + t);
    m_triggers.clear();
}

bool WriteDb::load()
{
    return db.loadTree();
}

ktImageAttachment* WriteDb::attachImage(ktItem* item, int imId, const QString& fileName)
{
    auto* img = new ktImageAttachment(fileName, QString());
    // The current count as index puts the image last. No row is inserted here; imageRow() with the
    // same id does that.
    item->snc::cit::insertImage(int(item->images().size()), img);
    img->setDbRecord(&db, imId);
    item->setImagesLoaded();
    for (ktImageAttachment::FileKind k : kKinds) {
        QFile f(img->filePath(k));
        if (!f.open(QIODevice::WriteOnly) || f.write("picture") != 7)
            qFatal("cannot write a media file");
    }
    return img;
}

// The paths are plain strings, so a list taken before an image is deleted can still be given to
// existing() afterwards.
QStringList WriteDb::filesOf(const ktImageAttachment* img)
{
    QStringList out;
    for (ktImageAttachment::FileKind k : kKinds)
        out << img->filePath(k);
    return out;
}

int WriteDb::existing(const QStringList& paths)
{
    int n = 0;
    for (const QString& p : paths)
        n += QFile::exists(p) ? 1 : 0;
    return n;
}

} // namespace wx
