// Builds the sample database that a first start copies into the data folder:
// a small outline that shows the main features (topics with notes, to-dos,
// colours and marks, a project with tasks, durations and dependency links, a
// word group with words). It is made through the data layer itself, so it
// always has the schema and rows the program writes.
//
// The file carries no sync record: every installation gets its own database
// id at its first sync.
//
// Usage: make-sample-db <output file>
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Error messages of the data layer and of finishFile's SQL, in the order they arise. The list
// decides the result as well as the printed report: main fails on a single entry even when every
// step returned true.
QStringList g_problems;

// Failed checks are collected and shown only when the build of the file
// fails; everything else the data layer says is not of interest here.
void collectProblems(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // All three conditions must hold: warning level or higher, the "[error]" prefix, and not the
    // missing root record message, which therefore cannot fail the build. A warning without the
    // prefix is dropped silently, because this handler replaces Qt's own output.
    if (type != QtDebugMsg && type != QtInfoMsg && msg.startsWith(QLatin1String("[error]"))
        && !msg.contains(QLatin1String("root DB record not found")))
        g_problems << msg;
}

// Creates a topic and appends it as the last child of parent. The returned pointer is for further
// setup only: after a successful append the callers never release it. If the parent refuses the
// child, the topic is released here and the result is null.
ktTopic* topic(ktTopic* parent, const QString& title, const QString& note = QString())
{
    ktTopic* t = nullptr;
    if (note.isEmpty()) {
        t = new ktTopic(title);
    } else {
        // Paragraphs without any font: the first start gives every note the
        // user's base font.
        QString html = QStringLiteral("<html><body>");
        // A blank line separates paragraphs, so "a\n\nb" becomes <p>a</p><p>b</p>, while a single
        // newline stays inside its paragraph. Escaping keeps characters such as & and < in a note
        // from being read as markup. The unescaped note is passed along as the plain text.
        for (const QString& para : note.split(QStringLiteral("\n\n")))
            html += QStringLiteral("<p>%1</p>").arg(para.toHtmlEscaped());
        t = ktTopic::newTopicWithNote(title, html + QStringLiteral("</body></html>"), note);
    }
    if (!parent->appendChild(t)) {
        t->release();
        return nullptr;
    }
    return t;
}

// An empty note is allowed and takes the branch of topic() that makes a topic without a note.
ktTopic* task(ktTopic* project, const QString& title, double days, double cost, const QString& note)
{
    ktTopic* t = topic(project, title, note);
    t->setTaskDuration(days);
    t->setTaskCost(cost);
    return t;
}

// The link is stored on the dependent item and points to the task that comes before it. A link
// that addLink refuses is still held here and has to be released.
void dependsOn(ktTopic* item, ktTopic* predecessor)
{
    auto* link = new ktLink(predecessor);
    if (!item->addLink(link))
        link->release();
}

// Topics are appended, so the order of the calls is the order of the siblings. The tree must be
// complete before main calls ensurePersistant on the root.
void buildOutline(RootTopic* root)
{
    ktTopic* welcome = topic(root, QStringLiteral("Welcome to Velmora Organizer"),
                             QStringLiteral("Velmora Organizer keeps what you know and plan as an outline: topics "
                                            "inside topics, each with formatted notes, pictures, to-do marks, "
                                            "colours and links to other topics. A project's tasks get a task "
                                            "table, a Gantt chart and work-breakdown and critical-path graphs "
                                            "(the Plan tab); the Cards tab shows topics as index cards.\n\n"
                                            "This outline is yours to change. Select a topic and press F2 to "
                                            "rename it; the New button of the toolbar adds a topic after it. "
                                            "Ctrl+Up and Ctrl+Down move a topic among its neighbours, Right and "
                                            "Left open and close it, Delete removes it. Everything is saved as "
                                            "you go."));
    welcome->toggleFontStyle(true, false, false);
    welcome->setColor(6);

    ktTopic* basics = topic(root, QStringLiteral("Getting started"));
    topic(basics, QStringLiteral("Topics and notes"),
          QStringLiteral("Topics hold other topics, as deep as you like. A note belongs to its topic and can "
                         "hold formatted text, tables and pictures."));
    ktTopic* todos = topic(basics, QStringLiteral("To-dos"),
                           QStringLiteral("Mark any topic as a to-do and record how much of it is done. The to-do "
                                          "view lists them across the whole outline."));
    ktTopic* t1 = topic(todos, QStringLiteral("Read this outline"));
    t1->setToDo(1, 100);
    ktTopic* t2 = topic(todos, QStringLiteral("Add a topic of my own"));
    t2->setToDo(1, 40);
    ktTopic* t3 = topic(todos, QStringLiteral("Back up the database"));
    t3->setToDo(2, 0);
    ktTopic* t4 = topic(todos, QStringLiteral("Renew the passport"));
    t4->setToDo(3, 0);
    t4->setHotspot(2, 0);

    ktTopic* marks = topic(basics, QStringLiteral("Colours and marks"),
                           QStringLiteral("Colours, bold or italic titles and hotspots make topics stand out; the "
                                          "colour view gathers the coloured ones."));
    topic(marks, QStringLiteral("Green for ideas"))->setColor(3);
    topic(marks, QStringLiteral("Blue for references"))->setColor(9);
    ktTopic* urgent = topic(marks, QStringLiteral("Red for what is urgent"));
    urgent->setColor(1);
    urgent->toggleFontStyle(true, false, false);
    topic(marks, QStringLiteral("Italic for drafts"))->toggleFontStyle(false, true, false);

    // A project comes from its own factory function, so it cannot go through topic() and repeats
    // the append and the release on refusal. That early return also leaves out the "Words" topic
    // below.
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Kitchen renovation"));
    if (!root->appendChild(project)) {
        project->release();
        return;
    }
    ktTopic* plan = task(project, QStringLiteral("Plan the layout"), 3, 0,
                         QStringLiteral("Measure the room and draw where the cabinets go."));
    ktTopic* order = task(project, QStringLiteral("Order the cabinets"), 1, 2400,
                          QStringLiteral("Delivery takes about two weeks."));
    ktTopic* walls = task(project, QStringLiteral("Paint the walls"), 2, 150, QString());
    ktTopic* fit = task(project, QStringLiteral("Fit the cabinets"), 4, 600, QString());
    // The links form a diamond: plan comes before both order and walls, and both come before fit.
    // With the durations above, the way through order takes 3 + 1 + 4 = 8 days and the one through
    // walls 3 + 2 + 4 = 9, so painting lies on the longest path.
    dependsOn(order, plan);
    dependsOn(walls, plan);
    dependsOn(fit, order);
    dependsOn(fit, walls);
    plan->setToDoDonePercent(100);

    // The note names three of the words that buildVocabulary creates, so a change to either text
    // needs the same change in the other. "l'addition" exists only in the group.
    ktTopic* words = topic(root, QStringLiteral("Words"),
                           QStringLiteral("Word groups collect words with their context and translation. The "
                                          "words are marked in notes: bonjour, merci, la gare."));
    Q_UNUSED(words);
}

void buildVocabulary(VlmDB& db)
{
    dbp::WordsGroupManager* m = db.wordsGroupManager();
    if (!m)
        return;
    dbp::WordGroup* g = m->createGroup(QStringLiteral("French travel words"));
    if (!g)
        return;
    g->setStyle(true, false, false, QColor(0, 90, 160));
    // The arguments are the word, its context and its translation.
    g->createWord(QStringLiteral("bonjour"), QStringLiteral("greeting"), QStringLiteral("hello"));
    g->createWord(QStringLiteral("merci"), QStringLiteral("thanks"), QStringLiteral("thank you"));
    g->createWord(QStringLiteral("la gare"), QStringLiteral("travel"), QStringLiteral("the railway station"));
    g->createWord(QStringLiteral("l'addition"), QStringLiteral("restaurant"), QStringLiteral("the bill"));
}

// No sync record and no sync history, and the file as small as it gets.
bool finishFile(const QString& path)
{
    bool ok = true;
    {
        // A named connection of its own, separate from the data layer's, which main has closed by
        // now. The inner block destroys the query and the handle before removeDatabase, which
        // warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sample-finish"));
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        // VACUUM comes last so that it also gives back the pages freed by the two deletes; SQLite
        // refuses it inside a transaction, so none is opened here. A failed statement doesn't stop
        // the loop, and each failure is recorded.
        for (const char* sql : {"DELETE FROM vlm_dbh", "DELETE FROM vlm_dbs", "VACUUM"})
            if (!q.exec(QLatin1String(sql))) {
                g_problems << QStringLiteral("%1: %2").arg(QLatin1String(sql), q.lastError().text());
                ok = false;
            }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sample-finish"));
    return ok;
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed open
// leaves nothing half written. The source must be closed and finished before the copy.
bool writeOutput(const QString& from, const QString& to)
{
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    out.write(in.readAll());
    return out.commit();
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the QGuiApplication is constructed, which picks the platform plugin. A
    // value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object exists, because Qt takes its own options, such as
    // -platform, out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-db <output file>\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    qInstallMessageHandler(collectProblems);

    // Holds the working database and is deleted with it when main returns.
    QTemporaryDir work;
    // The variable must be set before the reset, and both must come before the database is opened.
    qputenv("VLM_ROOT_DIR", work.path().toUtf8());
    dbp::resetAppDataRootDir();
    const QString file = work.filePath(QStringLiteral("outline-sample.n8d"));

    bool ok = dbp::openDBFile(file);
    if (ok) {
        RootTopic* root = dbp::rootTopic();
        buildOutline(root);
        buildVocabulary(*dbp::dataDB());
        // Saves after both builders have run and before the database closes. The close follows
        // even when saving fails.
        ok = root->ensurePersistant(-1, ktItem::pf_ALL);
        dbp::closeDataDB(false);
    }
    // The order matters: the sync rows are removed before the copy, and a failed step skips those
    // after it.
    ok = ok && finishFile(file) && writeOutput(file, output);
    // A recorded problem can turn up although the output was already written, so the file is
    // removed here; one left by an earlier run goes too.
    if (!ok || !g_problems.isEmpty()) {
        std::fprintf(stderr, "make-sample-db: failed to build %s\n", qUtf8Printable(output));
        for (const QString& p : g_problems)
            std::fprintf(stderr, "  %s\n", qUtf8Printable(p));
        QFile::remove(output);
        return 1;
    }
    return 0;
}
