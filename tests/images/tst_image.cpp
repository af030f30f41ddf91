// Images of items: their files in the media folders, the derived pictures
// with the rule that stops repeated reads, replacing and deleting files and
// notes, files that are still to come, rows and the identity check.
#include "imagefixture.h"
#include "db-dump.h"
#include "faults.h"

#include "db/vlm-db-schema.h"
#include "frame/utils-img.h"
#include "model/ktnote.h"

#include <QFileInfo>
#include <QPixmap>
#include <QSqlQuery>
#include <QtTest>

using it::Album;

// Checks image attachments against real picture files and a small database. Most tests build an
// Album, act on its image, then compare three things: the files in the owner's media folders, the
// messages held by a MessageCapture and, where rows matter, the database. Methods ending in _data
// feed rows to the test of the same name. A capture sees what is logged while it lives, so it is
// created just before the step it watches. The init and cleanup pair surrounds each row and
// compares the count of live objects.
class ImageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, and again for each data row, so the count
    // taken here belongs to one run alone.
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    // By now the locals of the test function are destroyed, its database and topics included. A
    // higher count than at the start means that an object kept a reference nobody released.
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    // The sizes follow from fitting the source into the box with its proportions kept. For
    // 900x1200 in 100x75 the height decides: 75/1200 of 900 is 56.25, giving 56x75. For 1600x1200
    // in 768x1024 the width decides: 768/1600 of 1200 is 576.
    void derivedPictures_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("made");
        QTest::addColumn<QString>("folder");
        QTest::newRow("100x75 landscape") << 1 << QSize(1600, 1200) << QSize(100, 75) << "media-aux/mp1";
        QTest::newRow("100x75 portrait") << 1 << QSize(900, 1200) << QSize(56, 75) << "media-aux/mp1";
        QTest::newRow("768x1024 landscape") << 2 << QSize(1600, 1200) << QSize(768, 576) << "media-aux/mp2";
        QTest::newRow("768x1024 portrait") << 2 << QSize(900, 1200) << QSize(768, 1024) << "media-aux/mp2";
        QTest::newRow("300x225 landscape") << 3 << QSize(1600, 1200) << QSize(300, 225) << "media-aux/mp3";
        // The source already fits into 300x225, so it keeps its 120x90 and is not enlarged.
        QTest::newRow("small source kept") << 3 << QSize(120, 90) << QSize(120, 90) << "media-aux/mp3";
    }

    // A missing picture is made once from the image file and stored; later
    // calls read the stored file.
    void derivedPictures()
    {
        QFETCH(int, which);
        QFETCH(QSize, source);
        QFETCH(QSize, made);
        QFETCH(QString, folder);
        Album a(source.width(), source.height());
        auto picture = [&] {
            return which == 1 ? a.image->thumbnail1() : which == 2 ? a.image->thumbnail2() : a.image->thumbnail3();
        };
        // Asking for the path must not make the picture, which is why the path is fetched first
        // and the file is then expected to be absent.
        const QString path = which == 1 ? a.image->thumbnailPath1()
            : which == 2               ? a.image->thumbnailPath2()
                                       : a.image->thumbnailPath3();
        QVERIFY(path.endsWith(QStringLiteral("/%1/%2/pic.png").arg(folder).arg(a.topic->id())));
        QVERIFY(!QFile::exists(path));
        {
            // The block ends this capture before the second one starts, so the message about the
            // first making cannot be mistaken for one from the second call.
            vlmtest::MessageCapture cap;
            QCOMPARE(picture().size(), made);
            QVERIFY(cap.contains(QStringLiteral("[created-mp%1]").arg(which)));
            QVERIFY(cap.errors().isEmpty());
        }
        // Reads the stored file itself, as the size returned by the call above says nothing about
        // what reached the disk.
        QCOMPARE(QImage(path).size(), made);
        vlmtest::MessageCapture cap;
        // The picture comes from the stored file this time. The size must match the first answer,
        // and no second creation message may appear.
        QCOMPARE(picture().size(), made);
        QVERIFY(!cap.contains(QStringLiteral("[created-mp")));
    }

    // The caller's box applies to reading a stored 768x1024 picture; a new
    // one is always made for 768x1024.
    void picture768Box()
    {
        Album a(900, 1200);
        // Nothing is stored yet, so the 200x200 box is ignored and the answer has the full size.
        QCOMPARE(a.image->thumbnail2(200, 200).size(), QSize(768, 1024));
        QCOMPARE(QImage(a.image->thumbnailPath2()).size(), QSize(768, 1024));
        // The stored 768x1024 picture is now fitted into 200x200: the height decides, and 200/1024
        // of 768 is 150.
        QCOMPARE(a.image->thumbnail2(200, 200).size(), QSize(150, 200));
        // A call without a box still gets the full size, so the reduced read before it did not
        // replace the stored file.
        QCOMPARE(a.image->thumbnail2().size(), QSize(768, 1024));
    }

    // Both rows end without a picture but at different points: one file exists and cannot be
    // decoded, the other is not there. The tried bit has to hold for both.
    void triedBitStopsRepeatedReads_data()
    {
        QTest::addColumn<bool>("junk");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("unreadable file") << true << "load-scaled - can't read";
        QTest::newRow("missing file") << false << "load-scaled - no-file";
    }

    void triedBitStopsRepeatedReads()
    {
        QFETCH(bool, junk);
        QFETCH(QString, complaint);
        // Without a size the Album writes no image file, which is already the state the missing
        // file row needs.
        Album a;
        if (junk)
            QVERIFY(it::writeJunk(a.image->imageFilePath()));
        vlmtest::MessageCapture cap;
        QVERIFY(a.image->thumbnail2().isNull());
        QCOMPARE(cap.count(complaint), 1);
        // The creation message appears even though the result is null, so it marks an attempt and
        // not a success.
        QVERIFY(cap.contains(QStringLiteral("[created-mp2]")));
        QVERIFY(a.image->thumbnail2().isNull());
        // Another box does not count as a new request: the tried bit belongs to the picture kind,
        // not to the size asked for.
        QVERIFY(a.image->thumbnail2(300, 300).isNull());
        QCOMPARE(cap.count(complaint), 1);
        // Clearing the pending mark alone does not allow another attempt.
        a.image->markFileUpdated(false);
        QVERIFY(a.image->thumbnail2().isNull());
        QCOMPARE(cap.count(complaint), 1);
        // The other pictures have bits of their own.
        QVERIFY(a.image->thumbnail3().isNull());
        // The count rises from 1 to 2 because the 300x225 picture makes its own first attempt,
        // untouched by the failed one for 768x1024.
        QCOMPARE(cap.count(complaint), 2);

        // Passing true sets the pending mark and also clears the tried bits, so the next call
        // reads again and the complaint count goes to 3.
        a.image->markFileUpdated(true);
        QVERIFY(a.image->isDownloadPending());
        QVERIFY(a.image->thumbnail2().isNull());
        QCOMPARE(cap.count(complaint), 3);

        QVERIFY(it::writePicture(a.image->imageFilePath(), 800, 600));
        // A good file is now in place, but the image has not been told. The bit from the last
        // failed attempt still holds, so code that writes the file must call markFileUpdated(true)
        // afterwards.
        QVERIFY(a.image->thumbnail2().isNull());
        a.image->markFileUpdated(true);
        // The 800x600 source is limited by the width: 768/800 of 600 is 576.
        QCOMPARE(a.image->thumbnail2().size(), QSize(768, 576));
        // Making one derived picture leaves the others unmade; each waits until it is asked for.
        QVERIFY(!QFile::exists(a.image->thumbnailPath1()));
        QVERIFY(!QFile::exists(a.image->thumbnailPath3()));
        QVERIFY(!a.image->thumbnail1().isNull());
    }

    // No name, no owner or an owner without row: no path, no picture, and
    // nothing to delete.
    void imageWithoutFiles()
    {
        Album a;
        // A name of blanks counts as no name. The owner is stored here, so the missing name alone
        // is what leaves the paths empty.
        auto* unnamed = new ktImageAttachment(QStringLiteral("  "), QStringLiteral("http://example.com/a.png"));
        QVERIFY(a.topic->addImage(unnamed));
        {
            vlmtest::MessageCapture cap;
            for (auto k : {ktImageAttachment::fk_IMAGE, ktImageAttachment::fk_THUMB_100,
                           ktImageAttachment::fk_PICTURE_768, ktImageAttachment::fk_PICTURE_300})
                QVERIFY(unnamed->filePath(k).isEmpty());
            QVERIFY(!unnamed->imageFileExists());
            QVERIFY(unnamed->thumbnail1().isNull());
            QVERIFY(unnamed->thumbnail2().isNull());
            QVERIFY(unnamed->thumbnail3().isNull());
            // With no path for any of the four kinds there is nothing to remove, and that must
            // pass without an error.
            unnamed->deleteFiles();
            QVERIFY(cap.errors().isEmpty());
        }
        // No topic owns this image, so the Ref keeps it alive for the test and lets go of it at
        // the end.
        mt::Ref<ktImageAttachment> loose(new ktImageAttachment(QStringLiteral("pic.png")));
        vlmtest::MessageCapture cap;
        QVERIFY(loose->imageFilePath().isEmpty());
        QVERIFY(loose->thumbnail1().isNull());
        // A missing owner is reported, while the missing name above passed without errors.
        QVERIFY(cap.contains(QStringLiteral("expected valid owner pointer")));
        // An unstored owner has no folder to delete from.
        ktTopic* fresh = a.m.add(a.m.root, QStringLiteral("fresh"));
        auto* img = new ktImageAttachment(QStringLiteral("pic.png"));
        QVERIFY(fresh->addImage(img));
        cap.clear();
        // The topic was added but not stored, so it has no row id to form a folder name from.
        // Removal with file deletion must still succeed quietly.
        QVERIFY(fresh->removeImage(img, true));
        QVERIFY(cap.errors().isEmpty());
    }

    // A name from a database that is not a plain file name never becomes a
    // path.
    void foreignNameGivesNoPath()
    {
        Album a;
        // Joined to the folder mp/<id>, this name would climb two levels and end at escape.png
        // directly in the media folder, outside the owner's own files.
        auto* evil = new ktImageAttachment(QStringLiteral("../../escape.png"), QString());
        QVERIFY(a.topic->addImage(evil));
        vlmtest::MessageCapture cap;
        QVERIFY(evil->imageFilePath().isEmpty());
        QVERIFY(evil->thumbnail2().isNull());
        QVERIFY(cap.contains(QStringLiteral("invalid media file name")));
    }

    void replaceImage()
    {
        Album a(640, 480);
        a.image->thumbnail2();
        a.image->thumbnail1();
        // Sets the pending mark before the replacement, so that the check of the flags further
        // down has something to find cleared.
        a.image->markFileUpdated(true);
        // The paths are built from the current file name, so they must be collected before
        // replaceImage gives the image a new one.
        const QStringList oldFiles = {a.image->imageFilePath(), a.image->thumbnailPath1(), a.image->thumbnailPath2()};
        const QString src = a.m.mediaRoot() + QStringLiteral("/Holiday.JPG");
        QVERIFY(it::writePicture(src, 2000, 1000));
        mt::MarkRecorder marks;
        vlmtest::MessageCapture cap;
        // The source is 2000x1000 and is stored as 1600x800. The suffix .JPG becomes .jpg in the
        // new name, while the source reference keeps the path as it was given.
        QVERIFY(a.image->replaceImage(src));
        QVERIFY(cap.errors().isEmpty());
        for (const QString& f : oldFiles)
            QVERIFY2(!QFile::exists(f), qPrintable(f));
        QVERIFY(a.image->fileName() != QLatin1String("pic.png"));
        QVERIFY(a.image->fileName().endsWith(QLatin1String(".jpg")));
        QCOMPARE(a.image->sourceRef(), QFileInfo(src).absoluteFilePath());
        QCOMPARE(QImage(a.image->imageFilePath()).size(), QSize(1600, 800));
        // Nobody has called thumbnail1 since the replacement, so replaceImage itself made the
        // small picture.
        QVERIFY(QFile::exists(a.image->thumbnailPath1()));
        // The mask 0x1e covers bits 1 to 4, and all four must be clear once the new file is in
        // place.
        QCOMPARE(a.image->imageFlags() & 0x1e, 0u);
        QCOMPARE(marks.count(a.image, dbp::mk_IMAGE_SOURCE), 1);
        QCOMPARE(marks.count(a.image, dbp::mk_IMAGE_FILE), 1);
        // Made anew from the 1600x800 file: 768/1600 of 800 is 384. A leftover of the old 640x480
        // picture would have given 768x576.
        QCOMPARE(a.image->thumbnail2().size(), QSize(768, 384));
    }

    // Both sources are refused, but only the unreadable one is reported; a missing file just
    // returns false.
    void replaceImageRefused_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("complaint");
        QTest::newRow("unreadable file") << true << true;
        QTest::newRow("missing file") << false << false;
    }

    // The old files and names stay; nothing is left under a new name.
    void replaceImageRefused()
    {
        QFETCH(bool, exists);
        QFETCH(bool, complaint);
        Album a(640, 480);
        a.image->thumbnail3();
        const QString src = a.m.mediaRoot() + QStringLiteral("/broken.png");
        if (exists)
            QVERIFY(it::writeJunk(src));
        // The source lies directly in the media folder, outside these three, so it does not
        // disturb the count. The two files are the image and its 300x225 picture.
        const QStringList before = it::filesIn(a.m, QStringLiteral("mp"), a.topic->id())
            + it::filesIn(a.m, QStringLiteral("media-aux/mp1"), a.topic->id())
            + it::filesIn(a.m, QStringLiteral("media-aux/mp3"), a.topic->id());
        QCOMPARE(before.size(), 2);
        mt::MarkRecorder marks;
        vlmtest::MessageCapture cap;
        QVERIFY(!a.image->replaceImage(src));
        QCOMPARE(cap.contains(QStringLiteral("failed to replace subimage")), complaint);
        QCOMPARE(a.image->fileName(), QStringLiteral("pic.png"));
        QCOMPARE(a.image->sourceRef(), QStringLiteral("/src/pic.png"));
        // No marks may be sent, since a listener would otherwise refresh for a change that did not
        // happen.
        QVERIFY(marks.marks.empty());
        const QStringList after = it::filesIn(a.m, QStringLiteral("mp"), a.topic->id())
            + it::filesIn(a.m, QStringLiteral("media-aux/mp1"), a.topic->id())
            + it::filesIn(a.m, QStringLiteral("media-aux/mp3"), a.topic->id());
        QCOMPARE(after, before);
        QCOMPARE(a.image->thumbnail3().size(), QSize(300, 225));
    }

    // The file refuses the image's row: the old picture files stay (the row
    // still names them), the new one goes, and memory keeps the old names
    // and counter, as the file does. Once the file takes writes again the
    // same change goes through.
    void replaceImageRowRefused()
    {
        Album a(640, 480);
        a.image->thumbnail3();
        const QString file = a.m.db.connection().databaseName();
        const QString src = a.m.mediaRoot() + QStringLiteral("/Holiday.png");
        QVERIFY(it::writePicture(src, 800, 600));
        // Lists the folders anew at each call, so the same lambda serves before the refusal, after
        // it and after the success.
        const auto files = [&a] {
            return it::filesIn(a.m, QStringLiteral("mp"), a.topic->id())
                + it::filesIn(a.m, QStringLiteral("media-aux/mp1"), a.topic->id())
                + it::filesIn(a.m, QStringLiteral("media-aux/mp3"), a.topic->id());
        };
        const QStringList before = files();
        QCOMPARE(before.size(), 2);
        // Keeps the content of the database file itself, to compare later with what the file holds
        // and not with what memory believes.
        const QStringList rows = vlmtest::dumpFile(file);
        const int mdc = a.image->mdc();
        {
            // Writes are refused while this object lives, so the block limits the refusal to a
            // single replaceImage call. The isHeld check makes sure that the refusal is really in
            // force.
            vlmtest::RefusedCommits refused(file, a.m.db.connection());
            QVERIFY(refused.isHeld());
            QVERIFY(!a.image->replaceImage(src));
        }
        QCOMPARE(vlmtest::dumpFile(file), rows);
        QCOMPARE(files(), before);
        QCOMPARE(a.image->fileName(), QStringLiteral("pic.png"));
        QCOMPARE(a.image->sourceRef(), QStringLiteral("/src/pic.png"));
        // The counter must not move for a refused change, or memory would run ahead of the row
        // that was kept.
        QCOMPARE(a.image->mdc(), mdc);
        QCOMPARE(a.image->thumbnail3().size(), QSize(300, 225));

        // The same source is used again, which shows that the refused attempt left nothing behind
        // that blocks a later one.
        QVERIFY(a.image->replaceImage(src));
        QCOMPARE(vlmtest::readFile(file, QStringLiteral("SELECT file_name FROM vlm_images WHERE im_id=%1")
                                             .arg(a.image->id()))
                     .toString(),
                 a.image->fileName());
        QVERIFY(!files().contains(QStringLiteral("pic.png")));
        QVERIFY(a.image->imageFileExists());
    }

    // Deleting files that were never made is no complaint.
    void deleteFiles()
    {
        Album a(320, 240);
        a.image->thumbnail1();
        a.image->thumbnail2();
        // The 300x225 picture is left out on purpose: it was never made, and deleteFiles has to
        // pass over it without a message.
        const QStringList made = {a.image->imageFilePath(), a.image->thumbnailPath1(), a.image->thumbnailPath2()};
        vlmtest::MessageCapture cap;
        a.image->deleteFiles();
        for (const QString& f : made)
            QVERIFY(!QFile::exists(f));
        QVERIFY(!QFile::exists(a.image->thumbnailPath3()));
        QVERIFY(cap.errors().isEmpty());
        QVERIFY(!cap.contains(QStringLiteral("failed to delete image")));
    }

    // Looking whether an image's file is there, and deleting files never
    // made, write nothing: no folder of the owner's is made for them.
    void lookingMakesNoFolder()
    {
        Album a;
        const int owner = a.topic->id();
        QStringList folders;
        // Uses the planned path, which names the file without making its folder. The loop after it
        // confirms this, as otherwise the later checks would prove nothing.
        for (dbp::MediaFolder f : {dbp::MediaImages, dbp::MediaThumbs, dbp::MediaPreviews, dbp::MediaSmall})
            folders << QFileInfo(dbp::plannedMediaFilePath(f, owner, QStringLiteral("pic.png"))).absolutePath();
        for (const QString& folder : folders)
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        vlmtest::MessageCapture cap;
        QVERIFY(!a.image->imageFileExists());
        a.image->deleteFiles();
        for (const QString& folder : folders)
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QVERIFY(cap.errors().isEmpty());
    }

    // Removing an image takes its own notes, rows and list entries, and
    // leaves the owner's other notes alone.
    void removeImageTakesItsNotes()
    {
        Album a(50, 50);
        auto* own = new ktComment(QStringLiteral("<p>own</p>"), QStringLiteral("own"));
        a.topic->addComment(own);
        std::vector<ktComment*> imageNotes;
        for (int i = 0; i < 2; ++i) {
            auto* n = new ktComment(QStringLiteral("<p>img</p>"), QStringLiteral("img"));
            // A caption is in two lists, the topic's and the image's. That is why the topic counts
            // three notes below, one of its own and two of the image.
            a.topic->addComment(n);
            a.image->addComment(n);
            imageNotes.push_back(n);
        }
        QVERIFY(a.topic->ensurePersistant(0, ktItem::pf_ALL));
        QCOMPARE(a.topic->comments().size(), size_t(3));
        // The path is taken while the image still belongs to the topic, because it is needed after
        // the removal.
        const QString file = a.image->imageFilePath();
        QVERIFY(a.topic->removeImage(a.image, true));
        QCOMPARE(a.topic->comments().size(), size_t(1));
        QCOMPARE(a.topic->comments().front(), static_cast<snc::comment*>(own));
        QVERIFY(a.topic->images().empty());
        QVERIFY(!QFile::exists(file));
    }

    // The image row and its captions' rows go in one unit: a caption row
    // that cannot be deleted keeps the image row, the image and the caption.
    void imageDeleteFailsAsAWhole()
    {
        Album a;
        auto* n = new ktComment(QStringLiteral("<p>img</p>"), QStringLiteral("img"));
        a.topic->addComment(n);
        a.image->addComment(n);
        QVERIFY(a.topic->ensurePersistant(0, ktItem::pf_ALL));
        const int imageId = a.image->id();
        // The trigger aborts any delete on vlm_notes, so the caption's row cannot go while the
        // image's row by itself could.
        QSqlQuery hold(a.m.db.connection());
        QVERIFY(hold.exec(QStringLiteral(
            "CREATE TRIGGER hold_notes BEFORE DELETE ON vlm_notes BEGIN SELECT RAISE(ABORT, 'held'); END")));
        vlmtest::MessageCapture cap;
        QVERIFY(!a.image->kill());
        QVERIFY(cap.contains(QStringLiteral("failed to remove image")));
        // The lists in memory must still match the rows after the failure: one image, and one
        // caption known to both topic and image.
        QCOMPARE(a.topic->images().size(), size_t(1));
        QCOMPARE(a.topic->comments().size(), size_t(1));
        QCOMPARE(a.image->imageComments().size(), size_t(1));
        // The file holds both rows still (read on a connection of its own).
        {
            // The inner block is needed: Qt wants the connection object and its queries gone
            // before removeDatabase is called with that name.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("image-reread"));
            other.setDatabaseName(a.m.db.connection().databaseName());
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM vlm_images WHERE im_id=%1").arg(imageId)) && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM vlm_notes WHERE image_id=%1").arg(imageId)) && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("image-reread"));
        // Once the rows can go, both go, and the kill says so.
        QVERIFY(hold.exec(QStringLiteral("DROP TRIGGER hold_notes")));
        // The same call now succeeds, so the failed one left the image in a state from which it
        // can still be deleted.
        QVERIFY(a.image->kill());
        QVERIFY(a.topic->images().empty());
        QVERIFY(a.topic->comments().empty());
    }

    // A name is made only when there is none yet and the source ends in a supported suffix. Case,
    // surrounding blanks and anything from the question mark on do not matter: pic.jpeg?w=200#top
    // gives .jpeg.
    void restoreCacheFileName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("suffix"); // empty: no name made
        QTest::newRow("png") << "" << "http://example.com/a/pic.png" << ".png";
        QTest::newRow("upper-case suffix") << "" << "https://example.com/a/PIC.JPG" << ".jpg";
        QTest::newRow("query after suffix") << "" << "https://example.com/pic.jpeg?w=200#top" << ".jpeg";
        // The name is a single blank, which counts as empty, so a new name is made for it.
        QTest::newRow("padded") << " " << "  http://example.com/x.bmp  " << ".bmp";
        QTest::newRow("unsupported") << "" << "http://example.com/pic.gif" << "";
        QTest::newRow("two letters") << "" << "http://example.com/pic.ps" << "";
        QTest::newRow("no suffix") << "" << "http://example.com/picture" << "";
        QTest::newRow("no source") << "" << "" << "";
        QTest::newRow("has a name") << "kept.png" << "http://example.com/pic.png" << "";
    }

    void restoreCacheFileName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, source);
        QFETCH(QString, suffix);
        Album a;
        auto* img = new ktImageAttachment(fileName, source);
        QVERIFY(a.topic->addImage(img));
        vlmtest::MessageCapture cap;
        img->restoreCacheFileName();
        QVERIFY(cap.errors().isEmpty());
        // Covers both reasons to do nothing, an unusable source and a name already present. The
        // name must stay exactly as it was, and no message may claim a restoration.
        if (suffix.isEmpty()) {
            QCOMPARE(img->fileName(), fileName);
            QVERIFY(!cap.contains(QStringLiteral("restoring-image-cache-file-name-from-ref")));
            return;
        }
        QVERIFY(img->fileName().endsWith(suffix));
        // The name must have a part before the suffix and not be the bare suffix.
        QVERIFY(img->fileName().size() > suffix.size());
        QVERIFY(cap.contains(QStringLiteral("restoring-image-cache-file-name-from-ref ") + img->fileName()));
        // The image has no row of its own yet; a stored owner and a usable name are enough for a
        // path.
        QVERIFY(!img->imageFilePath().isEmpty());
    }

    void importSourceFile_data()
    {
        QTest::addColumn<QString>("source"); // "@" is the test folder
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<bool>("logged");
        QTest::newRow("local picture") << "@/Scan.PNG" << "" << true << false;
        QTest::newRow("padded source") << "  @/Scan.PNG " << "" << true << false;
        QTest::newRow("missing file") << "@/none.png" << "" << false << false;
        QTest::newRow("unreadable") << "@/junk.png" << "" << false << true;
        QTest::newRow("unsupported suffix") << "@/anim.gif" << "" << false << false;
        // Only the name is set and no file is written for it, so a name alone is enough to skip
        // the import.
        QTest::newRow("has a file already") << "@/Scan.PNG" << "pic.png" << false << false;
        QTest::newRow("web address") << "http://example.com/a.png" << "" << false << false;
    }

    void importSourceFile()
    {
        QFETCH(QString, source);
        QFETCH(QString, fileName);
        QFETCH(bool, imported);
        QFETCH(bool, logged);
        Album a;
        const QString dir = a.m.mediaRoot() + QStringLiteral("/in");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(it::writePicture(dir + QStringLiteral("/Scan.PNG"), 400, 300));
        // The copy holds a perfectly readable PNG, so this row can fail on its suffix only and not
        // on its content.
        QVERIFY(QFile::copy(dir + QStringLiteral("/Scan.PNG"), dir + QStringLiteral("/anim.gif")));
        QVERIFY(it::writeJunk(dir + QStringLiteral("/junk.png")));
        source.replace(QLatin1Char('@'), dir);
        auto* img = new ktImageAttachment(fileName, source);
        QVERIFY(a.topic->ensurePersistant(0, ktItem::pf_ALL));
        QVERIFY(a.topic->addImage(img));
        // Gives the new image its row before the import. The mark counted at the end is sent for
        // stored images, as recordBasics shows for setFileName.
        QVERIFY(a.topic->ensurePersistant(0, ktItem::pf_ALL));
        mt::MarkRecorder marks;
        vlmtest::MessageCapture cap;
        QCOMPARE(img->importSourceFile(), imported);
        QCOMPARE(cap.contains(QStringLiteral("unresolved-image")), logged);
        // A refused import leaves the name as given, whether that was empty or pic.png.
        if (!imported) {
            QCOMPARE(img->fileName(), fileName);
            return;
        }
        QVERIFY(img->fileName().endsWith(QLatin1String(".png")));
        // The picture is below the size at which stored images are reduced, so it keeps 400x300,
        // and its small picture is ready without being asked for.
        QCOMPARE(QImage(img->imageFilePath()).size(), QSize(400, 300));
        QCOMPARE(QImage(img->thumbnailPath1()).size(), QSize(100, 75));
        QCOMPARE(marks.count(img, dbp::mk_IMAGE_FILE), 1);
    }

    // Each row after the first changes one property and expects exactly the bit for it. The row
    // with a trailing blank shows that the stored source is compared, not the trimmed one that
    // sourceRef returns.
    void checkIdentity_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        QTest::addColumn<quint32>("mask");
        QTest::newRow("identical") << "" << true << 0u;
        QTest::newRow("sync id") << "syid" << false << quint32(snc::idf_SYID);
        QTest::newRow("owner") << "owner" << false << quint32(snc::idf_PSYID);
        QTest::newRow("source") << "source" << false << quint32(snc::idf_SOURCE_REF);
        QTest::newRow("source by blanks") << "blank" << false << quint32(snc::idf_SOURCE_REF);
        QTest::newRow("file name") << "file" << false << quint32(snc::idf_FILE_NAME);
        QTest::newRow("position") << "position" << false << quint32(snc::idf_PPOS);
    }

    void checkIdentity()
    {
        QFETCH(QString, change);
        QFETCH(bool, same);
        QFETCH(quint32, mask);
        mt::ModelDb m;
        ktTopic* x = m.add(m.root, QStringLiteral("x"));
        ktTopic* y = m.add(m.root, QStringLiteral("y"));
        x->setSyid(QStringLiteral("1-A"));
        // The owners are two different topics, so they can match only through their sync ids.
        // Equal ids make the owners count as the same.
        y->setSyid(change == QLatin1String("owner") ? QStringLiteral("1-B") : QStringLiteral("1-A"));
        // Another image in front moves b to the second place in y, while a stays first in x.
        if (change == QLatin1String("position"))
            QVERIFY(y->addImage(new ktImageAttachment(QStringLiteral("first.png"))));
        auto* a = new ktImageAttachment(QStringLiteral("p.png"), QStringLiteral("http://e.com/p.png"));
        auto* b = new ktImageAttachment(change == QLatin1String("file") ? QStringLiteral("q.png") : QStringLiteral("p.png"),
                                        change == QLatin1String("source")  ? QStringLiteral("http://e.com/q.png")
                                            : change == QLatin1String("blank") ? QStringLiteral("http://e.com/p.png ")
                                                                               : QStringLiteral("http://e.com/p.png"));
        a->setSyid(QStringLiteral("1-C"));
        b->setSyid(change == QLatin1String("syid") ? QStringLiteral("1-D") : QStringLiteral("1-C"));
        QVERIFY(x->addImage(a));
        QVERIFY(y->addImage(b));
        quint32 diff = 0;
        QCOMPARE(a->checkIdentity(b, diff), same);
        QCOMPARE(diff, mask);
        // The difference is added to what the caller found before.
        diff = snc::idf_TITLE;
        // The return value speaks for this comparison alone: identical images still give true
        // although the caller's mask already holds a bit.
        QCOMPARE(a->checkIdentity(b, diff), same);
        QCOMPARE(diff, mask | snc::idf_TITLE);
    }

    void recordBasics()
    {
        Album a;
        ktImageAttachment* img = a.image;
        QCOMPARE(img->typeCode(), 11);
        QCOMPARE(img->typeName(), QStringLiteral("Image"));
        QCOMPARE(img->title(), QStringLiteral("pic.png"));
        QVERIFY(img->isStored());
        QCOMPARE(ownerTopicOf(img), a.topic);
        {
            vlmtest::MessageCapture cap;
            // The title is the file name, so setting it has no effect beyond the message.
            img->setTitle(QStringLiteral("other"));
            QVERIFY(cap.contains(QStringLiteral("NA")));
            QCOMPARE(img->title(), QStringLiteral("pic.png"));
        }
        mt::Ref<ktImageAttachment> padded(new ktImageAttachment(QStringLiteral("a.png"), QStringLiteral("  /x/a.png ")));
        // The blanks are removed on reading only; the stored text keeps them, so it can be written
        // back unchanged.
        QCOMPARE(padded->sourceRef(), QStringLiteral("/x/a.png"));
        QCOMPARE(padded->storedSourceRef(), QStringLiteral("  /x/a.png "));
        QVERIFY(padded->hasSourceRef());
        QVERIFY(!mt::Ref<ktImageAttachment>(new ktImageAttachment(QStringLiteral("b.png"), QStringLiteral(" \t")))
                     ->hasSourceRef());
        QCOMPARE(ownerTopicOf(padded), static_cast<ktTopic*>(nullptr));
        {
            vlmtest::MessageCapture cap;
            // A position has a meaning only within an owner's list. Without an owner the value is
            // refused and the index stays at -1, and storing fails for the same reason.
            padded->setPindex(5000);
            QVERIFY(cap.contains(QStringLiteral("expected valid owner")));
            QCOMPARE(padded->pindex(), -1);
            QVERIFY(!padded->ensurePersistant());
            QVERIFY(cap.contains(QStringLiteral("expected owner: ")));
        }
        // The copy for another item: same content, a content write pending.
        mt::Ref<ktImageAttachment> copy(new ktImageAttachment(padded.get()));
        QCOMPARE(copy->fileName(), QStringLiteral("a.png"));
        QCOMPARE(copy->storedSourceRef(), QStringLiteral("  /x/a.png "));
        QCOMPARE(copy->cloneSource(), padded.get());
        QVERIFY(copy->isPersistanceRequested(snc::np_CONTENT));
        // The copy takes the content but not the identity, so it has no row until it is stored
        // itself.
        QCOMPARE(copy->id(), -1);
        {
            vlmtest::MessageCapture cap;
            // A topic is passed where an image is expected; the call has to notice the wrong type
            // and report it.
            copy->assignSyncAtomicContent(a.topic);
            QVERIFY(cap.contains(
                QStringLiteral("ktImageAttachment::assignSyncAtomicContent - invalid other object pointer")));
        }
        // Marks: the file name only for a stored image; moves always.
        mt::MarkRecorder marks;
        copy->setFileName(QStringLiteral("c.png"));
        QCOMPARE(copy->fileName(), QStringLiteral("c.png"));
        img->setFileName(QStringLiteral("d.png"));
        img->markMoved();
        QCOMPARE(marks.count(copy.get(), dbp::mk_IMAGE_FILE), 0);
        QCOMPARE(marks.count(img, dbp::mk_IMAGE_FILE), 1);
        QCOMPARE(marks.count(img, dbp::mk_IMAGE_POSITION), 1);
        img->setMarked(true);
        // Setting and clearing the pending mark must leave the user's mark alone, though both are
        // flags of the same image.
        img->markFileUpdated(true);
        img->markFileUpdated(false);
        QVERIFY(img->isMarked());
        QVERIFY(!img->isDownloadPending());
    }

    void ensurePersistantNeedsDatabase()
    {
        mt::ModelDb m;
        // The topic is added without being stored, so it has no database to hand on, and the image
        // cannot be written before its owner is.
        ktTopic* fresh = m.add(m.root, QStringLiteral("fresh"));
        auto* img = new ktImageAttachment(QStringLiteral("a.png"));
        QVERIFY(fresh->addImage(img));
        vlmtest::MessageCapture cap;
        QVERIFY(!img->ensurePersistant());
        QVERIFY(cap.contains(QStringLiteral("expected data DB: ")));
        QCOMPARE(img->id(), -1);
    }

    // A row of a real database file fills the image, by column position.
    void setupFromRow()
    {
        mt::ModelDb m;
        QVERIFY(dbp::verifySchema(m.db.connection()));
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        QSqlQuery ins(m.db.connection());
        QVERIFY(ins.prepare(QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name, source_ref, syid, "
                                           "mdc, mvc) VALUES(77, ?, 2000, ?, ?, '1A-2B', 4294967295, 9)")));
        ins.addBindValue(t->id());
        // The apostrophe would end a quoted SQL text early. It is bound as a value and must come
        // back unchanged.
        ins.addBindValue(QStringLiteral("it's.png"));
        ins.addBindValue(QStringLiteral("http://e.com/it's.png"));
        QVERIFY(ins.exec());
        QSqlQuery q(m.db.connection());
        // The order of these columns is what setupDbItem relies on. Moving one here without
        // changing the reader would put values into the wrong fields.
        QVERIFY(q.exec(QStringLiteral("SELECT im_id, file_name, source_ref, imindex, syid, mdc, mvc FROM vlm_images "
                                      "WHERE oid =%1 ORDER BY imindex")
                           .arg(t->id())));
        QVERIFY(q.next());
        auto* img = new ktImageAttachment;
        // The image needs its owner before it is filled, because setupDbItem compares the given
        // database with the owner's.
        QVERIFY(t->appendImage(img));
        vlmtest::MessageCapture cap;
        img->setupDbItem(&m.db, q);
        QVERIFY(cap.errors().isEmpty());
        QCOMPARE(img->id(), 77);
        QCOMPARE(img->fileName(), QStringLiteral("it's.png"));
        QCOMPARE(img->sourceRef(), QStringLiteral("http://e.com/it's.png"));
        QCOMPARE(img->pindex(), 2000);
        QCOMPARE(img->syid(), QStringLiteral("1A-2B"));
        // The row holds 4294967295, which is 2^32 - 1 and too large for a signed 32-bit int; the
        // same bits read as -1.
        QCOMPARE(img->mdc(), -1);
        QCOMPARE(img->mvc(), 9);
        QCOMPARE(img->dataDb(), &m.db);
        // Filling the image also makes it known to the database object, so it can be found by its
        // id.
        QCOMPARE(m.db.findImage(77), img);

        // Loaded into a database that is not the owner's.
        VlmDB other;
        auto* stray = new ktImageAttachment;
        QVERIFY(t->appendImage(stray));
        cap.clear();
        stray->setupDbItem(&other, q);
        QVERIFY(cap.contains(QStringLiteral("inconsistant DB object pointer")));
        // With false the image is taken out of the list but not let go, so the test must release
        // it itself or cleanup would count one object too many.
        QVERIFY(t->removeImage(stray, false));
        stray->release();
    }

    void makeImageAttachment()
    {
        Album a;
        const QString src = a.m.mediaRoot() + QStringLiteral("/Photo.png");
        QVERIFY(it::writePicture(src, 3200, 1200));
        // Position -1 appends and 0 puts the image in front, so the album's own picture ends up
        // between the two at index 1.
        ktImageAttachment* last = dbp::make_image_attachment(a.topic, src, -1);
        QVERIFY(last);
        ktImageAttachment* first = dbp::make_image_attachment(a.topic, src, 0);
        QVERIFY(first);
        QCOMPARE(a.topic->images().size(), size_t(3));
        QCOMPARE(a.topic->imageAt(0), first);
        QCOMPARE(a.topic->imageAt(2), last);
        // Both come from the same source file, so the stored names must differ or one image would
        // overwrite the other's file.
        QVERIFY(first->fileName() != last->fileName());
        QCOMPARE(last->sourceRef(), QFileInfo(src).absoluteFilePath());
        // The source is 3200x1200 and is halved to 1600x600. For the small picture 100/1600 of 600
        // is 37.5, which comes out as 37.
        QCOMPARE(QImage(last->imageFilePath()).size(), QSize(1600, 600));
        QCOMPARE(QImage(last->thumbnailPath1()).size(), QSize(100, 37));

        const QString junk = a.m.mediaRoot() + QStringLiteral("/junk.png");
        QVERIFY(it::writeJunk(junk));
        vlmtest::MessageCapture cap;
        // A failed call returns null and must not leave a half-made image in the topic, so the
        // list still holds three.
        QVERIFY(!dbp::make_image_attachment(a.topic, junk, -1));
        QVERIFY(!dbp::make_image_attachment(a.topic, a.m.mediaRoot() + QStringLiteral("/none.png"), 1));
        QCOMPARE(a.topic->images().size(), size_t(3));
    }

private:
    // Set by init and compared by cleanup, so it holds the count for the run in progress.
    int m_startObjects = 0;
};

// Supplies the main function with the application object that Qt's pixmap classes need. The moc
// file is included after it because a Q_OBJECT class defined in a .cpp file needs its generated
// code in the same unit.
QTEST_MAIN(ImageTest)
#include "tst_image.moc"
