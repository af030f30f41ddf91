/*
 * Sets up a data file in a temporary folder and fills it with linked objects for tests that write,
 * reload and compare. The constructor opens the file, adds a sync record if there is none and then
 * loads it again; fill() builds the tree, partly by inserting finished objects and partly by
 * changing stored ones. Statements run on the database's own connection, while checks read the
 * file through another. Reopening replaces the database object, so pointers taken from the earlier
 * tree must not be used after it. A setup step that fails ends the program through qFatal.
 */
#include "persistfixture.h"

#include "db-dump.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QSqlError>
#include <QSqlQuery>

namespace persisttest {

// The %1 and %2 would be filled in if the text passed through QString::arg before another value,
// and the emoji takes two UTF-16 units.
const QString kHostile = QStringLiteral("it's; \"x\"'); DROP TABLE vlm_tree; -- %1 %2 \\ Ünïcødé ✓ 日本語 😀");

QString longNote()
{
    const QString chunk = QStringLiteral("<p>it's; \"q\" 😀 Ünï %1 \\ ' -- DROP TABLE vlm_notes;</p>\n");
    QString s;
    // Only whole chunks are added, so no character is split. A chunk has 56 UTF-16 units: 178 of
    // them make 9968, and 32 x fill the rest up to 10,000.
    while (s.size() + chunk.size() <= 10000)
        s += chunk;
    return s + QString(10000 - s.size(), QLatin1Char('x'));
}

ktTopic* addStored(ktTopic* parent, ktTopic* topic)
{
    // The topic joins its parent first, because its row has to name its place in the tree.
    if (!parent->appendChild(topic) || !topic->ensurePersistant(-1, ktItem::pf_ALL))
        qFatal("cannot store %s", qUtf8Printable(topic->title()));
    return topic;
}

World::World() : path(root.file(QStringLiteral("data.n8d")))
{
    dbp::setCurrentDBName(QStringLiteral("default"));
    open();
    // True only for a new file. The record is inserted past the loaded objects, so the file has to
    // be loaded again for them to know it.
    if (dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_dbs"), db->connection()) == 0) {
        exec(QStringLiteral("INSERT INTO vlm_dbs(db_id, oid, mdc) VALUES(77, 1, 10)"));
        reopen();
    }
}

World::~World()
{
    db->close();
}

void World::open()
{
    db = std::make_unique<VlmDB>();
    // The serial number gives each opening its own connection name, persist-1 and then persist-2
    // for a new file, so Qt does not meet a name already in use.
    if (!db->open(QStringLiteral("persist-%1").arg(++m_serial), path, true) || !db->verifyMetadata())
        qFatal("cannot open %s", qUtf8Printable(path));
    // Test files only: nothing here needs to survive a power cut.
    exec(QStringLiteral("PRAGMA synchronous=OFF"));
    if (!db->loadTree())
        qFatal("cannot load %s", qUtf8Printable(path));
}

void World::reopen()
{
    db->close();
    open();
}

void World::exec(const QString& statement)
{
    QSqlQuery q(db->connection());
    if (!q.exec(statement))
        qFatal("fixture statement failed: %s: %s", qUtf8Printable(statement), qUtf8Printable(q.lastError().text()));
}

QVariant World::read(const QString& statement) const
{
    return vlmtest::readFile(path, statement);
}

void World::fill()
{
    RootTopic* r = db->root();

    // Marks set before the insert writes them.
    a = new ktTopic(kHostile);
    a->setToDo(2, 40);
    a->setHotspot(3, 1);
    a->setRetired(true);
    a->setColor(18);
    a->toggleFontStyle(true, true, true);
    a->setFontSizeClass(2);
    a->setExpanded(true);
    a->setOutlineLabelStyle(ktTopic::ls_ROMAN);
    a->setAddParentLabel(true);
    a->setGConfig(9);
    a->setSyid(QStringLiteral("1A2B-3C4D"));
    a->setMvc(12);
    longText = new ktComment(longNote(), longNote());
    longText->setSyid(QStringLiteral("1A2B-3C4E-1"));
    a->addComment(longText);
    a->addComment(new ktComment(QStringLiteral("<p>ß; it's</p>"), QStringLiteral("ß; it's")));
    pic1 = new ktImageAttachment(QStringLiteral("it's; ü.png"), QStringLiteral("http://example.com/a?b='1';c=\"2\""));
    pic2 = new ktImageAttachment(QStringLiteral("日本.jpg"), QStringLiteral("/home/ü/it's; pic.jpg"));
    for (ktImageAttachment* img : {pic1, pic2})
        if (!a->addImage(img))
            qFatal("image refused");
    // Set before the topic is stored, so the insert writes these positions.
    pic1->setPindex(1000);
    pic2->setPindex(2000);
    pic2->setSyid(QStringLiteral("1A2B-3C4F"));
    addStored(r, a);

    // A caption note of a stored image, stored on its own.
    caption = new ktComment(QStringLiteral("<b>caption; it's</b>"), QStringLiteral("caption; it's"));
    // The topic is stored already, so the caption is not covered by that insert and needs its own
    // call below.
    a->addComment(caption);
    pic2->addComment(caption);
    if (!caption->ensurePersistant())
        qFatal("caption not stored");
    a->setCardGeometry(QRect(40, 50, 320, 240));

    auto* level1 = addStored(a, new ktTopic(QStringLiteral("level 1")));
    auto* level2 = addStored(level1, new ktTopic(QStringLiteral("level 2")));
    deep = addStored(level2, new ktTopic(QStringLiteral("level 3")));
    // Setters of stored items write at once.
    deep->setTitle(kHostile + QStringLiteral(" again"));
    deep->setColor(3);
    deep->setToDo(1, 0);

    project = ktTopic::newProjectTopic(QStringLiteral("Project ✓"));
    project->prjRoot()->setStartDate(QDate(2031, 2, 3));
    project->prjRoot()->setBudget(1234567890.125);
    addStored(r, project);
    // Replaces the inserted budget through the setter. The sum is exact in a double but needs 17
    // significant digits, so a shorter text form would lose the quarter.
    project->prjRoot()->setBudget(2.5e14 + 0.25);

    c = new ktTopic(QStringLiteral("task c"));
    // Passing null makes a new extension and returns it. Task c gets its values before its insert,
    // task d after it, which covers both ways of writing.
    task = c->setPrjExt(nullptr);
    task->setDuration(2.5);
    task->setCost(987654321.125);
    addStored(project, c);
    d = new ktTopic(QStringLiteral("task d"));
    d->setPrjExt(nullptr);
    addStored(project, d);
    d->prjExt()->setDuration(1.0 / 3.0);
    d->prjExt()->setCost(0.1);
    // Links come last, when both ends have rows. The first item depends on the second: d on c, and
    // c on a.
    if (!ktLink::linkItems(d, c, false) || !ktLink::linkItems(c, a, false))
        qFatal("links refused");

    code = addStored(r, ktTopic::newCodeRootTopic(QStringLiteral("/home/ü/it's; \"src\""), QStringLiteral("code ✓"),
                                                  QStringLiteral("*.cpp;*.h;it's")));
    bin = addStored(r, new ktTopic(QStringLiteral("RecycleBin"), ktTopic::ft_RECYCLE));

    group = db->wordsGroupManager()->createGroup(kHostile);
    group->setStyle(true, false, true, QColor(12, 34, 56));
    group->setActive(false);
    // Created with a bare text first, so that setText has to update a word that exists.
    word = group->createWord(QStringLiteral("wörd"), QString(), QString());
    if (!word || !word->setText(QStringLiteral("wörd; it's"), QStringLiteral("it's; \"context\""),
                                QStringLiteral("перевод; %1")))
        qFatal("word refused");
}

} // namespace persisttest
