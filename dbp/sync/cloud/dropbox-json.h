#pragma once
// The small reader of the cloud API's JSON replies.
//
// It is a character scanner, not a full JSON parser: members keep their raw
// text (a string keeps its quotes and escape sequences), tagged with the kind
// the text looks like, and are converted only by the typed getters. Keys lose
// their quotes and blanks; a top-level array becomes the member "_anonArray".
// Its quirks are relied upon by the replies it reads, so they are kept as
// they are. Input size and object nesting are bounded: a reply beyond either
// bound is simply not valid.
//
// A nested object is read in place, from the one text of the whole reply:
// the cost of a parse grows with the size of the text, not with size times
// depth.

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QDropboxJson : public QObject {
    Q_OBJECT

public:
    // Longest text parsed, in characters, and deepest nesting of objects
    // (also of the records made from array elements).
    static constexpr int kMaxTextLength = 16 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    explicit QDropboxJson(QObject* parent = nullptr);
    explicit QDropboxJson(const QString& text, QObject* parent = nullptr);
    ~QDropboxJson() override;

    // Replaces the members by those of the text.
    void parse(const QString& text);
    bool isValid() const { return m_valid; }
    bool hasKey(const QString& key) const { return m_entries.contains(key); }
    // In map order.
    QStringList keys() const { return m_entries.keys(); }
    // Empties the members; validity is kept.
    void clear();

    // Type tag of a trimmed value text: "S", "N", "U", "B", "A", "F" or "?"
    // (tried in this order).
    static QChar detectType(const QString& text);
    // Tag of a member, a null character when it is missing.
    QChar typeOf(const QString& key) const;
    // Raw text of a member (empty for a missing member or an object).
    QString rawValue(const QString& key) const;

    // A missing member, or one of another kind while force is off, gives the
    // empty value. Force converts whatever the tag; an object member has no
    // text and gives the empty value to every getter but objectValue.
    QString stringValue(const QString& key, bool force = false) const;
    qint64 intValue(const QString& key, bool force = false) const;
    quint64 uintValue(const QString& key, bool force = false) const;
    bool boolValue(const QString& key, bool force = false) const;
    // Still owned by this object; null unless the member is an object.
    QDropboxJson* objectValue(const QString& key) const;
    QStringList arrayValue(const QString& key, bool force = false) const;
    // A date such as "Sat, 21 Aug 2010 22:31:20 +0000" as local time, the
    // zone ignored; invalid for names outside the English lists.
    QDateTime timestampValue(const QString& key, bool force = false) const;

    // Written back: "{" + "\"key\": value" joined by ", " + "}"; empty text
    // for an object without members.
    QString toText() const;

protected:
    void setValid(bool valid) { m_valid = valid; }

    // Counts records being built inside records, so that array elements
    // made into records share the nesting bound (see QDropboxFileInfo).
    struct DepthGuard {
        DepthGuard();
        ~DepthGuard();
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        bool tooDeep() const;
    };

private:
    struct Entry {
        QChar type;
        QString text;
        QDropboxJson* object = nullptr;
    };

    class BraceIndex;

    // The members of text[begin..last], a "{" ... "}" range of the text.
    void parseRange(const QString& text, int begin, int last, BraceIndex& braces);
    void store(QString& key, QString& buffer);
    void storeObject(QString& key, QDropboxJson* child);
    void dropEntry(const QString& key);
    // The text of a member when a getter of the given tag may convert it.
    bool convertible(const QString& key, QChar tag, bool force, QString* text) const;
    void parseNestedObject(const QString& text, int begin, int last, BraceIndex& braces, QString& key);

    QMap<QString, Entry> m_entries;
    bool m_valid = false;
};
