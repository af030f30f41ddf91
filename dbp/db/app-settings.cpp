/*
 * Keeps the program's settings in static memory and mirrors them to an INI file in the data root.
 * load puts the stored fields back to their defaults, reads the file and replaces some unusable
 * values; until it has run, getters answer with defaults or with what a setter has put there.
 * Getters read memory only, while a setter that stores a value changes memory first and then opens
 * the file for that write. The card letter is the exception and never reaches the file. No lock
 * guards the shared values, so calls belong on one thread.
 */
#include "db/app-settings.h"

#include "db/db-config.h"
#include "db/dbp-sql.h"
#include "frame/app-paths.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/graph-config.h"

#include <QGuiApplication>
#include <QSettings>
#include <QSqlDatabase>
#include <QtDebug>

#define VLM_UNIT "dbp"

namespace {

// In-memory values; their start values are the defaults of an empty file.
struct Values {
    QString colorTheme = QStringLiteral("color-theme-default");
    int outlineWidth = 700;
    QString logInFilter;
    QString logOutFilter;
    QString lastDbName = QStringLiteral("default");
    int notePanelWidth = 100;
    int graphNodesLimit = 20;
    QString graphType = QStringLiteral("fdp");
    QString graphOverlap = QStringLiteral("default");
    int supportLevel = 0;
    int webWelcome = 1;
    bool showRetired = false;
    QString fontFamily;
    // Stays 0 when the file holds no size or one that is not a number.
    double fontSize = 0;
    int currWordGroupId = 0;
    int voiceRate = 0;
    bool voiceTag = false;
    QString voiceFilter = QStringLiteral("Anna");
    int documentParser = 0;
    QString lastSearch;
    // A set, so a name listed twice in the file is kept once.
    std::set<QString> highlighters;
    QList<int> optionalColumns;
    std::set<int> shownHints;
    int cardSize = 1;
    int cpmLimit = 5;
    bool mainEditToolbar = true;
    int cardSelType = 2;
    int groupType = 2;
    int maxTextFileKb = 2048;
};
Values g;
// Kept outside Values because it lasts for the session only: load does not reset it and its setter
// writes nothing.
int g_cardLetter = 42;

// The shared metrics need a GUI application; a process without one (tools,
// tests) gets this height.
constexpr int kFallbackRowHeight = 20;
// load looks at the hints 0 to 14. A hint with a higher number can be marked as shown, but that is
// forgotten at the next load, so raise this when adding hints.
constexpr int kHintsRead = 15;
// Ids from 4 to 7 are accepted when the stored columns are read; others are dropped without a
// message.
constexpr int kFirstOptionalColumn = 4;
constexpr int kLastOptionalColumn = 7;
// A stored column count is a loop bound: a file edited by hand (or damaged)
// may hold any number. The program writes at most the four column ids, so
// no more keys than this are ever read.
constexpr int kMaxOptionalColumnKeys = 64;

// Texts are kept as they are (UTF-8 in the file, not escaped).
void useUtf8(QSettings& s)
{
    // Has to run right after the QSettings object is made, before its first read or write, or
    // texts outside Latin-1 are not handled as UTF-8.
    s.setIniCodec("UTF-8");
}

// The default replaces a missing key only. A key that is present with an empty value gives an
// empty text, so callers that need a non-empty text must test for it themselves.
QString readText(const QSettings& s, const QString& key, const QString& def)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    // An unquoted value with commas (a hand-edited file) reads as a list.
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

int readInt(const QSettings& s, const QString& key, int def)
{
    // Tested apart from the conversion, so that a default such as -1 can mark a missing key. A key
    // that is present goes through sqlInt, whatever its text.
    if (!s.contains(key))
        return def;
    return dbp::sqlInt(readText(s, key, QString()));
}

// Text files are read whole into a note: 1 GB is far beyond any use.
constexpr int kMaxTextFileKb = 1024 * 1024;

int textFileKbOrDefault(int kb)
{
    // A size outside the range is not moved to the nearest limit but replaced by the default: both
    // 0 and 1048577 give 2048. The default is taken from a fresh Values, so the number is written
    // in one place.
    return (kb >= 1 && kb <= kMaxTextFileKb) ? kb : Values().maxTextFileKb;
}

// Both ends count as inside: 150 and 1200 pass, 149 and 1201 do not. The width setters use this,
// whereas load takes stored widths as they are.
bool inPanelRange(int width)
{
    return width >= 150 && width <= 1200;
}

QString hintKey(int n)
{
    return QStringLiteral("hint-%1").arg(n);
}

QString optionalColumnKey(int i)
{
    // i is the position in the list, not the column id: the list 5, 7, 6 is stored as opt-col0=5,
    // opt-col1=7, opt-col2=6.
    return QStringLiteral("opt-col%1").arg(i);
}

// The notes font is also recorded in the open database's own settings; with
// no database open the file alone keeps it.
template <typename T>
void recordInDataDatabase(const QString& key, const T& value)
{
    // A closed connection is a normal state here, so the value is skipped without a message.
    const QSqlDatabase db = DbConfig::dataConnection();
    if (db.isOpen())
        DbConfig::setValue(db, key, value);
}

int rowHeight()
{
    // The cast gives null both when there is no application object and when it is a plain
    // QCoreApplication, so neither case reaches the font metrics.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return dbp::row_height();
    return kFallbackRowHeight;
}

void writeVariant(const QString& key, const QVariant& value)
{
    // The object lives for one write, and its destructor flushes the change to the file. Nothing
    // reports a failed write, so memory can then hold a newer value than the file.
    QSettings s(AppSettings::settingsFilePath(), QSettings::IniFormat);
    useUtf8(s);
    s.setValue(key, value);
}

} // namespace

QString AppSettings::settingsFilePath()
{
    // The root already ends with a slash. The path is built anew on each call, so after
    // resetAppDataRootDir the next read or write uses the file of the new root.
    return dbp::appDataRootDir() + QStringLiteral("v6.ini");
}

void AppSettings::writeValue(const QString& key, quint32 value)
{
    writeVariant(key, QVariant(value));
}

void AppSettings::writeValue(const QString& key, int value)
{
    writeVariant(key, QVariant(value));
}

void AppSettings::writeValue(const QString& key, const QString& value)
{
    writeVariant(key, QVariant(value));
}

namespace {
// Declared ahead because load calls them, while the values they fill are defined further down.
void readCloudValues(const QSettings& s);
void readAutotestValues(const QSettings& s);
} // namespace

void AppSettings::load()
{
    // Starting from defaults keeps values of an earlier load, perhaps from another data root, from
    // surviving where the new file has no key.
    g = Values();
    QList<int> columns;
    // Only noted while reading: storing the default columns opens the same file for writing, which
    // waits until the reader below is closed.
    bool defaultColumns = false;
    {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        useUtf8(s);
        g.colorTheme = readText(s, QStringLiteral("color-theme"), g.colorTheme);
        g.outlineWidth = readInt(s, QStringLiteral("outline0-width"), 700);
        g.logInFilter = readText(s, QStringLiteral("log-in-filter"), QString());
        g.logOutFilter = readText(s, QStringLiteral("log-out-filter"), QString());
        g.lastDbName = readText(s, QStringLiteral("last-db-name"), g.lastDbName);
        g.notePanelWidth = readInt(s, QStringLiteral("note-panel-width"), 100);
        g.graphNodesLimit = readInt(s, QStringLiteral("graph-nodes-limit"), 20);
        // Trimmed here so that the stored name has the same form as one set by setGraphType;
        // whether it is a known layout is checked at the end.
        g.graphType = readText(s, QStringLiteral("graph-type"), g.graphType).trimmed();
        g.graphOverlap = readText(s, QStringLiteral("graph-overlap"), g.graphOverlap);
        g.supportLevel = readInt(s, QStringLiteral("support-level"), 0);
        g.webWelcome = readInt(s, QStringLiteral("web-welcome"), 1);
        // Only a number above 0 switches this on, so a negative one counts as off. The
        // main-edit-tbar flag below differs: there any number but 0 is on.
        g.showRetired = readInt(s, QStringLiteral("show-retired"), 0) > 0;
        g.fontFamily = readText(s, QStringLiteral("font-family"), QString());
        g.fontSize = readText(s, QStringLiteral("font-size"), QString()).trimmed().toDouble();
        g.currWordGroupId = readInt(s, QStringLiteral("curr-word-group-id"), 0);
        g.voiceRate = readInt(s, QStringLiteral("voice-rate"), 0);
        g.voiceTag = readInt(s, QStringLiteral("voice-tag"), 0) > 0;
        g.voiceFilter = readText(s, QStringLiteral("voice-filter"), g.voiceFilter);
        // readText has covered the missing key; this covers a key whose value is empty, so the
        // filter is never empty after loading.
        if (g.voiceFilter.isEmpty())
            g.voiceFilter = QStringLiteral("Anna");
        const int parser = readInt(s, QStringLiteral("document-parser"), 0);
        // A number outside 0 to 4 is ignored and leaves the default 0 from Values in place.
        if (parser >= 0 && parser <= 4)
            g.documentParser = parser;
        g.lastSearch = readText(s, QStringLiteral("last-search"), QString());

        // Names are separated by semicolons, and blanks around them and empty parts are dropped:
        // "cpp; py;;cpp" gives the two names cpp and py.
        const QStringList names = readText(s, QStringLiteral("synx-highlighters"), QString()).split(QLatin1Char(';'));
        for (const QString& name : names)
            if (!name.trimmed().isEmpty())
                g.highlighters.insert(name.trimmed());

        const int count = readInt(s, QStringLiteral("opt-col-count"), -1);
        // -1 stands for a missing key and leads to the default columns. A stored 0 is different:
        // it means that no optional column is shown, and the list stays empty.
        if (count == -1) {
            defaultColumns = true;
        } else {
            for (int i = 0; i < qMin(count, kMaxOptionalColumnKeys); ++i) {
                // A missing key reads as 0 and fails the range test, so a count that is too high
                // does no harm: count 3 with 5, 9 and no third key gives just 5.
                const int id = readInt(s, optionalColumnKey(i), 0);
                if (id >= kFirstOptionalColumn && id <= kLastOptionalColumn)
                    columns.append(id);
            }
        }

        for (int n = 0; n < kHintsRead; ++n)
            if (readText(s, hintKey(n), QString()).trimmed().size() > 5)
                g.shownHints.insert(n);

        g.cardSize = readInt(s, QStringLiteral("card-size"), 1);
        g.cpmLimit = readInt(s, QStringLiteral("cpm-limit"), 5);
        g.mainEditToolbar = readInt(s, QStringLiteral("main-edit-tbar"), 1) != 0;
        // The default 0 is not an accepted type, so a missing key ends as 2 through the next line,
        // like any number other than 2 and 9.
        const int selType = readInt(s, QStringLiteral("card-sel-type"), 0);
        g.cardSelType = (selType == 2 || selType == 9) ? selType : 2;
        const int groupType = readInt(s, QStringLiteral("group-type"), 2);
        // Types 1 to 8 are kept; 0, negative numbers and 9 or more become 2.
        g.groupType = (groupType <= 0 || groupType > 8) ? 2 : groupType;
        g.maxTextFileKb = textFileKbOrDefault(readInt(s, QStringLiteral("max-text-file-kb"), g.maxTextFileKb));
        readCloudValues(s);
        readAutotestValues(s);
    }
    // Goes through the setter, so the default columns are also written and the next load finds a
    // count in the file.
    if (defaultColumns)
        setOptionalColumns({5, 7, 6});
    else
        g.optionalColumns = columns;
    // An unknown layout is replaced in memory only; the file keeps its text until setGraphType
    // stores another.
    if (!dbp::isGraphLayoutAvailable(g.graphType))
        g.graphType = QStringLiteral("fdp");
}

QString AppSettings::colorTheme()
{
    return g.colorTheme;
}

void AppSettings::setColorTheme(const QString& id)
{
    g.colorTheme = id;
    writeValue(QStringLiteral("color-theme"), id);
}

int AppSettings::outlineWidth()
{
    return g.outlineWidth;
}

void AppSettings::setOutlineWidth(int width)
{
    // An unusable width is replaced, not clamped: 1300 becomes 700, not 1200. The corrected number
    // is the one written.
    g.outlineWidth = inPanelRange(width) ? width : 700;
    writeValue(QStringLiteral("outline0-width"), quint32(g.outlineWidth));
}

QString AppSettings::logInFilter()
{
    return g.logInFilter;
}

void AppSettings::setLogInFilter(const QString& filter)
{
    g.logInFilter = filter;
    writeValue(QStringLiteral("log-in-filter"), filter);
}

QString AppSettings::logOutFilter()
{
    return g.logOutFilter;
}

void AppSettings::setLogOutFilter(const QString& filter)
{
    g.logOutFilter = filter;
    writeValue(QStringLiteral("log-out-filter"), filter);
}

QString AppSettings::lastDbName()
{
    return g.lastDbName;
}

void AppSettings::setLastDbName(const QString& name)
{
    g.lastDbName = name;
    writeValue(QStringLiteral("last-db-name"), name);
}

int AppSettings::notePanelWidth()
{
    return g.notePanelWidth;
}

void AppSettings::setNotePanelWidth(int width)
{
    // The replacement is 200, since the start value of 100 lies outside the accepted range: 120
    // becomes 200, while 150 is kept.
    g.notePanelWidth = inPanelRange(width) ? width : 200;
    writeValue(QStringLiteral("note-panel-width"), quint32(g.notePanelWidth));
}

int AppSettings::graphNodesLimit()
{
    return g.graphNodesLimit;
}

void AppSettings::setGraphNodesLimit(int limit)
{
    g.graphNodesLimit = limit;
    writeValue(QStringLiteral("graph-nodes-limit"), quint32(limit));
}

QString AppSettings::graphType()
{
    return g.graphType;
}

bool AppSettings::setGraphType(const QString& engine)
{
    // The test trims but minds case: " dot " passes and is stored as "dot", "Dot" is refused. A
    // refusal changes neither memory nor file.
    if (!dbp::isGraphLayoutAvailable(engine)) {
        VLM_FAIL(QStringLiteral("expected graph policy type ") + engine);
        return false;
    }
    g.graphType = engine.trimmed();
    writeValue(QStringLiteral("graph-type"), g.graphType);
    return true;
}

QString AppSettings::graphOverlap()
{
    return g.graphOverlap;
}

void AppSettings::setGraphOverlap(const QString& overlap)
{
    g.graphOverlap = overlap;
    writeValue(QStringLiteral("graph-overlap"), overlap);
}

int AppSettings::supportLevel()
{
    return g.supportLevel;
}

void AppSettings::setSupportLevel(int level)
{
    g.supportLevel = level;
    writeValue(QStringLiteral("support-level"), quint32(level));
}

int AppSettings::webWelcome()
{
    return g.webWelcome;
}

void AppSettings::setWebWelcome(int on)
{
    g.webWelcome = on;
    writeValue(QStringLiteral("web-welcome"), quint32(on));
}

bool AppSettings::showRetired()
{
    return g.showRetired;
}

void AppSettings::setShowRetired(bool on)
{
    g.showRetired = on;
    // Written as 1 or 0 because load reads this key as a number and compares it with 0.
    writeValue(QStringLiteral("show-retired"), on ? 1 : 0);
}

QString AppSettings::fontFamily()
{
    return g.fontFamily;
}

void AppSettings::setFontFamily(const QString& family)
{
    g.fontFamily = family;
    writeValue(QStringLiteral("font-family"), family);
    recordInDataDatabase(QStringLiteral("font-family"), family);
}

double AppSettings::fontSize()
{
    return g.fontSize;
}

void AppSettings::setFontSize(double size)
{
    g.fontSize = size;
    // The text has at most six significant digits: 10.1234567 is written as 10.1235, while memory
    // and the open database get the full number.
    writeValue(QStringLiteral("font-size"), QString::number(size, 'g', 6));
    recordInDataDatabase(QStringLiteral("font-size"), size);
}

int AppSettings::currWordGroupId()
{
    return g.currWordGroupId;
}

void AppSettings::setCurrWordGroupId(int id)
{
    qCDebug(vlmLog, "%s", qUtf8Printable(QStringLiteral("<<<<< curr-word-group-id %1").arg(id)));
    g.currWordGroupId = id;
    writeValue(QStringLiteral("curr-word-group-id"), quint32(id));
}

int AppSettings::voiceRate()
{
    return g.voiceRate;
}

void AppSettings::setVoiceRate(int rate)
{
    g.voiceRate = rate;
    writeValue(QStringLiteral("voice-rate"), rate);
}

bool AppSettings::voiceTag()
{
    return g.voiceTag;
}

void AppSettings::setVoiceTag(bool on)
{
    g.voiceTag = on;
    writeValue(QStringLiteral("voice-tag"), on ? 1 : 0);
}

QString AppSettings::voiceFilter()
{
    return g.voiceFilter;
}

void AppSettings::setVoiceFilter(const QString& filter)
{
    // An empty filter leaves the current one in force, in keeping with load, which does not accept
    // an empty filter either.
    if (filter.isEmpty())
        return;
    g.voiceFilter = filter;
    writeValue(QStringLiteral("voice-filter"), filter);
}

int AppSettings::documentParser()
{
    return g.documentParser;
}

void AppSettings::setDocumentParser(int kind)
{
    g.documentParser = kind;
    writeValue(QStringLiteral("document-parser"), kind);
}

QString AppSettings::lastSearch()
{
    return g.lastSearch;
}

void AppSettings::setLastSearch(const QString& text)
{
    g.lastSearch = text;
    writeValue(QStringLiteral("last-search"), text);
}

const std::set<QString>& AppSettings::syntaxHighlighters()
{
    return g.highlighters;
}

// Gives out the live list, so a caller can change it in place. Such a change reaches the file only
// when setOptionalColumns is called afterwards.
QList<int>& AppSettings::optionalColumns()
{
    return g.optionalColumns;
}

void AppSettings::setOptionalColumns(const QList<int>& ids)
{
    // A caller may pass back the very list that optionalColumns returned; it already holds the new
    // ids and only needs storing.
    if (&ids != &g.optionalColumns)
        g.optionalColumns = ids;
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    useUtf8(s);
    // The count decides how many keys are read back. Going from three columns to one leaves
    // opt-col1 and opt-col2 in the file, but load stops before them.
    s.setValue(QStringLiteral("opt-col-count"), g.optionalColumns.size());
    for (int i = 0; i < g.optionalColumns.size(); ++i)
        s.setValue(optionalColumnKey(i), g.optionalColumns.at(i));
}

bool AppSettings::isHintPending(int n)
{
    return g.shownHints.count(n) == 0;
}

void AppSettings::setHintShown(int n)
{
    // Marked in memory first, so isHintPending answers false for the rest of the session whether
    // or not the write succeeds.
    g.shownHints.insert(n);
    // The day is that of the local time zone. Its ten characters pass the length test in load; a
    // format of five characters or fewer would bring the hint back after a restart.
    const QString today = dbp::currentDateTimeUtc().toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy"));
    writeValue(hintKey(n), today);
}

int AppSettings::cardSizeId()
{
    return g.cardSize;
}

void AppSettings::setCardSizeId(int id)
{
    g.cardSize = id;
    writeValue(QStringLiteral("card-size"), id);
}

QSize AppSettings::cardSize()
{
    return cardSizePreset(g.cardSize);
}

QSize AppSettings::cardSizePreset(int id)
{
    // The cast turns a negative id into a very large number, so it falls to the default size like
    // 1 and any unknown id.
    switch (quint32(id)) {
    case 0:
        // The one preset whose height follows the font; the others are fixed at a ratio of 5 to 3.
        return QSize(200, rowHeight());
    case 2:
        return QSize(340, 204);
    case 3:
        return QSize(680, 408);
    default:
        return QSize(170, 102);
    }
}

int AppSettings::cpmLimit()
{
    return g.cpmLimit;
}

void AppSettings::setCpmLimit(int limit)
{
    g.cpmLimit = limit;
    writeValue(QStringLiteral("cpm-limit"), limit);
}

bool AppSettings::mainEditToolbar()
{
    return g.mainEditToolbar;
}

void AppSettings::setMainEditToolbar(bool on)
{
    // Every activation of the main card says so: only a change is stored,
    // so a start that activates the card (when its focus arrives) writes
    // nothing.
    if (g.mainEditToolbar == on)
        return;
    g.mainEditToolbar = on;
    writeValue(QStringLiteral("main-edit-tbar"), on ? 1 : 0);
}

int AppSettings::cardSelType()
{
    return g.cardSelType;
}

void AppSettings::setCardSelType(int type)
{
    g.cardSelType = type;
    writeValue(QStringLiteral("card-sel-type"), type);
}

int AppSettings::groupType()
{
    return g.groupType;
}

void AppSettings::setGroupType(int type)
{
    g.groupType = type;
    writeValue(QStringLiteral("group-type"), type);
}

int AppSettings::cardLetter()
{
    return g_cardLetter;
}

void AppSettings::setCardLetter(int letter)
{
    g_cardLetter = letter;
}

int AppSettings::maxTextFileKb()
{
    return g.maxTextFileKb;
}

void AppSettings::setMaxTextFileKb(int kb)
{
    // The corrected size is kept and written, so getter and file agree: passing 0 stores 2048.
    g.maxTextFileKb = textFileKbOrDefault(kb);
    writeValue(QStringLiteral("max-text-file-kb"), g.maxTextFileKb);
}

qint64 AppSettings::maxTextFileBytes()
{
    // Widened before multiplying. The largest accepted size gives 1048576 * 1024 = 1073741824
    // bytes.
    return qint64(g.maxTextFileKb) * 1024;
}

// The cloud storage service. The hosts are those of the service; the
// application key and secret are the installation's own and have no value
// until one is set.
namespace {

struct CloudValues {
    QString apiHost = QStringLiteral("api.dropbox.com");
    QString contentHost = QStringLiteral("api-content.dropbox.com");
    QString webHost = QStringLiteral("www.dropbox.com");
    QString appKey;
    QString appSecret;
    int timeoutSecs = 60;
};
CloudValues g_cloud;

constexpr int kMaxCloudTimeoutSecs = 3600;

// Seconds from 1 to 3600 are kept; 0, negative numbers and 3601 or more give the default of 60.
int cloudTimeoutOrDefault(int secs)
{
    return (secs >= 1 && secs <= kMaxCloudTimeoutSecs) ? secs : CloudValues().timeoutSecs;
}

struct AutotestValues {
    QString syncDir = QStringLiteral("autotest/d2");
    QString imagesDir = QStringLiteral("autotest/img4imp");
};
AutotestValues g_autotest;

void readCloudValues(const QSettings& s)
{
    g_cloud = CloudValues();
    // field is both the default for a missing key and the place for the result. A blank value in
    // the file is passed over, so the default set just above stays.
    const auto text = [&s](const char* key, QString& field) {
        const QString v = readText(s, QLatin1String(key), field).trimmed();
        if (!v.isEmpty())
            field = v;
    };
    text("dbox-api-host", g_cloud.apiHost);
    text("dbox-content-host", g_cloud.contentHost);
    text("dbox-web-host", g_cloud.webHost);
    text("dbox-app-key", g_cloud.appKey);
    text("dbox-app-secret", g_cloud.appSecret);
    // Checked on reading as well as in the setter, since the file can be edited by hand.
    g_cloud.timeoutSecs = cloudTimeoutOrDefault(readInt(s, QStringLiteral("dbox-timeout-secs"), g_cloud.timeoutSecs));
}

void readAutotestValues(const QSettings& s)
{
    g_autotest = AutotestValues();
    const auto folder = [&s](const char* key, QString& field) {
        const QString v = readText(s, QLatin1String(key), field).trimmed();
        if (!v.isEmpty())
            field = v;
    };
    folder("autotest-sync-dir", g_autotest.syncDir);
    folder("autotest-images-dir", g_autotest.imagesDir);
}

} // namespace

QString AppSettings::dboxApiHost()
{
    return g_cloud.apiHost;
}

void AppSettings::setDboxApiHost(const QString& host)
{
    // Trimmed like the value read by readCloudValues, so a host that is not blank is the same now
    // and after the next load.
    g_cloud.apiHost = host.trimmed();
    writeValue(QStringLiteral("dbox-api-host"), g_cloud.apiHost);
}

QString AppSettings::dboxContentHost()
{
    return g_cloud.contentHost;
}

void AppSettings::setDboxContentHost(const QString& host)
{
    g_cloud.contentHost = host.trimmed();
    writeValue(QStringLiteral("dbox-content-host"), g_cloud.contentHost);
}

QString AppSettings::dboxWebHost()
{
    return g_cloud.webHost;
}

void AppSettings::setDboxWebHost(const QString& host)
{
    g_cloud.webHost = host.trimmed();
    writeValue(QStringLiteral("dbox-web-host"), g_cloud.webHost);
}

QString AppSettings::dboxAppKey()
{
    return g_cloud.appKey;
}

void AppSettings::setDboxAppKey(const QString& key)
{
    g_cloud.appKey = key.trimmed();
    writeValue(QStringLiteral("dbox-app-key"), g_cloud.appKey);
}

QString AppSettings::dboxAppSecret()
{
    return g_cloud.appSecret;
}

void AppSettings::setDboxAppSecret(const QString& secret)
{
    g_cloud.appSecret = secret.trimmed();
    writeValue(QStringLiteral("dbox-app-secret"), g_cloud.appSecret);
}

int AppSettings::dboxTimeoutSecs()
{
    return g_cloud.timeoutSecs;
}

void AppSettings::setDboxTimeoutSecs(int secs)
{
    g_cloud.timeoutSecs = cloudTimeoutOrDefault(secs);
    writeValue(QStringLiteral("dbox-timeout-secs"), g_cloud.timeoutSecs);
}

QString AppSettings::autotestSyncDir()
{
    return g_autotest.syncDir;
}

void AppSettings::setAutotestSyncDir(const QString& folder)
{
    // A blank folder brings the default back, and the default is also written, so memory and file
    // hold the same folder.
    g_autotest.syncDir = folder.trimmed().isEmpty() ? AutotestValues().syncDir : folder.trimmed();
    writeValue(QStringLiteral("autotest-sync-dir"), g_autotest.syncDir);
}

QString AppSettings::autotestImagesDir()
{
    return g_autotest.imagesDir;
}

void AppSettings::setAutotestImagesDir(const QString& folder)
{
    g_autotest.imagesDir = folder.trimmed().isEmpty() ? AutotestValues().imagesDir : folder.trimmed();
    writeValue(QStringLiteral("autotest-images-dir"), g_autotest.imagesDir);
}
