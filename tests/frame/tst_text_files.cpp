// Text files from outside read within a cap: what is read, what is refused
// (too large, sparse, binary, a FIFO, a device, a folder, missing) and the
// message that names the file.
#include "frame/text-files.h"
#include "faults.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

// 65536 bytes, well above the 20001-byte row with a late NUL, so that row is refused for its
// content and not for its size.
constexpr qint64 kCap = 64 * 1024;

using vlmtest::writeBytes;
using vlmtest::writeSparse;

} // namespace

// Lets the status travel as a test data column: addColumn and QFETCH pass values through the
// meta-type system. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(dbp::TextFileStatus)

class TestTextFiles : public QObject {
    Q_OBJECT
private slots:
    void readOrRefused_data();
    void readOrRefused();
    void specialFilesAreNotOpenedForReading_data();
    void specialFilesAreNotOpenedForReading();
    void refusalNamesTheFile();
    void looksLikeText_data();
    void looksLikeText();

private:
    // One folder serves all tests and rows and goes away with the test object. Nothing is cleaned
    // up in between, so each file made here needs a name of its own.
    QTemporaryDir m_dir;
};

void TestTextFiles::readOrRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // -1 means that the file is written from bytes. From 0 up it is the size of a sparse file, and
    // bytes is ignored.
    QTest::addColumn<qint64>("sparseSize");
    QTest::addColumn<dbp::TextFileStatus>("status");
    QTest::addColumn<QString>("text");
    const auto ok = dbp::TextFileStatus::Ok;
    QTest::newRow("text") << QByteArray("alpha\nbeta") << qint64(-1) << ok << "alpha\nbeta";
    QTest::newRow("utf-8") << QByteArray("f\xc3\xb6to \xf0\x9f\x99\x82") << qint64(-1) << ok
                           << QString::fromUtf8("f\xc3\xb6to \xf0\x9f\x99\x82");
    // Each CR LF pair comes back as a single LF, so six bytes give four characters.
    QTest::newRow("line ends as in text mode") << QByteArray("a\r\nb\r\n") << qint64(-1) << ok << "a\nb\n";
    QTest::newRow("empty") << QByteArray() << qint64(-1) << ok << "";
    // The cap is inclusive: 65536 bytes are read, while the 65537 of the next row are refused.
    QTest::newRow("exactly the cap") << QByteArray(kCap, 'x') << qint64(-1) << ok << QString(int(kCap), 'x');
    QTest::newRow("one byte over the cap") << QByteArray(kCap + 1, 'x') << qint64(-1)
                                           << dbp::TextFileStatus::TooLarge << "";
    QTest::newRow("200 MB sparse") << QByteArray() << qint64(200) * 1024 * 1024 << dbp::TextFileStatus::TooLarge
                                   << "";
    // The explicit length keeps the bytes behind the NUL; without it the array would end at "ab"
    // and pass as text.
    QTest::newRow("NUL early") << QByteArray("ab\0cd", 5) << qint64(-1) << dbp::TextFileStatus::NotText << "";
    // The NUL sits at offset 20000, so a check of only the first 8192 bytes would miss it.
    QTest::newRow("NUL after the first 8 KB") << QByteArray(20000, 'a') + QByteArray(1, '\0') << qint64(-1)
                                               << dbp::TextFileStatus::NotText << "";
    QByteArray controls;
    // Every fourth byte, starting with the first, is a control byte: 25 of 100, without any NUL.
    for (int i = 0; i < 100; ++i)
        controls += i % 4 ? 'a' : '\x02';
    QTest::newRow("control bytes") << controls << qint64(-1) << dbp::TextFileStatus::NotText << "";
    // Two escape bytes, a tab, a form feed and a line feed among 21 bytes still pass as text and
    // come back unchanged.
    QTest::newRow("coloured log") << QByteArray("\x1b[31merror\x1b[0m\tline\f\n") << qint64(-1) << ok
                                  << "\x1b[31merror\x1b[0m\tline\f\n";
}

void TestTextFiles::readOrRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, sparseSize);
    QFETCH(dbp::TextFileStatus, status);
    QFETCH(QString, text);
    // The row's tag becomes the file name, so tags must be unique and free of slashes.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".txt");
    QVERIFY(sparseSize >= 0 ? writeSparse(path, sparseSize) : writeBytes(path, bytes));
    const dbp::TextFile file = dbp::readOutsideTextFile(path, kCap);
    QCOMPARE(file.status, status);
    QCOMPARE(file.text, status == dbp::TextFileStatus::Ok ? text : QString());
    // The size is checked where the refusal message needs it: 65537 for the row just over the cap,
    // 209715200 for the sparse one.
    if (status == dbp::TextFileStatus::TooLarge)
        QCOMPARE(file.size, sparseSize >= 0 ? sparseSize : qint64(bytes.size()));
}

void TestTextFiles::specialFilesAreNotOpenedForReading_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<dbp::TextFileStatus>("status");
    QTest::newRow("folder") << "folder" << dbp::TextFileStatus::NotRegular;
    QTest::newRow("missing") << "missing" << dbp::TextFileStatus::OpenFailed;
#ifdef Q_OS_UNIX
    // A FIFO without a writer would block a plain open for ever.
    QTest::newRow("fifo") << "fifo" << dbp::TextFileStatus::NotRegular;
    QTest::newRow("device") << "/dev/zero" << dbp::TextFileStatus::NotRegular;
    // The link itself lies in the test folder; the expected status shows that its target decides.
    QTest::newRow("link to a device") << "link" << dbp::TextFileStatus::NotRegular;
#endif
}

void TestTextFiles::specialFilesAreNotOpenedForReading()
{
    QFETCH(QString, kind);
    QFETCH(dbp::TextFileStatus, status);
    // "missing" matches no branch below, so its path stays without a file.
    QString path = m_dir.filePath(kind);
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind.startsWith('/')) {
        path = kind;
#ifdef Q_OS_UNIX
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "link") {
        // The first argument is the target, the second the link to create.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
#endif
    }
    const dbp::TextFile file = dbp::readOutsideTextFile(path, kCap);
    QCOMPARE(file.status, status);
    QVERIFY(file.text.isEmpty());
    if (status == dbp::TextFileStatus::OpenFailed)
        QVERIFY(!file.openError.isEmpty());
}

void TestTextFiles::refusalNamesTheFile()
{
    // The markup in the name must appear unchanged in the message, which is expected as plain
    // text.
    const QString big = m_dir.filePath("<b>big.log");
    QVERIFY(writeSparse(big, 3 * 1024 * 1024));
    dbp::TextFile file = dbp::readOutsideTextFile(big, 2 * 1024 * 1024);
    QCOMPARE(dbp::textFileRefusal(file, big, 2 * 1024 * 1024),
             QStringLiteral("The file '%1' is too large (3.0 MB; the limit for text files is 2.0 MB) and was not read.")
                 .arg(QDir::toNativeSeparators(big)));
    const QString bin = m_dir.filePath("a.bin");
    // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
    // escape. The length of 6 keeps both NULs.
    QVERIFY(writeBytes(bin, QByteArray("\x7f" "ELF\0\0", 6)));
    file = dbp::readOutsideTextFile(bin, kCap);
    QCOMPARE(dbp::textFileRefusal(file, bin, kCap),
             QStringLiteral("The file '%1' is not a text file and was not read.").arg(QDir::toNativeSeparators(bin)));
    file = dbp::readOutsideTextFile(m_dir.path(), kCap);
    QCOMPARE(dbp::textFileRefusal(file, m_dir.path(), kCap),
             QStringLiteral("The file '%1' is not a regular file and was not read.")
                 .arg(QDir::toNativeSeparators(m_dir.path())));
    const QString gone = m_dir.filePath("gone.txt");
    file = dbp::readOutsideTextFile(gone, kCap);
    // Only the start is compared, as the reason after the colon comes from the system and varies.
    QVERIFY(dbp::textFileRefusal(file, gone, kCap)
                .startsWith(QStringLiteral("The file '%1' could not be opened: ").arg(QDir::toNativeSeparators(gone))));
    // Below 1024 the count is given in bytes; 4096 / 1024 gives whole KB, without the decimal that
    // the MB figures above carry.
    QCOMPARE(dbp::byteSizeText(512), QStringLiteral("512 bytes"));
    QCOMPARE(dbp::byteSizeText(4096), QStringLiteral("4 KB"));
}

void TestTextFiles::looksLikeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("text");
    QTest::newRow("empty") << QByteArray() << true;
    // The last byte is not valid UTF-8, yet a high byte does not count as a control byte.
    QTest::newRow("latin-1") << QByteArray("caf\xe9") << true;
    // This row and the next enclose the limit: 1 control byte in 10 passes, 2 in 10 do not.
    QTest::newRow("one control in ten") << QByteArray("abcdefghi\x01") << true;
    QTest::newRow("two controls in ten") << QByteArray("abcdefgh\x01\x01") << false;
    QTest::newRow("delete bytes") << QByteArray("\x7f\x7f\x7f" "a") << false;
    // In UTF-16 the plain letters bring NUL bytes with them, so such a file counts as binary
    // despite its byte order mark.
    QTest::newRow("utf-16") << QByteArray("\xff\xfe" "a\0b\0", 6) << false;
}

void TestTextFiles::looksLikeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, text);
    QCOMPARE(dbp::looksLikeText(bytes), text);
}

QTEST_GUILESS_MAIN(TestTextFiles)
#include "tst_text_files.moc"
