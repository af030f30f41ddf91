// Albums: the markup owner, deleting and moving marked images (with their
// four files and their notes), reordering, image tabs dropped on images and
// topics, the image preview (clicks, painting, drag events) and dropped
// files and HTML. Every write is checked in the file after reopening it.
#include "app/image-drops.h"
#include "app/image-preview.h"
#include "app/mark-painters.h"
#include "app/markup-owner.h"
#include "app/vlm-model.h"
#include "appfixture.h"
#include "faults.h"
#include "pictures.h"
#include "db/dbp-lifecycle.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"
#include "model/ktnote-doc.h"
#include "scripted-prompter.h"
#include "sync/bk-job.h"
#include "sync/image-files-job.h"
#include "sync/image-import-start.h"
#include "testsupport.h"
#include "db/db-paths.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QImageReader>
#include <QtTest>

using at::AppDb;
using at::FakeCard;
using at::RecordingServices;

namespace {

// A PNG file that declares width x height RGB pixels in its header and
// holds next to no data: a reader sees its size without decoding it.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // PNG stores its integers with the high byte first, so i = 0 takes the top eight bits (shift
    // 24) and i = 3 the lowest (shift 0). A width of 10000, 0x2710, becomes the bytes 00 00 27 10.
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    // PNG's checksum: the CRC-32 of the chunk's type and data.
    const auto crc32 = [](const QByteArray& bytes) {
        // The sum starts with all bits set and is inverted at the end, as PNG's checksum asks.
        // Each byte is worked in from its lowest bit, which is why the register shifts right and
        // the polynomial is the bit-reversed one.
        quint32 c = 0xffffffffu;
        for (char ch : bytes) {
            // Where char is signed, a byte above 0x7f would be widened with ones and flip the
            // upper 24 bits of the sum as well. The cast keeps the change to the low eight bits.
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    };
    const auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        // The length in front counts the data alone, while the checksum covers the type and the
        // data but not the length. Each chunk is therefore 12 bytes longer than its data.
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    // The header's data must be 13 bytes: four for the width, four for the height and the five
    // fixed ones. Only the first eight differ between the rows of the pixel cap test.
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray::fromHex("0802000000");
    // The IDAT bytes are the same eleven for every size, so the whole file is 68 bytes even when
    // it declares 10000 x 10000 pixels. It serves for reading the size; there are no pixels in it
    // to match the header.
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", ihdr)
        + chunk("IDAT", QByteArray::fromHex("789c636040050000100001")) + chunk("IEND", QByteArray());
}


// A card that records what the image views ask of it.
class AlbumCard : public FakeCard {
public:
    // The mode can be changed during a test: dropAtIndexShowsThatImage sets it to 1, after which a
    // refresh updates the tabs and no longer calls showImage. The default 2 lets the image be
    // shown.
    explicit AlbumCard(ktItem* item, int mode = 2) : FakeCard(item), mode(mode) {}
    void activate() override { calls << QStringLiteral("activate"); }
    void updateTabs() override { calls << QStringLiteral("updateTabs"); }
    int viewMode() const override { return mode; }
    void showImage(ktItem* owner, ktImageAttachment* image) override
    {
        // The title and file name go into the record rather than pointers, so a test can compare
        // it with plain text such as "showImage(album,b.png)". All calls share one list, which
        // makes their order part of the comparison.
        calls << QStringLiteral("showImage(%1,%2)").arg(owner->title(), image->fileName());
    }
    int mode;
    QStringList calls;
};

// Services for the image tests: resolving is only noted, while the refresh of the image views
// bypasses the recorder and runs the MainServices code. What an AlbumCard records after a refresh
// therefore comes from the real path.
class ImageServices : public RecordingServices {
public:
    bool resolveCalled = false;
    void resolveImages() override { resolveCalled = true; }
    // The frame's own image views, not the recorder's.
    void refreshImageViews(ktItem* item) override { MainServices::refreshImageViews(item); }
};

// The album import job as the drop sees it: records the request and, when
// asked, makes the images in place and reports back as the job's end does.
struct ImportRecorder {
    QStringList files;
    // Starts at -2, which is neither an index nor the -1 that stands for the end of the album, so
    // a recorder that was never called can be told from one that got a position.
    int position = -2;
    ktItem* owner = nullptr;
    // While false, the request is recorded and the album stays as it was. Set it before the drop,
    // since the starter reads it when it is called.
    bool runImport = false;

    // Installs a starter that captures this, so the recorder must stay at its address for as long
    // as it is installed: keep it as a local of the test and do not copy it. Tests that turn
    // runImport on also need a VlmModel, which takes the refresh call.
    ImportRecorder()
    {
        dbp::ImageImportStarters s;
        s.albums = [this](ktItem* o, const QStringList& f, int p) {
            owner = o;
            files = f;
            position = p;
            if (!runImport)
                return;
            // -1 has to stay -1 for every file, so that each one is appended; counting up from it
            // would put the second file at index 0. From a real index it does count up: position 1
            // with two files gives 1 and then 2, which keeps the files in the order of the drop.
            for (const QString& path : f)
                dbp::make_image_attachment(o, path, p == -1 ? -1 : p++);
            // The images are stored before the refresh is queued. The refresh is handed only the
            // owner's id and runs later, so a test has to wait until pendingAsyncCalls() is 0
            // before it looks at a card.
            VLM_STORED(o->ensurePersistant(1, ktItem::pf_ALL));
            async_call(VlmModel::ac_REFRESH_IMAGES, o->id());
        };
        dbp::setImageImportStarters(s);
    }
    // Takes the starter out again, as it holds a pointer to this object; a later drop would
    // otherwise call into a destroyed recorder.
    ~ImportRecorder() { dbp::setImageImportStarters({}); }
};

// An application database with a separate temporary directory for source pictures, so that the
// files a test imports from never lie among the album's own files and cannot upset the folder
// listings.
struct AlbumDb {
    AppDb db;
    QTemporaryDir sources;

    QString picture(const QString& name, const QColor& color = QColor(40, 120, 200))
    {
        // The content is PNG whatever the name says, and the size is 64 x 48. The same name
        // written twice replaces the earlier source file.
        const QString path = sources.filePath(name);
        vlmtest::writePicture(path, 64, 48, color, "PNG");
        return path;
    }
    // An image of the owner made from a new picture file; with its 768 and
    // 300 pictures too when asked.
    ktImageAttachment* addImage(ktTopic* owner, const QString& name, bool pictures = true)
    {
        // The image is appended and stored before its smaller pictures are asked for. If no
        // attachment was made, the pictures are skipped and the caller gets null.
        ktImageAttachment* img = dbp::make_image_attachment(owner, picture(name), -1);
        VLM_STORED(owner->ensurePersistant(0, ktItem::pf_ALL));
        if (img && pictures) {
            // Called for what they leave on disk: asking for the 768 and the 300 picture makes
            // their files, in folders 3 and 4 of mediaFiles. Without these calls an image has
            // files in folders 1 and 2 only, which several tests rely on.
            img->thumbnail2();
            img->thumbnail3();
        }
        return img;
    }
    // Adds the note to the topic and, when an image is given, ties the same note to that image,
    // then stores both links together. With a null image it stays a note of the topic alone, which
    // must not travel when images move.
    ktComment* tieNote(ktTopic* owner, ktImageAttachment* img, const QString& text)
    {
        auto* note = new ktComment(QStringLiteral("<p>%1</p>").arg(text), text);
        owner->addComment(note);
        if (img)
            img->addComment(note);
        VLM_STORED(owner->ensurePersistant(0, ktItem::pf_ALL));
        return note;
    }
};

QStringList fileNames(ktItem* item)
{
    // After a reopen the images are not taken for granted as loaded, so they are asked for before
    // the list is read. The names come out in album order, which lets the tests check positions
    // with one comparison.
    item->ensureImagesLoaded();
    QStringList out;
    for (const snc::image* img : item->images())
        out << img->fileName();
    return out;
}

QStringList noteTexts(ktItem* item)
{
    item->ensureCommentsLoaded();
    QStringList out;
    for (const snc::comment* c : item->comments())
        out << c->plainText();
    // Sorting makes the result independent of the order in which the notes are kept. Expected
    // lists have to be written sorted too: "note of src" comes before "note s2".
    out.sort();
    return out;
}

// The files of the owner's folder in mp (1), mp1 (2), mp2 (3) or mp3 (4).
QStringList mediaFiles(int folder, int ownerId)
{
    // Lists what is on disk, whatever the album says, and sorts by name, so the order tells
    // nothing about positions. A folder that does not exist gives an empty list, the same as one
    // without files.
    return QDir(dbp::mediaSubdir(folder) + QString::number(ownerId)).entryList(QDir::Files, QDir::Name);
}


// The data has no parent and belongs to the caller, which puts it in a unique_ptr. The paths are
// not checked, so a test may name files that do not exist.
QMimeData* urlData(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

// Drags the data over the widget and drops it, as the window system
// delivers a drag: enter, move, then drop when the enter was accepted.
bool dragAndDrop(QWidget* target, QMimeData* mime)
{
    // sendEvent delivers at once, so the widget's answer can be read from the event on the next
    // line, and the events can live on the stack. The result only says whether the enter was
    // accepted; what the drop did has to be checked afterwards.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // The move's answer is not looked at: it starts as accepted, and the drop follows whatever the
    // widget makes of it.
    move.setAccepted(true);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return true;
}

// Sends the enter alone, so the answer is known without anything being dropped and the album
// cannot change.
bool enterAccepted(QWidget* target, QMimeData* mime)
{
    QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}

} // namespace

// Qt Test runs the slots in the order declared here, with cleanup() after each one and after each
// data row; a slot ending in _data only fills the table for its namesake. Each test builds its own
// database, so none depends on what an earlier one stored.
class TstImages : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void markupOwnerKeepsAndClearsMarks();
    void deleteMarkedImages();
    void moveMarkedImagesToAnotherAlbum();
    void movedImagesTakeFreeNames();
    void movesRefusedWithoutMarks();
    void moveAtIndexAndBeyondEnd();
    void failedFileMovePutsFilesBack();
    void sameNameInTargetGivesANewName();
    void missingImageFileStays();
    void reorderInsideAlbum();
    void imageTabDrops();
    void previewDropsImageFiles_data();
    void previewDropsImageFiles();
    void previewDropsInOtherCards();
    void previewDropsPicturesTheStoreCannotWrite();
    void previewRefusesItsOwnImage();
    void previewClicks();
    void previewPaintsThePicture();
    void droppedHtmlCopiesOnlyListedFiles();
    void dropAtIndexShowsThatImage();
    void droppedPictureAtThePixelCap_data();
    void droppedPictureAtThePixelCap();
};

// The markup owner and the two pending drop values are global and outlive a test's locals.
// Resetting them here, also after a check that ended the test early, keeps a leftover owner or
// drop position from changing the next test.
void TstImages::cleanup()
{
    reset_markup_owner();
    pending_drop_at_end = false;
    pending_drop_index = -1;
}

void TstImages::markupOwnerKeepsAndClearsMarks()
{
    AlbumDb a;
    ktTopic* one = a.db.add(QStringLiteral("one"));
    ktTopic* two = a.db.add(QStringLiteral("two"));
    ktImageAttachment* i1 = a.addImage(one, QStringLiteral("a.png"), false);
    ktImageAttachment* i2 = a.addImage(two, QStringLiteral("b.png"), false);

    set_markup_owner(one);
    i1->setMarked(true);
    // Setting the owner that is already set must leave its marks alone; only a change of owner,
    // further down, clears them.
    set_markup_owner(one);
    QCOMPARE(markup_owner(), one);
    QVERIFY(i1->isMarked());
    std::vector<ktImageAttachment*> marked;
    collect_marked_images(marked);
    QCOMPARE(marked.size(), size_t(1));

    set_markup_owner(two);
    QVERIFY(!i1->isMarked());
    i2->setMarked(true);
    reset_markup_owner();
    QVERIFY(!i2->isMarked());
    QCOMPARE(markup_owner(), static_cast<ktItem*>(nullptr));
    // The vector still holds the image found above. That it comes back empty shows that
    // collect_marked_images replaces the content of its argument rather than adding to it.
    collect_marked_images(marked);
    QVERIFY(marked.empty());
}

void TstImages::deleteMarkedImages()
{
    AlbumDb a;
    ImageServices services;
    vlmtest::ScriptedPrompter prompter;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    ktTopic* other = a.db.add(QStringLiteral("other"));
    QList<ktImageAttachment*> imgs;
    for (const char* n : {"a.png", "b.png", "c.png"})
        imgs << a.addImage(album, QLatin1String(n));
    // The note belongs to b.png, which is deleted below. After the reopen the topic must have no
    // notes at all, so deleting an image takes its note along.
    a.tieNote(album, imgs[1], QStringLiteral("about b"));
    const int id = album->id();

    // Not the owner: error box and false.
    vlmtest::MessageCapture capture;
    // No owner is set at this point, so any topic is refused. The return value is false for every
    // refusal and for a declined question alike, which is why each step also checks the text
    // shown.
    QVERIFY(!delete_marked_images(other));
    QCOMPARE(prompter.last().kind, QStringLiteral("error"));
    QCOMPARE(prompter.last().text, QStringLiteral("Provided item 'Topic' is not a markup owner"));
    QVERIFY(capture.contains(QStringLiteral(":Provided item 'Topic' is not a markup owner")));

    // Nothing marked.
    set_markup_owner(album);
    QVERIFY(!delete_marked_images(album));
    QCOMPARE(prompter.last().text, QStringLiteral("No marked images found in selected album"));

    // No: nothing deleted, and false.
    imgs[0]->setMarked(true);
    imgs[1]->setMarked(true);
    prompter.answer(dbp::Prompter::No);
    QVERIFY(!delete_marked_images(album));
    QCOMPARE(prompter.last().text, QStringLiteral("Please confirm deleting 2 images from selected album"));
    QCOMPARE(prompter.last().title, QStringLiteral("Confirmation request"));
    // Declining must leave both the album's list and the files untouched, so both are counted.
    QCOMPARE(fileNames(album).size(), 3);
    QCOMPARE(mediaFiles(1, id).size(), 3);

    prompter.answer(dbp::Prompter::Yes);
    QVERIFY(delete_marked_images(album));
    QCOMPARE(fileNames(album), QStringList({"c.png"}));
    for (int folder = 1; folder <= 4; ++folder)
        QCOMPARE(mediaFiles(folder, id), QStringList({"c.png"}));
    // The marks are given up before the database is reopened, and the topic is then looked up
    // again by title. The last checks thus read what the file holds and not objects from before.
    reset_markup_owner();
    QVERIFY(a.db.reopen());
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("album"))), QStringList({"c.png"}));
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("album"))), QStringList());
}

void TstImages::moveMarkedImagesToAnotherAlbum()
{
    AlbumDb a;
    ImageServices services;
    VlmModel m;
    ktTopic* src = a.db.add(QStringLiteral("src"));
    ktTopic* dst = a.db.add(QStringLiteral("dst"));
    QList<ktImageAttachment*> s;
    for (const char* n : {"s1.png", "s2.png", "s3.png", "s4.png"})
        s << a.addImage(src, QLatin1String(n), true);
    // s3's 768 picture was never made.
    QVERIFY(QFile::remove(s[2]->thumbnailPath2()));
    for (const char* n : {"d1.png", "d2.png", "d3.png", "d4.png", "d5.png"})
        a.addImage(dst, QLatin1String(n), false);
    // Two notes belong to images that will move, one to an image that stays and one to no image.
    // Only the first two may turn up at the new owner.
    a.tieNote(src, s[0], QStringLiteral("note s1"));
    a.tieNote(src, s[1], QStringLiteral("note s2"));
    a.tieNote(src, s[3], QStringLiteral("note s4"));
    a.tieNote(src, nullptr, QStringLiteral("note of src"));
    const int srcId = src->id();
    const int dstId = dst->id();

    // Marks s1, s3 and s4. Leaving out s2 in the middle shows that the moved images keep their
    // order without being neighbours.
    set_markup_owner(src);
    for (int i : {0, 2, 3})
        s[i]->setMarked(true);
    QVERIFY(move_markup_images(dst));

    const QStringList expected{"d1.png", "d2.png", "d3.png", "d4.png", "d5.png", "s1.png", "s3.png", "s4.png"};
    QCOMPARE(fileNames(dst), expected);
    QCOMPARE(fileNames(src), QStringList({"s2.png"}));
    for (int i : {0, 2, 3})
        QVERIFY(!s[i]->isMarked());
    // Every image has files in folders 1 and 2. The d images were made without the other two
    // pictures, so folders 3 and 4 list only moved ones, and folder 3 lacks s3.png because that
    // file was removed above. A picture that was never made does not stop the move.
    QCOMPARE(mediaFiles(1, dstId), QStringList(expected));
    QCOMPARE(mediaFiles(2, dstId), QStringList(expected));
    QCOMPARE(mediaFiles(3, dstId), QStringList({"s1.png", "s4.png"}));
    QCOMPARE(mediaFiles(4, dstId), QStringList({"s1.png", "s3.png", "s4.png"}));
    for (int folder = 1; folder <= 4; ++folder)
        QCOMPARE(mediaFiles(folder, srcId), QStringList({"s2.png"}));
    QVERIFY(services.calls.contains(QStringLiteral("updateMainView(-1,0)")));

    reset_markup_owner();
    QVERIFY(a.db.reopen());
    ktTopic* d = at::findTopic(QStringLiteral("dst"));
    ktTopic* sr = at::findTopic(QStringLiteral("src"));
    QCOMPARE(fileNames(d), expected);
    QCOMPARE(fileNames(sr), QStringList({"s2.png"}));
    QCOMPARE(noteTexts(d), QStringList({"note s1", "note s4"}));
    QCOMPARE(noteTexts(sr), QStringList({"note of src", "note s2"}));
    // The notes still belong to their images, and the pictures show.
    for (const snc::comment* c : d->comments()) {
        // Finds the image by its file name and compares ids, so a note that reached the right
        // topic but lost its image, or got the other one, would be noticed.
        const QString owner = c->plainText() == QLatin1String("note s1") ? "s1.png" : "s4.png";
        QCOMPARE(d->imageAt(fileNames(d).indexOf(owner))->id(), c->imageId());
    }
    // Index 5 is s1, the first after the five d images, and index 6 is s3. The 768 picture of s3
    // was removed before the move, so the second check needs a picture that was not among the
    // moved files.
    QVERIFY(!d->imageAt(5)->thumbnail1().isNull());
    QVERIFY(!d->imageAt(6)->thumbnail2().isNull());
}

// A name the new owner's album holds, or one of its folders holds as a
// file (letter case ignored: "photo.PNG" takes "photo.png"), is not taken
// over: the image gets another name, and the file found there stays.
void TstImages::movedImagesTakeFreeNames()
{
    AlbumDb a;
    ImageServices services;
    VlmModel m;
    ktTopic* src = a.db.add(QStringLiteral("src"));
    ktTopic* dst = a.db.add(QStringLiteral("dst"));
    QList<ktImageAttachment*> s;
    // Each image stands for one case: "Photo.png" meets only a stray file, "b.png" meets an image
    // of the target album, and "free.png" meets nothing and must keep its name.
    for (const char* n : {"Photo.png", "b.png", "free.png"})
        s << a.addImage(src, QLatin1String(n), true);
    a.addImage(dst, QStringLiteral("b.png"), false);
    const int dstId = dst->id();
    // The only image of dst was added without its 300 picture, so its folder for them may not
    // exist yet and has to be made before the stray file can be written.
    QVERIFY(QDir().mkpath(dbp::mediaSubdir(4) + QString::number(dstId)));
    const QString stray = dbp::mediaSubdir(4) + QString::number(dstId) + QStringLiteral("/photo.PNG");
    QVERIFY(vlmtest::writeFileBytes(stray, "not an image of the album"));

    set_markup_owner(src);
    for (ktImageAttachment* img : s)
        img->setMarked(true);
    QVERIFY(move_markup_images(dst));
    const QStringList names = fileNames(dst);
    QCOMPARE(names.size(), 4);
    QCOMPARE(names.at(0), QStringLiteral("b.png"));
    QCOMPARE(fileNames(src), QStringList());
    // The new names themselves are not fixed here; they only have to differ from the taken ones
    // with letter case ignored. The positions are fixed: the old b.png first, then the three moved
    // images in their order.
    QVERIFY(names.at(1).compare(QLatin1String("photo.png"), Qt::CaseInsensitive) != 0);
    QVERIFY(names.at(1).startsWith(QLatin1String("photo")));
    QVERIFY(names.at(2).compare(QLatin1String("b.png"), Qt::CaseInsensitive) != 0);
    QCOMPARE(names.at(3), QStringLiteral("free.png"));
    QCOMPARE(vlmtest::fileBytes(stray), QByteArray("not an image of the album"));
    for (int i = 1; i < 4; ++i)
        QVERIFY2(mediaFiles(1, dstId).contains(names.at(i)), qPrintable(names.at(i)));

    reset_markup_owner();
    QVERIFY(a.db.reopen());
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("dst"))), names);
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("src"))), QStringList());
}

void TstImages::movesRefusedWithoutMarks()
{
    AlbumDb a;
    ImageServices services;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    ktTopic* other = a.db.add(QStringLiteral("other"));
    a.addImage(album, QStringLiteral("a.png"), false);
    vlmtest::MessageCapture capture;

    // There is no markup owner yet, so both kinds of move are refused for that reason. The steps
    // after it bring up the next reasons one at a time: the same topic as source and target, then
    // an owner without marks.
    QVERIFY(!move_markup_images(other));
    QVERIFY(capture.contains(QStringLiteral(":expected markup owner")));
    QVERIFY(!move_marked_images_in_owner(0));
    set_markup_owner(album);
    QVERIFY(!move_markup_images(album));
    QVERIFY(capture.contains(QStringLiteral(":source & destination owner are equal")));
    QVERIFY(!move_markup_images(other));
    QVERIFY(!move_marked_images_in_owner(0));
    // Two messages for the two calls just above: with an owner set, each gets as far as the empty
    // list of marks. The earlier calls must not have reported this.
    QCOMPARE(capture.count(QStringLiteral(":expected non empty markup list")), 2);
    // Empty lists do nothing and report success.
    QVERIFY(move_images_in_owner({}, 0));
    QVERIFY(move_images_to_owner({}, other, 0));
    QCOMPARE(capture.count(QStringLiteral(":expected not empty image set")), 2);
    QCOMPARE(fileNames(album), QStringList({"a.png"}));
    QVERIFY(services.calls.isEmpty());
}

void TstImages::moveAtIndexAndBeyondEnd()
{
    AlbumDb a;
    ImageServices services;
    ktTopic* src = a.db.add(QStringLiteral("src"));
    ktTopic* dst = a.db.add(QStringLiteral("dst"));
    ktImageAttachment* x = a.addImage(src, QStringLiteral("x.png"), false);
    ktImageAttachment* y = a.addImage(src, QStringLiteral("y.png"), false);
    ktImageAttachment* z = a.addImage(src, QStringLiteral("z.png"), false);
    a.addImage(dst, QStringLiteral("d1.png"), false);
    a.addImage(dst, QStringLiteral("d2.png"), false);

    // The images go in as a block in front of the one at index 1: d1, d2 becomes d1, x, y, d2.
    QVERIFY(move_images_to_owner({x, y}, dst, 1));
    QCOMPARE(fileNames(dst), QStringList({"d1.png", "x.png", "y.png", "d2.png"}));
    vlmtest::MessageCapture capture;
    // The album holds four images, so index 9 lies past its end. The move still succeeds: it
    // reports the odd index and appends the image.
    QVERIFY(move_images_to_owner({z}, dst, 9));
    QVERIFY(capture.contains(QStringLiteral(":NA")));
    QCOMPARE(fileNames(dst), QStringList({"d1.png", "x.png", "y.png", "d2.png", "z.png"}));
    QVERIFY(a.db.reopen());
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("dst"))), QStringList({"d1.png", "x.png", "y.png", "d2.png", "z.png"}));
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("src"))), QStringList());
}

void TstImages::failedFileMovePutsFilesBack()
{
    AlbumDb a;
    ImageServices services;
    ktTopic* src = a.db.add(QStringLiteral("src"));
    ktTopic* dst = a.db.add(QStringLiteral("dst"));
    // p has no 768 picture to move; q and r have theirs.
    ktImageAttachment* p = a.addImage(src, QStringLiteral("p.png"), false);
    ktImageAttachment* q = a.addImage(src, QStringLiteral("q.png"), true);
    ktImageAttachment* r = a.addImage(src, QStringLiteral("r.png"), true);
    a.addImage(dst, QStringLiteral("d.png"), false);
    // A file where dst's folder of 768 pictures would be: no picture can go
    // there (root or not).
    const QString blocked = QFileInfo(dbp::make_sub_image_thumbnail2_file_path(dst, QStringLiteral("q.png"))).path();
    // Clears the way first, which also succeeds when there is no such folder. Opening the file
    // then creates it, and it is closed again at the end of the statement.
    QVERIFY(QDir(blocked).removeRecursively());
    QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));

    vlmtest::MessageCapture capture;
    // The images are taken in turn. p has nothing to put in the blocked folder and gets through, q
    // fails there, and the call gives up before r. It returns false although p has moved, so a
    // caller cannot take false to mean that nothing changed.
    QVERIFY(!move_images_to_owner({p, q, r}, dst, -1));
    QVERIFY(capture.contains(QStringLiteral(":Failed to move image from '%1' to '%2'")
                                 .arg(q->thumbnailPath2(), blocked + QStringLiteral("/q.png"))));
    // p moved; q stays with all its files; r was not reached.
    QCOMPARE(fileNames(dst), QStringList({"d.png", "p.png"}));
    QCOMPARE(fileNames(src), QStringList({"q.png", "r.png"}));
    // All four folders still hold q.png, so any file of it that had already been moved when the
    // 768 picture failed was brought back.
    for (int folder = 1; folder <= 4; ++folder)
        QCOMPARE(mediaFiles(folder, src->id()), QStringList({"q.png", "r.png"}));
    QCOMPARE(mediaFiles(1, dst->id()), QStringList({"d.png", "p.png"}));
    QVERIFY(!services.calls.contains(QStringLiteral("updateMainView(-1,0)")));
    // The part that succeeded is stored as well: after the reopen p belongs to dst, and q and r
    // still to src.
    QVERIFY(a.db.reopen());
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("dst"))), QStringList({"d.png", "p.png"}));
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("src"))), QStringList({"q.png", "r.png"}));
}

// A file of the same name in any of the new owner's folders, letter case
// ignored (as on a disk that ignores it), gives the moved image a new name;
// that file stays as it was.
void TstImages::sameNameInTargetGivesANewName()
{
    AlbumDb a;
    ImageServices services;
    ktTopic* src = a.db.add(QStringLiteral("src"));
    ktTopic* dst = a.db.add(QStringLiteral("dst"));
    ktImageAttachment* q = a.addImage(src, QStringLiteral("q.png"), true);
    // The stray file lies only in the folder of 768 pictures and differs in letter case from the
    // name to come. The album itself is empty, so nothing but this file can force a new name.
    const QString stray = QFileInfo(dbp::make_sub_image_thumbnail2_file_path(dst, QStringLiteral("q.png"))).path()
        + QStringLiteral("/Q.PNG");
    QFile file(stray);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("stray") == 5);
    file.close();
    // Read before the move, because imageFilePath() follows the image to its new owner and name.
    // The same bytes must be found there afterwards.
    const QByteArray bytes = vlmtest::fileBytes(q->imageFilePath());

    QVERIFY(move_images_to_owner({q}, dst, -1));
    QVERIFY(q->fileName().compare(QStringLiteral("q.png"), Qt::CaseInsensitive) != 0);
    QVERIFY(q->fileName().endsWith(QStringLiteral(".png")));
    QCOMPARE(vlmtest::fileBytes(q->imageFilePath()), bytes);
    QVERIFY(QFile::exists(q->thumbnailPath2()));
    QCOMPARE(vlmtest::fileBytes(stray), QByteArray("stray"));
    QCOMPARE(mediaFiles(1, src->id()), QStringList());
    // The move chooses the name, so it is noted here to be compared with what the reopened file
    // says.
    const QString name = q->fileName();
    QVERIFY(a.db.reopen());
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("dst"))), QStringList({name}));
}

void TstImages::missingImageFileStays()
{
    AlbumDb a;
    ImageServices services;
    ktTopic* src = a.db.add(QStringLiteral("src"));
    ktTopic* dst = a.db.add(QStringLiteral("dst"));
    ktImageAttachment* gone = a.addImage(src, QStringLiteral("gone.png"), false);
    ktImageAttachment* kept = a.addImage(src, QStringLiteral("kept.png"), false);
    // The path is kept for the message checked below, which must name the place where the file was
    // expected.
    const QString path = gone->imageFilePath();
    QVERIFY(QFile::remove(path));
    vlmtest::MessageCapture capture;
    // An image without its file is skipped, stays in its album and does not stop the others. The
    // call returns true, unlike in failedFileMovePutsFilesBack, where a file that is there cannot
    // be moved.
    QVERIFY(move_images_to_owner({gone, kept}, dst, -1));
    QVERIFY(capture.contains(QStringLiteral(":image not found %1").arg(path)));
    QCOMPARE(fileNames(src), QStringList({"gone.png"}));
    QCOMPARE(fileNames(dst), QStringList({"kept.png"}));
}

void TstImages::reorderInsideAlbum()
{
    AlbumDb a;
    ImageServices services;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    QList<ktImageAttachment*> i;
    for (const char* n : {"a.png", "b.png", "c.png", "d.png"})
        i << a.addImage(album, QLatin1String(n), false);

    QVERIFY(move_images_in_owner({i[3]}, 0));
    QCOMPARE(fileNames(album), QStringList({"d.png", "a.png", "b.png", "c.png"}));
    set_markup_owner(album);
    // The list i keeps the order in which the images were made, not the album's current order:
    // i[0] is a.png and i[1] is b.png, now at places 1 and 2.
    i[0]->setMarked(true);
    i[1]->setMarked(true);
    // The index counts the images that stay. From d, a, b, c the marked a and b are taken out,
    // leaving d, c, and go in at 2: d, c, a, b. Counted in the full list, index 2 would have left
    // the order as it was.
    QVERIFY(move_marked_images_in_owner(2));
    QVERIFY(!i[0]->isMarked());
    QCOMPARE(fileNames(album), QStringList({"d.png", "c.png", "a.png", "b.png"}));
    QVERIFY(services.calls.contains(QStringLiteral("updateMainView(-1,0)")));
    reset_markup_owner();
    QVERIFY(a.db.reopen());
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("album"))), QStringList({"d.png", "c.png", "a.png", "b.png"}));
}

void TstImages::imageTabDrops()
{
    AlbumDb a;
    ImageServices services;
    ktTopic* one = a.db.add(QStringLiteral("one"));
    ktTopic* two = a.db.add(QStringLiteral("two"));
    ktImageAttachment* a1 = a.addImage(one, QStringLiteral("a1.png"), true);
    ktImageAttachment* a2 = a.addImage(one, QStringLiteral("a2.png"), false);
    a.addImage(one, QStringLiteral("a3.png"), false);
    a.addImage(two, QStringLiteral("b1.png"), false);
    ktImageAttachment* b2 = a.addImage(two, QStringLiteral("b2.png"), false);
    a.tieNote(one, a1, QStringLiteral("about a1"));

    // Onto the topic that owns it: to the end of its album.
    drop_image_on_owner(a1, one);
    QCOMPARE(fileNames(one), QStringList({"a2.png", "a3.png", "a1.png"}));
    // Onto an image of another topic: to its place, with files and notes.
    drop_image_on_image(a1, b2);
    QCOMPARE(fileNames(two), QStringList({"b1.png", "a1.png", "b2.png"}));
    QCOMPARE(noteTexts(two), QStringList({"about a1"}));
    // Only a1 was made with its 768 picture, so this folder shows that the picture came along,
    // with nothing from the other images in it.
    QCOMPARE(mediaFiles(3, two->id()), QStringList({"a1.png"}));
    // Onto an image of the same album: reordered there.
    drop_image_on_image(b2, two->imageAt(0));
    QCOMPARE(fileNames(two), QStringList({"b2.png", "b1.png", "a1.png"}));
    // Onto another topic: appended.
    drop_image_on_owner(a2, two);
    QCOMPARE(fileNames(two), QStringList({"b2.png", "b1.png", "a1.png", "a2.png"}));

    // Each call lacks a different argument and must report exactly that one. The lists compared
    // after the reopen show that none of the three changed an album.
    vlmtest::MessageCapture capture;
    drop_image_on_image(b2, nullptr);
    drop_image_on_owner(nullptr, two);
    drop_image_on_owner(b2, nullptr);
    QCOMPARE(capture.count(QStringLiteral(":expected thumb image")), 1);
    QCOMPARE(capture.count(QStringLiteral(":expected dnd image")), 1);
    QCOMPARE(capture.count(QStringLiteral(":expected image owner")), 1);

    QVERIFY(a.db.reopen());
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("one"))), QStringList({"a3.png"}));
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("two"))), QStringList({"b2.png", "b1.png", "a1.png", "a2.png"}));
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("two"))), QStringList({"about a1"}));
}

void TstImages::previewDropsImageFiles_data()
{
    // The column's name has to match the variable that QFETCH declares in the test.
    QTest::addColumn<bool>("upperCase");
    QTest::newRow("lower-case suffixes") << false;
    QTest::newRow("upper-case suffixes") << true;
}

void TstImages::previewDropsImageFiles()
{
    QFETCH(bool, upperCase);
    AlbumDb a;
    ImageServices services;
    VlmModel m;
    ImportRecorder import;
    import.runImport = true;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    a.addImage(album, QStringLiteral("old.png"), false);
    AlbumCard card(album);
    // With policy 8 the refresh reaches noteCard. previewDropsInOtherCards sets 1 instead, and its
    // main card gets no call.
    services.policy = 8;
    services.noteCard = &card;
    ImagePreview preview(&card);
    preview.resize(200, 150);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));

    const QString suffix = upperCase ? QStringLiteral(".PNG") : QStringLiteral(".png");
    QStringList files{a.picture(QStringLiteral("one") + suffix), a.picture(QStringLiteral("two") + suffix)};
    QFile text(a.sources.filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("text") == 4);
    text.close();
    // The text file goes between the pictures, so leaving it out has to close a gap: of the
    // indexes 0 to 3 the import gets 0, 2 and 3, still in the order of the drop.
    files.insert(1, text.fileName());
    files << a.picture(QStringLiteral("three") + suffix);
    std::unique_ptr<QMimeData> mime(urlData(files));

    QVERIFY(dragAndDrop(&preview, mime.get()));
    QCOMPARE(import.owner, static_cast<ktItem*>(album));
    QCOMPARE(import.position, -1);
    QCOMPARE(import.files, QStringList({files[0], files[2], files[3]}));
    // The job's end refreshes the views: the main card shows the last image.
    QTRY_COMPARE(m.pendingAsyncCalls(), 0);
    // The store writes the suffix in lower case: "one.PNG" is kept as "one.png". Both data rows
    // therefore expect the same names.
    const QString lower = suffix.toLower();
    QCOMPARE(fileNames(album), QStringList({"old.png", "one" + lower, "two" + lower, "three" + lower}));
    QCOMPARE(card.calls,
             QStringList({"updateTabs", QStringLiteral("showImage(album,three%1)").arg(lower)}));
    QVERIFY(!pending_drop_at_end);
    QVERIFY(a.db.reopen());
    QCOMPARE(fileNames(at::findTopic(QStringLiteral("album"))).size(), 4);
}

// A GIF dropped beside a PNG onto the album is stored as PNG under its own
// name; a file that only looks like a GIF is named in a message once the
// drop is done, and left out.
void TstImages::previewDropsPicturesTheStoreCannotWrite()
{
    AlbumDb a;
    ImageServices services;
    VlmModel m;
    vlmtest::ScriptedPrompter prompter;
    ImportRecorder import;
    import.runImport = true;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    a.addImage(album, QStringLiteral("old.png"), false);
    AlbumCard card(album);
    ImagePreview preview(&card);
    preview.resize(200, 150);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first of them.
    const QByteArray gifBytes("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00"
                              "\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                              35);
    // Returns the full path, or an empty string when the file could not be written whole, so one
    // check below covers both files.
    const auto write = [&a](const QString& name, const QByteArray& bytes) {
        QFile f(a.sources.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? f.fileName() : QString();
    };
    const QString gif = write(QStringLiteral("Anim.GIF"), gifBytes);
    const QString broken = write(QStringLiteral("broken.gif"), "GIF89a, then nothing");
    QVERIFY(!gif.isEmpty() && !broken.isEmpty());
    std::unique_ptr<QMimeData> mime(urlData({a.picture(QStringLiteral("one.png")), broken, gif}));

    QVERIFY(dragAndDrop(&preview, mime.get()));
    // The import gets the GIF's own path. The drop only sorts out what cannot be read; the change
    // to PNG happens when the attachment is made.
    QCOMPARE(import.files, QStringList({a.sources.filePath(QStringLiteral("one.png")), gif}));
    // The message comes after the drop has returned, so the test lets the event loop run until it
    // is there.
    QTRY_COMPARE(prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(prompter.last().text, QStringLiteral("The file '%1' is not a picture that can be read and was not "
                                                  "imported.")
                                       .arg(QDir::toNativeSeparators(broken)));
    QTRY_COMPARE(m.pendingAsyncCalls(), 0);
    QCOMPARE(fileNames(album), QStringList({"old.png", "one.png", "anim.png"}));
    QVERIFY(a.db.reopen());
    ktTopic* stored = at::findTopic(QStringLiteral("album"));
    QCOMPARE(fileNames(stored), QStringList({"old.png", "one.png", "anim.png"}));
    // Looks into the stored file itself: its new name alone would not show that the content was
    // written anew as PNG.
    QImageReader picture(static_cast<ktImageAttachment*>(stored->imageAt(2))->imageFilePath());
    QCOMPARE(picture.format(), QByteArray("png"));
    QCOMPARE(picture.size(), QSize(1, 1));
}

void TstImages::previewDropsInOtherCards()
{
    AlbumDb a;
    ImageServices services;
    VlmModel m;
    ImportRecorder import;
    import.runImport = true;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    ktTopic* other = a.db.add(QStringLiteral("other"));
    AlbumCard popup(album);
    AlbumCard workspace(album);
    AlbumCard unrelated(other);
    AlbumCard main(album);
    services.policy = 1; // not the note view: the main card is not refreshed
    services.noteCard = &main;
    // Two popups and a workspace card, one of the popups on another topic. The refresh must reach
    // every card listed here that shows the album, not only the one the preview sits in, and leave
    // the unrelated one alone.
    services.popups = {&popup, &unrelated};
    services.workspace = {&workspace};
    ImagePreview preview(&popup);
    preview.resize(100, 100);
    preview.show();

    std::unique_ptr<QMimeData> mime(urlData({a.picture(QStringLiteral("p.png"))}));
    QVERIFY(dragAndDrop(&preview, mime.get()));
    QTRY_COMPARE(m.pendingAsyncCalls(), 0);
    QCOMPARE(fileNames(album), QStringList({"p.png"}));
    QCOMPARE(popup.calls, QStringList({"updateTabs"}));
    QCOMPARE(workspace.calls, QStringList({"updateTabs"}));
    QVERIFY(unrelated.calls.isEmpty());
    QVERIFY(main.calls.isEmpty());

    // Without a card holder, a drop does nothing.
    ImagePreview lone(nullptr);
    lone.resize(100, 100);
    lone.show();
    import.files.clear();
    // The enter is accepted by what the data holds, so dragAndDrop still returns true. Only the
    // empty file list shows that the drop was ignored.
    QVERIFY(dragAndDrop(&lone, mime.get()));
    QVERIFY(import.files.isEmpty());
}

void TstImages::previewRefusesItsOwnImage()
{
    AlbumDb a;
    ImageServices services;
    ImportRecorder import;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    ktImageAttachment* shown = a.addImage(album, QStringLiteral("shown.png"), false);
    ktImageAttachment* other = a.addImage(album, QStringLiteral("other.png"), false);
    AlbumCard card(album);
    ImagePreview preview(&card);
    preview.resize(100, 100);
    preview.show();
    preview.setImage(shown);

    // The preview shows this very image, so its own tab is turned away on entering. The tab of
    // another image from the same album is accepted.
    ImageMimeData own(shown);
    QVERIFY(!enterAccepted(&preview, &own));
    ImageMimeData tab(other);
    QVERIFY(dragAndDrop(&preview, &tab));
    // The other image was last already and stays there; it does not take the place of the shown
    // one. The import is not involved, since an image tab carries an attachment and not a file to
    // bring in.
    QCOMPARE(fileNames(album), QStringList({"shown.png", "other.png"}));
    QVERIFY(import.files.isEmpty());

    // Files that are no images, and other data, are refused on entering.
    QFile pdf(a.sources.filePath(QStringLiteral("doc.pdf")));
    QVERIFY(pdf.open(QIODevice::WriteOnly) && pdf.write("%PDF") == 4);
    pdf.close();
    std::unique_ptr<QMimeData> pdfData(urlData({pdf.fileName()}));
    QVERIFY(!enterAccepted(&preview, pdfData.get()));
    QMimeData plain;
    plain.setText(QStringLiteral("just text"));
    QVERIFY(!enterAccepted(&preview, &plain));
    QVERIFY(!mime_has_image_urls(nullptr));
    // Neither this file nor the JPEG below exists, so x.JPEG is accepted by its name, with letter
    // case ignored. A GIF on its own does not count, although it is imported when dropped beside a
    // PNG.
    std::unique_ptr<QMimeData> gif(urlData({a.sources.filePath(QStringLiteral("anim.gif"))}));
    QVERIFY(!mime_has_image_urls(gif.get()));
    std::unique_ptr<QMimeData> jpeg(urlData({a.sources.filePath(QStringLiteral("x.JPEG"))}));
    QVERIFY(mime_has_image_urls(jpeg.get()));
}

void TstImages::previewClicks()
{
    AlbumDb a;
    ImageServices services;
    vlmtest::ScriptedPrompter prompter;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    ktImageAttachment* img = a.addImage(album, QStringLiteral("web.png"), false);
    AlbumCard card(album);
    ImagePreview preview(&card);
    preview.resize(100, 100);
    preview.show();

    // Without an image, a click only activates the card.
    QTest::mouseClick(&preview, Qt::LeftButton);
    QCOMPARE(card.calls, QStringList({"activate"}));
    QCOMPARE(prompter.asked().size(), 0);

    // A file that is there: nothing to ask.
    preview.setImage(img);
    QTest::mouseClick(&preview, Qt::LeftButton);
    QCOMPARE(prompter.asked().size(), 0);

    // Download pending.
    img->markFileUpdated(true);
    QTest::mouseClick(&preview, Qt::LeftButton);
    QCOMPARE(prompter.last().text, QStringLiteral("The image download is in progress."));
    // Has to be taken back, or the steps below would get the same answer from this flag instead of
    // from the state they set up.
    img->markFileUpdated(false);

    // A copy that waits with no job running (a cancelled import): the click
    // starts the job that makes the file, then says it is on its way.
    {
        const QString source = a.picture(QStringLiteral("waiting-source.png"), Qt::green);
        // With the file gone, only the job can bring it back, so finding it after the wait proves
        // that the click started one.
        QVERIFY(QFile::remove(img->imageFilePath()));
        std::vector<dbp::ImageFileTask> waiting{{img, source, QString(), QString(), 0}};
        dbp::addPendingImageFiles(waiting);
        QVERIFY(img->isDownloadPending());
        QVERIFY(!dbp::isBKJobRunning());
        // The question count is compared with its value before the click, so this block does not
        // depend on how many questions came earlier.
        const int before = prompter.asked().size();
        QTest::mouseClick(&preview, Qt::LeftButton);
        QCOMPARE(prompter.asked().size(), before + 1);
        QCOMPARE(prompter.last().text, QStringLiteral("The image download is in progress."));
        QVERIFY(vlmtest::waitForJobEnd());
        QVERIFY(img->imageFileExists());
        QVERIFY(!img->isDownloadPending());
        QCOMPARE(dbp::pendingImageFileCount(), 0);
    }

    // Missing file with a source: asks; No changes nothing, Yes resolves.
    QVERIFY(QFile::remove(img->imageFilePath()));
    prompter.answer(dbp::Prompter::No);
    QTest::mouseClick(&preview, Qt::LeftButton);
    QVERIFY(prompter.last().text.startsWith(
        QLatin1String("There are unresolved images due to the network error. Please confirm if you would like to "
                      "resolve them now. Before doing this make sure your internet connection is UP!")));
    QVERIFY(!services.resolveCalled);
    prompter.answer(dbp::Prompter::Yes);
    QTest::mouseClick(&preview, Qt::LeftButton);
    QVERIFY(services.resolveCalled);
    // One "activate" for each of the six clicks so far: without an image, with its file there,
    // with a download pending, with a waiting copy, and the two answered No and Yes. The card is
    // activated whatever the picture's state.
    QCOMPARE(card.calls.size(), 6);

    // No database: a warning, nothing asked.
    const int asked = prompter.asked().size();
    dbp::closeDataDB(false);
    vlmtest::MessageCapture capture;
    QTest::mouseClick(&preview, Qt::LeftButton);
    QVERIFY(capture.contains(QStringLiteral(":expected attached GUI")));
    QCOMPARE(prompter.asked().size(), asked);
    preview.clearImage();
}

void TstImages::previewPaintsThePicture()
{
    AlbumDb a;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    const QString path = a.picture(QStringLiteral("red.png"), QColor(220, 20, 20));
    ktImageAttachment* img = dbp::make_image_attachment(album, path, -1);
    VLM_STORED(album->ensurePersistant(0, ktItem::pf_ALL));
    ImagePreview preview(nullptr);
    preview.resize(160, 120);

    // Without an image nothing is painted over the background.
    QImage blank(preview.size(), QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    // The empty flags matter: render() by default also draws the widget's background, and the
    // transparent image could then no longer show that nothing was painted.
    preview.render(&blank, QPoint(), QRegion(), QWidget::RenderFlags());
    QCOMPARE(blank.pixelColor(80, 60).alpha(), 0);

    preview.setImage(img);
    QImage shot(preview.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    preview.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
    QImage expected(preview.size(), QImage::Format_ARGB32);
    expected.fill(Qt::transparent);
    {
        // The painter has to end before the image is compared, hence the scope. The expected
        // picture comes from the same draw_thumbnail2, so the comparison checks that the preview
        // calls it with its contents rectangle.
        QPainter p(&expected);
        draw_thumbnail2(img, &p, preview.contentsRect());
    }
    QCOMPARE(shot, expected);
    // Two blank images would be equal too. The red pixel shows that the picture really was
    // painted.
    QCOMPARE(shot.pixelColor(10, 10), QColor(220, 20, 20));
    // The preview holds the image: deleting it from the album keeps it alive.
    QCOMPARE(preview.image(), img);
    preview.setImage(nullptr);
    QCOMPARE(preview.image(), static_cast<ktImageAttachment*>(nullptr));
}

void TstImages::droppedHtmlCopiesOnlyListedFiles()
{
    AlbumDb a;
    ImageServices services;
    ktTopic* topic = a.db.add(QStringLiteral("page"));
    // Gives the topic an empty note, which firstComment() returns below as the place to drop into.
    topic->setNoteFromText(QString());
    VLM_STORED(topic->ensurePersistant(0, ktItem::pf_ALL));
    const QString listed = a.picture(QStringLiteral("listed.png"));
    const QString secret = a.picture(QStringLiteral("secret.png"));
    QMimeData mime;
    mime.setHtml(QStringLiteral("<p>pictures <img src=\"%1\"> and <img src=\"%2\"></p>")
                     .arg(QUrl::fromLocalFile(listed).toString(), QUrl::fromLocalFile(secret).toString()));
    // The HTML names two local files, but only one is also among the dropped URLs. That list
    // decides what may be copied.
    mime.setUrls({QUrl::fromLocalFile(listed)});
    QCOMPARE(dropped_local_files(&mime), QStringList({listed}));

    vlmtest::MessageCapture capture;
    ktComment* note = topic->firstComment();
    QTextCursor cursor(note->document());
    // The listed picture becomes an image of the topic and its src is rewritten to the album's
    // file name. The other keeps its file URL in the text and is only reported. Nothing is saved
    // by the test afterwards, so the reopened note shows that the drop stores itself.
    insert_dropped_html(note, cursor, &mime);
    QCOMPARE(fileNames(topic), QStringList({"listed.png"}));
    QCOMPARE(mediaFiles(1, topic->id()), QStringList({"listed.png"}));
    QVERIFY(capture.contains(QStringLiteral("picture not fetched")));
    QVERIFY(note->html().contains(QLatin1String("src=\"listed.png\"")));
    QVERIFY(note->html().contains(QUrl::fromLocalFile(secret).toString()));

    QVERIFY(a.db.reopen());
    ktTopic* page = at::findTopic(QStringLiteral("page"));
    QCOMPARE(fileNames(page), QStringList({"listed.png"}));
    QVERIFY(page->firstComment()->plainText().startsWith(QLatin1String("pictures")));
}

void TstImages::dropAtIndexShowsThatImage()
{
    AlbumDb a;
    ImageServices services;
    VlmModel m;
    ImportRecorder import;
    ktTopic* album = a.db.add(QStringLiteral("album"));
    for (const char* n : {"a.png", "b.png", "c.png"})
        a.addImage(album, QLatin1String(n), false);
    AlbumCard card(album);
    services.policy = 8;
    services.noteCard = &card;

    std::unique_ptr<QMimeData> mime(urlData({a.picture(QStringLiteral("n1.png")), a.picture(QStringLiteral("n2.png"))}));
    // The recorder does not run the import here, so the album stays a, b, c. The refresh, called
    // by hand, then shows b.png, the image now at index 1, and not one of the dropped files.
    drop_image_files(album, mime.get(), 1);
    QCOMPARE(import.position, 1);
    QCOMPARE(pending_drop_index, 1);
    QVERIFY(!pending_drop_at_end);
    refresh_image_views(album);
    QCOMPARE(card.calls, QStringList({"updateTabs", "showImage(album,b.png)"}));
    QCOMPARE(pending_drop_index, -1);
    // The position is used once: the next refresh only updates the tabs.
    refresh_image_views(nullptr);
    // Three calls in all: the two compared above and one more updateTabs.
    QCOMPARE(card.calls.size(), 3);
    // Not in the album view: tabs only.
    card.mode = 1;
    drop_image_files(album, mime.get(), -1);
    refresh_image_views(album);
    QCOMPARE(card.calls, QStringList({"updateTabs", "showImage(album,b.png)", "updateTabs", "updateTabs"}));
    // A drop without image files starts nothing.
    import.files.clear();
    std::unique_ptr<QMimeData> none(urlData({a.sources.filePath(QStringLiteral("x.txt"))}));
    drop_image_files(album, none.get(), -1);
    QVERIFY(import.files.isEmpty());
    QVERIFY(!pending_drop_at_end);
}

void TstImages::droppedPictureAtThePixelCap_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("readable");
    // The cap is on the product of the sides: 10000 x 10000 is 100,000,000 pixels. Each of the
    // other rows has 10,000 more, once by height and once by width.
    QTest::newRow("exactly the cap") << 10000 << 10000 << true;
    QTest::newRow("one row past") << 10000 << 10001 << false;
    QTest::newRow("one column past") << 10001 << 10000 << false;
}

// The drop's first look at a picture reads only its header: a picture of
// exactly the pixel cap passes it, one row or column more is told and left
// out, as the loader refuses it.
void TstImages::droppedPictureAtThePixelCap()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, readable);
    // Ties the rows to the constant: if the cap changes, this fails first and says that the table
    // has to follow.
    QCOMPARE(qint64(10000) * 10000, dbp::kMaxImagePixels);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray png = pngHeaderOnly(quint32(width), quint32(height));
    QCOMPARE(f.write(png), qint64(png.size()));
    f.close();
    // Makes sure that the prepared file declares the wanted size. Otherwise a refusal below could
    // come from a broken header and not from the pixel count.
    QCOMPARE(QImageReader(path).size(), QSize(width, height));
    QStringList messages;
    // A picture left out adds one message to the list, one that passes adds none, so the two
    // results are checked as a pair.
    QCOMPARE(readable_pictures({path}, messages), readable ? QStringList{path} : QStringList());
    QCOMPARE(messages.size(), readable ? 0 : 1);
    // Only the refused sizes go to the loader. The file at the cap holds next to no pixel data, so
    // loading it would say nothing about the limit.
    if (!readable) {
        QCOMPARE(messages.first(), QStringLiteral("The file '%1' is not a picture that can be read and was not "
                                                  "imported.")
                                       .arg(QDir::toNativeSeparators(path)));
        vlmtest::MessageCapture capture;
        // The wanted 1600 x 1200 is far below the cap, so the refusal has to come from the size of
        // the source.
        QVERIFY(dbp::load_scaled(path, 1600, 1200).isNull());
        QVERIFY(capture.contains(QStringLiteral("load-scaled - image too large %1 x %2 ").arg(width).arg(height)));
    }
}

// The tests show widgets and send them events, so they need the application object that this main
// creates.
QTEST_MAIN(TstImages)
#include "tst_images.moc"
