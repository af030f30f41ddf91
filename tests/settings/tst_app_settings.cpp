// The installation's settings file: defaults of a fresh folder, the stored
// text of every value form, load rules and the setters' rules.
#include "db/app-settings.h"
#include "frame/fonts.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <map>

namespace {

// The integer (and flag) getters by key, so tables can name a setting.
int intSetting(const QString& key)
{
    // Built once, on the first call. The flag getters go through lambdas that turn the bool into 0
    // or 1, so one int column in a data table can serve flags and numbers alike. A key added here
    // also belongs in the table of setIntSetting, since the round-trip tests use both.
    static const std::map<QString, std::function<int()>> getters = {
        {"outline0-width", AppSettings::outlineWidth},
        {"note-panel-width", AppSettings::notePanelWidth},
        {"graph-nodes-limit", AppSettings::graphNodesLimit},
        {"support-level", AppSettings::supportLevel},
        {"web-welcome", AppSettings::webWelcome},
        {"show-retired", [] { return int(AppSettings::showRetired()); }},
        {"curr-word-group-id", AppSettings::currWordGroupId},
        {"voice-rate", AppSettings::voiceRate},
        {"voice-tag", [] { return int(AppSettings::voiceTag()); }},
        {"document-parser", AppSettings::documentParser},
        {"card-size", AppSettings::cardSizeId},
        {"cpm-limit", AppSettings::cpmLimit},
        {"main-edit-tbar", [] { return int(AppSettings::mainEditToolbar()); }},
        {"card-sel-type", AppSettings::cardSelType},
        {"group-type", AppSettings::groupType},
        {"max-text-file-kb", AppSettings::maxTextFileKb},
        {"dbox-timeout-secs", AppSettings::dboxTimeoutSecs},
    };
    // An unknown key gives INT_MIN, which no data row expects, so a misspelled key fails the
    // comparison instead of passing by chance.
    const auto it = getters.find(key);
    return it == getters.end() ? INT_MIN : it->second();
}

// The writing side of intSetting, with the same keys. For flags every value but 0 means true.
void setIntSetting(const QString& key, int v)
{
    static const std::map<QString, std::function<void(int)>> setters = {
        {"outline0-width", AppSettings::setOutlineWidth},
        {"note-panel-width", AppSettings::setNotePanelWidth},
        {"graph-nodes-limit", AppSettings::setGraphNodesLimit},
        {"support-level", AppSettings::setSupportLevel},
        {"web-welcome", AppSettings::setWebWelcome},
        {"show-retired", [](int x) { AppSettings::setShowRetired(x != 0); }},
        {"curr-word-group-id", AppSettings::setCurrWordGroupId},
        {"voice-rate", AppSettings::setVoiceRate},
        {"voice-tag", [](int x) { AppSettings::setVoiceTag(x != 0); }},
        {"document-parser", AppSettings::setDocumentParser},
        {"card-size", AppSettings::setCardSizeId},
        {"cpm-limit", AppSettings::setCpmLimit},
        {"main-edit-tbar", [](int x) { AppSettings::setMainEditToolbar(x != 0); }},
        {"card-sel-type", AppSettings::setCardSelType},
        {"group-type", AppSettings::setGroupType},
        {"max-text-file-kb", AppSettings::setMaxTextFileKb},
        {"dbox-timeout-secs", AppSettings::setDboxTimeoutSecs},
    };
    // at() throws std::out_of_range for an unknown key, so a mistyped row cannot pass as a setter
    // that did nothing.
    setters.at(key)(v);
}

// Writes the settings file by hand, the way a user or an older version
// might have left it.
void writeFile(const QString& path, const QStringList& lines)
{
    // The file is flushed and closed when f goes out of scope, so it is complete on return and the
    // caller can load it at once.
    QFile f(path);
    // Truncating lets a test replace an earlier file in the same folder, as textLoadRules does. If
    // the open fails, QVERIFY records it and leaves only this helper; the calling test runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Keys without a group live under this header. The lines below it go out unescaped, so a value
    // with semicolons or outer blanks must bring its own quotes.
    f.write("[General]\n");
    for (const QString& l : lines)
        f.write(l.toUtf8() + "\n");
}

// Reads the disk and not the settings in memory, which is how the tests tell a stored value from
// one merely set. A file that cannot be opened gives a null string.
QString fileText()
{
    QFile f(AppSettings::settingsFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// The lines of the file after its group header, as key=value texts.
QStringList fileLines()
{
    // The empty piece after the last newline is skipped as well, so the size is the number of
    // stored keys: the fresh default file gives 4.
    QStringList out;
    for (const QString& l : fileText().split('\n', Qt::SkipEmptyParts))
        if (!l.startsWith('['))
            out << l;
    return out;
}

} // namespace

// AppSettings is process-wide state that outlives a slot. A slot therefore makes its own
// TempDataRoot first, which moves the settings file to an empty folder, and then calls load() to
// replace values left by the slot before. A second load() in the same root stands for the next
// start of the program.
class AppSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void freshFolderGivesDefaultFile()
    {
        vlmtest::TempDataRoot root;
        QCOMPARE(AppSettings::settingsFilePath(), root.path() + "/v6.ini");
        // Without this check the text compared below could come from an older file instead of from
        // load().
        QVERIFY(!QFile::exists(AppSettings::settingsFilePath()));
        AppSettings::load();

        // Only the optional columns are written on a first start. The other defaults checked below
        // exist in memory alone, so the whole text can be compared.
        QCOMPARE(fileText(), QString("[General]\nopt-col-count=3\nopt-col0=5\nopt-col1=7\nopt-col2=6\n"));
        QCOMPARE(AppSettings::optionalColumns(), (QList<int>{5, 7, 6}));
        QCOMPARE(AppSettings::colorTheme(), QString("color-theme-default"));
        QCOMPARE(AppSettings::outlineWidth(), 700);
        QCOMPARE(AppSettings::logInFilter(), QString());
        QCOMPARE(AppSettings::logOutFilter(), QString());
        QCOMPARE(AppSettings::lastDbName(), QString("default"));
        // This default lies below the range of the setter: passing 100 to setNotePanelWidth gives
        // 200, as panelWidthSetters shows.
        QCOMPARE(AppSettings::notePanelWidth(), 100);
        QCOMPARE(AppSettings::graphNodesLimit(), 20);
        QCOMPARE(AppSettings::graphType(), QString("fdp"));
        QCOMPARE(AppSettings::graphOverlap(), QString("default"));
        QCOMPARE(AppSettings::supportLevel(), 0);
        QCOMPARE(AppSettings::webWelcome(), 1);
        QCOMPARE(AppSettings::showRetired(), false);
        QCOMPARE(AppSettings::fontFamily(), QString());
        QCOMPARE(AppSettings::fontSize(), 0.0);
        QCOMPARE(AppSettings::currWordGroupId(), 0);
        QCOMPARE(AppSettings::voiceRate(), 0);
        QCOMPARE(AppSettings::voiceTag(), false);
        QCOMPARE(AppSettings::voiceFilter(), QString("Anna"));
        QCOMPARE(AppSettings::documentParser(), 0);
        QCOMPARE(AppSettings::lastSearch(), QString());
        QVERIFY(AppSettings::syntaxHighlighters().empty());
        for (int n = 0; n < 15; ++n)
            QVERIFY(AppSettings::isHintPending(n));
        QCOMPARE(AppSettings::cardSizeId(), 1);
        QCOMPARE(AppSettings::cardSize(), QSize(170, 102));
        QCOMPARE(AppSettings::cpmLimit(), 5);
        QCOMPARE(AppSettings::mainEditToolbar(), true);
        QCOMPARE(AppSettings::cardSelType(), 2); // 0 is not a selection type
        QCOMPARE(AppSettings::groupType(), 2);
        QCOMPARE(AppSettings::cardLetter(), 42);

        // A second start finds the columns and writes nothing more.
        AppSettings::load();
        // One count and three columns. A load that wrote any further default would add a line
        // here.
        QCOMPARE(fileLines().size(), 4);
    }

    // Values are given as int and compared with the literal text in the file. Unsigned writers
    // wrap a negative value around 2^32, so -1 becomes 4294967296 - 1 = 4294967295 and -2 becomes
    // 4294967294.
    void storedTextOfIntegers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("stored");
        // unsigned writers
        QTest::newRow("word group -1") << "curr-word-group-id" << -1 << "4294967295";
        // A positive value has the same text from both kinds of writer; only the negative rows
        // tell them apart.
        QTest::newRow("word group 12") << "curr-word-group-id" << 12 << "12";
        QTest::newRow("nodes limit -2") << "graph-nodes-limit" << -2 << "4294967294";
        QTest::newRow("support level -1") << "support-level" << -1 << "4294967295";
        QTest::newRow("web welcome 0") << "web-welcome" << 0 << "0";
        QTest::newRow("outline width 300") << "outline0-width" << 300 << "300";
        // signed writers
        QTest::newRow("voice rate -1") << "voice-rate" << -1 << "-1";
        QTest::newRow("cpm limit -3") << "cpm-limit" << -3 << "-3";
        QTest::newRow("card size -1") << "card-size" << -1 << "-1";
        // For keys with load rules the row needs a value that load() keeps, because the test reads
        // it back. A card-sel-type of 5 would return as 2.
        QTest::newRow("card sel type 9") << "card-sel-type" << 9 << "9";
        QTest::newRow("group type 4") << "group-type" << 4 << "4";
        QTest::newRow("parser 3") << "document-parser" << 3 << "3";
        // flags
        QTest::newRow("show retired") << "show-retired" << 1 << "1";
        // Off is also the default, so this row shows that the setter writes the key even when the
        // value does not change.
        QTest::newRow("voice tag off") << "voice-tag" << 0 << "0";
        QTest::newRow("edit toolbar off") << "main-edit-tbar" << 0 << "0";
    }

    // Each setter writes its key at once, in the form of its writer, and
    // the next start reads the same value back.
    void storedTextOfIntegers()
    {
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(QString, stored);
        vlmtest::TempDataRoot root;
        AppSettings::load();
        setIntSetting(key, value);
        QCOMPARE(intSetting(key), value);
        // The whole line is compared, so a stored 12 cannot pass for 1. On failure the file's text
        // is printed.
        QVERIFY2(fileLines().contains(key + "=" + stored), qPrintable(fileText()));
        // Reading the file again makes the next comparison a check of the stored text and not of
        // the value still in memory.
        AppSettings::load();
        QCOMPARE(intSetting(key), value);
    }

    void loadRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // null: key absent
        QTest::addColumn<int>("loaded");
        // 7 and -1 fall back to 0 while 4 is kept. No row covers 5 or 6, so the exact upper limit
        // is not fixed here.
        QTest::newRow("parser 7") << "document-parser" << "7" << 0;
        QTest::newRow("parser -1") << "document-parser" << "-1" << 0;
        QTest::newRow("parser 4") << "document-parser" << "4" << 4;
        QTest::newRow("group 9") << "group-type" << "9" << 2;
        QTest::newRow("group 0") << "group-type" << "0" << 2;
        QTest::newRow("group -3") << "group-type" << "-3" << 2;
        QTest::newRow("group 8") << "group-type" << "8" << 8;
        // 5 is refused although the larger 9 is kept, so the valid selection types are a set and
        // not a range.
        QTest::newRow("sel 5") << "card-sel-type" << "5" << 2;
        QTest::newRow("sel 9") << "card-sel-type" << "9" << 9;
        QTest::newRow("note panel absent") << "note-panel-width" << QString() << 100;
        // 5000, and 20 in the next row, lie outside the 150 to 1200 that the width setters accept.
        // The range is a rule of the setters; load() takes what the file holds.
        QTest::newRow("note panel unchecked") << "note-panel-width" << "5000" << 5000;
        QTest::newRow("outline unchecked") << "outline0-width" << "20" << 20;
        QTest::newRow("card size unchecked") << "card-size" << "77" << 77;
        // A flag is on when its number is above 0: 2, 3 and 5 load as 1, while -1 and 0 load as 0.
        QTest::newRow("voice tag 2") << "voice-tag" << "2" << 1;
        QTest::newRow("voice tag -1") << "voice-tag" << "-1" << 0;
        QTest::newRow("show retired 3") << "show-retired" << "3" << 1;
        QTest::newRow("toolbar 5") << "main-edit-tbar" << "5" << 1;
        QTest::newRow("toolbar 0") << "main-edit-tbar" << "0" << 0;
        // 4294967295 has all 32 low bits set, which is -1 as a signed int. This row and the next
        // make sure that a key can be read whichever writer stored it.
        QTest::newRow("unsigned text of signed") << "voice-rate" << "4294967295" << -1;
        QTest::newRow("signed text of unsigned") << "curr-word-group-id" << "-1" << -1;
        // 6442450943 is 4294967296 + 2147483647. Dropping the part above 32 bits leaves
        // 2147483647.
        QTest::newRow("low 32 bits") << "support-level" << "6442450943" << 2147483647;
        // Text that is no number loads as 0, not as the default of 5 that an absent key gives.
        QTest::newRow("not a number") << "cpm-limit" << "many" << 0;
        QTest::newRow("blanks around") << "graph-nodes-limit" << " 30 " << 30;
        // The text file cap: 1 KB up to 1 GB, else the default.
        QTest::newRow("text file kb absent") << "max-text-file-kb" << QString() << 2048;
        QTest::newRow("text file kb 0") << "max-text-file-kb" << "0" << 2048;
        QTest::newRow("text file kb 1") << "max-text-file-kb" << "1" << 1;
        QTest::newRow("text file kb -5") << "max-text-file-kb" << "-5" << 2048;
        QTest::newRow("text file kb largest") << "max-text-file-kb" << "1048576" << 1048576;
        QTest::newRow("text file kb one above") << "max-text-file-kb" << "1048577" << 2048;
        // The cloud's wait: 1 s up to an hour, else the default.
        QTest::newRow("cloud timeout 0") << "dbox-timeout-secs" << "0" << 60;
        QTest::newRow("cloud timeout 1") << "dbox-timeout-secs" << "1" << 1;
        QTest::newRow("cloud timeout largest") << "dbox-timeout-secs" << "3600" << 3600;
        QTest::newRow("cloud timeout one above") << "dbox-timeout-secs" << "3601" << 60;
    }

    void loadRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(int, loaded);
        vlmtest::TempDataRoot root;
        // A stored count, even 0, stops load() from writing the three default columns. Without
        // this line the file would grow and the comparison with its earlier text would fail.
        QStringList lines{"opt-col-count=0"};
        // Only a null text leaves the key out. An empty but non-null text would be written as a
        // key with nothing after the equals sign, which is a different case.
        if (!stored.isNull())
            lines << key + "=" + stored;
        writeFile(AppSettings::settingsFilePath(), lines);
        const QString before = fileText();
        AppSettings::load();
        QCOMPARE(intSetting(key), loaded);
        QCOMPARE(fileText(), before); // out-of-rule values are not rewritten
    }

    void textLoadRules()
    {
        vlmtest::TempDataRoot root;
        // The quotes keep the semicolons inside the value. Splitting it gives a blank, a, a blank,
        // b and a; blanks are dropped and the second a merges into the set, which leaves a and b.
        writeFile(AppSettings::settingsFilePath(),
                  {"opt-col-count=0", "voice-filter=", "graph-type=nonsense", "synx-highlighters=\" ;a; ;b;a\"",
                   "log-in-filter=alpha,beta", "color-theme=color-theme-dark"});
        AppSettings::load();
        QCOMPARE(AppSettings::voiceFilter(), QString("Anna"));
        QCOMPARE(AppSettings::graphType(), QString("fdp"));
        QCOMPARE(AppSettings::syntaxHighlighters(), (std::set<QString>{"a", "b"}));
        // INI readers such as QSettings take an unquoted comma as a list separator, yet the filter
        // has to come back as one text with its comma.
        QCOMPARE(AppSettings::logInFilter(), QString("alpha,beta"));
        QCOMPARE(AppSettings::colorTheme(), QString("color-theme-dark"));

        // Replaces the whole file, so the earlier graph type is gone. The blanks around the name
        // must be trimmed before it is looked up.
        writeFile(AppSettings::settingsFilePath(), {"opt-col-count=0", "graph-type= dot "});
        AppSettings::load();
        QCOMPARE(AppSettings::graphType(), QString("dot"));
    }

    void textsKeepTheirCharacters()
    {
        vlmtest::TempDataRoot root;
        AppSettings::load();
        // Collects characters that have a meaning in INI text (quote, comma, semicolon, percent,
        // backslash), letters outside ASCII and a blank at the end, which must survive too.
        const QString search = QString::fromUtf8("Größe, \"x\" a;b @ % \\ end ");
        AppSettings::setLastSearch(search);
        AppSettings::setLastDbName(QString::fromUtf8("Projekte 2024 – ü"));
        AppSettings::setLogOutFilter("a=b");
        // Letters outside ASCII stand in the file as plain UTF-8 and not as escapes. A round trip
        // alone would not show the difference.
        QVERIFY(fileText().contains(QString::fromUtf8("Projekte 2024 – ü")));
        AppSettings::load();
        QCOMPARE(AppSettings::lastSearch(), search);
        QCOMPARE(AppSettings::lastDbName(), QString::fromUtf8("Projekte 2024 – ü"));
        QCOMPARE(AppSettings::logOutFilter(), QString("a=b"));
    }

    void optionalColumns_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QList<int>>("loaded");
        QTest::newRow("drops ids outside 4..7") << QStringList{"opt-col-count=2", "opt-col0=9", "opt-col1=4"}
                                                << QList<int>{4};
        // An empty list is a valid choice: the stored count of 0 is respected and the defaults 5,
        // 7, 6 do not come back.
        QTest::newRow("count 0") << QStringList{"opt-col-count=0", "opt-col0=5"} << QList<int>{};
        QTest::newRow("count -2") << QStringList{"opt-col-count=-2"} << QList<int>{};
        QTest::newRow("count governs") << QStringList{"opt-col-count=1", "opt-col0=7", "opt-col1=5"}
                                       << QList<int>{7};
        // A gap is skipped and does not end the reading: opt-col0 is absent, yet opt-col1 is still
        // found.
        QTest::newRow("missing column") << QStringList{"opt-col-count=2", "opt-col1=6"} << QList<int>{6};
        QTest::newRow("order kept") << QStringList{"opt-col-count=3", "opt-col0=7", "opt-col1=4", "opt-col2=7"}
                                    << QList<int>{7, 4, 7};
        // A count is a loop bound: only the first 64 keys are ever read.
        QTest::newRow("count beyond any list") << QStringList{"opt-col-count=3000000", "opt-col0=5", "opt-col63=6",
                                                              "opt-col64=7", "opt-col2999999=4"}
                                               << QList<int>{5, 6};
    }

    // A huge count stored by hand does not hold up the start (without the
    // bound every key up to it was looked up: about 24 s for this one).
    void hugeColumnCountLoadsAtOnce()
    {
        vlmtest::TempDataRoot root;
        writeFile(AppSettings::settingsFilePath(), {"opt-col-count=100000000", "opt-col0=4"});
        QElapsedTimer t;
        t.start();
        AppSettings::load();
        // Taken before the message and the comparison, so that their time is not counted.
        const qint64 ms = t.elapsed();
        qInfo("load with a column count of 100000000: %lld ms", ms);
        QCOMPARE(AppSettings::optionalColumns(), QList<int>{4});
        // Two seconds leave room for a slow machine and are still far below the time an unbounded
        // loop would take.
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    }

    void optionalColumns()
    {
        QFETCH(QStringList, stored);
        QFETCH(QList<int>, loaded);
        vlmtest::TempDataRoot root;
        writeFile(AppSettings::settingsFilePath(), stored);
        const QString before = fileText();
        AppSettings::load();
        QCOMPARE(AppSettings::optionalColumns(), loaded);
        // Ids dropped on loading stay in the file; load() does not repair the list.
        QCOMPARE(fileText(), before);
    }

    void settingOptionalColumns()
    {
        vlmtest::TempDataRoot root;
        AppSettings::load();
        // Stores a count of 1 and opt-col0=4. The keys opt-col1 and opt-col2 from the first start
        // are not removed, so the count alone keeps them out of the next load.
        AppSettings::setOptionalColumns({4});
        QCOMPARE(AppSettings::optionalColumns(), QList<int>{4});
        AppSettings::load();
        QCOMPARE(AppSettings::optionalColumns(), QList<int>{4}); // old keys beyond the count ignored
        QVERIFY(fileLines().contains("opt-col2=6"));

        // Editing the process-wide list in place, then storing it.
        AppSettings::optionalColumns() << 6 << 5;
        // The setter receives the very list it sets. If it takes it by reference, it must not
        // clear the stored list before reading its argument, or the ids would be lost.
        AppSettings::setOptionalColumns(AppSettings::optionalColumns());
        AppSettings::load();
        QCOMPARE(AppSettings::optionalColumns(), (QList<int>{4, 6, 5}));
    }

    // Each limit is tested on both sides: the last value kept and the first one refused.
    void capSetters_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("kept"); // in memory, in the file and at the next start
        QTest::newRow("text file kb 0") << "max-text-file-kb" << 0 << 2048;
        QTest::newRow("text file kb 1") << "max-text-file-kb" << 1 << 1;
        QTest::newRow("text file kb -5") << "max-text-file-kb" << -5 << 2048;
        QTest::newRow("text file kb largest") << "max-text-file-kb" << 1048576 << 1048576;
        QTest::newRow("text file kb one above") << "max-text-file-kb" << 1048577 << 2048;
        QTest::newRow("cloud timeout 0") << "dbox-timeout-secs" << 0 << 60;
        QTest::newRow("cloud timeout 1") << "dbox-timeout-secs" << 1 << 1;
        QTest::newRow("cloud timeout largest") << "dbox-timeout-secs" << 3600 << 3600;
        QTest::newRow("cloud timeout one above") << "dbox-timeout-secs" << 3601 << 60;
    }

    // A setter out of its range keeps the default, and writes it.
    void capSetters()
    {
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(int, kept);
        vlmtest::TempDataRoot root;
        AppSettings::load();
        // 77 is valid for both keys and is neither default. A setter that merely ignored a bad
        // value would leave 77 behind and fail below.
        setIntSetting(key, 77);
        setIntSetting(key, value);
        QCOMPARE(intSetting(key), kept);
        QVERIFY2(fileLines().contains(key + "=" + QString::number(kept)), qPrintable(fileText()));
        AppSettings::load();
        QCOMPARE(intSetting(key), kept);
    }

    void panelWidthSetters_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("notePanel");
        QTest::addColumn<int>("outline");
        QTest::newRow("150") << 150 << 150 << 150;
        QTest::newRow("1200") << 1200 << 1200 << 1200;
        // 150 and 1200 themselves are accepted. One step outside, each setter has its own
        // fallback: 200 for the note panel and 700 for the outline.
        QTest::newRow("149") << 149 << 200 << 700;
        QTest::newRow("1201") << 1201 << 200 << 700;
        QTest::newRow("-5") << -5 << 200 << 700;
        QTest::newRow("100") << 100 << 200 << 700;
    }

    void panelWidthSetters()
    {
        QFETCH(int, given);
        QFETCH(int, notePanel);
        QFETCH(int, outline);
        vlmtest::TempDataRoot root;
        AppSettings::load();
        AppSettings::setNotePanelWidth(given);
        AppSettings::setOutlineWidth(given);
        QCOMPARE(AppSettings::notePanelWidth(), notePanel);
        QCOMPARE(AppSettings::outlineWidth(), outline);
        // Since load() does not check widths, a stored 149 would come back as 149. Equal values
        // after this call prove that the fallback was written.
        AppSettings::load();
        QCOMPARE(AppSettings::notePanelWidth(), notePanel);
        QCOMPARE(AppSettings::outlineWidth(), outline);
    }

    void graphTypeSetter()
    {
        vlmtest::TempDataRoot root;
        AppSettings::load();
        // Something other than the default fdp, so that a refused call which fell back to the
        // default would show.
        QVERIFY(AppSettings::setGraphType("circo"));
        {
            vlmtest::MessageCapture log;
            // Names are case-sensitive: dot is a known type, Dot is not. A refused name returns
            // false, logs one error and leaves memory and file as they were.
            QVERIFY(!AppSettings::setGraphType("Dot"));
            QCOMPARE(log.errors().size(), 1);
            QVERIFY(log.errors().first().endsWith("expected graph policy type Dot"));
            QVERIFY(log.errors().first().startsWith("[error]dbp:"));
        }
        QCOMPARE(AppSettings::graphType(), QString("circo"));
        QVERIFY(fileLines().contains("graph-type=circo"));
        QVERIFY(AppSettings::setGraphType(" neato "));
        QCOMPARE(AppSettings::graphType(), QString("neato"));
        AppSettings::load();
        QCOMPARE(AppSettings::graphType(), QString("neato"));
    }

    void voiceFilterIgnoresEmpty()
    {
        vlmtest::TempDataRoot root;
        AppSettings::load();
        // With Bob set first, an ignored empty text can be told from a fall back to Anna, which is
        // what load() does with an empty stored filter.
        AppSettings::setVoiceFilter("Bob");
        const QString before = fileText();
        AppSettings::setVoiceFilter(QString());
        QCOMPARE(AppSettings::voiceFilter(), QString("Bob"));
        QCOMPARE(fileText(), before);
    }

    void wordGroupSetterTraces()
    {
        vlmtest::TempDataRoot root;
        AppSettings::load();
        // Starts after load(), so the message found can only come from the setter.
        vlmtest::MessageCapture log;
        AppSettings::setCurrWordGroupId(7);
        QVERIFY(log.contains("<<<<< curr-word-group-id 7"));
    }

    void hints()
    {
        vlmtest::TempDataRoot root;
        // The padded ab is 8 characters long and still counts as pending, so the length has to be
        // judged after trimming. The quotes keep the blanks when the file is read.
        writeFile(AppSettings::settingsFilePath(), {"opt-col-count=0", "hint-3=x", "hint-4=05.06.2024",
                                                     "hint-5=\"   ab   \"", "hint-14=01.01.2020", "hint-15=01.01.2020"});
        AppSettings::load();
        QVERIFY(AppSettings::isHintPending(3));
        QVERIFY(!AppSettings::isHintPending(4));
        QVERIFY(AppSettings::isHintPending(5)); // blanks do not count
        QVERIFY(!AppSettings::isHintPending(14));
        QVERIFY(AppSettings::isHintPending(15)); // only 0..14 are read

        // Day and month differ, so a swapped order would show in the stored 07.02.2031.
        vlmtest::FixedClock clock(QDateTime(QDate(2031, 2, 7), QTime(10, 0), Qt::UTC));
        AppSettings::setHintShown(20);
        AppSettings::setHintShown(2);
        QVERIFY(!AppSettings::isHintPending(20));
        QVERIFY(fileLines().contains("hint-20=07.02.2031"));
        // Both hints were written, but only 0 to 14 are read back: hint 20 is pending again and
        // hint 2 stays shown.
        AppSettings::load();
        QVERIFY(AppSettings::isHintPending(20));
        QVERIFY(!AppSettings::isHintPending(2));
    }

    void cardSizePresets()
    {
        // Ids without a preset, such as 4 and -1, get the size of preset 1. Presets 2 and 3 are
        // that size times two and times four: 340 by 204 and 680 by 408.
        QCOMPARE(AppSettings::cardSizePreset(1), QSize(170, 102));
        QCOMPARE(AppSettings::cardSizePreset(4), QSize(170, 102));
        QCOMPARE(AppSettings::cardSizePreset(-1), QSize(170, 102));
        QCOMPARE(AppSettings::cardSizePreset(2), QSize(340, 204));
        QCOMPARE(AppSettings::cardSizePreset(3), QSize(680, 408));
        // One text row of the shared fonts.
        QVERIFY(dbp::row_height() > 6);
        QCOMPARE(AppSettings::cardSizePreset(0), QSize(200, dbp::row_height()));

        vlmtest::TempDataRoot root;
        AppSettings::load();
        AppSettings::setCardSizeId(3);
        QCOMPARE(AppSettings::cardSize(), QSize(680, 408));
    }

    void cardLetterStaysInMemory()
    {
        vlmtest::TempDataRoot root;
        AppSettings::load();
        const QString before = fileText();
        AppSettings::setCardLetter('B');
        QCOMPARE(AppSettings::cardLetter(), int('B'));
        QCOMPARE(fileText(), before);
        // The letter is process-wide and not in the file, so it is put back by hand for slots that
        // run later.
        AppSettings::setCardLetter(42);
    }

    // The notes font is kept for the installation: the next start reads it.
    void notesFontReadBackAtStart()
    {
        vlmtest::TempDataRoot root;
        AppSettings::load();
        {
            vlmtest::MessageCapture log;
            AppSettings::setFontFamily("DejaVu Serif");
            // 13.25 is exact in binary, so neither the stored text nor the value read back is
            // touched by rounding.
            AppSettings::setFontSize(13.25);
            QVERIFY(log.errors().isEmpty()); // no database open is no failure
        }
        QVERIFY(fileLines().contains("font-size=13.25"));
        AppSettings::load();
        QCOMPARE(AppSettings::fontFamily(), QString("DejaVu Serif"));
        QCOMPARE(AppSettings::fontSize(), 13.25);
    }
};

// The card size test measures fonts, which needs the GUI application object that this macro
// creates; the variant without a GUI would not do. The moc include after it is required because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(AppSettingsTest)
#include "tst_app_settings.moc"
