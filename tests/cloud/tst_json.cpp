// The cloud replies' JSON reader and the account and file records made from
// it: the scanner's rules on unusual input, typed getters, written-back
// text, bounds, and the records' fields.
#include "sync/cloud/dropbox-json.h"
#include "sync/cloud/dropbox-records.h"

#include <QtTest>

namespace {

const char* const kAccount = "{\"referral_link\": \"https://www.example.com/referrals/r1\", "
                             "\"display_name\": \"John P. User\", \"uid\": 12345678, \"country\": \"US\", "
                             "\"quota_info\": {\"shared\": 253738410565, \"quota\": 107374182400000, "
                             "\"normal\": 680031877871}, \"email\": \"john@example.com\"}";

QString fileJson(const QString& path, bool dir, const QString& extra = QString())
{
    return QStringLiteral("{\"size\": \"225.4KB\", \"rev\": \"35e97029684fe\", \"thumb_exists\": false, "
                          "\"bytes\": 230783, \"modified\": \"Tue, 19 Jul 2011 21:55:38 +0000\", "
                          "\"client_modified\": \"Mon, 18 Jul 2011 18:04:35 +0000\", \"path\": \"%1\", "
                          "\"is_dir\": %2, \"icon\": \"page_white_acrobat\", \"root\": \"app_folder\", "
                          "\"mime_type\": \"application/pdf\", \"revision\": 220823%3}")
        .arg(path, dir ? QStringLiteral("true") : QStringLiteral("false"), extra);
}

} // namespace

class TestCloudJson : public QObject {
    Q_OBJECT
private slots:
    void detectType_data();
    void detectType();
    void topLevelArrayIsWrapped();
    void textMustStartAndEndWithBraces_data();
    void textMustStartAndEndWithBraces();
    void emptyObject();
    void scannerRules_data();
    void scannerRules();
    void spaceAfterArrayAddsEmptyKey();
    void arrayElements_data();
    void arrayElements();
    void nestedObjects();
    void brokenNestedObjectInvalidatesParent();
    void gettersByTagAndForce();
    void clearKeepsValidity();
    void timestamps_data();
    void timestamps();
    void boundsOnDepthAndSize();
    void account();
    void accountWithoutEmailKeepsFields();
    void accountCopies();
    void fileInfo();
    void fileInfoDefaults();
    void folderContentsKeepValidEntries();
    void fileInfoCopyIsParentless();
};

void TestCloudJson::detectType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tag");
    QTest::newRow("string") << "\"abc\"" << "S";
    QTest::newRow("quoted number") << "\"12\"" << "S";
    QTest::newRow("int") << "12" << "N";
    QTest::newRow("negative") << "-5" << "N";
    QTest::newRow("beyond int") << "3000000000" << "U";
    QTest::newRow("beyond uint") << "5000000000" << "F";
    QTest::newRow("true") << "true" << "B";
    QTest::newRow("false") << "false" << "B";
    QTest::newRow("True is other") << "True" << "?";
    QTest::newRow("array") << "[1, 2]" << "A";
    QTest::newRow("double") << "1.5" << "F";
    QTest::newRow("empty") << "" << "?";
    QTest::newRow("word") << "null" << "?";
}

void TestCloudJson::detectType()
{
    QFETCH(QString, text);
    QFETCH(QString, tag);
    QCOMPARE(QString(QDropboxJson::detectType(text)), tag);
}

void TestCloudJson::topLevelArrayIsWrapped()
{
    QDropboxJson j(QStringLiteral("[1,2,3]"));
    QVERIFY(j.isValid());
    QCOMPARE(j.keys(), QStringList{"_anonArray"});
    QCOMPARE(j.typeOf("_anonArray"), QChar('A'));
    QCOMPARE(j.arrayValue("_anonArray"), (QStringList{"1", "2", "3"}));
    QCOMPARE(j.toText(), QStringLiteral("{\"_anonArray\": [1,2,3]}"));
}

void TestCloudJson::textMustStartAndEndWithBraces_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("blank before") << " {\"a\": 1}";
    QTest::newRow("line end after") << "{\"a\": 1}\n";
    QTest::newRow("plain text") << "oauth_token=x";
    QTest::newRow("empty") << "";
    QTest::newRow("half an array") << "[1, 2";
}

void TestCloudJson::textMustStartAndEndWithBraces()
{
    QFETCH(QString, text);
    QDropboxJson j(QStringLiteral("{\"old\": 1}"));
    j.parse(text);
    QVERIFY(!j.isValid());
    QVERIFY(j.keys().isEmpty());
}

void TestCloudJson::emptyObject()
{
    QDropboxJson j(QStringLiteral("{}"));
    QVERIFY(j.isValid());
    QVERIFY(j.keys().isEmpty());
    QCOMPARE(j.toText(), QString());

    // A member without a value at the end spoils the object.
    j.parse(QStringLiteral("{\"a\": 1, \"b\":}"));
    QVERIFY(!j.isValid());
    j.parse(QStringLiteral("{\"a\": 1, \"b\":   }"));
    QVERIFY(!j.isValid());
}

void TestCloudJson::scannerRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("tag");
    QTest::newRow("comma inside a string") << "{\"a\": \"x, y\", \"b\": 2}" << "a" << "\"x, y\"" << "S";
    QTest::newRow("key loses its blanks") << "{\"my key\": 1}" << "mykey" << "1" << "N";
    QTest::newRow("escapes stay") << "{\"p\": \"a\\/b\\n\"}" << "p" << "\"a\\/b\\n\"" << "S";
    QTest::newRow("repeated key keeps the last") << "{\"a\": 1, \"a\": \"two\"}" << "a" << "\"two\"" << "S";
    QTest::newRow("line ends around members") << "{\n  \"a\": 1,\n  \"b\": true\n}" << "b" << "true" << "B";
    QTest::newRow("brace in a string is dropped") << "{\"a\": \"x}y\"}" << "a" << "\"xy\"" << "S";
    QTest::newRow("colon inside a value") << "{\"t\": \"10:20\"}" << "t" << "\"10:20\"" << "S";
    QTest::newRow("last member without comma") << "{\"a\": 1, \"z\": 3000000000}" << "z" << "3000000000" << "U";
}

void TestCloudJson::scannerRules()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, raw);
    QFETCH(QString, tag);
    QDropboxJson j(text);
    QVERIFY(j.isValid());
    QVERIFY2(j.hasKey(key), qPrintable(j.keys().join(',')));
    QCOMPARE(j.rawValue(key), raw);
    QCOMPARE(QString(j.typeOf(key)), tag);
}

void TestCloudJson::spaceAfterArrayAddsEmptyKey()
{
    // The character after "]" is skipped; here that is the blank, so the
    // comma is met in key mode with nothing read.
    QDropboxJson j(QStringLiteral("{\"a\": [1] , \"b\": 2}"));
    QVERIFY(j.isValid());
    QCOMPARE(j.keys(), (QStringList{"", "a", "b"}));
    QCOMPARE(j.typeOf(""), QChar('?'));
    QCOMPARE(j.intValue("b"), 2);

    QDropboxJson tight(QStringLiteral("{\"a\": [1], \"b\": 2}"));
    QCOMPARE(tight.keys(), (QStringList{"a", "b"}));
}

void TestCloudJson::arrayElements_data()
{
    QTest::addColumn<QString>("array");
    QTest::addColumn<QStringList>("elements");
    QTest::newRow("strings lose quotes") << "[\"x\", \"y\"]" << QStringList{"x", "y"};
    QTest::newRow("blank inside a string") << "[\"a b\", \"c\"]" << QStringList{"a b", "c"};
    QTest::newRow("comma inside a string") << "[\"a,b\"]" << QStringList{"a,b"};
    QTest::newRow("empty element") << "[1,,2]" << QStringList{"1", "", "2"};
    QTest::newRow("empty array") << "[]" << QStringList{};
    QTest::newRow("objects keep quotes and blanks")
        << "[{\"a\": 1}, {\"b\": 2}]" << QStringList{"{\"a\": 1}", "{\"b\": 2}"};
    // The capture turns backslash-quote into a quote; a backslash-quote
    // left after it is doubled inside an object element.
    QTest::newRow("escaped quote doubled in object")
        << "[{\"a\": \"q\\\\\"r\"}]" << QStringList{"{\"a\": \"q\\\"\"r\"}"};
    QTest::newRow("escaped quote at top level")
        << "[\"q\\\\\"r\"]" << QStringList{"q\\\"r"};
    QTest::newRow("nested array ends the capture") << "[[1, 2], 3]" << QStringList{"[1", "2"};
}

void TestCloudJson::arrayElements()
{
    QFETCH(QString, array);
    QFETCH(QStringList, elements);
    QDropboxJson j(QStringLiteral("{\"v\": %1}").arg(array));
    QCOMPARE(j.typeOf("v"), QChar('A'));
    QCOMPARE(j.arrayValue("v"), elements);
}

void TestCloudJson::nestedObjects()
{
    QDropboxJson j(QStringLiteral("{\"a\": {\"b\": 1, \"c\": {\"d\": \"x\"}}, \"e\": 2}"));
    QVERIFY(j.isValid());
    QCOMPARE(j.keys(), (QStringList{"a", "e"}));
    QCOMPARE(j.typeOf("a"), QChar('J'));
    QDropboxJson* a = j.objectValue("a");
    QVERIFY(a);
    QCOMPARE(a->parent(), &j);
    QCOMPARE(a->intValue("b"), 1);
    QCOMPARE(a->objectValue("c")->stringValue("d"), QStringLiteral("x"));
    QCOMPARE(j.intValue("e"), 2);
    QCOMPARE(j.toText(), QStringLiteral("{\"a\": {\"b\": 1, \"c\": {\"d\": \"x\"}}, \"e\": 2}"));
    // An object member has no text for the other getters, forced or not.
    QCOMPARE(j.stringValue("a", true), QString());
    QCOMPARE(j.rawValue("a"), QString());
    QVERIFY(!j.objectValue("e"));

    // A repeated key replaces the object by the later value.
    j.parse(QStringLiteral("{\"a\": {\"b\": 1}, \"a\": 5}"));
    QVERIFY(!j.objectValue("a"));
    QCOMPARE(j.intValue("a"), 5);
    QVERIFY(j.findChildren<QDropboxJson*>().isEmpty());
}

void TestCloudJson::brokenNestedObjectInvalidatesParent()
{
    QDropboxJson j(QStringLiteral("{\"a\": {\"b\":}, \"c\": 1}"));
    QVERIFY(!j.isValid());
    QVERIFY(!j.hasKey("a"));
}

void TestCloudJson::gettersByTagAndForce()
{
    QDropboxJson j(QStringLiteral("{\"s\": \"12\", \"n\": 7, \"u\": 4000000000, \"b\": false, \"f\": 2.5, \"o\": 0}"));
    QCOMPARE(j.stringValue("s"), QStringLiteral("12"));
    QCOMPARE(j.intValue("s"), 0);
    QCOMPARE(j.intValue("s", true), 0); // quotes do not convert
    QCOMPARE(j.intValue("n"), 7);
    QCOMPARE(j.uintValue("n"), 0u);
    QCOMPARE(j.uintValue("n", true), 7u);
    QCOMPARE(j.uintValue("u"), 4000000000ull);
    QCOMPARE(j.intValue("u", true), 0);
    QCOMPARE(j.boolValue("b"), false);
    QCOMPARE(j.boolValue("n"), false);
    QCOMPARE(j.boolValue("o", true), true); // anything but "false"
    QCOMPARE(j.stringValue("n", true), QString());
    QCOMPARE(j.stringValue("f", true), QStringLiteral("."));
    QCOMPARE(j.arrayValue("s"), QStringList());
    QCOMPARE(j.stringValue("missing", true), QString());
    QVERIFY(!j.timestampValue("n").isValid());
}

void TestCloudJson::clearKeepsValidity()
{
    QDropboxJson j(QStringLiteral("{\"a\": {\"b\": 1}}"));
    j.clear();
    QVERIFY(j.isValid());
    QVERIFY(j.keys().isEmpty());
    QVERIFY(j.findChildren<QDropboxJson*>().isEmpty());
}

void TestCloudJson::timestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime t(QDate(2010, 8, 21), QTime(22, 31, 20), Qt::LocalTime);
    QTest::newRow("reply form") << "Sat, 21 Aug 2010 22:31:20 +0000" << t;
    QTest::newRow("zone ignored") << "Sat, 21 Aug 2010 22:31:20 +0200" << t;
    QTest::newRow("month outside the list") << "Sat, 21 Agu 2010 22:31:20 +0000" << QDateTime();
    QTest::newRow("month in other case") << "Sat, 21 aug 2010 22:31:20 +0000" << QDateTime();
    QTest::newRow("weekday outside the list") << "Sab, 21 Aug 2010 22:31:20 +0000" << QDateTime();
}

void TestCloudJson::timestamps()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QDropboxJson j(QStringLiteral("{\"modified\": \"%1\"}").arg(text));
    const QDateTime got = j.timestampValue("modified");
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(got, expected);
        QCOMPARE(got.timeSpec(), Qt::LocalTime);
    }
}

void TestCloudJson::boundsOnDepthAndSize()
{
    const auto nested = [](int depth) {
        return QString("{\"a\": ").repeated(depth) + QStringLiteral("1") + QString("}").repeated(depth);
    };
    QDropboxJson ok(nested(QDropboxJson::kMaxDepth));
    QVERIFY(ok.isValid());
    QDropboxJson deep(nested(QDropboxJson::kMaxDepth + 1));
    QVERIFY(!deep.isValid());
    QVERIFY(deep.keys().isEmpty());

    const QString filler(QDropboxJson::kMaxTextLength - 10, QLatin1Char('x'));
    QDropboxJson big(QStringLiteral("{\"a\": \"%1\"}").arg(filler));
    QVERIFY(big.isValid());
    QDropboxJson tooBig(QStringLiteral("{\"a\": \"%1xxxx\"}").arg(filler));
    QVERIFY(!tooBig.isValid());
    QVERIFY(tooBig.keys().isEmpty());
}

void TestCloudJson::account()
{
    QDropboxAccount a(QString::fromLatin1(kAccount));
    QVERIFY(a.isValid());
    QCOMPARE(a.referralLink(), QUrl("https://www.example.com/referrals/r1"));
    QCOMPARE(a.displayName(), QStringLiteral("John P. User"));
    QCOMPARE(a.uid(), 12345678);
    QCOMPARE(a.country(), QStringLiteral("US"));
    QCOMPARE(a.email(), QStringLiteral("john@example.com"));
    // 64-bit quotas read whole.
    QCOMPARE(a.quotaShared(), 253738410565ull);
    QCOMPARE(a.quota(), 107374182400000ull);
    QCOMPARE(a.quotaNormal(), 680031877871ull);
}

void TestCloudJson::accountWithoutEmailKeepsFields()
{
    QDropboxAccount a(QString::fromLatin1(kAccount));
    QString text = QString::fromLatin1(kAccount);
    text.replace(QStringLiteral(", \"email\": \"john@example.com\""), QString());
    text.replace(QStringLiteral("John P. User"), QStringLiteral("Other"));
    a.parse(text);
    a.fillFromJson();
    QVERIFY(!a.isValid());
    QCOMPARE(a.displayName(), QStringLiteral("John P. User"));
    QCOMPARE(a.email(), QStringLiteral("john@example.com"));

    QDropboxAccount fresh(text);
    QVERIFY(!fresh.isValid());
    QCOMPARE(fresh.displayName(), QString());

    // quota_info must be an object with all three members.
    QString noNormal = QString::fromLatin1(kAccount);
    noNormal.replace(QStringLiteral(", \"normal\": 680031877871"), QString());
    QVERIFY(!QDropboxAccount(noNormal).isValid());
}

void TestCloudJson::accountCopies()
{
    QObject owner;
    QDropboxAccount a(QString::fromLatin1(kAccount), &owner);
    const QDropboxAccount copy(a);
    QCOMPARE(copy.displayName(), a.displayName());
    QCOMPARE(copy.quota(), a.quota());
    QVERIFY(!copy.isValid());
    QVERIFY(copy.keys().isEmpty());
    QVERIFY(!copy.parent());

    QDropboxAccount target(QStringLiteral("{\"x\": 1}"));
    target = a;
    QCOMPARE(target.email(), a.email());
    QCOMPARE(target.keys(), QStringList{"x"});
    QVERIFY(!target.isValid()); // no account members: left invalid by its own parse
}

void TestCloudJson::fileInfo()
{
    QDropboxFileInfo f(fileJson("/Pictures/12/a.pdf", false));
    QVERIFY(f.isValid());
    QCOMPARE(f.size(), QStringLiteral("225.4KB"));
    QCOMPARE(f.rev(), QStringLiteral("35e97029684fe"));
    QCOMPARE(f.thumbExists(), false);
    QCOMPARE(f.bytes(), 230783ull);
    QCOMPARE(f.revision(), 220823ull);
    QCOMPARE(f.path(), QStringLiteral("/Pictures/12/a.pdf"));
    QCOMPARE(f.isDir(), false);
    QCOMPARE(f.icon(), QStringLiteral("page_white_acrobat"));
    QCOMPARE(f.root(), QStringLiteral("app_folder"));
    QCOMPARE(f.mimeType(), QStringLiteral("application/pdf"));
    QCOMPARE(f.isDeleted(), false);
    QCOMPARE(f.modified(), QDateTime(QDate(2011, 7, 19), QTime(21, 55, 38), Qt::LocalTime));
    QCOMPARE(f.clientModified(), QDateTime(QDate(2011, 7, 18), QTime(18, 4, 35), Qt::LocalTime));
    QVERIFY(f.contents().isEmpty());
}

void TestCloudJson::fileInfoDefaults()
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Members of another kind than their field leave the defaults.
    QDropboxFileInfo f(QStringLiteral("{\"path\": 5, \"is_dir\": \"yes\", \"bytes\": \"7\", \"modified\": 1}"));
    QVERIFY(f.isValid());
    QCOMPARE(f.path(), QString());
    QCOMPARE(f.isDir(), false);
    QCOMPARE(f.bytes(), 0ull);
    QVERIFY(f.modified() >= before);
    QVERIFY(f.clientModified() >= before);

    QDropboxFileInfo bad(QStringLiteral("{\"modified\": \"Sat, 21 Xyz 2010 22:31:20 +0000\"}"));
    QVERIFY(!bad.modified().isValid());
}

void TestCloudJson::folderContentsKeepValidEntries()
{
    const QString contents = QStringLiteral(", \"contents\": [%1, %2, {\"broken\":}, %3]")
                                 .arg(fileJson("/d/a", false), fileJson("/d/b", false), fileJson("/d/c", true));
    QDropboxFileInfo f(fileJson("/d", true, contents));
    QVERIFY(f.isValid());
    QVERIFY(f.isDir());
    QCOMPARE(f.contents().size(), 3);
    QCOMPARE(f.contents().at(0)->path(), QStringLiteral("/d/a"));
    QCOMPARE(f.contents().at(1)->bytes(), 230783ull);
    QCOMPARE(f.contents().at(2)->path(), QStringLiteral("/d/c"));
    QVERIFY(f.contents().at(2)->isDir());

    // A file's contents member is not read.
    QDropboxFileInfo file(fileJson("/d", false, contents));
    QVERIFY(file.contents().isEmpty());
}

void TestCloudJson::fileInfoCopyIsParentless()
{
    QObject owner;
    const QString contents = QStringLiteral(", \"contents\": [%1]").arg(fileJson("/d/a", false));
    QDropboxFileInfo* source = new QDropboxFileInfo(fileJson("/d", true, contents), &owner);
    {
        const QDropboxFileInfo copy(*source);
        QVERIFY(copy.isValid());
        QVERIFY(!copy.parent());
        QCOMPARE(copy.path(), QStringLiteral("/d"));
        QCOMPARE(copy.contents().size(), 1);
        QCOMPARE(copy.contents().at(0)->path(), QStringLiteral("/d/a"));
    }
    QDropboxFileInfo assigned;
    assigned = *source;
    QCOMPARE(assigned.contents().size(), 1);
    assigned = QDropboxFileInfo(fileJson("/e", false));
    QVERIFY(assigned.contents().isEmpty());
    QCOMPARE(assigned.path(), QStringLiteral("/e"));
}

QTEST_GUILESS_MAIN(TestCloudJson)
#include "tst_json.moc"
