// The cloud replies' JSON reader and the account and file records made from
// it: the scanner's rules on unusual input, typed getters, written-back
// text, bounds, and the records' fields.
#include "sync/cloud/dropbox-json.h"
#include "sync/cloud/dropbox-records.h"

#include <QRandomGenerator>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// The reader as first written: each nested object parsed from a copy of its
// own text. Kept as the oracle of the reader's rules, which reads nested
// objects in place.
struct OracleJson {
    // Once parse() is past its entry checks, a broken nested object or a last member without a
    // value can turn this false, and no later step turns it back to true.
    bool valid = false;
    // Each key maps to its raw text, or to a child object with the text left empty; a null pointer
    // marks a plain value. The map keeps keys sorted, which fixes the order toText() writes them
    // in.
    std::map<QString, std::pair<QString, std::unique_ptr<OracleJson>>> entries;

    // Reads the text in one pass that switches between key mode and value mode. The depth counts
    // the outermost object as 1 and grows by one for each nested parse.
    void parse(const QString& input, int depth = 1)
    {
        // Clearing comes before the bounds check, so a refused text leaves no members from an
        // earlier parse.
        entries.clear();
        valid = depth <= QDropboxJson::kMaxDepth && input.size() <= QDropboxJson::kMaxTextLength;
        if (!valid)
            return;
        QString text = input;
        // The text is not trimmed first, so a blank or line end outside the braces makes it
        // invalid.
        if (!(text.startsWith('{') && text.endsWith('}'))) {
            if (!(text.startsWith('[') && text.endsWith(']'))) {
                valid = false;
                return;
            }
            // A bare array becomes the single member of an object, so the loop below needs no case
            // of its own for it.
            text = QStringLiteral("{\"_anonArray\":") + text + '}';
        }
        bool keyMode = true;
        bool inString = false;
        QString buffer;
        QString key;
        // Files the buffer under the current key, replacing any earlier value or child there. It
        // does not touch keyMode, so a caller that goes on scanning has to set it back.
        const auto store = [&] {
            entries[key] = {buffer.trimmed(), nullptr};
            key.clear();
            buffer.clear();
        };
        const int n = text.size();
        for (int i = 0; i < n; ++i) {
            const QChar c = text.at(i);
            // Blanks are dropped while reading a key, so "my key" becomes mykey, but kept in a
            // value until store() trims the ends. Other white space, such as a line end, goes to
            // the last branch and is trimmed there.
            if (c == ' ') {
                if (!keyMode)
                    buffer += c;
            } else if (c == '"') {
                // Quotes are dropped from keys and kept in values. They switch inString in value
                // mode alone, and a backslash before a quote is not looked at here.
                if (!keyMode) {
                    buffer += c;
                    inString = !inString;
                }
            } else if (c == ':') {
                // The first colon ends the key; later ones belong to the value, which keeps
                // "10:20" whole.
                if (keyMode) {
                    key = buffer.trimmed();
                    buffer.clear();
                    keyMode = false;
                } else {
                    buffer += c;
                }
            } else if (c == ',') {
                // A comma outside a string ends the member. In key mode it stores as well, filing
                // what was read since the last member under an empty key.
                if (inString) {
                    buffer += c;
                } else {
                    store();
                    keyMode = true;
                }
            } else if (c == '[') {
                // The capture starts afresh, dropping what the value held before the bracket. It
                // does not ask about inString, so a bracket inside a string starts one too.
                buffer = QStringLiteral("[");
                bool local = false;
                int j = i + 1;
                for (; j < n; ++j) {
                    const QChar a = text.at(j);
                    if (a == '"') {
                        buffer += a;
                        local = !local;
                    } else if (a == '\\' && j + 1 < n && text.at(j + 1) == '"') {
                        // The backslash is dropped and the quote kept without switching local, so
                        // an escaped quote does not end the string.
                        buffer += '"';
                        ++j;
                    } else if (a == ']') {
                        buffer += a;
                        // The first "]" outside quotes ends the capture. Inner brackets are not
                        // counted, so [[1, 2], 3] is stored as [[1, 2].
                        if (!local)
                            break;
                    } else {
                        buffer += a;
                    }
                }
                store();
                keyMode = true;
                // Together with the loop's own ++i this skips one character after "]", normally
                // the comma. Were the comma read in key mode, it would store an empty key.
                i = j + 1;
            } else if (c == '{') {
                // The brace at index 0 opens this object itself. Without this test the parse would
                // take its whole text as a nested object.
                if (i == 0)
                    continue;
                // Braces are counted without regard to quotes, so a brace inside a string shifts
                // the match.
                int depthCount = 0;
                int close = -1;
                for (int k = i; k < n && close < 0; ++k) {
                    if (text.at(k) == '{')
                        ++depthCount;
                    else if (text.at(k) == '}' && --depthCount == 0)
                        close = k;
                }
                // With no matching brace, the child takes the rest of the text. That still ends in
                // "}", as checked at the start, so the child passes its own frame check.
                const int end = close < 0 ? n - 1 : close;
                auto child = std::make_unique<OracleJson>();
                child->parse(text.mid(i, end - i + 1), depth + 1);
                // A broken child is not stored and spoils this object, and through the same branch
                // each object around it. Scanning goes on, so members after it are still recorded.
                if (child->valid)
                    entries[key] = {QString(), std::move(child)};
                else
                    valid = false;
                key.clear();
                buffer.clear();
                keyMode = true;
                // With the loop's ++i this skips two characters after "}": the comma and a blank,
                // or the comma and the next key's opening quote. Losing that quote does no harm,
                // since key mode drops quotes anyway.
                i = end + 2;
            } else if (c != '}') {
                // A "}" met here is dropped, be it the closing brace or one inside a string: "x}y"
                // is kept as "xy".
                buffer += c;
            }
        }
        // The last member has no comma to store it, so it is stored here. This is the one place
        // where a blank value is an error; {"a":, "b": 1} stores an empty text for a and stays
        // valid. Text left over without a key is ignored.
        if (!key.isEmpty()) {
            if (buffer.trimmed().isEmpty())
                valid = false;
            else
                store();
        }
    }

    // Writes the members back in key order, with values as they were read and children by
    // recursion.
    QString toText() const
    {
        // An object without members gives an empty string rather than "{}", at nested levels as
        // well.
        if (entries.empty())
            return QString();
        QStringList members;
        for (const auto& e : entries)
            members << QStringLiteral("\"%1\": %2")
                           .arg(e.first, e.second.second ? e.second.second->toText() : e.second.first);
        return '{' + members.join(QStringLiteral(", ")) + '}';
    }
};

// Random texts made of the fragments the reader's rules turn on.
QString randomFragments(QRandomGenerator& rng)
{
    // The pieces include a lone backslash, an escaped quote, a line end and a number beyond the
    // int range, so that joins between them hit the scanner's edge cases.
    static const char* const fragments[] = {"{", "}", "[", "]", "\"", ":", ",", " ", "\\", "\\\"", "a",
                                         "b1", "12", "true", "-3", "x y", "\n", "4000000000", "\"k\": "};
    QString out;
    const int n = int(rng.bounded(40));
    for (int i = 0; i < n; ++i)
        out += QLatin1String(fragments[rng.bounded(int(std::size(fragments)))]);
    // Eight texts in ten get braces and one gets brackets. The last stays bare and mostly fails
    // the frame check.
    const int frame = int(rng.bounded(10));
    if (frame < 8)
        return '{' + out + '}';
    if (frame == 8)
        return '[' + out + ']';
    return out;
}

// Random well-formed replies with objects and arrays nested a few deep.
QString randomObject(QRandomGenerator& rng, int depth)
{
    QStringList members;
    // Zero to four members; zero gives "{}", whose written-back text is empty.
    const int n = int(rng.bounded(5));
    for (int i = 0; i < n; ++i) {
        QString value;
        // Beyond depth 5 the two object cases are out of reach. Starting from depth 1, objects
        // nest at most six deep and the recursion ends.
        switch (depth > 5 ? rng.bounded(4) : rng.bounded(6)) {
        case 0:
            // The comma and braces sit inside a string, so even well-formed text reaches the brace
            // rules: the scanner takes {x} for a nested object without members.
            value = QStringLiteral("\"s%1, {x}\"").arg(rng.bounded(100));
            break;
        case 1:
            // The range runs from -5000000000 to 4999999999, so numbers fall inside int, inside
            // unsigned int and beyond both.
            value = QString::number(qint64(rng.generate64() % 10000000000ull) - 5000000000);
            break;
        case 2:
            value = rng.bounded(2) ? QStringLiteral("true") : QStringLiteral("false");
            break;
        case 3:
            value = QStringLiteral("[1, \"two\", {\"three\": 3}]");
            break;
        default:
            value = randomObject(rng, depth + 1);
            break;
        }
        // With six possible keys and up to four members, keys repeat now and then and test that a
        // later value replaces an earlier one.
        members << QStringLiteral("\"k%1\": %2").arg(rng.bounded(6)).arg(value);
    }
    // Both separators are used because the scanner skips a fixed number of characters after a
    // nested object or array.
    return '{' + members.join(rng.bounded(2) ? QStringLiteral(", ") : QStringLiteral(",")) + '}';
}

// The quotas do not fit in 32 bits, so a getter that narrowed them would fail the account test.
const char* const kAccount = "{\"referral_link\": \"https://www.example.com/referrals/r1\", "
                             "\"display_name\": \"John P. User\", \"uid\": 12345678, \"country\": \"US\", "
                             "\"quota_info\": {\"shared\": 253738410565, \"quota\": 107374182400000, "
                             "\"normal\": 680031877871}, \"email\": \"john@example.com\"}";

// Builds one file record. The path goes in unescaped, and extra follows the last member directly,
// so it has to begin with a comma.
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

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the one of
// the same name, which then runs once per row. The class has no fields, so no test depends on
// another having run.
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
    void sameAsCopyingEachLevel_data();
    void sameAsCopyingEachLevel();
    void largeDeepReply();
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
    // Above 2147483647, the largest int, but within the unsigned limit of 4294967295.
    QTest::newRow("beyond int") << "3000000000" << "U";
    // Too large for an unsigned int, so a whole number gets the same tag as 1.5.
    QTest::newRow("beyond uint") << "5000000000" << "F";
    QTest::newRow("true") << "true" << "B";
    QTest::newRow("false") << "false" << "B";
    QTest::newRow("True is other") << "True" << "?";
    QTest::newRow("array") << "[1, 2]" << "A";
    QTest::newRow("double") << "1.5" << "F";
    QTest::newRow("empty") << "" << "?";
    // A JSON null has no tag of its own and counts as unknown.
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
    // The text written back is the wrapping object, not the bare array that was read.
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
    // Starts from a valid object, so the test also shows that a failed parse drops the old
    // members.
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
    // QCOMPARE treats null and empty strings as equal, so this checks that no text comes back, not
    // which of the two it is.
    QCOMPARE(j.toText(), QString());

    // A member without a value at the end spoils the object.
    j.parse(QStringLiteral("{\"a\": 1, \"b\":}"));
    QVERIFY(!j.isValid());
    // The blanks are read into the value and then trimmed to nothing, so this counts as missing
    // too.
    j.parse(QStringLiteral("{\"a\": 1, \"b\":   }"));
    QVERIFY(!j.isValid());
}

// Each row gives a text, the key to look up, the raw value stored for it and its type tag. Raw
// values of strings keep their quotes.
void TestCloudJson::scannerRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("tag");
    QTest::newRow("comma inside a string") << "{\"a\": \"x, y\", \"b\": 2}" << "a" << "\"x, y\"" << "S";
    QTest::newRow("key loses its blanks") << "{\"my key\": 1}" << "mykey" << "1" << "N";
    // The reader sees a backslash before the slash and another before the n; both stay in the raw
    // value undecoded.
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
    // The empty key sorts before the others, and its empty text gets the unknown tag.
    QCOMPARE(j.keys(), (QStringList{"", "a", "b"}));
    QCOMPARE(j.typeOf(""), QChar('?'));
    QCOMPARE(j.intValue("b"), 2);

    QDropboxJson tight(QStringLiteral("{\"a\": [1], \"b\": 2}"));
    // Here the skipped character is the comma itself, so no empty key appears.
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
    // The capture leaves one backslash-quote here as well. In a plain string element it stays as
    // it is, and the enclosing quotes go.
    QTest::newRow("escaped quote at top level")
        << "[\"q\\\\\"r\"]" << QStringList{"q\\\"r"};
    // The stored text is [[1, 2]. Without its outer brackets that is [1, 2, which splits at the
    // comma into "[1" and "2".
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
    // The nested reader is a QObject child of the outer one, which therefore owns it; callers must
    // not delete it.
    QCOMPARE(a->parent(), &j);
    QCOMPARE(a->intValue("b"), 1);
    QCOMPARE(a->objectValue("c")->stringValue("d"), QStringLiteral("x"));
    QCOMPARE(j.intValue("e"), 2);
    // Equal to the input because its keys were already in sorted order and its spacing is what
    // toText() writes.
    QCOMPARE(j.toText(), QStringLiteral("{\"a\": {\"b\": 1, \"c\": {\"d\": \"x\"}}, \"e\": 2}"));
    // An object member has no text for the other getters, forced or not.
    QCOMPARE(j.stringValue("a", true), QString());
    QCOMPARE(j.rawValue("a"), QString());
    QVERIFY(!j.objectValue("e"));

    // A repeated key replaces the object by the later value.
    j.parse(QStringLiteral("{\"a\": {\"b\": 1}, \"a\": 5}"));
    QVERIFY(!j.objectValue("a"));
    QCOMPARE(j.intValue("a"), 5);
    // Neither the object replaced by 5 nor those from the first parse may stay behind as children.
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
    // Without force the tag has to match: 7 is tagged as an int, so the unsigned getter returns 0
    // until forced.
    QCOMPARE(j.uintValue("n"), 0u);
    QCOMPARE(j.uintValue("n", true), 7u);
    QCOMPARE(j.uintValue("u"), 4000000000ull);
    // Force skips the tag check but not the range: 4000000000 does not fit an int and gives 0.
    QCOMPARE(j.intValue("u", true), 0);
    QCOMPARE(j.boolValue("b"), false);
    QCOMPARE(j.boolValue("n"), false);
    QCOMPARE(j.boolValue("o", true), true); // anything but "false"
    QCOMPARE(j.stringValue("n", true), QString());
    // A forced string loses its first and last character, where the quotes would be. So 2.5 leaves
    // "." and the single digit 7 above leaves nothing.
    QCOMPARE(j.stringValue("f", true), QStringLiteral("."));
    QCOMPARE(j.arrayValue("s"), QStringList());
    QCOMPARE(j.stringValue("missing", true), QString());
    QVERIFY(!j.timestampValue("n").isValid());
}

// clear() removes members and nested readers but leaves the valid flag as the last parse set it.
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
    // The expected time is local: the reader takes the clock digits as they stand and ignores the
    // offset after them.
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
        // Equality of QDateTime compares moments, so a UTC value could pass it in some zones; the
        // time spec needs its own check.
        QCOMPARE(got.timeSpec(), Qt::LocalTime);
    }
}

void TestCloudJson::boundsOnDepthAndSize()
{
    // Wraps the value 1 in the given number of objects, so the depth equals the reader's own
    // count.
    const auto nested = [](int depth) {
        return QString("{\"a\": ").repeated(depth) + QStringLiteral("1") + QString("}").repeated(depth);
    };
    QDropboxJson ok(nested(QDropboxJson::kMaxDepth));
    QVERIFY(ok.isValid());
    QDropboxJson deep(nested(QDropboxJson::kMaxDepth + 1));
    QVERIFY(!deep.isValid());
    // The innermost object is refused, so each one around it drops its broken child, up to the
    // outermost, which is left without members.
    QVERIFY(deep.keys().isEmpty());

    // The braces, key and quotes around the filler take 9 characters. The first text is thus one
    // below the limit, and the second, with four more, is three above it.
    const QString filler(QDropboxJson::kMaxTextLength - 10, QLatin1Char('x'));
    QDropboxJson big(QStringLiteral("{\"a\": \"%1\"}").arg(filler));
    QVERIFY(big.isValid());
    QDropboxJson tooBig(QStringLiteral("{\"a\": \"%1xxxx\"}").arg(filler));
    QVERIFY(!tooBig.isValid());
    QVERIFY(tooBig.keys().isEmpty());
}

void TestCloudJson::sameAsCopyingEachLevel_data()
{
    QTest::addColumn<quint64>("seed");
    for (quint64 seed : {1ull, 2ull, 3ull, 42ull})
        QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
}

// Compares validity and written-back text, for invalid input too, so members kept from a broken
// text must also agree.
void TestCloudJson::sameAsCopyingEachLevel()
{
    QFETCH(quint64, seed);
    qInfo("reader against its oracle: seed %llu", static_cast<unsigned long long>(seed));
    QRandomGenerator rng(seed);
    for (int i = 0; i < 3000; ++i) {
        // Odd cases are random fragments, even ones well-formed objects. The generator is seeded
        // per row, so a reported seed and case can be run again.
        const QString text = i % 2 ? randomFragments(rng) : randomObject(rng, 1);
        QDropboxJson j(text);
        OracleJson oracle;
        oracle.parse(text);
        QVERIFY2(j.isValid() == oracle.valid && j.toText() == oracle.toText(),
                 qPrintable(QStringLiteral("seed %1 case %2: %3\n got %4 %5\n want %6 %7")
                                .arg(seed)
                                .arg(i)
                                .arg(text)
                                .arg(j.isValid())
                                .arg(j.toText())
                                .arg(oracle.valid)
                                .arg(oracle.toText())));
    }
}

void TestCloudJson::largeDeepReply()
{
    // 2 MB nested to the depth bound, the bulk in the innermost member.
    const int depth = QDropboxJson::kMaxDepth;
    const QString bulk(2 * 1024 * 1024, QLatin1Char('x'));
    // The depth - 1 wrappers and the innermost object make exactly the permitted depth. Parsing a
    // copy per level, as the oracle does, would copy the bulk once for each. The text also has to
    // stay under kMaxTextLength.
    const QString text = QString("{\"a\": ").repeated(depth - 1) + QStringLiteral("{\"b\": \"%1\"}").arg(bulk)
        + QString("}").repeated(depth - 1);
    QDropboxJson j(text);
    QVERIFY(j.isValid());
    const QDropboxJson* inner = &j;
    // Starts at 1 because the outer reader is already the first level.
    for (int level = 1; level < depth; ++level) {
        inner = inner->objectValue("a");
        QVERIFY2(inner, qPrintable(QString::number(level)));
    }
    QCOMPARE(inner->stringValue("b").size(), bulk.size());
    // One level more is beyond the bound.
    QVERIFY(!QDropboxJson(QStringLiteral("{\"a\": ") + text + '}').isValid());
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
    // The name is changed too, so a partial fill would show up as "Other" in the checks below.
    text.replace(QStringLiteral("John P. User"), QStringLiteral("Other"));
    a.parse(text);
    // Parsing again does not by itself refresh the fields; this call does, and it has to leave
    // them all alone when a required member is missing.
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
    // Declared before the account so that it is destroyed after it. In the other order the owner
    // would delete a child that lives on the stack.
    QObject owner;
    QDropboxAccount a(QString::fromLatin1(kAccount), &owner);
    const QDropboxAccount copy(a);
    QCOMPARE(copy.displayName(), a.displayName());
    QCOMPARE(copy.quota(), a.quota());
    // The copy takes the account fields but not the JSON members, the valid flag or the parent.
    QVERIFY(!copy.isValid());
    QVERIFY(copy.keys().isEmpty());
    QVERIFY(!copy.parent());

    QDropboxAccount target(QStringLiteral("{\"x\": 1}"));
    target = a;
    QCOMPARE(target.email(), a.email());
    // Assignment likewise replaces the fields and leaves the target's own parsed members in place.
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
    // Dates that are not read default to the time of construction; the second taken off leaves
    // room for clock rounding.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Members of another kind than their field leave the defaults.
    QDropboxFileInfo f(QStringLiteral("{\"path\": 5, \"is_dir\": \"yes\", \"bytes\": \"7\", \"modified\": 1}"));
    QVERIFY(f.isValid());
    QCOMPARE(f.path(), QString());
    QCOMPARE(f.isDir(), false);
    QCOMPARE(f.bytes(), 0ull);
    QVERIFY(f.modified() >= before);
    // client_modified is missing altogether here, which has the same effect as a member of the
    // wrong kind.
    QVERIFY(f.clientModified() >= before);

    // A date of the right kind that cannot be read does replace the default, leaving an invalid
    // time rather than the current one.
    QDropboxFileInfo bad(QStringLiteral("{\"modified\": \"Sat, 21 Xyz 2010 22:31:20 +0000\"}"));
    QVERIFY(!bad.modified().isValid());
}

void TestCloudJson::folderContentsKeepValidEntries()
{
    // The third element is a broken object. The array is captured as raw text, so it does not
    // spoil the folder record; it is left out, and the other three keep their order.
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
    // The same contents are passed with is_dir false, so the flag alone decides whether they are
    // read.
    QVERIFY(file.contents().isEmpty());
}

void TestCloudJson::fileInfoCopyIsParentless()
{
    QObject owner;
    const QString contents = QStringLiteral(", \"contents\": [%1]").arg(fileJson("/d/a", false));
    QDropboxFileInfo* source = new QDropboxFileInfo(fileJson("/d", true, contents), &owner);
    {
        // The copy is destroyed at the end of this block and the source is used again after it, so
        // the copy must not take the source's entries with it.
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
    // Assigning a plain file replaces the old entries instead of adding to them. The temporary is
    // gone after this statement, so the path checked below has to be the target's own.
    assigned = QDropboxFileInfo(fileJson("/e", false));
    QVERIFY(assigned.contents().isEmpty());
    QCOMPARE(assigned.path(), QStringLiteral("/e"));
}

// Runs the tests with a core application and no GUI. The moc file is included after it because the
// Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestCloudJson)
#include "tst_json.moc"
