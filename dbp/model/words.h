#pragma once
// The vocabulary of a database: words with context and translation, sorted
// into named groups whose style marks the words in note text. The groups are
// children of one manager, the word-group root of the database; every change
// reaches the database at once.

#include "snc/snc-tree.h"

#include <QColor>
#include <QMap>
#include <QString>

class QSqlQuery;
class VlmDB;

namespace dbp {

class WordGroup;
class WordsGroupManager;

// Grows with every change that can alter how note text is marked: words
// added, removed or retexted, group styles and active flags, loads and
// managers coming or going. Readers keep what they derived from the
// vocabulary while it stays the same.
quint64 vocabularyRevision();

class Word : public snc::word {
public:
    // Stores the texts as given.
    Word(const QString& text, const QString& context, const QString& translation);
    // From one row of "SELECT wid,word,context,translation,syid,mdc,mvc".
    Word(VlmDB* db, const QSqlQuery& row);
    Word() = default;
    ~Word() override;

    // --- operations of the snc family ---
    void assignContent(const snc::cit_base* source) override;
    snc::cit_base* newInstance() const override;
    QString typeName() const override;
    int id() const override { return m_wid; }
    QString title() const override { return m_text; }
    bool kill() override;
    bool checkIdentity(const snc::cit_base* other, quint32& diffMask) const override;
    void setPersistantDB(snc::persistantDB*) override {}
    int pindex() const override { return m_pindex; }
    void setPindex(int value) override;
    QString text() const override { return m_text; }
    virtual VlmDB* dataDb() { return m_db; }
    virtual const VlmDB* dataDb() const { return m_db; }
    virtual int typeCode() const { return 13; }

    QString context() const { return m_context; }
    QString translation() const { return m_translation; }
    // The owner as a group; null when the owner is none or not a group.
    WordGroup* group() const;
    WordsGroupManager* wordsManager() const;

    // Trims the three texts and stores them when any differs. A new text
    // that another word of the group already has is refused (false).
    bool setText(const QString& text, const QString& context, const QString& translation);
    // Moves the word and its row into another group of the same database.
    [[nodiscard]] bool moveToGroup(WordGroup* destination);
    bool moveIntoGroup(snc::word_group* group) override;
    // Binds the word to its new row (called by the insert).
    void setDbRecord(VlmDB* db, int wid);
    // Forgets the database without touching its maps (database teardown).
    // Forgets the database (and leaves its id map).
    void detachDataDb();
    // The row bound by an insert is gone (its unit was rolled back): no id,
    // out of the id map, bound to the former database again.
    void unbindRow(VlmDB* former);
    // Bound to the row again, as it was before its delete was rolled back.
    void rebindRow(VlmDB* db, int id);

protected:
    bool persist() override;

private:
    int m_wid = -1;
    VlmDB* m_db = nullptr;
    int m_pindex = -1;
    QString m_text;
    QString m_context;
    QString m_translation;
};

class WordGroup : public snc::word_group {
public:
    enum FontBits : quint8 { fa_BOLD = 0x1, fa_ITALIC = 0x2, fa_UNDERLINE = 0x4 };

    WordGroup();
    // From one row of "SELECT wgid,gname,font_attr,color,active,syid,mdc",
    // bound to the manager's database (the caller appends it).
    WordGroup(WordsGroupManager* manager, const QSqlQuery& row);
    ~WordGroup() override;

    // --- operations of the snc family ---
    void assignContent(const snc::cit_base* source) override;
    snc::cit_base* newInstance() const override;
    QString typeName() const override;
    int id() const override { return m_wgid; }
    QString title() const override { return m_name; }
    void setTitle(const QString& name) override;
    bool kill() override;
    bool checkIdentity(const snc::cit_base* other, quint32& diffMask) const override;
    const snc::cdb* syncDB() const override;
    snc::cdb* syncDB() override;
    void setPersistantDB(snc::persistantDB* db) override;
    void releaseAll() override;
    int pindex() const override { return m_pindex; }
    void setPindex(int value) override;
    void ensureImagesLoaded() override;
    void ensureCommentsLoaded() override;
    void linksChanged() override;
    // The list operations (also used by the merge) keep the word index in
    // step. Note the overload below: removeWord with a dbp::Word deletes
    // rows; this one only touches the list.
    void insertWord(snc::word* w, int position) override;
    bool removeWord(snc::word* w, bool release) override;
    virtual VlmDB* dataDb() { return m_db; }
    virtual const VlmDB* dataDb() const { return m_db; }
    virtual int otype() const { return 14; }

    // New word with the text and context trimmed; null when the group
    // already holds that text (letter case counting) or the text is empty.
    Word* createWord(const QString& text, const QString& context, const QString& translation);
    // True when no word of the group has the given word's text.
    bool lacksWord(const Word* word) const;
    // The word indexed under the text, or null.
    Word* findWord(const QString& text) const;
    // The words by text, in ascending order.
    const QMap<QString, Word*>& wordIndex() const { return m_index; }
    int indexedWordCount() const { return m_index.size(); }
    // Indexes the word under its text and appends it; the list takes over
    // the caller's reference.
    void addIndexedWord(Word* word);
    // Deletes the word's row first when deleteRows, then takes the word out
    // of the list and index (releasing it only when the row was deleted).
    [[nodiscard]] bool removeWord(Word* word, bool deleteRows);
    bool loadWords();

    quint8 fontAttributes() const { return m_fontAttr; }
    bool isBold() const { return m_fontAttr & fa_BOLD; }
    bool isItalic() const { return m_fontAttr & fa_ITALIC; }
    bool isUnderline() const { return m_fontAttr & fa_UNDERLINE; }
    QColor color() const { return m_color; }
    bool isActive() const { return m_active; }
    void setActive(bool on);
    void setStyle(bool bold, bool italic, bool underline, const QColor& color);

    WordsGroupManager* wordsManager() const;
    void setDbRecord(VlmDB* db, int wgid);
    // Forgets the database, the group's and its words' (database teardown).
    void detachDataDb();
    // The row bound by an insert is gone (its unit was rolled back): no id,
    // out of the id map, bound to the former database again.
    void unbindRow(VlmDB* former);
    // Bound to the row again, as it was before its delete was rolled back.
    void rebindRow(VlmDB* db, int id);

protected:
    bool persist(int depth, int attachmentMask) override;

private:
    friend class WordsGroupManager;
    friend class Word;
    // Moves the word's index entry from its former text to its current one.
    void rekeyWord(Word* word, const QString& formerText);
    // Erases the index entry of the word; false when none was found.
    bool unindexWord(const Word* word);

    int m_wgid = -1;
    VlmDB* m_db = nullptr;
    int m_pindex = -1;
    // Words by text, letter case counting; no references.
    QMap<QString, Word*> m_index;
    QString m_name;
    quint8 m_fontAttr = fa_BOLD;
    QColor m_color = QColor(0, 0, 17);
    bool m_active = true;
};

class WordsGroupManager : public snc::word_group_manager {
public:
    explicit WordsGroupManager(VlmDB* db);
    ~WordsGroupManager() override;

    // --- operations of the snc family ---
    void assignContent(const snc::cit_base* source) override;
    snc::cit_base* newInstance() const override;
    QString typeName() const override;
    int id() const override { return -1; }
    QString title() const override;
    bool kill() override;
    const snc::cdb* syncDB() const override;
    snc::cdb* syncDB() override;
    void setPersistantDB(snc::persistantDB* db) override;
    bool isSyncable() const override { return false; }
    int pindex() const override { return -1; }
    void setPindex(int value) override;
    bool canAcceptChild(const snc::cit* child) const override;
    void ensureImagesLoaded() override;
    void ensureCommentsLoaded() override;
    void linksChanged() override;
    virtual VlmDB* dataDb() { return m_db; }
    virtual const VlmDB* dataDb() const { return m_db; }
    virtual int otype() const { return 15; }

    // Replaces the groups and words with those of the database; a database
    // without groups gets the default one. False when a table could not be
    // read whole (nothing is written then).
    bool loadGroups();
    // A new group of that name (taken as given), stored.
    WordGroup* createGroup(const QString& name);
    // Makes the stored "Keywords" group, only when there is no group.
    void createDefaultGroup();
    // The current group ("curr-word-group-id") or else the first one.
    WordGroup* defaultGroup();
    WordGroup* groupById(int id) const;
    // Name compared ignoring letter case.
    WordGroup* groupByName(const QString& name) const;
    int groupCount() const { return childCount(); }
    WordGroup* groupAt(int i) const;
    // A database never stays without a group: removing the last one makes
    // a new default group.
    [[nodiscard]] bool removeGroup(WordGroup* group, bool deleteRows);
    // False when a group could not be removed (the rest still are).
    [[nodiscard]] bool removeAllGroups();
    void setCurrentGroup(const WordGroup* group);

    // Forgets the database in the manager, its groups and words.
    void detachDataDb();

protected:
    bool persist(int depth, int attachmentMask) override;

private:
    void appendGroup(WordGroup* group);

    VlmDB* m_db = nullptr;
};

} // namespace dbp
