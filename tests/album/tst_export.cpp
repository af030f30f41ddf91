// The album export for an image catalogue: the description file read back
// with an XML reader, the thumbnail copies in their two folders, the
// notices of every stop, titles with markup characters, descriptions of
// several lines, and image file names from the database that are not plain
// base names.
#include "albumfixture.h"
#include "testsupport.h"

#include "db/app-settings.h"
#include "editors/album-export.h"
#include "model/ktnote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

using namespace alb;

namespace {

// Builds albums in a test database, exports them into temporary folders and checks both the files
// on disk and the notices shown. Each test creates its own AlbumDb and a ScriptedPrompter, which
// records dialogs and notices in one list, and then exports through the card or by calling
// exportAlbumForCatalogue. The written upgr.xml is flattened by readRows into a list of elements,
// which the tests address by position, while filesIn and bytes look at the copied thumbnails. An
// empty return value of the export means that it stopped, otherwise it is the path of the export
// folder.
struct Row {
    QString element;
    // Empty for the root element.
    QString parent;
    QXmlStreamAttributes attributes;
};

// The elements of the file in document order, with their parents.
QList<Row> readRows(const QString& path, QString* error = nullptr)
{
    QFile f(path);
    // A file that cannot be opened gives no rows and leaves error untouched, so callers must check
    // the number of rows as well as the error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&f);
    QList<Row> rows;
    QStringList stack;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // The parent is looked up before the element itself is pushed. For the root the stack
            // is empty, and value(-1) gives an empty string instead of failing.
            rows.append({xml.name().toString(), stack.value(stack.size() - 1), xml.attributes()});
            stack << xml.name().toString();
        } else if (xml.isEndElement()) {
            // The reader reports an end for self-closing elements too, so each push has its pop.
            // An unmatched end tag is a parse error and never gets here.
            stack.removeLast();
        }
    }
    // A parse error also makes atEnd() true, so the loop ends and the rows read up to then are
    // still returned.
    if (error && xml.hasError())
        *error = xml.errorString();
    return rows;
}

QStringList filesIn(const QString& dir)
{
    // Sorted by name, so that the result can be compared with a fixed list. A folder that does not
    // exist gives the same empty list as an empty one, so a test that expects no files has to
    // check the folder separately.
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstExport : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and each data row, so no test depends on a
    // level left by another.
    void init() { AppSettings::setSupportLevel(1); }
    void oneImageFromTheMenu();
    void furtherImagesAndMissingThumbnails();
    // Qt Test finds the data by the _data suffix; the two names must change together.
    void descriptionKeepsItsLines_data();
    void descriptionKeepsItsLines();
    void secondExportStops();
    void stopsEarly();
    void unsafeFileNamesAreLeftOut();
};

void TstExport::oneImageFromTheMenu()
{
    AlbumDb d;
    // Holds the characters XML has to escape, and at the end a control character that XML 1.0 does
    // not allow at all.
    const QString title = QStringLiteral("Tom & \"Jerry\" <at> 'home'\x01");
    ktTopic* t = d.album(title, 1);
    // Without a note at the start, the one found at the end of the test must come from the export.
    QVERIFY(!t->firstComment());
    QTemporaryDir out;
    vlmtest::ScriptedPrompter prompter;
    // The folder must be set before the click below, because the dialog is answered while the
    // click is being handled.
    prompter.answerText(out.path());
    TestCard card(t);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // The menu choice is prepared before the click; the checks right after the click already
    // expect the finished export.
    chooseMenuEntry(QStringLiteral("XR export"));
    card.click(card.album->toolbar()->moreAction());
    QCOMPARE(prompter.asked().value(0).kind, QStringLiteral("file"));
    QCOMPARE(prompter.asked().value(0).title, QStringLiteral("dir"));
    QCOMPARE(prompter.asked().value(0).text, QStringLiteral("Open Directory"));
    QCOMPARE(prompter.last().text, QStringLiteral("Export of 1 image(s) completed"));

    const QString e = out.filePath(QStringLiteral("XR-upgrade"));
    // The escaping is checked in the raw text, since an XML reader would turn the entities back
    // into plain characters.
    const QString raw = QString::fromUtf8(bytes(e + QStringLiteral("/upgr.xml")));
    QVERIFY(raw.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
    QVERIFY(raw.contains(QStringLiteral("&amp;")));
    QVERIFY(raw.contains(QStringLiteral("&quot;Jerry&quot;")));
    QVERIFY(raw.contains(QStringLiteral("&lt;at&gt;")));
    // The line break and four spaces show that the file is indented by level.
    QVERIFY(raw.contains(QStringLiteral("\n    <images>")));
    QString error;
    const QList<Row> rows = readRows(e + QStringLiteral("/upgr.xml"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // QCOMPARE leaves the test function when it fails, so the indexes 0 to 2 below are within the
    // list.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].element, QStringLiteral("upgr"));
    QCOMPARE(rows[0].attributes.value(QStringLiteral("type")).toString(), QStringLiteral("insert"));
    QCOMPARE(rows[1].element, QStringLiteral("images"));
    QCOMPARE(rows[2].element, QStringLiteral("row"));
    QCOMPARE(rows[2].parent, QStringLiteral("images"));
    const QXmlStreamAttributes& a = rows[2].attributes;
    QStringList names;
    for (const QXmlStreamAttribute& attr : a)
        names << attr.name().toString();
    // Compares the order of the attributes as well as their names.
    QCOMPARE(names, QStringList({"image_id", "cat_id", "image_active", "image_name", "image_description",
                                 "image_media_file"}));
    QCOMPARE(a.value(QStringLiteral("cat_id")).toString(), QStringLiteral("13"));
    // The control character cannot be carried by XML: it is left out.
    QCOMPARE(a.value(QStringLiteral("image_name")).toString(), QStringLiteral("Tom & \"Jerry\" <at> 'home'"));
    // A missing attribute would read as empty too; the list of names above has already shown that
    // it is present.
    QCOMPARE(a.value(QStringLiteral("image_description")).toString(), QString());
    const QString name = fileNames(t)[0];
    QCOMPARE(a.value(QStringLiteral("image_media_file")).toString(), name);
    // An empty note was made for the description.
    QVERIFY(t->firstComment());

    QCOMPARE(filesIn(e + QStringLiteral("/media/13")), QStringList{name});
    // The exported file is a copy of the stored thumbnail, byte for byte.
    QCOMPARE(bytes(e + QStringLiteral("/media/13/") + name), bytes(imagesOf(t)[0]->thumbnailPath1()));
    // The folder for further images is made even when the album has only one image.
    QVERIFY(QFileInfo(e + QStringLiteral("/subimg_media/1")).isDir());
    QVERIFY(filesIn(e + QStringLiteral("/subimg_media/1")).isEmpty());
}

void TstExport::furtherImagesAndMissingThumbnails()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 4);
    auto* note = new ktComment(QStringLiteral("<p>By the sea</p>"), QStringLiteral("By the sea"));
    t->addComment(note);
    VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
    const QList<ktImageAttachment*> imgs = imagesOf(t);
    const QStringList names = fileNames(t);
    for (ktImageAttachment* i : imgs)
        QVERIFY(!i->thumbnail1().isNull());
    // Two thumbnails are gone: only the later one is named.
    QVERIFY(QFile::remove(imgs[1]->thumbnailPath1()));
    // QFile::remove returns false for a missing file, so these checks also prove that the
    // thumbnails existed before.
    QVERIFY(QFile::remove(imgs[3]->thumbnailPath1()));
    QTemporaryDir out;
    vlmtest::ScriptedPrompter prompter;
    const QString e = exportAlbumForCatalogue(t, out.path());
    QCOMPARE(e, out.filePath(QStringLiteral("XR-upgrade")));
    // The count covers all four images, although only two thumbnails could be copied.
    QCOMPARE(prompter.last().text, QStringLiteral("Export of 4 image(s) completed with errors..\nImage file not "
                                                  "found: %1\n")
                                       .arg(imgs[3]->thumbnailPath1()));
    const QList<Row> rows = readRows(e + QStringLiteral("/upgr.xml"));
    // The seven are upgr, images, the row of the first image, subimages, and one row for each of
    // the other three images.
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows[2].attributes.value(QStringLiteral("image_description")).toString(), QStringLiteral("By the sea"));
    QCOMPARE(rows[3].element, QStringLiteral("subimages"));
    QCOMPARE(rows[3].parent, QStringLiteral("upgr"));
    // Image i stands at rows[3 + i]: names[1] at index 4, up to names[3] at index 6. Images
    // without a thumbnail file keep their row.
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(rows[3 + i].parent, QStringLiteral("subimages"));
        QCOMPARE(rows[3 + i].attributes.value(QStringLiteral("master_image_id")).toString(), QStringLiteral("1"));
        QCOMPARE(rows[3 + i].attributes.value(QStringLiteral("image_media_file")).toString(), names[i]);
    }
    QCOMPARE(filesIn(e + QStringLiteral("/media/13")), QStringList{names[0]});
    // Of the images 1 to 3 only number 2 still had its thumbnail.
    QCOMPARE(filesIn(e + QStringLiteral("/subimg_media/1")), QStringList{names[2]});
}

void TstExport::descriptionKeepsItsLines_data()
{
    QTest::addColumn<QString>("note");
    // What must be read back; it differs from the note only where control characters are dropped.
    QTest::addColumn<QString>("description");
    // An XML reader turns a literal line break inside an attribute into a space. The text only
    // survives if the breaks are written as character references, and the carriage return
    // likewise.
    QTest::newRow("several lines") << QStringLiteral("By the sea\nand the hills\r\n\nat dusk")
                                   << QStringLiteral("By the sea\nand the hills\r\n\nat dusk");
    // XML carries a tab, never the control characters beside it.
    QTest::newRow("tab beside control characters")
        << QStringLiteral("name\tplace\x01\x08\x0b\x0c\x1f date\x1b\nsea")
        << QStringLiteral("name\tplace date\nsea");
}

// The description is the note's text: its line breaks and tabs are read
// back as they were typed.
void TstExport::descriptionKeepsItsLines()
{
    QFETCH(QString, note);
    QFETCH(QString, description);
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 1);
    // The markup and the plain text differ on purpose: the expected description matches only the
    // second argument.
    t->addComment(new ktComment(QStringLiteral("<p>note</p>"), note));
    VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
    QTemporaryDir out;
    vlmtest::ScriptedPrompter prompter;
    const QString e = exportAlbumForCatalogue(t, out.path());
    QVERIFY(!e.isEmpty());
    QCOMPARE(prompter.last().text, QStringLiteral("Export of 1 image(s) completed"));
    QString error;
    const QList<Row> rows = readRows(e + QStringLiteral("/upgr.xml"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[2].attributes.value(QStringLiteral("image_description")).toString(), description);
}

// Exports twice into the same folder; the second run must stop at the existing directory and
// change nothing in it.
void TstExport::secondExportStops()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 1);
    QTemporaryDir out;
    vlmtest::ScriptedPrompter prompter;
    QVERIFY(!exportAlbumForCatalogue(t, out.path()).isEmpty());
    const QString e = out.filePath(QStringLiteral("XR-upgrade"));
    const QByteArray first = bytes(e + QStringLiteral("/upgr.xml"));
    // A repeated export would write the same XML again, so comparing that file proves little. The
    // removed thumbnail would come back if anything were copied.
    QFile::remove(e + QStringLiteral("/media/13/") + fileNames(t)[0]);
    QVERIFY(exportAlbumForCatalogue(t, out.path()).isEmpty());
    QCOMPARE(prompter.last().text, QStringLiteral("Export directory already exists %1").arg(e));
    QCOMPARE(bytes(e + QStringLiteral("/upgr.xml")), first);
    QVERIFY(filesIn(e + QStringLiteral("/media/13")).isEmpty());
}

// Covers three stops: an album without images, a folder that cannot be created, and a cancelled
// dialog.
void TstExport::stopsEarly()
{
    AlbumDb d;
    ktTopic* empty = d.album(QStringLiteral("Empty"), 0);
    QTemporaryDir out;
    vlmtest::ScriptedPrompter prompter;
    QVERIFY(exportAlbumForCatalogue(empty, out.path()).isEmpty());
    QCOMPARE(prompter.last().text, QStringLiteral("No images to export"));
    const QString e = out.filePath(QStringLiteral("XR-upgrade"));
    // The export folder is created before the images are counted, so it remains, empty, after this
    // stop.
    QVERIFY(QFileInfo(e).isDir());
    QVERIFY(QDir(e).isEmpty());

    // The chosen "folder" is a file: the export folder cannot be made.
    const QString file = out.filePath(QStringLiteral("plain-file"));
    QFile f(file);
    // Opening for writing creates the file, and no directory can be made below a file.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // This topic has an image, so the stop is due to the folder alone.
    ktTopic* t = d.album(QStringLiteral("Trip"), 1);
    QVERIFY(exportAlbumForCatalogue(t, file).isEmpty());
    QCOMPARE(prompter.last().text, QStringLiteral("Failed to create directory: %1/XR-upgrade").arg(file));

    // A dialog cancelled stops without a notice.
    const int asked = prompter.asked().size();
    TestCard card(t);
    // No answer was given to this prompter, so the folder dialog counts as cancelled.
    card.album->xrExport();
    // Notices are recorded in the same list as dialogs: one more entry means the dialog came and
    // no notice followed.
    QCOMPARE(prompter.asked().size(), asked + 1);
    QCOMPARE(prompter.last().kind, QStringLiteral("file"));
}

void TstExport::unsafeFileNamesAreLeftOut()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 3);
    // Kept as a number, so that the topic found after reopening can be compared without using t
    // again.
    const int oid = t->id();
    // Read before the update, because names[1] selects the database row to change.
    const QStringList names = fileNames(t);
    // A name that would leave the export folder, stored as a database
    // could carry it.
    {
        // The query lives in its own block so that it is destroyed before the database is closed
        // and reopened.
        QSqlQuery q(dbp::dataDB()->connection());
        q.prepare(QStringLiteral("UPDATE vlm_images SET file_name=? WHERE file_name=?"));
        q.addBindValue(QStringLiteral("../../escaped.png"));
        q.addBindValue(names[1]);
        QVERIFY(q.exec());
    }
    // The changed name was written past the model, so the topic has to be loaded again to carry
    // it.
    QVERIFY(d.db.reopen());
    ktTopic* again = at::findTopic(QStringLiteral("Trip"));
    QVERIFY(again);
    QCOMPARE(again->id(), oid);
    QTemporaryDir out;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture cap;
    const QString e = exportAlbumForCatalogue(again, out.path());
    QVERIFY(!e.isEmpty());
    // The rejected image is not counted, unlike one whose thumbnail file is merely missing.
    QCOMPARE(prompter.last().text, QStringLiteral("Export of 2 image(s) completed with errors..\nInvalid image file "
                                                  "name: ../../escaped.png\n"));
    const QList<Row> rows = readRows(e + QStringLiteral("/upgr.xml"));
    QStringList written;
    for (const Row& r : rows)
        if (r.element == QStringLiteral("row"))
            written << r.attributes.value(QStringLiteral("image_media_file")).toString();
    QCOMPARE(written, QStringList({names[0], names[2]}));
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("escaped.png"))));
    // From subimg_media/1 the stored name leads two levels up, to the export folder itself. The
    // check before this one covers a start one level higher.
    QVERIFY(!QFileInfo::exists(e + QStringLiteral("/escaped.png")));
    QCOMPARE(filesIn(e + QStringLiteral("/subimg_media/1")), QStringList{names[2]});
}

// The card needs a QApplication, which QTEST_MAIN creates when the widgets module is in use.
QTEST_MAIN(TstExport)
#include "tst_export.moc"
