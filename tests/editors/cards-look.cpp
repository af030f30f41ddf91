// The main card with its toolbar and tag pane beside a notes workspace of
// three cards, a popup card, and the word-group editor listing a group's
// words, over a small database, to look at; built on demand only.
#include "main-recorder.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/AlbumOfComments.h"
#include "editors/card-holder.h"
#include "editors/word-group-edit.h"
#include "editors/wspace-cards-layout.h"
#include "frame/app-paths.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "model/words.h"
#include "window/main-note-view.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

namespace {
// Host for the note view whose policy request is answered by doing nothing, so the view can run
// here without the rest of the main window.
class LookHost : public MainNoteHost {
public:
    void showNotePolicy() override {}
};

// Hangs a new topic under the database root and stores it with one note. HTML and plain text both
// come from the same QTextDocument, so the two stored forms agree. Null html still makes a note,
// but with empty plain text. A failed store aborts the program, so callers get a stored topic.
ktTopic* addTopic(const QString& title, const QString& html)
{
    auto* t = new ktTopic(title);
    dbp::dataDB()->root()->appendChild(t);
    QTextDocument doc;
    doc.setHtml(html);
    t->addComment(new ktComment(doc.toHtml(), doc.toPlainText()));
    if (!t->ensurePersistant(0, ktItem::pf_ALL))
        qFatal("not stored");
    return t;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared before the window, the model and the view, so it is destroyed after them; the
    // database and pictures in it are deleted then.
    QTemporaryDir dir;
    qputenv("VLM_ROOT_DIR", dir.path().toUtf8());
    dbp::resetAppDataRootDir();
    AppSettings::load();
    AppSettings::setDocumentParser(1);
    QMainWindow window;
    vlmtest::MainRecorder services;
    services.window = &window;
    VlmModel model;
    if (!dbp::openDBFile(dir.filePath(QStringLiteral("look.n8d"))))
        return 1;
    ktTopic* plan = addTopic(QStringLiteral("Plan"),
                             QStringLiteral("<p>Intro: what this note is about</p><p align=\"center\">Centred line</p>"
                                            "<ul><li>first point</li><li>second point</li></ul>"
                                            "<table border=\"1\" width=\"100%\"><tr><td>cell one</td><td>cell two</td></tr>"
                                            "<tr><td>3</td><td>4</td></tr></table>"
                                            "<p>See https://example.com/docs for more.</p>"));
    // With no text in its note but images attached, this topic opens in the album view when a
    // card's setItem gets it.
    ktTopic* pics = addTopic(QStringLiteral("Pictures"), QString());
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
        QImage img(320, 240, QImage::Format_RGB32);
        // Gives each picture its own colour: i = 0 is (0, 120, 200), i = 2 is (120, 120, 100).
        img.fill(QColor(60 * i, 120, 200 - 50 * i));
        img.save(path);
        dbp::make_image_attachment(pics, path, -1);
    }
    // The topic was stored before it had images, so it is stored again to include them.
    if (!pics->ensurePersistant(0, ktItem::pf_ALL))
        qFatal("not stored");
    ktTopic* words = addTopic(QStringLiteral("Words"), QStringLiteral("<p>alpha beta gamma</p>"));

    LookHost host;
    MainNoteView view(&window, &host);
    auto* split = new QSplitter(&window);
    view.mainCard()->setParent(split);
    split->addWidget(view.mainCard());
    auto* layout = new WspaceCardsLayout(split);
    split->addWidget(layout);
    window.setCentralWidget(split);
    // Type 3 is one card across the upper row and two below it. It must be set before cards 0 to 2
    // are used, as it creates them.
    layout->setLayoutType(3);
    layout->cards().at(0)->setItem(pics);
    layout->cards().at(1)->setItem(words);
    layout->cards().at(2)->setItem(plan);
    layout->cards().at(0)->activate();
    view.showComment(plan->firstComment());
    view.mainCard()->noteEditor()->refresh();
    window.resize(1500, 900);
    window.show();
    dbp::WordGroup* group = dbp::dataDB()->wordsGroupManager()->defaultGroup();
    group->createWord(QStringLiteral("alpha"), QStringLiteral("the first letter"), QStringLiteral("Alpha"));
    group->createWord(QStringLiteral("beta"), QStringLiteral("a test before the release"), QStringLiteral("Beta"));
    group->createWord(QStringLiteral("gamma"), QString(), QStringLiteral("Gamma"));
    WordGroupEdit wordGroups;
    wordGroups.move(900, 80);
    wordGroups.show();
    // A popup card of its default size, beside them.
    CardHolder::openPopup(words);
    // value(0) yields null when no popup was opened, where first() would fail on the empty list.
    if (CardHolder* popup = CardHolder::popupCards().value(0))
        popup->move(1520, 80);
    if (argc > 1)
        QTimer::singleShot(std::atoi(argv[1]), &app, &QApplication::quit);
    const int rc = app.exec();
    // Stores the popups' ids in the database and closes them, so it has to precede closeDataDB.
    CardHolder::savePopupCards();
    // Deletes the main card and the workspace cards with their splitter while the items they show
    // still exist.
    delete split;
    dbp::closeDataDB(false);
    return rc;
}
