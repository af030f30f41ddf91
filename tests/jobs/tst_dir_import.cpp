// The walk of the directory import, as its job runs it: every entry counted
// against the limit where it is met, files read within their cap and all of
// them within the total, the refused ones named, Cancel between entries, and
// notes in the import's font. The reader of dropped text files, which
// shares the import's total, at its limits.
#include "sync/dir-import-job.h"
#include "sync/dropped-texts.h"
#include "faults.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

using vlmtest::writeBytes;

dbp::DirImportOptions options(const QString& folder)
{
    dbp::DirImportOptions o;
    o.folder = folder;
    o.nameFilters = QStringList{QStringLiteral("*.txt")};
    o.entryLimit = 5;
    o.maxFileBytes = 100;
    o.maxTotalBytes = 1000;
    o.noteFormat.setFontFamily(QStringLiteral("San Serif"));
    o.noteFormat.setFontPointSize(11);
    return o;
}

// "name" per file and "name/" per folder, files first, each level sorted.
QStringList describe(const dbp::DirImportFolder& f, const QString& indent = QString())
{
    QStringList files;
    for (const dbp::DirImportFile& file : f.files)
        files << indent + file.name + QLatin1Char('=') + file.plain;
    files.sort();
    QStringList out = files;
    for (const dbp::DirImportFolder& sub : f.folders) {
        out << indent + sub.name + QLatin1Char('/');
        out << describe(sub, indent + QStringLiteral("  "));
    }
    return out;
}

dbp::DirImportResult walk(const dbp::DirImportOptions& o, std::function<bool()> cancelled = [] { return false; })
{
    dbp::DirImportProgress progress;
    dbp::DirImportScan scan(o, progress, std::move(cancelled));
    return scan.run();
}

} // namespace

class TestDirImport : public QObject {
    Q_OBJECT
private slots:
    void textAndRefusals();
    void limits_data();
    void limits();
    void cancelledBetweenEntries();
    void droppedTextsAtTheTotal_data();
    void droppedTextsAtTheTotal();

private:
    QTemporaryDir m_dir;
};

void TestDirImport::textAndRefusals()
{
    const QString top = m_dir.filePath("text");
    QVERIFY(writeBytes(top + "/a.txt", "  alpha\r\nline  \n"));
    QVERIFY(writeBytes(top + "/big.txt", QByteArray(101, 'b')));
    QVERIFY(writeBytes(top + "/bin.txt", QByteArray("x\0y", 3)));
    QVERIFY(writeBytes(top + "/sub/c.txt", "gamma"));
    QVERIFY(writeBytes(top + "/only-refused/d.txt", QByteArray(200, 'd')));
    dbp::DirImportOptions o = options(top);
    o.entryLimit = 7;
    const dbp::DirImportResult r = walk(o);
    QCOMPARE(int(r.end), int(dbp::DirImportResult::Finished));
    // The folder whose only file was refused is gone.
    QCOMPARE(describe(r.root), (QStringList{"a.txt=alpha\nline", "sub/", "  c.txt=gamma"}));
    QCOMPARE(r.entries, 7);
    QCOMPARE(r.scannedFolders, 3);
    QStringList refusals = r.refusals;
    refusals.sort();
    QStringList expected{
        QStringLiteral("The file '%1' is not a text file and was not read.").arg(top + "/bin.txt"),
        QStringLiteral("The file '%1' is too large (101 bytes; the limit for text files is 100 bytes) and was not read.")
            .arg(top + "/big.txt"),
        QStringLiteral("The file '%1' is too large (200 bytes; the limit for text files is 100 bytes) and was not read.")
            .arg(top + "/only-refused/d.txt")};
    expected.sort();
    QCOMPARE(refusals, expected);
    const dbp::DirImportFile& a = r.root.files.front().name == "a.txt" ? r.root.files.front() : r.root.files.back();
    QVERIFY(a.html.contains(QStringLiteral("font-family:'San Serif'")));
    QVERIFY(a.html.contains(QStringLiteral("font-size:11pt")));
}

void TestDirImport::limits_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("fileBytes");
    QTest::addColumn<bool>("subFolder");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("entries");
    QTest::newRow("five entries") << 4 << 10 << true << int(dbp::DirImportResult::Finished) << 5;
    QTest::newRow("six files") << 6 << 10 << false << int(dbp::DirImportResult::EntryLimit) << 6;
    QTest::newRow("five files, then a folder") << 5 << 10 << true << int(dbp::DirImportResult::EntryLimit) << 6;
    // 4 x 100 bytes within 350 is not: the fourth file passes the total.
    QTest::newRow("over the total") << 4 << 100 << false << int(dbp::DirImportResult::SizeLimit) << 4;
    QTest::newRow("at the total") << 3 << 100 << false << int(dbp::DirImportResult::Finished) << 3;
}

void TestDirImport::limits()
{
    QFETCH(int, files);
    QFETCH(int, fileBytes);
    QFETCH(bool, subFolder);
    QFETCH(int, end);
    QFETCH(int, entries);
    const QString top = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    for (int i = 0; i < files; ++i)
        QVERIFY(writeBytes(top + QStringLiteral("/f%1.txt").arg(i), QByteArray(fileBytes, 'a' + i)));
    if (subFolder)
        QVERIFY(QDir().mkpath(top + "/z"));
    dbp::DirImportOptions o = options(top);
    o.maxTotalBytes = 300;
    const dbp::DirImportResult r = walk(o);
    QCOMPARE(int(r.end), end);
    QCOMPARE(r.entries, entries);
    // A stopped walk hands on nothing.
    if (end != dbp::DirImportResult::Finished)
        QVERIFY(r.root.files.empty() && r.root.folders.empty());
    else
        QCOMPARE(int(r.root.files.size()), files);
}

void TestDirImport::cancelledBetweenEntries()
{
    const QString top = m_dir.filePath("cancel");
    for (int i = 0; i < 4; ++i)
        QVERIFY(writeBytes(top + QStringLiteral("/f%1.txt").arg(i), "x"));
    // Asked when the folder is entered, at each of the four files listed
    // and before each is read: nine points, each of which stops the walk.
    for (int stopAt = 1; stopAt <= 9; ++stopAt) {
        int asked = 0;
        const dbp::DirImportResult r = walk(options(top), [&asked, stopAt] { return ++asked >= stopAt; });
        QCOMPARE(int(r.end), int(dbp::DirImportResult::Cancelled));
        QVERIFY(r.root.files.empty());
    }
    int asked = 0;
    QCOMPARE(int(walk(options(top), [&asked] { return ++asked > 9; }).end), int(dbp::DirImportResult::Finished));
}

void TestDirImport::droppedTextsAtTheTotal_data()
{
    using Sizes = QList<qint64>;
    QTest::addColumn<Sizes>("sizes"); // of the files dropped, in order
    QTest::addColumn<qint64>("maxFile");
    QTest::addColumn<qint64>("maxTotal");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("kept");
    const int finished = dbp::DroppedTexts::Finished;
    const int sizeLimit = dbp::DroppedTexts::SizeLimit;
    QTest::newRow("exactly the limit") << Sizes{100, 100, 100} << qint64(100) << qint64(300) << finished << 3;
    QTest::newRow("one above") << Sizes{100, 100, 100} << qint64(100) << qint64(299) << sizeLimit << 0;
    QTest::newRow("a refused file counts nothing") << Sizes{100, 101, 100} << qint64(100) << qint64(200) << finished
                                                   << 2;
    // The figures of a real drop: text files of the default cap, 2 MB,
    // up to 16 MB in all.
    const qint64 cap = 2 * 1024 * 1024;
    Sizes eight;
    for (int i = 0; i < 8; ++i)
        eight << cap;
    QTest::newRow("exactly the drop's total") << eight << cap << dbp::kMaxDropTextBytes << finished << 8;
    QTest::newRow("one above the drop's total")
        << (Sizes{1} + eight) << cap << dbp::kMaxDropTextBytes << sizeLimit << 0;
}

// The drop judges the files by their sizes first and takes them up to the
// total, that one included: the reader then reads what the first check let
// through, and stops past the total with nothing kept.
void TestDirImport::droppedTextsAtTheTotal()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(qint64, maxFile);
    QFETCH(qint64, maxTotal);
    QFETCH(int, end);
    QFETCH(int, kept);
    QStringList files;
    for (int i = 0; i < sizes.size(); ++i) {
        // Files of one size are shared by the rows.
        const QString path = m_dir.filePath(QStringLiteral("drop/%1-%2.txt").arg(sizes[i]).arg(i));
        if (!QFileInfo::exists(path)) {
            QByteArray text(int(sizes[i]), char('a' + i));
            for (int at = 99; at < text.size(); at += 100)
                text[at] = '\n';
            QVERIFY(writeBytes(path, text));
        }
        files << path;
    }
    const bool acceptedFirst = dbp::droppedTextBytes(files, maxFile) <= maxTotal;
    QCOMPARE(acceptedFirst, end == dbp::DroppedTexts::Finished);
    const dbp::DroppedTexts read = dbp::readDroppedTexts(files, maxFile, maxTotal);
    QCOMPARE(int(read.end), end);
    QCOMPARE(int(read.texts.size()), kept);
    QCOMPARE(read.refusals.size(), int(std::count_if(sizes.begin(), sizes.end(), [&](qint64 n) { return n > maxFile; })));
    if (end == dbp::DroppedTexts::Finished) {
        QCOMPARE(read.bytesRead, maxTotal);
        QFile last(files.last());
        QVERIFY(last.open(QIODevice::ReadOnly));
        QCOMPARE(read.texts.back().plain, QString::fromLatin1(last.readAll()).trimmed());
    } else {
        QCOMPARE(read.bytesRead, maxTotal + 1);
    }
}

QTEST_MAIN(TestDirImport)
#include "tst_dir_import.moc"
