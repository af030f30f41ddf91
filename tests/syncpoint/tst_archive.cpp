// The compressed archive: its bytes, round trips, the version test, damaged
// and lying archives, files that cannot be read or written, and the two
// archive steps of a sync point.

#include "syncfixture.h"

#include "sync/local-sync-point.h"
#include "sync/sync-archive.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using st::readFile;
using st::writeFile;

namespace {

// The fixed seed gives the same bytes on every run, so a failing row can be repeated. Such bytes
// hardly shrink when compressed, and the truncation and ratio rows below count on that to get a
// body about as long as its data.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        out[i] = char(gen.bounded(256));
    return out;
}

// A small real SQLite database file.
QByteArray sqliteFile(const QString& path)
{
    {
        // The inner block ends the lives of db and q before removeDatabase runs. Qt complains
        // about a connection that is removed while still in use, and the name "arch" has to be
        // free again for the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("arch"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE t(a INTEGER, b TEXT)"));
        // arg() fills both places of %1, so i = 5 inserts the row (5, 'row 5').
        for (int i = 0; i < 200; ++i)
            q.exec(QStringLiteral("INSERT INTO t VALUES(%1, 'row %1')").arg(i));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("arch"));
    return readFile(path);
}

// An archive whose body is what qCompress gives, with the header given.
QByteArray archiveOf(const QByteArray& data, const QByteArray& header = dbp::archiveHeader())
{
    // qCompress puts the uncompressed length in four big-endian bytes before the zlib stream. With
    // a 16-byte header the length therefore sits at offsets 16 to 19 and the stream starts at 20.
    // For empty data it gives just four zero bytes.
    return header + qCompress(data, 9);
}

// Changes only what the archive claims about itself; the stream stays as it was. Each cast keeps
// the low eight bits, so 80001 (0x00013881) is stored as 00 01 38 81. The archive must already
// have at least 20 bytes.
void setDeclaredLength(QByteArray& archive, quint32 length)
{
    archive[16] = char(length >> 24);
    archive[17] = char(length >> 16);
    archive[18] = char(length >> 8);
    archive[19] = char(length);
}

} // namespace

// Each slot with a _data partner runs once per row, and each run makes its own temporary folder,
// so no test depends on files of another. Failures are checked from three sides: the returned
// value, the files left on disk and the logged message, so a change of wording in the archive code
// shows up here too.
class TestArchive : public QObject {
    Q_OBJECT

private slots:
    void writtenBytes();
    void roundTrip_data();
    void roundTrip();
    void versionByte_data();
    void versionByte();
    void damaged_data();
    void damaged();
    void archiveFileAtTheLimit_data();
    void archiveFileAtTheLimit();
    void fileOnePastTheLimitIsNotPacked();
    void failedUnpackKeepsTarget();
    void unreadableAndUnwritable();
    void syncPointSteps();
};

void TestArchive::writtenBytes()
{
    QTemporaryDir dir;
    const QByteArray data = sqliteFile(dir.filePath("db.n8d"));
    // sqliteFile reports no failure of its own, and readFile gives empty bytes for a file it can't
    // open. This makes sure there is a real database to pack.
    QVERIFY(data.size() > 1000);
    QVERIFY(dbp::compressArchive(dir.filePath("db.n8d"), dir.filePath("db.nvz")));
    const QByteArray archive = readFile(dir.filePath("db.nvz"));
    QCOMPARE(archive.left(16).toHex(' '), QByteArray("31 76 6c 6d 00 00 00 00 00 00 00 00 00 00 00 00"));
    // From offset 16 on: exactly what qCompress at level 9 gives, its
    // big-endian length first.
    QCOMPARE(archive.mid(16), qCompress(data, 9));
    // The length is compared as eight hex digits: 8192 bytes would give "2000", padded to
    // "00002000".
    QCOMPARE(archive.mid(16, 4).toHex(), QByteArray::number(data.size(), 16).rightJustified(8, '0'));
}

void TestArchive::roundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("random 200 KB") << randomBytes(200 * 1024, 7);
    QTest::newRow("zeros 3 MB") << QByteArray(3 * 1024 * 1024, '\0');
    // Data that doesn't shrink followed by data that shrinks to almost nothing makes the ratio of
    // input to output change in the middle of the stream.
    QTest::newRow("random 1 MB, then zeros") << randomBytes(1024 * 1024, 9) + QByteArray(700 * 1024, '\0');
    QTemporaryDir dir;
    // The bytes are returned by value, so the row outlives the folder, which is deleted when this
    // function ends.
    QTest::newRow("sqlite file") << sqliteFile(dir.filePath("db.n8d"));
}

void TestArchive::roundTrip()
{
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.n8d"), data));
    QVERIFY(dbp::compressArchive(dir.filePath("in.n8d"), dir.filePath("a.nvz")));
    // Packed a chunk at a time, the bytes are still those of qCompress.
    QCOMPARE(readFile(dir.filePath("a.nvz")), archiveOf(data));
    QVERIFY(dbp::uncompressArchive(dir.filePath("a.nvz"), dir.filePath("out.n8d")));
    QCOMPARE(readFile(dir.filePath("out.n8d")), data);
}

// The column "numbers" holds the first four header bytes in decimal, as the refusal logs them. It
// is empty where no version refusal is expected: in the accepted rows and in the row that fails on
// its body.
void TestArchive::versionByte_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("validBody");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("numbers");
    const QByteArray zeros(12, '\0');
    QTest::newRow("1vlm") << QByteArray("1vlm") + zeros << true << true << QString();
    QTest::newRow("0 is older, accepted") << QByteArray("0vlm") + zeros << true << true << QString();
    QTest::newRow("tag not looked at") << QByteArray("1abc") + zeros << true << true << QString();
    // The version byte 1 lies below '1' and passes, so the failure has to come from the body. Its
    // first four 'z' bytes are read as a length of 0x7a7a7a7a, about 2 GB. The escape \x01 ends at
    // the 'v' because that is no hex digit; a tag starting with a to f would be swallowed by it.
    QTest::newRow("control char, body not compressed")
        << QByteArray("\x01vlm") + zeros << false << false << QString();
    QTest::newRow("2 refused") << QByteArray("2vlm") + zeros << true << false << QStringLiteral("50 118 108 109");
    // The byte must be treated as unsigned. As a signed char it would be -1, which would count as
    // older than '1' and be accepted, and the log would not say 255.
    QTest::newRow("0xff refused") << QByteArray("\xffvlm") + zeros << true << false << QStringLiteral("255 118 108 109");
}

void TestArchive::versionByte()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, validBody);
    QFETCH(bool, ok);
    QFETCH(QString, numbers);
    QTemporaryDir dir;
    const QByteArray data = randomBytes(5000, 11);
    const QByteArray archive = validBody ? archiveOf(data, header) : header + QByteArray(64, 'z');
    QVERIFY(writeFile(dir.filePath("a.nvz"), archive));
    vlmtest::MessageCapture log;
    QCOMPARE(dbp::uncompressArchive(dir.filePath("a.nvz"), dir.filePath("out.n8d")), ok);
    // The target exists exactly when unpacking succeeded; a refused archive must not leave an
    // empty file behind.
    QCOMPARE(QFileInfo::exists(dir.filePath("out.n8d")), ok);
    if (ok) {
        QCOMPARE(readFile(dir.filePath("out.n8d")), data);
        QVERIFY(log.errors().isEmpty());
    } else if (!numbers.isEmpty()) {
        QCOMPARE(log.count(QStringLiteral("unsupported archive version or corrupted data")), 1);
        QVERIFY(log.contains(dir.filePath("a.nvz") + QLatin1Char(' ') + numbers));
    } else {
        QVERIFY(log.contains(QStringLiteral("corrupted archive data, failed to uncompress")));
    }
}

void TestArchive::damaged_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("why");
    // The random half keeps the body at roughly 40 KB, so cutting it in half and changing bytes
    // 200 to 259 both hit the stream and not the header or the length.
    const QByteArray data = randomBytes(40000, 3) + QByteArray(40000, 'a');
    const QByteArray good = archiveOf(data);

    QTest::newRow("truncated body") << good.left(good.size() / 2) << "truncated";
    QByteArray flipped = good;
    // XOR with a nonzero value changes each of the 60 bytes for certain. Even where the changed
    // stream still inflates, the checksum at the end of a zlib stream no longer matches.
    for (int i = 200; i < 260; ++i)
        flipped[i] = char(flipped[i] ^ 0x5a);
    QTest::newRow("corrupt body") << flipped << "zlib error";
    QByteArray longer = good;
    // The data has 80000 bytes, so this row declares 80001 and the shorter one 79999. Inflating
    // must end at exactly the declared length.
    setDeclaredLength(longer, quint32(data.size() + 1));
    QTest::newRow("declared one more") << longer << "short of the declared length";
    QByteArray shorter = good;
    setDeclaredLength(shorter, quint32(data.size() - 1));
    QTest::newRow("declared one less") << shorter << "longer than the declared length";
    QByteArray huge = good;
    setDeclaredLength(huge, 0x80000000u);
    QTest::newRow("declares 2 GB") << huge << "above the limit";
    // Within the limit, but more than the compressed bytes could give.
    QByteArray bomb = archiveOf(QByteArray(100, 'q'));
    // Even 20 compressed bytes could give no more than 20 * 1032 = 20640 bytes, so the claim can
    // be refused before room for 900 MB is set aside.
    setDeclaredLength(bomb, 900u * 1024 * 1024);
    QTest::newRow("declares 900 MB for a few bytes") << bomb << "compressed bytes";
    // The two guards at their edges: a declared length they let through
    // is then found short by the inflating.
    QByteArray atRatio = archiveOf(QByteArray(100, 'q'));
    // The 20 bytes taken off are the header and the length; what remains is the zlib stream.
    // Deflate can at best code 258 bytes in two bits, which makes 1032 bytes for each compressed
    // byte.
    const qint64 packed = atRatio.size() - 20;
    setDeclaredLength(atRatio, quint32(packed * 1032));
    QTest::newRow("declares the largest ratio") << atRatio << "short of the declared length";
    setDeclaredLength(atRatio, quint32(packed * 1032 + 1));
    QTest::newRow("declares one past the ratio") << atRatio << "compressed bytes";
    // Enough compressed bytes for the ratio to allow the length limit.
    QByteArray atLimit = archiveOf(randomBytes(1100 * 1024, 11));
    // Without this the ratio guard would answer first and the limit would go untested. About
    // 1126400 stream bytes times 1032 allow some 1.16 billion bytes, which has to be more than the
    // limit.
    QVERIFY((atLimit.size() - 20) * 1032 > dbp::kMaxArchivedFileSize);
    setDeclaredLength(atLimit, quint32(dbp::kMaxArchivedFileSize));
    QTest::newRow("declares the length limit") << atLimit << "short of the declared length";
    setDeclaredLength(atLimit, quint32(dbp::kMaxArchivedFileSize + 1));
    QTest::newRow("declares one past the length limit") << atLimit << "above the limit";
    // The declared length here is 0, and such an archive is refused rather than unpacked to an
    // empty database.
    QTest::newRow("empty file archived") << archiveOf(QByteArray()) << "empty";
    QTest::newRow("header only") << dbp::archiveHeader() << "no length";
    QTest::newRow("shorter than a header") << QByteArray("1vl") << "no length";
    QTest::newRow("no file content") << QByteArray() << "no length";
}

void TestArchive::damaged()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a.nvz"), archive));
    vlmtest::MessageCapture log;
    QVERIFY(!dbp::uncompressArchive(dir.filePath("a.nvz"), dir.filePath("out.n8d")));
    // Not even a part of it is left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.nvz"});
    const QStringList errors = log.errors();
    // One failure logs one error, which carries both the path and the reason.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("corrupted archive data, failed to uncompress")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(why), qPrintable(errors.first()));
    QVERIFY(errors.first().contains(dir.filePath("a.nvz")));
}

void TestArchive::archiveFileAtTheLimit_data()
{
    QTest::addColumn<int>("beyond"); // bytes past the longest archive read
    QTest::newRow("exactly the longest") << 0;
    QTest::newRow("one byte past") << 1;
}

// An archive file of the longest length read (sparse: its body is zeros)
// gets as far as its body, which is no zlib stream; one byte more is not
// read at all.
void TestArchive::archiveFileAtTheLimit()
{
    QFETCH(int, beyond);
    QTemporaryDir dir;
    QByteArray head = archiveOf(QByteArray(100, 'q')).left(20);
    // A small declared length passes the limit and the ratio, so only the file's size or its body
    // can cause the failure.
    setDeclaredLength(head, 100);
    const QString path = dir.filePath("a.nvz");
    QVERIFY(writeFile(path, head));
    {
        QFile f(path);
        // resize works on the file by name and fills the new part with zeros. A zlib stream that
        // starts with zeros names compression method 0 where 8 is required, so inflating stops at
        // once.
        QVERIFY(f.resize(dbp::kMaxArchiveSize + beyond));
    }
    vlmtest::MessageCapture log;
    QVERIFY(!dbp::uncompressArchive(path, dir.filePath("out.n8d")));
    const QStringList errors = log.errors();
    QCOMPARE(errors.size(), 1);
    if (beyond == 0)
        QVERIFY2(errors.first().contains(QStringLiteral("zlib error")), qPrintable(errors.first()));
    else
        QVERIFY2(errors.first().contains(QStringLiteral("archive of %1 bytes").arg(dbp::kMaxArchiveSize + 1)),
                 qPrintable(errors.first()));
    QVERIFY(!QFileInfo::exists(dir.filePath("out.n8d")));
}

// A database file one byte longer than any archive holds is not packed
// (sparse: nothing is read). A file of just the limit would be packed: the
// unpacking side's edge is tested above.
void TestArchive::fileOnePastTheLimitIsNotPacked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.n8d");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(dbp::kMaxArchivedFileSize + 1));
    }
    // An existing archive at the target shows whether the refusal comes before the target is
    // touched.
    QVERIFY(writeFile(dir.filePath("a.nvz"), "old archive"));
    vlmtest::MessageCapture log;
    QVERIFY(!dbp::compressArchive(path, dir.filePath("a.nvz")));
    QVERIFY(log.contains(QStringLiteral("file too large to archive (%1 bytes)").arg(dbp::kMaxArchivedFileSize + 1)));
    QCOMPARE(readFile(dir.filePath("a.nvz")), QByteArray("old archive"));
}

void TestArchive::failedUnpackKeepsTarget()
{
    QTemporaryDir dir;
    const QByteArray data = randomBytes(30000, 5);
    QVERIFY(writeFile(dir.filePath("out.n8d"), "the old database"));
    // The 3000 bytes keep the header, the length and 2980 bytes of the stream, so inflating can
    // begin well before the end is missed. An unpacker that wrote straight into the target would
    // already have destroyed the old database.
    QVERIFY(writeFile(dir.filePath("a.nvz"), archiveOf(data).left(3000)));
    vlmtest::MessageCapture log;
    QVERIFY(!dbp::uncompressArchive(dir.filePath("a.nvz"), dir.filePath("out.n8d")));
    QCOMPARE(readFile(dir.filePath("out.n8d")), QByteArray("the old database"));
    // A failed pack leaves an older archive as it was, too.
    QVERIFY(writeFile(dir.filePath("old.nvz"), "old archive"));
    QVERIFY(!dbp::compressArchive(dir.filePath("missing.n8d"), dir.filePath("old.nvz")));
    QCOMPARE(readFile(dir.filePath("old.nvz")), QByteArray("old archive"));
}

void TestArchive::unreadableAndUnwritable()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.n8d"), randomBytes(1000, 1)));
    QVERIFY(dbp::compressArchive(dir.filePath("in.n8d"), dir.filePath("a.nvz")));
    // A target whose folder is a file cannot be written, even by root.
    QVERIFY(writeFile(dir.filePath("blocker"), "x"));
    const QString noTarget = dir.filePath("blocker/out");

    vlmtest::MessageCapture log;
    QVERIFY(!dbp::compressArchive(dir.filePath("missing.n8d"), dir.filePath("b.nvz")));
    QVERIFY(log.contains(QStringLiteral("Failed to open source file ") + dir.filePath("missing.n8d")));
    QVERIFY(!dbp::uncompressArchive(dir.filePath("missing.nvz"), dir.filePath("out")));
    QVERIFY(log.contains(QStringLiteral("Failed to open source file ") + dir.filePath("missing.nvz")));
    QVERIFY(!dbp::compressArchive(dir.filePath("in.n8d"), noTarget));
    QVERIFY(log.contains(QStringLiteral("Failed to open dest file ") + noTarget));
    // The failed pack above logged the same text with the same path. Without clearing, the next
    // check would pass on that old message.
    log.clear();
    QVERIFY(!dbp::uncompressArchive(dir.filePath("a.nvz"), noTarget));
    QVERIFY(log.contains(QStringLiteral("Failed to open dest file ") + noTarget));
    // A folder is no source either.
    QVERIFY(!dbp::compressArchive(dir.path(), dir.filePath("c.nvz")));
    QVERIFY(!QFileInfo::exists(dir.filePath("b.nvz")) && !QFileInfo::exists(dir.filePath("c.nvz")));
}

void TestArchive::syncPointSteps()
{
    st::DataFolder data;
    QVERIFY(data.openDefault());
    LocalSyncPoint point(data.file("remote"), true);
    const QString archive = point.remoteArchivePath();
    const QString clone = point.remoteClonePath();
    QCOMPARE(archive, data.file("tmp_sync_area/remote_db_clone.nvz"));
    QCOMPARE(clone, data.file("tmp_sync_area/remote_db_clone.n8d"));
    QCOMPARE(point.localClonePath(), data.file("tmp_sync_area/local_db_clone.n8d"));

    // Nothing fetched, nothing to pack.
    QVERIFY(!point.uncompressRemoteDB());
    QVERIFY(!point.compressRemoteDB());
    // The whole log is compared, so each failed step must write exactly one line and nothing may
    // have been logged before them.
    QCOMPARE(st::syncLogLines(), QStringList({QStringLiteral("compressed file not found ") + archive,
                                              QStringLiteral("remote db clone not found: ") + clone}));

    // An empty fetched archive: the first sync; the clone starts as a new
    // database (a stale file there is gone).
    QVERIFY(writeFile(archive, QByteArray()));
    QVERIFY(writeFile(clone, "stale"));
    // The flag is set by the unpacking step when it meets the empty archive, not by the archive
    // merely lying there.
    QVERIFY(!point.isFirstSync());
    QVERIFY(point.uncompressRemoteDB());
    QVERIFY(point.isFirstSync());
    QVERIFY(!QFileInfo::exists(clone));
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("initiated first time DB clone"));

    // Packed over the fetched archive, then unpacked again.
    LocalSyncPoint second(data.file("remote"), true);
    const QByteArray db = sqliteFile(clone);
    QVERIFY(second.compressRemoteDB());
    QCOMPARE(readFile(archive).mid(16), qCompress(db, 9));
    // With the clone gone, the comparison below can only succeed if unpacking wrote it again.
    QVERIFY(QFile::remove(clone));
    QVERIFY(second.uncompressRemoteDB());
    QVERIFY(!second.isFirstSync());
    QCOMPARE(readFile(clone), db);
    // A damaged archive fails the step.
    QVERIFY(writeFile(archive, dbp::archiveHeader() + "garbage"));
    vlmtest::MessageCapture log;
    QVERIFY(!second.uncompressRemoteDB());
    QCOMPARE(readFile(clone), db);
}

// No GUI is needed, but an application object is: Qt's SQL classes require one to load the SQLite
// driver.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
