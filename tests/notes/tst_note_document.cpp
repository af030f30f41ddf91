// The text document of a note: making it, saving it back, its pictures, and
// the inserts of HTML (with pictures fetched from the web), image files and
// text files.
#include "notesfixture.h"
#include "testsupport.h"

#include "db/app-settings.h"
#include "db/unresolved-images.h"
#include "db/vlm-db.h"
#include "scripted-prompter.h"
#include "frame/highlighter.h"
#include "model/ktimage.h"
#include "model/ktnote-doc.h"

#include <QFile>
#include <QPixmap>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QSqlQuery>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The names of the pictures in a document, in text order.
QStringList pictureNames(QTextDocument* doc)
{
    // Neighbouring characters of the same format share one fragment. The same picture twice in a
    // row is a single fragment of length 2, so the name is added once per character and not once
    // per fragment.
    QStringList names;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int i = 0; i < it.fragment().length(); ++i)
                    names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

// A stored topic with a stored note, in the open data database.
struct NoteScene {
    // The order matters: members are destroyed in reverse, so the recorder goes before the
    // database. Its window is the parent of the open documents and deletes them while the notes
    // still exist.
    nt::NotesDb m{mt::kDataDb};
    nt::WindowRecorder win;
    ktTopic* topic = nullptr;
    ktComment* note = nullptr;

    NoteScene()
    {
        // The topic is stored first, because the note is stored through its owner.
        topic = m.addStored(m.root, QStringLiteral("topic"));
        note = nt::addStoredNote(topic, QStringLiteral("<p>start</p>"), QStringLiteral("start"));
    }
    // The list of pictures waiting for download is kept outside the scene, so a test that leaves
    // some waiting would pass them on to the next.
    ~NoteScene() { dbp::clearUnresolvedImages(); }
    // Asking for the document creates it if it isn't open yet, so a test that takes this cursor
    // works on an open document from then on.
    QTextCursor endCursor()
    {
        QTextCursor c(note->document());
        c.movePosition(QTextCursor::End);
        return c;
    }
};

} // namespace

class NoteDocumentTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    // Documents are removed with a deferred delete, which waits for an event loop, and none runs
    // between the tests. The pending deletes are therefore carried out by hand before the objects
    // are counted.
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects);
    }

    void documentIsMadeOnce()
    {
        mt::ModelDb m;
        nt::WindowRecorder win;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>hello <b>you</b></p>"), QStringLiteral("hello you"));
        QVERIFY(!note->isDocumentOpen());
        // A QPointer turns null when its object is deleted, which lets the end of the test tell a
        // document that is waiting for deletion from one that is gone.
        QPointer<NoteDocument> doc = note->document();
        QVERIFY(doc);
        QVERIFY(note->isDocumentOpen());
        // The main window becomes the parent, so a document still open when the window goes is
        // deleted with it.
        QCOMPARE(doc->parent(), &win.window);
        QCOMPARE(doc->note(), note);
        QCOMPARE(doc->toPlainText(), QStringLiteral("hello you"));
        QVERIFY(!doc->isModified());
        QCOMPARE(note->document(), doc.data());
        // Checked after the second document() call, which must not attach another highlighter.
        QCOMPARE(doc->findChildren<Highlighter*>().size(), 1);
        QCOMPARE(doc->findChild<Highlighter*>()->document(), doc.data());

        // The note goes first; its document is deleted by the event loop and
        // no longer reaches back.
        QVERIFY(note->remove(true));
        QVERIFY(doc);
        // The document outlives its note until the event loop runs, so code that holds it must
        // expect a null note() in between.
        QVERIFY(!doc->note());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!doc);
    }

    // No recorder is created here, so there are no window services to give a parent. The document
    // is still made with its text, and the lack of a window is logged.
    void documentWithoutMainWindow()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>x</p>"), QStringLiteral("x"));
        vlmtest::MessageCapture cap;
        NoteDocument* doc = note->document();
        QVERIFY(cap.contains(QStringLiteral("expected main window")));
        QVERIFY(doc && !doc->parent());
        QCOMPARE(doc->toPlainText(), QStringLiteral("x"));
    }

    void editsAreSavedBack()
    {
        NoteScene s;
        mt::MarkRecorder rec;
        // No document has been opened yet, so there is nothing to save and the note must not be
        // marked as changed.
        s.note->saveIfModified();
        QVERIFY(rec.marks.empty());
        QTextCursor c = s.endCursor();
        c.insertText(QStringLiteral(" more"));
        QVERIFY(s.note->document()->isModified());
        s.note->saveIfModified();
        QCOMPARE(s.note->plainText(), QStringLiteral("start more"));
        QVERIFY(!s.note->html().contains(QStringLiteral("charset")));
        // The note now holds a full HTML page as Qt writes it, but without a charset declaration.
        QVERIFY(s.note->html().startsWith(QStringLiteral("<!DOCTYPE")));
        QCOMPARE(rec.count(s.note, dbp::mk_NOTE_TEXT), 1);
        QVERIFY(!s.note->document()->isModified());
        // The topic is no code item yet, so saving its note gives the outline nothing to repaint.
        QCOMPARE(s.win.viewportRepaints, 0);

        // Nothing is saved while the data database is closed.
        s.m.breakConnection();
        // The save is skipped as a whole: the note keeps its old text and the document stays
        // modified. That flag is what lets a later save pick up the "!" once the connection is
        // back.
        c.insertText(QStringLiteral("!"));
        s.note->saveIfModified();
        QCOMPARE(s.note->plainText(), QStringLiteral("start more"));
        QVERIFY(s.note->document()->isModified());
        s.m.mendConnection();

        // An edit that marks a code item repaints the outline.
        s.topic->setCodeItem(true);
        // Writes the "!" left over from the failed attempt. The topic is a code item by now, so
        // the same save also marks its code as modified.
        s.note->saveIfModified();
        QCOMPARE(s.note->plainText(), QStringLiteral("start more!"));
        QVERIFY(s.topic->isCodeModified());
        QCOMPARE(s.win.viewportRepaints, 1);

        // Open documents are taken as saved by the code-folder sync.
        c.insertText(QStringLiteral("?"));
        // The call has to clear two things together: the modified flag of the open document and
        // the topic's code mark.
        s.topic->resetDocumentsModified();
        QVERIFY(!s.note->document()->isModified());
        QVERIFY(!s.topic->isCodeModified());
    }

    void newContentReloadsTheDocument()
    {
        NoteScene s;
        NoteDocument* doc = s.note->document();
        // The pointer taken before is checked afterwards, so the text has to be replaced inside
        // the open document. A new document would leave the editors on the old one.
        s.note->setContent(QStringLiteral("<p>from the sync</p>"), QStringLiteral("from the sync"));
        QCOMPARE(doc->toPlainText(), QStringLiteral("from the sync"));
        // A reload must not look like an edit, or the next saveIfModified() would write the text
        // back as if the user had typed it.
        QVERIFY(!doc->isModified());
        s.topic->setNoteFromText(QStringLiteral("typed"));
        QCOMPARE(doc->toPlainText(), QStringLiteral("typed"));
    }

    void picturesComeFromTheOwnersImages()
    {
        NoteScene s;
        auto* image = new ktImageAttachment(QStringLiteral("pic.png"), QStringLiteral("/src/pic.png"));
        s.topic->addImage(image);
        VLM_STORED(s.topic->ensurePersistant(0, ktItem::pf_ALL));
        // Wider than the 768 pixels a note shows, so that scaling can be seen below.
        QVERIFY(it::writePicture(image->imageFilePath(), 1600, 1200));
        // A picture in the owner's picture folder that no image names.
        QVERIFY(it::writePicture(s.topic->noteImageFolder() + QStringLiteral("loose.png"), 20, 10));
        NoteDocument* doc = s.note->document();
        // The HTML names pictures without a folder. This URL is the base that Qt resolves such
        // names against, and it leads to loose.png although no image of the topic has that name.
        QCOMPARE(doc->metaInformation(QTextDocument::DocumentUrl),
                 QUrl::fromLocalFile(s.topic->noteImageFolder()).toString());

        const QVariant pic = doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic.png")));
        // Scaled to a width of 768 with the proportions kept: 1200 * 768 / 1600 = 576.
        QCOMPARE(pic.value<QPixmap>().size(), QSize(768, 576));

        vlmtest::MessageCapture cap;
        // The search among the owner's images fails and is logged, then the file is still loaded
        // from the folder. At 20 x 10 it is small enough to keep its size.
        const QVariant loose = doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("loose.png")));
        QVERIFY(cap.contains(QStringLiteral("loadResource - image not found")));
        QCOMPARE(loose.value<QPixmap>().size(), QSize(20, 10));
        cap.clear();
        // Same log message, but here there is no file to fall back on either, so the result is an
        // invalid variant.
        QVERIFY(!doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("gone.png"))).isValid());
        QVERIFY(cap.contains(QStringLiteral("loadResource - image not found")));
    }

    void pastedHtmlFetchesItsPictures()
    {
        NoteScene s;
        // Three of the six pictures qualify: http or https, with a png, jpg or jpeg ending. The
        // others have an unknown ending, no ending, or the file scheme.
        const QString html = QStringLiteral(
            "<p>a<img src=\"http://pics.test/one.png\">b<img src=\"https://pics.test/p/Two.JPG?w=5\">"
            "<img src=\"http://pics.test/three.jpeg\"><img src=\"http://pics.test/short.gi\">"
            "<img src=\"http://pics.test/noext\"><img src=\"file:///tmp/local.png\"></p>");
        vlmtest::MessageCapture cap;
        QTextCursor c = s.endCursor();
        s.note->insertHtml(html, c);

        QCOMPARE(int(s.topic->images().size()), 3);
        QStringList names;
        QStringList sources;
        // Each image is stored at once, before its file has arrived; until then it counts as
        // pending.
        for (snc::image* i : s.topic->images()) {
            auto* img = static_cast<ktImageAttachment*>(i);
            names << img->fileName();
            sources << img->sourceRef();
            QVERIFY(img->isDownloadPending());
            QVERIFY(img->id() > 0);
        }
        // The source keeps the address as it was pasted, with its upper case and its query.
        QCOMPARE(sources, (QStringList{"http://pics.test/one.png", "https://pics.test/p/Two.JPG?w=5",
                                       "http://pics.test/three.jpeg"}));
        // The ending comes from the path without the query and in lower case: Two.JPG?w=5 gives
        // .jpg.
        QVERIFY(names[0].endsWith(QStringLiteral(".png")) && names[1].endsWith(QStringLiteral(".jpg"))
                && names[2].endsWith(QStringLiteral(".jpeg")));
        // The new names must differ from one another and must not be built from the names in the
        // addresses, since two sites may use the same one.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);
        for (const QString& n : names)
            QVERIFY(!n.startsWith(QStringLiteral("one")) && !n.startsWith(QStringLiteral("three")));
        // The pending names come back as a sorted set, so the list is turned into a set before the
        // two are compared.
        QCOMPARE(std::set<QString>(names.begin(), names.end()), s.note->pendingImageNames());

        // The text refers to the new names; the pictures left alone keep
        // theirs.
        const QStringList inText = pictureNames(s.note->document());
        // The images were added in text order, so the first three names in the text are those of
        // the album, in the same order.
        QCOMPARE(inText.mid(0, 3), names);
        QCOMPARE(inText.mid(3), (QStringList{"http://pics.test/short.gi", "http://pics.test/noext",
                                             "file:///tmp/local.png"}));
        for (const QString& n : names)
            QVERIFY(s.note->html().contains(n));
        QVERIFY(cap.contains(QStringLiteral("picture not fetched, only http and https are: scheme 'file'")));
        // insertHtml() saves the note itself: the new names are already in html(), although the
        // test has not called saveIfModified().
        QVERIFY(!s.note->document()->isModified());
        // One refresh for the whole paste, not one for each picture.
        QCOMPARE(s.win.imageViews, std::vector<ktItem*>{s.topic});

        // The downloads come one after the other; each picture goes into
        // the open document when its file is there.
        QCOMPARE(s.win.downloads.size(), 1);
        // Three rounds are enough. The limit of 5 ends the loop if the same picture were requested
        // over and over.
        int rounds = 0;
        while (!s.win.downloads.isEmpty() && rounds++ < 5)
            dbp::finishImageDownload(s.win.downloads.takeFirst(), it::pngBytes(40, 30));
        QVERIFY(s.note->pendingImageNames().empty());
        // An entry is true when both flags of the refresh were set. Every finished picture causes
        // one such refresh and one save of the open notes.
        QCOMPARE(s.win.albumRefreshes, (QList<bool>{true, true, true}));
        QCOMPARE(s.win.noteSaves, 3);
        for (const QString& n : names) {
            const QVariant pic = s.note->document()->resource(QTextDocument::ImageResource, QUrl(n));
            // The picture is now served at its own size, as 40 x 30 needs no scaling.
            QCOMPARE(pic.value<QPixmap>().size(), QSize(40, 30));
        }
    }

    void htmlWithoutPicturesGoesInAsItIs()
    {
        NoteScene s;
        QTextCursor c = s.endCursor();
        s.note->insertHtml(QStringLiteral("<p><b>bold</b> words</p>"), c);
        QVERIFY(s.topic->images().empty());
        QVERIFY(s.win.downloads.isEmpty());
        // The stored text has the words without a separate save, as with pasted pictures.
        QVERIFY(s.note->plainText().endsWith(QStringLiteral("bold words")));
        // Qt writes bold text as a style with a weight when it exports HTML, so the test looks for
        // the weight and not for the b tag that went in.
        QVERIFY(s.note->html().contains(QStringLiteral("font-weight:600")));
    }

    void imageFilesAreCopiedIntoTheAlbum()
    {
        NoteScene s;
        const QString a = s.m.m_dir.file(QStringLiteral("Sea.PNG"));
        const QString b = s.m.m_dir.file(QStringLiteral("hill.jpg"));
        QVERIFY(it::writePicture(a, 2000, 1000));
        QVERIFY(it::writePicture(b, 50, 80));
        vlmtest::MessageCapture cap;
        QTextCursor c = s.endCursor();
        // The missing file stands between two good ones, to show that it is skipped and the rest
        // of the list still goes in.
        s.note->insertImageFiles({a, s.m.m_dir.file(QStringLiteral("missing.png")), b}, c);

        QCOMPARE(int(s.topic->images().size()), 2);
        auto* first = static_cast<ktImageAttachment*>(s.topic->images()[0]);
        auto* second = static_cast<ktImageAttachment*>(s.topic->images()[1]);
        QVERIFY(first->id() > 0 && second->id() > 0);
        // The image remembers the full path of the file it was copied from, while the text below
        // refers to it by its file name in the album.
        QCOMPARE(first->sourceRef(), a);
        QCOMPARE(pictureNames(s.note->document()), (QStringList{first->fileName(), second->fileName()}));
        QVERIFY(s.note->html().contains(first->fileName()));
        QVERIFY(!s.note->document()->isModified());
        // Again a single refresh, this time for two pictures.
        QCOMPARE(s.win.imageViews, std::vector<ktItem*>{s.topic});
        const QVariant pic = s.note->document()->resource(QTextDocument::ImageResource, QUrl(first->fileName()));
        // 2000 x 1000 scaled to a width of 768 gives a height of 1000 * 768 / 2000 = 384.
        QCOMPARE(pic.value<QPixmap>().size(), QSize(768, 384));
    }

    void textFilesAreInsertedAsPlainText()
    {
        NoteScene s;
        const QString path = s.m.m_dir.file(QStringLiteral("t.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One file tries three things: a leading line break that must survive, markup that must
        // stay visible text, and accented letters. Each of those takes two bytes in UTF-8, so
        // reading them as single bytes would show as extra characters.
        f.write(QStringLiteral("\n<b>not bold</b> \u00e9t\u00e9").toUtf8());
        f.close();
        QTextCursor c = s.endCursor();
        QVERIFY(s.note->insertTextFile(QUrl::fromLocalFile(path), c));
        QCOMPARE(s.note->plainText(), QStringLiteral("start\n<b>not bold</b> \u00e9t\u00e9"));

        vlmtest::MessageCapture cap;
        const QString missing = s.m.m_dir.file(QStringLiteral("none.txt"));
        // A file that can't be opened gives false and a log entry, and the text inserted before
        // stays as it was.
        QVERIFY(!s.note->insertTextFile(QUrl::fromLocalFile(missing), c));
        QVERIFY(cap.contains(QStringLiteral("failed to open text file: ") + missing));
        QCOMPARE(s.note->plainText(), QStringLiteral("start\n<b>not bold</b> \u00e9t\u00e9"));
    }

    // A file handed over that is too large, not text or not a regular file
    // inserts nothing, leaves the stored note as it was and is named in a
    // message; one at the cap goes in whole.
    void refusedTextFilesInsertNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The sizes in the messages follow from the test: 5 * 1024 bytes are shown as 5 KB,
        // against the limit of 4 KB set in the test function.
        QTest::newRow("over the cap") << "over" << "The file '%1' is too large (5 KB; the limit for text files is 4 KB) and was not read.";
        QTest::newRow("200 MB sparse") << "sparse" << "The file '%1' is too large (200.0 MB; the limit for text files is 4 KB) and was not read.";
        QTest::newRow("binary") << "binary" << "The file '%1' is not a text file and was not read.";
        QTest::newRow("folder") << "folder" << "The file '%1' is not a regular file and was not read.";
#ifdef Q_OS_UNIX
        // Opening a fifo for reading normally blocks until someone writes to it, so it has to be
        // recognised by its type before it is opened. Without mkfifo() the row is left out.
        QTest::newRow("fifo") << "fifo" << "The file '%1' is not a regular file and was not read.";
#endif
    }
    void refusedTextFilesInsertNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        NoteScene s;
        vlmtest::ScriptedPrompter prompter;
        // The limit is a setting shared by the whole program. A failed QVERIFY returns early, so
        // the destructor puts back 2048 on every way out.
        struct Cap {
            Cap() { AppSettings::setMaxTextFileKb(4); }
            ~Cap() { AppSettings::setMaxTextFileKb(2048); }
        } cap;
        const QString path = s.m.m_dir.file(QStringLiteral("in.txt"));
        QFile f(path);
        // resize() gives the sparse file its length without writing 200 MB of data. The binary
        // content is passed with its length of 6, as the array would otherwise end at the first
        // zero byte.
        if (kind == "over" || kind == "sparse" || kind == "binary") {
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == "over")
                QVERIFY(f.write(QByteArray(5 * 1024, 'x')) == 5 * 1024);
            else if (kind == "sparse")
                QVERIFY(f.resize(qint64(200) * 1024 * 1024));
            else
                QVERIFY(f.write(QByteArray("PK\x03\x04\0\0", 6)) == 6);
            f.close();
        } else if (kind == "folder") {
            // A folder with the name of a text file, so the name alone gives no hint.
            QVERIFY(QDir().mkpath(path));
#ifdef Q_OS_UNIX
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        }
        QTextCursor c = s.endCursor();
        QVERIFY(!s.note->insertTextFile(QUrl::fromLocalFile(path), c));
        // Exactly one message for each refused file, with the path in the notation of the
        // platform.
        QCOMPARE(prompter.asked().size(), 1);
        QCOMPARE(prompter.last().text, message.arg(QDir::toNativeSeparators(path)));
        QCOMPARE(s.note->plainText(), QStringLiteral("start"));
        QVERIFY(!s.note->document()->isModified());
        // Reads the row directly, because the note in memory could be unchanged while the table is
        // not.
        QSqlQuery q(dbp::dataDB()->connection());
        QVERIFY(q.exec(QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE nid=%1").arg(s.note->id())));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("start"));

        // At the cap it is read whole.
        QVERIFY(QFile::remove(path) || QDir().rmdir(path));
        // Whatever was refused has been removed first, with rmdir() for the folder, which
        // QFile::remove() can't delete. A folder can't be opened for writing, and a fifo would
        // block here without a reader.
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray(4 * 1024, 'y')) == 4 * 1024);
        f.close();
        // The limit is inclusive: 4096 bytes pass, where 5120 were refused. The cursor is still
        // behind "start", since the refused call inserted nothing.
        QVERIFY(s.note->insertTextFile(QUrl::fromLocalFile(path), c));
        QCOMPARE(s.note->plainText(), QStringLiteral("start") + QString(4 * 1024, 'y'));
    }

private:
    // Set by init() and compared in cleanup() once the deferred deletes are done.
    int m_startObjects = 0;
};

QTEST_MAIN(NoteDocumentTest)
#include "tst_note_document.moc"
