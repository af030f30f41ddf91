#pragma once
// The preferences of one installation, kept in the INI file "v6.ini" in the
// data folder. AppSettings::load reads the whole file once at start-up; from
// then on every getter answers from memory and every setter updates memory
// and writes its own key at once (nothing is saved in bulk at shut-down).
// GUI thread only; no lock.

#include <QList>
#include <QSize>
#include <QString>

#include <set>

class AppSettings {
public:
    AppSettings() = delete;

    // Reads every key, applies its load rule, writes the default optional
    // columns when none are stored. Memory is reset to the start values
    // first, so a second load reflects only the file.
    static void load();
    // Data folder + "v6.ini".
    static QString settingsFilePath();

    // One key, written and flushed before the call returns. The unsigned
    // form stores -1 as 4294967295; readers keep the low 32 bits, so both
    // forms read back alike.
    static void writeValue(const QString& key, quint32 value);
    static void writeValue(const QString& key, int value);
    static void writeValue(const QString& key, const QString& value);

    static QString colorTheme();
    static void setColorTheme(const QString& id);
    static int outlineWidth();
    // 150..1200, anything else is stored as 700.
    static void setOutlineWidth(int width);
    static QString logInFilter();
    static void setLogInFilter(const QString& filter);
    static QString logOutFilter();
    static void setLogOutFilter(const QString& filter);
    // "default" is the database in the data folder itself.
    static QString lastDbName();
    static void setLastDbName(const QString& name);
    static int notePanelWidth();
    // 150..1200, anything else is stored as 200.
    static void setNotePanelWidth(int width);
    static int graphNodesLimit();
    static void setGraphNodesLimit(int limit);
    static QString graphType();
    // Refuses (failed check "expected graph policy type") a name that is not
    // an available layout engine; the current engine is kept.
    static bool setGraphType(const QString& engine);
    static QString graphOverlap();
    static void setGraphOverlap(const QString& overlap);
    static int supportLevel();
    static void setSupportLevel(int level);
    static int webWelcome();
    static void setWebWelcome(int on);
    static bool showRetired();
    static void setShowRetired(bool on);

    // Notes font. Kept for the installation (read back at start) and also
    // recorded in the open database's settings table.
    static QString fontFamily();
    static void setFontFamily(const QString& family);
    static double fontSize();
    static void setFontSize(double size);

    static int currWordGroupId();
    static void setCurrWordGroupId(int id);
    static int voiceRate();
    static void setVoiceRate(int rate);
    static bool voiceTag();
    static void setVoiceTag(bool on);
    static QString voiceFilter();
    // An empty filter is ignored.
    static void setVoiceFilter(const QString& filter);
    // 0 = off, 1..4 the tag kinds.
    static int documentParser();
    static void setDocumentParser(int kind);
    static QString lastSearch();
    static void setLastSearch(const QString& text);

    // Names from "synx-highlighters" (read only; the process-wide set).
    static const std::set<QString>& syntaxHighlighters();
    // The process-wide list of optional task-table column ids (4..7).
    static QList<int>& optionalColumns();
    // Replaces the list (unless given the process-wide list itself) and
    // writes "opt-col-count" and one "opt-col%1" per id.
    static void setOptionalColumns(const QList<int>& ids);

    // True while hint n has not been shown.
    static bool isHintPending(int n);
    // Records hint n as shown today ("hint-%1" = "dd.MM.yyyy").
    static void setHintShown(int n);

    static int cardSizeId();
    static void setCardSizeId(int id);
    // The preset of the current "card-size".
    static QSize cardSize();
    // 0: 200 x one text row (the shared row height; a fixed height in a
    // process without a GUI); 2: 340x204; 3: 680x408; any other: 170x102.
    static QSize cardSizePreset(int id);

    static int cpmLimit();
    static void setCpmLimit(int limit);
    static bool mainEditToolbar();
    static void setMainEditToolbar(bool on);
    static int cardSelType();
    static void setCardSelType(int type);
    static int groupType();
    static void setGroupType(int type);

    // The cloud storage service (read by dbp::CloudEndpoints::fromSettings).
    // Hosts are "host", "host:port" or, for a loopback test server only,
    // "http://127.0.0.1:port"; an empty stored host keeps the service's own.
    // Key and secret identify the application and are empty until set. The
    // timeout (1..3600 s, else 60) ends a transfer that makes no progress.
    static QString dboxApiHost();
    static void setDboxApiHost(const QString& host);
    static QString dboxContentHost();
    static void setDboxContentHost(const QString& host);
    static QString dboxWebHost();
    static void setDboxWebHost(const QString& host);
    static QString dboxAppKey();
    static void setDboxAppKey(const QString& key);
    static QString dboxAppSecret();
    static void setDboxAppSecret(const QString& secret);
    static int dboxTimeoutSecs();
    static void setDboxTimeoutSecs(int secs);

    // The folders of the sync self-test, relative to the data folder (the
    // self-test refuses one that leads out of it or through a link): the
    // local sync folder ("autotest/d2") and the images it imports
    // ("autotest/img4imp").
    static QString autotestSyncDir();
    static void setAutotestSyncDir(const QString& folder);
    static QString autotestImagesDir();
    static void setAutotestImagesDir(const QString& folder);

    // The largest text file that a drop, an insert or a folder import reads
    // ("max-text-file-kb", in KB; 1 KB .. 1 GB, else the default 2048).
    static int maxTextFileKb();
    static void setMaxTextFileKb(int kb);
    static qint64 maxTextFileBytes();

    // First-letter filter of the index cards (a character code); memory
    // only, 42 ("*") at start.
    static int cardLetter();
    static void setCardLetter(int letter);
};
