// The media store: unique names, owner folders, refused names, scaled
// loading and stored images.
#include "../model/modelfixture.h"
#include "snc-fixture.h"
#include "pictures.h"

#include "db/db-paths.h"
#include "frame/installation-id.h"
#include "frame/safe-names.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QImageIOHandler>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

namespace {
// The installation id is made at this moment: "2000".
const qint64 kIdMade = 1351180607 + 0x2000;
// Names are made at this moment: T = 0x5000.
const qint64 kNow = 1351180607 + 0x5000;

// Leaves an empty file, which is enough to make a name count as taken. An existing file of that
// name would be emptied.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// A JPEG as a phone writes it: stored w x h, left half red and right half
// blue, with the orientation tag 6 (turn 90 degrees clockwise to show it),
// so it shows h x w with red on top.
QString writeTurnedPhoto(const QString& dir, const QString& name, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    // The JPEG is made in memory first, because the orientation tag has to be put in between its
    // start marker and the rest of its data.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // An APP1 segment right after the start marker: "Exif", a big-endian
    // TIFF header and one IFD entry, Orientation (0x0112, SHORT) = 6.
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008"
                                                "0001"
                                                "011200030000000100060000"
                                                "00000000");
    // The two zero bytes are added by count, as a string literal would end at the first of them.
    // The body is 4 + 2 + 26 = 32 bytes long.
    const QByteArray body = QByteArray("Exif", 4) + QByteArray(2, '\0') + tiff;
    QByteArray app1 = QByteArray::fromHex("ffe1");
    // The length field counts its own two bytes but not the marker, high byte first: 32 + 2 = 34
    // is written as 00 22.
    app1.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff)).append(body);
    // Position 2 lies just behind the start marker, which is two bytes long.
    jpeg.insert(2, app1);
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
        return QString();
    return path;
}

// Red on top and blue at the bottom of a picture shown upright.
bool redOnTop(const QImage& image)
{
    // The samples lie in the middle column at one fifth and four fifths of the height, well away
    // from the seam; in a picture of 20 x 40 they are (10, 8) and (10, 32). The colour limits are
    // loose because JPEG and scaling shift the colours a little. A picture that was not turned
    // already fails by being wider than high.
    const QColor top = image.pixelColor(image.width() / 2, image.height() / 5);
    const QColor bottom = image.pixelColor(image.width() / 2, image.height() * 4 / 5);
    return image.height() > image.width() && top.red() > 200 && top.blue() < 60 && bottom.blue() > 200
        && bottom.red() < 60;
}

QString writeImage(const QString& dir, const QString& name, int w, int h)
{
    const QString path = dir + QLatin1Char('/') + name;
    vlmtest::writePicture(path, w, h);
    return path;
}
} // namespace

// Qt Test calls init() and cleanup() around every test and every data row, so each begins with an
// empty data folder, a fixed clock, no reserved names and an owner with id 17. Exact names such as
// "photo2000-5001-1.jpg" can be expected only because both the installation id and the clock are
// fixed.
class TestMedia : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstAndTakenNames();
    void timeValuesWithinOneSecond();
    void reservedUntilCleared();
    void sourceForms_data();
    void sourceForms();
    void bareSuffixGetsGeneratedStem();
    void namesUniqueAcrossThreads();
    void ownerChecks();
    void pathHelpers();
    void refusedNames_data();
    void refusedNames();
    void loadScaled_data();
    void loadScaled();
    void loadScaledFailures();
    void makeMedia();
    void storeImageForOwner();
    void imageAttachment();
    void orientationTagIsApplied();
    void hugeDeclaredSizeIsRefused();
    void emojiNameKeepsItsFile();

private:
    vlmtest::TempDataRoot* m_root = nullptr;
    // Stands still until a test moves it, so time passes only where a test says so.
    vlmtest::FixedClock* m_clock = nullptr;
    fx::Node* m_owner = nullptr;
    // The media base folder below the temporary root; the expected paths are built from it.
    QString m_db;
};

void TestMedia::init()
{
    m_root = new vlmtest::TempDataRoot;
    m_clock = new vlmtest::FixedClock(kIdMade);
    // Asking for the id here makes it while the clock still shows the earlier moment. If the first
    // request came after the next line, the id would carry the later time and every generated name
    // would change.
    QCOMPARE(dbp::installationId(), QStringLiteral("2000"));
    m_clock->set(QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC));
    m_db = m_root->path() + "/db";
    QVERIFY(QDir().mkpath(m_db));
    dbp::setMediaBaseDir(m_db);
    // Reservations are kept in memory for the whole process, so those of the previous test would
    // otherwise still block names.
    dbp::clear_reserved_media_names();
    m_owner = new fx::Node("owner");
    // Set by hand, without a database. The owner's folders are named after this id, hence "mp/17"
    // in the paths.
    m_owner->m_id = 17;
}

// Undone in the reverse order of init(), with the data folder going last.
void TestMedia::cleanup()
{
    m_owner->release();
    delete m_clock;
    delete m_root;
}

void TestMedia::firstAndTakenNames()
{
    const QString first = dbp::get_new_sub_image_cache_file_name(m_owner, "/pics/Photo.JPG");
    QCOMPARE(first, QStringLiteral("photo.jpg"));
    // Asking for a name also creates the owner's folder, so a caller can write the file straight
    // away.
    QVERIFY(QDir(m_db + "/mp/17").exists());
    // Written to disk, and the reservation forgotten: the disk alone still
    // makes the next name different.
    touch(m_db + "/mp/17/photo.jpg");
    dbp::clear_reserved_media_names();
    m_clock->advance(1);
    const QString second = dbp::get_new_sub_image_cache_file_name(m_owner, "/other/PHOTO.jpg");
    // A taken name gets the installation id, the time value in hex and a counter: "photo" + "2000"
    // + "-5001" + "-1". The case of the source does not matter, as names are compared and kept in
    // lower case.
    QCOMPARE(second, QStringLiteral("photo2000-5001-1.jpg"));
    const QString third = dbp::get_new_sub_image_cache_file_name(m_owner, "/other/photo.jpg");
    // The clock has not moved since the second name, so the time value would repeat and is raised
    // by one to 5002.
    QCOMPARE(third, QStringLiteral("photo2000-5002-1.jpg"));
}

void TestMedia::timeValuesWithinOneSecond()
{
    // T, T + 1, then T again: only the previous value is compared, and the
    // reserved names keep the results apart.
    QStringList names;
    for (int i = 0; i < 4; ++i)
        names << dbp::get_new_sub_image_cache_file_name(m_owner, "a.png");
    // The first name needs no addition but still uses up 5000. The second request finds the same
    // time and takes 5001. The third compares 5000 with 5001, sees a difference and keeps 5000.
    // The fourth is raised to 5001 again, where "-1" is taken, so the counter goes to 2.
    QCOMPARE(names, QStringList({"a.png", "a2000-5001-1.png", "a2000-5000-1.png", "a2000-5001-2.png"}));
}

void TestMedia::reservedUntilCleared()
{
    QCOMPARE(dbp::get_new_sub_image_cache_file_name(m_owner, "x.png"), QStringLiteral("x.png"));
    // No file has been written, so the reservation alone keeps the second request from getting the
    // same name.
    QVERIFY(dbp::get_new_sub_image_cache_file_name(m_owner, "x.png") != QStringLiteral("x.png"));
    dbp::clear_reserved_media_names();
    QCOMPARE(dbp::get_new_sub_image_cache_file_name(m_owner, "x.png"), QStringLiteral("x.png"));
    // Another owner has its own folder.
    QCOMPARE(dbp::newMediaFileNameForOwnerId(18, "x.png"), QStringLiteral("x.png"));
}

void TestMedia::sourceForms_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    // The stem ends at the first dot and the suffix starts after the last one, so the part between
    // them, "2013", is dropped.
    QTest::newRow("two dots") << "/p/Holiday.2013.JPG" << "holiday.jpg";
    // Backslashes separate folders on every platform, as a source path may come from another
    // system.
    QTest::newRow("windows path") << "C:\\Users\\me\\Cat.PNG" << "cat.png";
    QTest::newRow("url") << "http://example.com/img/Logo.png" << "logo.png";
    // The stem is cut to 64 characters; the suffix is not counted in that.
    QTest::newRow("100 characters") << "/p/" + QString(100, QLatin1Char('A')) + ".png"
                                    << QString(64, QLatin1Char('a')) + ".png";
    QTest::newRow("parent parts") << "../../x/../Evil.png" << "evil.png";
    QTest::newRow("control character") << QString("/p/a") + QChar(1) + "b.bmp" << "a_b.bmp";
    QTest::newRow("colon in base") << "/p/a:b.png" << "a_b.png";
    // The slash makes "p" the last part of the path. It has no suffix, so it gets the default,
    // "png".
    QTest::newRow("odd suffix") << "/p/pic.j/p" << "p.png";
    QTest::newRow("suffix with junk") << "/p/pic.jp?g" << "pic.jpg";
    // The dot in the folder's name must not be mistaken for the start of a suffix.
    QTest::newRow("dot folder, no suffix") << "/p.d/readme" << "readme.png";
    // The cut keeps characters whole: an emoji is two UTF-16 units.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x99\x82");
    // 63 letters and an emoji make 65 units. A cut at 64 would go through the middle of the emoji,
    // so it is dropped whole and 63 letters remain.
    QTest::newRow("63 letters and an emoji") << "/p/" + QString(63, QLatin1Char('B')) + emoji + ".png"
                                             << QString(63, QLatin1Char('b')) + ".png";
    // Here 62 + 2 is exactly 64, so the emoji stays and the "x" behind it is what falls away.
    QTest::newRow("62 letters and an emoji") << "/p/" + QString(62, QLatin1Char('B')) + emoji + "x.png"
                                             << QString(62, QLatin1Char('b')) + emoji + ".png";
    // Half an emoji is not a character and cannot be written as valid UTF-8, so it is replaced
    // like a control character.
    QTest::newRow("lone surrogate") << "/p/a" + emoji.left(1) + "b.png" << "a_b.png";
    QTest::newRow("emoji alone") << "/p/" + emoji + ".JPG" << emoji + ".jpg";
}

void TestMedia::sourceForms()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    // Each row starts with nothing reserved, so the cleaned name comes back without any addition.
    QCOMPARE(dbp::get_new_sub_image_cache_file_name(m_owner, source), name);
}

void TestMedia::bareSuffixGetsGeneratedStem()
{
    // A source that is nothing but a known suffix leaves no stem, so the installation id and the
    // time value take its place. Compare "readme" above, which is kept as a stem.
    QCOMPARE(dbp::get_new_sub_image_cache_file_name(m_owner, "png"), QStringLiteral("2000-5000.png"));
    QCOMPARE(dbp::get_new_sub_image_cache_file_name(m_owner, "JPG"), QStringLiteral("2000-5001.jpg"));
    // The time value has gone back to 5000, where the first call already took "2000-5000.png", so
    // a counter is added.
    QCOMPARE(dbp::get_new_sub_image_cache_file_name(m_owner, "png"), QStringLiteral("2000-5000-1.png"));
    // A hidden-file name has no base either.
    const QString hidden = dbp::get_new_sub_image_cache_file_name(m_owner, "/p/.png");
    QVERIFY(hidden.startsWith(QLatin1String("2000-")));
    QVERIFY(dbp::isPlainFileName(hidden));
}

void TestMedia::namesUniqueAcrossThreads()
{
    const int threads = 8;
    const int perThread = 100;
    // Made at full size before the threads start, so the pointers to its lists stay valid. Each
    // thread writes to its own list and no lock is needed here.
    QVector<QStringList> results(threads);
    QList<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        QStringList* out = &results[t];
        // All the threads ask for the same source while the clock stands still, the hardest case
        // for the names: time cannot tell them apart, so checking and reserving a name must happen
        // as one step.
        workers << QThread::create([this, out] {
            for (int i = 0; i < perThread; ++i)
                *out << dbp::get_new_sub_image_cache_file_name(m_owner, "/p/Photo.JPG");
        });
        workers.last()->start();
    }
    for (QThread* w : workers) {
        // Waiting comes before the deletion, as a running thread object must not be destroyed, and
        // before the lists are read below.
        QVERIFY(w->wait(60000));
        delete w;
    }
    QSet<QString> all;
    for (const QStringList& r : results)
        for (const QString& n : r) {
            QVERIFY(n.startsWith(QLatin1String("photo")) && n.endsWith(QLatin1String(".jpg")));
            all.insert(n);
        }
    // The set swallows duplicates, so it reaches 8 * 100 = 800 only if no two threads were given
    // the same name.
    QCOMPARE(all.size(), threads * perThread);
}

void TestMedia::ownerChecks()
{
    vlmtest::MessageCapture capture;
    QCOMPARE(dbp::get_new_sub_image_cache_file_name(nullptr, "a.png"), QString());
    QVERIFY(capture.contains("expected valid owner pointer"));
    // A node that was never stored has no valid id and so no folder. Every helper refuses it with
    // an empty string.
    auto* unstored = new fx::Node;
    QCOMPARE(dbp::get_new_sub_image_cache_file_name(unstored, "a.png"), QString());
    QVERIFY(capture.contains("get_new_sub_image_cache_file_name - expected valid owner OID"));
    QCOMPARE(dbp::make_sub_image_file_path(unstored, "a.png"), QString());
    QVERIFY(capture.contains("expected valid parent folder OID"));
    QCOMPARE(dbp::make_sub_image_thumbnail2_file_path(unstored, "a.png"), QString());
    QVERIFY(capture.contains("make_sub_image_thumbnail_file_path - expected valid owner OID"));
    // Zero is no valid id either; the test is not merely for the value a new node starts with.
    unstored->m_id = 0;
    QCOMPARE(dbp::make_sub_image_file_path(unstored, "a.png"), QString());
    QCOMPARE(dbp::make_sub_image_thumbnail_file_path(unstored, "a.png"), QString());
    unstored->release();
    // One message for each refusal: one for the null owner, three for the unstored node and two
    // for id 0.
    QCOMPARE(capture.errors().size(), 6);
}

void TestMedia::pathHelpers()
{
    QCOMPARE(dbp::make_sub_image_file_path(m_owner, "photo.jpg"), m_db + "/mp/17/photo.jpg");
    QCOMPARE(dbp::make_sub_image_thumbnail_file_path(m_owner, "photo.jpg"), m_db + "/media-aux/mp1/17/photo.jpg");
    QCOMPARE(dbp::make_sub_image_thumbnail2_file_path(m_owner, "photo.jpg"), m_db + "/media-aux/mp2/17/photo.jpg");
    QCOMPARE(dbp::make_sub_image_thumbnail3_file_path(m_owner, "photo.jpg"), m_db + "/media-aux/mp3/17/photo.jpg");
    // The helper creates the folder along with the path, although no file has been written to it.
    QVERIFY(QDir(m_db + "/media-aux/mp3/17").exists());
    QCOMPARE(dbp::mediaFilePathForOwnerId(dbp::MediaThumbs, 17, "photo.jpg"), m_db + "/media-aux/mp1/17/photo.jpg");
}

// All these are names that would lead out of the owner's folder, into one below it, or to no file
// at all. They are refused as they stand and not cleaned up, unlike the source names in
// sourceForms_data(): a stored name has to match its file exactly.
void TestMedia::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../x.png";
    QTest::newRow("deeper parent") << "../../../../etc/passwd";
    QTest::newRow("sub folder") << "a/b.png";
    QTest::newRow("absolute") << "/tmp/x.png";
    QTest::newRow("backslash") << "..\\x.png";
    QTest::newRow("drive") << "C:x.png";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("control") << QString("a") + QChar(0x1b) + ".png";
    QTest::newRow("empty") << "";
}

void TestMedia::refusedNames()
{
    QFETCH(QString, name);
    vlmtest::MessageCapture capture;
    QCOMPARE(dbp::make_sub_image_file_path(m_owner, name), QString());
    QCOMPARE(dbp::make_sub_image_thumbnail_file_path(m_owner, name), QString());
    QCOMPARE(dbp::make_sub_image_thumbnail2_file_path(m_owner, name), QString());
    QCOMPARE(dbp::make_sub_image_thumbnail3_file_path(m_owner, name), QString());
    QCOMPARE(dbp::mediaFilePathForOwnerId(dbp::MediaImages, 17, name), QString());
    // Each of the five calls reports the name once, so no helper drops it silently or reports it
    // twice.
    QCOMPARE(capture.count("invalid media file name"), 5);
}

void TestMedia::loadScaled_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("loaded");
    QTest::newRow("landscape") << QSize(4000, 3000) << QSize(1600, 1200);
    QTest::newRow("portrait") << QSize(1000, 3000) << QSize(400, 1200);
    // For a picture wider than high the width alone sets the scale: 1600 / 2000 = 0.8 gives a
    // height of 1520, which may go beyond the 1200 of the box.
    QTest::newRow("nearly square") << QSize(2000, 1900) << QSize(1600, 1520);
    // Pictures within the box keep their size; they are never enlarged.
    QTest::newRow("small") << QSize(800, 600) << QSize(800, 600);
    // Higher than wide, so the height decides: 1000 * 1200 / 1300 = 923.08, cut to 923.
    QTest::newRow("only too high") << QSize(1000, 1300) << QSize(923, 1200);
}

void TestMedia::loadScaled()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, loaded);
    const QString path = writeImage(m_root->path(), "src.png", stored.width(), stored.height());
    QCOMPARE(dbp::load_scaled(path, 1600, 1200).size(), loaded);
}

void TestMedia::loadScaledFailures()
{
    vlmtest::MessageCapture capture;
    QVERIFY(dbp::load_scaled(m_root->path() + "/none.png", 100, 100).isNull());
    QVERIFY(capture.contains("load-scaled - no-file"));
    const QString junk = m_root->path() + "/junk.png";
    {
        // The block closes the file, so its contents are on disk before the loader opens it.
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image at all");
    }
    QVERIFY(dbp::load_scaled(junk, 100, 100).isNull());
    // Both failures give a null image, so the message is what tells a missing file from an
    // unreadable one.
    QVERIFY(capture.contains("load-scaled - can't read"));
}

void TestMedia::makeMedia()
{
    vlmtest::MessageCapture capture;
    const QString src = writeImage(m_root->path(), "big.png", 2000, 1900);
    const QString image = m_root->path() + "/out.jpg";
    const QString thumb = m_root->path() + "/thumb.jpg";
    QCOMPARE(dbp::make_media(src, image, thumb).size(), QSize(1600, 1520));
    QCOMPARE(QImageReader(image).size(), QSize(1600, 1520));
    // The format follows the suffix of the target; the source was a PNG.
    QCOMPARE(QImageReader(image).format(), QByteArray("jpeg"));
    // Unlike the image, the thumbnail has to fit on both sides: 1600 * 75 / 1520 = 78.9.
    QCOMPARE(QImageReader(thumb).size(), QSize(78, 75)); // fitted into 100 x 75, cut to whole pixels

    // No thumbnail path: only the image, still a success.
    const QString image2 = m_root->path() + "/only.png";
    QVERIFY(!dbp::make_media(src, image2, QString()).isNull());
    QVERIFY(QFile::exists(image2));
    // Checked before the failing cases below, which add errors of their own.
    QVERIFY(capture.errors().isEmpty());

    QVERIFY(dbp::make_media(m_root->path() + "/missing.png", image, thumb).isNull());
    QVERIFY(capture.contains("make_media - no-file"));
    // The target folder is not created on the way, so saving fails and the result is null.
    QVERIFY(dbp::make_media(src, m_root->path() + "/no/such/folder/x.png", thumb).isNull());
    QVERIFY(capture.contains("can't save image"));
}

void TestMedia::storeImageForOwner()
{
    const QString src = writeImage(m_root->path(), "Beach.PNG", 400, 300);
    const dbp::StoredImage stored = dbp::store_image_for_owner(m_owner, src);
    QVERIFY(stored.ok);
    QCOMPARE(stored.fileName, QStringLiteral("beach.png"));
    QCOMPARE(stored.sourceRef, QFileInfo(src).absoluteFilePath());
    // A picture smaller than the limits is stored at its own size. The thumbnail is made in the
    // same step.
    QCOMPARE(QImageReader(m_db + "/mp/17/beach.png").size(), QSize(400, 300));
    QCOMPARE(QImageReader(m_db + "/media-aux/mp1/17/beach.png").size(), QSize(100, 75));

    // A failed store leaves its name reserved.
    vlmtest::MessageCapture capture;
    const dbp::StoredImage failed = dbp::store_image_for_owner(m_owner, m_root->path() + "/gone.png");
    QVERIFY(!failed.ok);
    QCOMPARE(failed.fileName, QStringLiteral("gone.png"));
    // There is no such file on disk, so it is the reservation left by the failed store that makes
    // this name differ.
    QVERIFY(dbp::get_new_sub_image_cache_file_name(m_owner, "gone.png") != QStringLiteral("gone.png"));
}

void TestMedia::imageAttachment()
{
    mt::ModelDb m;
    // The album is stored first because its id names the folder the picture goes to.
    ktTopic* album = m.addStored(m.root, QStringLiteral("album"));
    QVERIFY(album->id() > 0);
    const QString src = writeImage(m_root->path(), "Sea.JPG", 300, 200);

    ktImageAttachment* first = dbp::make_image_attachment(album, src, -1);
    QVERIFY(first);
    QCOMPARE(first->fileName(), QStringLiteral("sea.jpg"));
    QCOMPARE(first->sourceRef(), QFileInfo(src).absoluteFilePath());
    QCOMPARE(first->ownerItem(), album);
    QCOMPARE(QImageReader(first->filePath(ktImageAttachment::fk_IMAGE)).size(), QSize(300, 200));
    QVERIFY(QFile::exists(first->filePath(ktImageAttachment::fk_THUMB_100)));

    // Inserted at the front under a name of its own.
    ktImageAttachment* second = dbp::make_image_attachment(album, src, 0);
    QVERIFY(second);
    // The same source added twice gives two files, so neither attachment depends on the other's.
    QVERIFY(second->fileName() != first->fileName());
    QCOMPARE(album->images().size(), size_t(2));
    QCOMPARE(album->images().front(), second);

    // Nothing stored, nothing inserted.
    vlmtest::MessageCapture capture;
    QVERIFY(!dbp::make_image_attachment(album, m_root->path() + "/none.png", -1));
    QVERIFY(!dbp::make_image_attachment(nullptr, src, -1));
    // Neither refused call changed the album: an attachment is inserted only once its files have
    // been stored.
    QCOMPARE(album->images().size(), size_t(2));
}

// A phone photo comes back upright in its file and in every smaller
// picture; the box applies to it as shown.
void TestMedia::orientationTagIsApplied()
{
    const QString small = writeTurnedPhoto(m_root->path(), "phone.jpg", 40, 20);
    {
        QImageReader check(small); // the photo is what it should be
        // Without this, read() returns the pixels as stored, still lying on their side.
        check.setAutoTransform(true);
        QCOMPARE(check.transformation(), QImageIOHandler::TransformationRotate90);
        QVERIFY(redOnTop(check.read()));
    }
    mt::ModelDb m;
    ktTopic* album = m.addStored(m.root, QStringLiteral("album"));
    ktImageAttachment* img = dbp::make_image_attachment(album, small, -1);
    QVERIFY(img);
    QImageReader stored(img->imageFilePath());
    // The stored file carries no turn any more, because its pixels are already upright. A tag left
    // in place would make a reader turn the picture a second time.
    QCOMPARE(stored.transformation(), QImageIOHandler::TransformationNone);
    QCOMPARE(stored.size(), QSize(20, 40));
    QVERIFY(redOnTop(stored.read()));
    QVERIFY(redOnTop(QImage(img->thumbnailPath1())));
    QVERIFY(redOnTop(img->thumbnail2().toImage()));
    QVERIFY(redOnTop(img->thumbnail3().toImage()));
    // The files of the second and third size are read only after thumbnail2() and thumbnail3()
    // have been asked for; keep this order.
    QVERIFY(redOnTop(QImage(img->thumbnailPath2())));
    QVERIFY(redOnTop(QImage(img->thumbnailPath3())));

    // Shown 1000 x 3000: a portrait, reduced to the box height.
    const QString large = writeTurnedPhoto(m_root->path(), "tall.jpg", 3000, 1000);
    const QImage loaded = dbp::load_scaled(large, 1600, 1200);
    // The turned size decides: 1000 x 3000 is scaled by 1200 / 3000 to 400 x 1200. Scaling as
    // stored would reduce 3000 to 1600 first and end up 1600 high.
    QCOMPARE(loaded.size(), QSize(400, 1200));
    QVERIFY(redOnTop(loaded));
}

// A file that declares more pixels than the cap is refused from its header,
// before any decoding: the decoder never sees it.
void TestMedia::hugeDeclaredSizeIsRefused()
{
    // A PNG header declaring 30000 x 30000 RGB pixels, with a few bytes of
    // data behind it.
    const QByteArray png = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d4948445200007530000075300802000000e9456fed0000000b49444154789c636040050000100001"
        "39bd8f650000000049454e44ae426082");
    const QString path = m_root->path() + "/huge.png";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(png), qint64(png.size()));
    }
    // Reading the size takes the header alone. It shows that the header is sound, so the refusal
    // below is due to the size. Decoded at four bytes a pixel the picture would need 3.6 GB.
    QCOMPARE(QImageReader(path).size(), QSize(30000, 30000));
    vlmtest::MessageCapture capture;
    QVERIFY(dbp::load_scaled(path, 1600, 1200).isNull());
    QVERIFY(capture.contains(QStringLiteral("load-scaled - image too large 30000 x 30000 ") + path));
    // A decoder that had started on the short data could complain in the log as well, so a single
    // line shows that none was used.
    QCOMPARE(capture.lines().size(), 1); // nothing from a decoder
    QVERIFY(dbp::make_media(path, m_root->path() + "/out.png", QString()).isNull());
    QVERIFY(!QFile::exists(m_root->path() + "/out.png"));
}

// An image named after a file of 63 letters and an emoji: the name the
// database keeps is the name of the file on disk, also read back from the
// file by another connection.
void TestMedia::emojiNameKeepsItsFile()
{
    mt::ModelDb m;
    ktTopic* album = m.addStored(m.root, QStringLiteral("album"));
    const QString emoji = QString::fromUtf8("\xf0\x9f\x99\x82");
    // The stem is 65 units long, one more than fits, so the cut falls on the emoji. Half of it
    // would not survive the way to UTF-8 and back, and the name in the database would no longer
    // match the file.
    const QString src = writeImage(m_root->path(), QString(63, QLatin1Char('E')) + emoji + ".png", 30, 20);
    ktImageAttachment* image = dbp::make_image_attachment(album, src, -1);
    QVERIFY(image);
    QVERIFY(dbp::isPlainFileName(image->fileName()));
    // Writes the album and its image to the database, without which the second connection would
    // find no row.
    QVERIFY(album->ensurePersistant(1, ktItem::pf_ALL));
    QString stored;
    {
        // A connection of its own reads what is really in the file and not what the first one may
        // hold. The block ends the query and the handle before removeDatabase(), since Qt warns
        // when a connection still in use is removed.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("emoji-check"));
        c.setDatabaseName(m.db.connection().databaseName());
        QVERIFY(c.open());
        QSqlQuery q(c);
        QVERIFY(q.exec(QStringLiteral("SELECT file_name FROM vlm_images WHERE im_id=%1").arg(image->id())));
        QVERIFY(q.next());
        stored = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("emoji-check"));
    QCOMPARE(stored, image->fileName());
    // The folder holds exactly one file, under the stored name, so no second file was left under a
    // differently cut name.
    QCOMPARE(QDir(m.mediaRoot() + QStringLiteral("/mp/%1").arg(album->id())).entryList(QDir::Files), QStringList(stored));
    QCOMPARE(QImageReader(dbp::mediaFilePathForOwnerId(dbp::MediaImages, album->id(), stored)).size(), QSize(30, 20));
}

QTEST_MAIN(TestMedia)
#include "tst_media.moc"
