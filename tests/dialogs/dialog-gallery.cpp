// Shows one dialog over a small database to look at: vlm_dialog_gallery
// <search|replace|convert|font|open|create|password|login|codesync|template|import>.
// The database, the code folder and the settings live in a temporary data
// folder that goes with the program.
#include "app/frame-services.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "dialogs/code-sync-dlg.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/db-dialogs.h"
#include "dialogs/import-dir.h"
#include "dialogs/search-box.h"
#include "dialogs/select-template.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Makes missing parent folders first. A file that cannot be opened is skipped without a message.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// The note serves as plain text and, wrapped in a paragraph, as HTML: "ship it" also becomes
// <p>ship it</p>. It is not escaped, so it must hold no markup. The topic joins its parent before
// it is stored, and a failed store ends the program.
ktTopic* addTopic(ktTopic* parent, const QString& title, const QString& note)
{
    ktTopic* t = ktTopic::newTopicWithNote(title, QStringLiteral("<p>%1</p>").arg(note), note);
    parent->appendChild(t);
    if (!t->ensurePersistant(-1, ktItem::pf_ALL))
        qFatal("not stored");
    return t;
}

// The import door the jobs will provide: reads the file and places a copy of
// its root folder under the parent.
ktTopic* readTemplates(const QString& path, ktTopic* parent, int index, const QString&)
{
    // Stays null when the file cannot be opened, verified or loaded; the parent is then left
    // unchanged.
    ktTopic* placed = nullptr;
    {
        VlmDB source;
        if (source.open(QStringLiteral("gallery-templates"), path, false) && source.verifyMetadata()
            && source.loadTree()) {
            placed = new ktTopic(QStringLiteral("templates"));
            // The children are cloned rather than moved because source is closed and destroyed
            // before this function returns. The new folder is filled first and then put under the
            // parent in one insertion.
            for (snc::cit* c : source.root()->children())
                placed->appendChild(dynamic_cast<ktItem*>(c)->clone());
            parent->insertChild(placed, index);
        }
        source.close();
    }
    return placed;
}

// Opens the templates file as the current data database, so rootTopic() and addTopic() work on it,
// and closes it again before main() creates the gallery. If the file does not open, readTemplates
// is not registered either.
void makeTemplates(const QString& folder)
{
    dbp::setInstallDirOverride(folder);
    if (!dbp::openDBFile(dbp::templates_db_path()))
        return;
    ktTopic* meeting = addTopic(dbp::rootTopic(), QStringLiteral("Meeting"), QStringLiteral("agenda"));
    addTopic(meeting, QStringLiteral("Agenda"), QStringLiteral("points"));
    addTopic(meeting, QStringLiteral("Minutes"), QStringLiteral("who said what"));
    addTopic(dbp::rootTopic(), QStringLiteral("Trip"), QStringLiteral("pack"));
    dbp::closeDataDB(false);
    dbp::setJobStarters({}, readTemplates);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir data;
    // Set before the services, fonts and settings are brought up, so that whatever reads the
    // variable from here on finds the temporary folder.
    qputenv("VLM_ROOT_DIR", data.path().toUtf8());
    installFrameServices();
    dbp::setup_fonts();
    AppSettings::load();
    // Without an argument the search box is shown. An unknown name matches no branch below: the
    // database is still built, no dialog appears and the program returns 0.
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("search");
    if (what == QLatin1String("template"))
        makeTemplates(data.path());
    if (!dbp::createDB(QStringLiteral("gallery"), QString(), QString()))
        return 1;
    // A second database beside the gallery. The switch back comes before rootTopic() is asked for,
    // because the topics below belong in the gallery. Only a failure to create the gallery ends
    // the program.
    dbp::createDB(QStringLiteral("archive"), QString(), QString());
    dbp::switchToDB(QStringLiteral("gallery"));
    ktTopic* root = dbp::rootTopic();
    ktTopic* plan = addTopic(root, QStringLiteral("Release plan"), QStringLiteral("ship it"));
    addTopic(plan, QStringLiteral("Checklist"), QStringLiteral("tests, notes"));

    const QString code = data.path() + QStringLiteral("/code");
    writeFile(code + QStringLiteral("/main.cpp"), "int main() {}\n");
    writeFile(code + QStringLiteral("/lib/util.h"), "#pragma once\n");
    ktTopic* codeTopic = ktTopic::newCodeRootTopic(code, QStringLiteral("code/"), QStringLiteral("*.h *.cpp"));
    root->appendChild(codeTopic);
    if (!codeTopic->ensurePersistant(-1, ktItem::pf_ALL))
        qFatal("not stored");
    // Unlike main.cpp and lib/util.h, notes.cpp has no file in the code folder. It is added after
    // the code root was stored, so that ensurePersistant() call did not cover it.
    ktTopic* local = ktTopic::newTopicWithNote(QStringLiteral("notes.cpp"), QString(), QString());
    codeTopic->appendChild(local);
    local->firstComment()->setContent(QStringLiteral("<p>// new</p>"), QStringLiteral("// new"));

    if (what == QLatin1String("search"))
        openSearchBox(QStringLiteral("ship"), 3);
    else if (what == QLatin1String("replace"))
        openReplaceBox(QStringLiteral("ship"), QStringLiteral("deliver"), 3);
    else if (what == QLatin1String("convert"))
        runConvertDialog(plan);
    else if (what == QLatin1String("font"))
        formatNotesFont();
    else if (what == QLatin1String("open"))
        openDatabaseDialog();
    else if (what == QLatin1String("create")) {
        CreateDatabase dlg;
        dlg.exec();
    } else if (what == QLatin1String("password"))
        assignPasswordDialog();
    else if (what == QLatin1String("login"))
        askPassword(QStringLiteral("the usual one"), QString());
    else if (what == QLatin1String("codesync"))
        CodeSyncDlg::execForItem(codeTopic);
    else if (what == QLatin1String("template"))
        runSelectTemplate();
    else if (what == QLatin1String("import")) {
        // This call only shows its window, so the application's event loop has to run here;
        // otherwise the database would be closed at once.
        showImportCProject();
        app.exec();
    }
    // Closes the file while its folder still exists; the temporary folder is removed when main()
    // returns.
    dbp::closeDataDB(false);
    return 0;
}
