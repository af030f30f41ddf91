/*
 * Reads a reply text into a map of members, each holding either trimmed raw text with a one-letter
 * kind tag or a nested reader. parse() checks the outer shape, indexes the braces once and hands
 * the range to parseRange(), which scans it character by character and comes back through
 * parseNestedObject() for inner objects of the same text. The getters convert raw text on demand,
 * so a value that does not convert shows up there and not as a failed parse. A depth count per
 * thread bounds the recursion.
 */
#include "sync/cloud/dropbox-json.h"

#include <QLocale>

#include <vector>

namespace {

const QString kAnonArray = QStringLiteral("_anonArray");

// Nesting of parses and records in progress on this thread.
thread_local int t_depth = 0;

// English short names as the replies spell them, mapped to the locale's.
QString localName(const QString& name, const char* const* list, int count, bool month)
{
    const QLocale locale;
    for (int i = 0; i < count; ++i)
        if (name == QLatin1String(list[i]))
            return month ? locale.monthName(i + 1, QLocale::ShortFormat)
                         : locale.dayName(i + 1, QLocale::ShortFormat);
    return QStringLiteral("<unknown>");
}

} // namespace

// Where each "{" of a text is closed, found in one pass: the "}" at which a
// count of "{" and "}" from it (braces inside strings counted too) comes
// back to zero. The parse asks about positions in increasing order, so the
// ordinal of a brace is counted as it goes.
class QDropboxJson::BraceIndex {
public:
    explicit BraceIndex(const QString& text) : m_text(text)
    {
        // The stack of open braces is threaded through the table itself:
        // an open entry holds the ordinal below it until its "}" comes.
        int top = -1;
        // For {a{b}} the table is [-1, 0] after the second "{"; the "}" at position 4 makes it
        // [-1, 4] and the one at 5 makes it [5, 4].
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('{')) {
                m_close.push_back(top);
                top = int(m_close.size()) - 1;
            } else if (c == QLatin1Char('}') && top >= 0) {
                const int below = m_close[size_t(top)];
                m_close[size_t(top)] = i;
                top = below;
            }
        }
        // Entries still open hold the ordinal of an outer brace, not a position; -1 keeps
        // closeOf() from taking that for a "}".
        while (top >= 0) {
            const int below = m_close[size_t(top)];
            m_close[size_t(top)] = -1;
            top = below;
        }
    }
    BraceIndex(const BraceIndex&) = delete;
    BraceIndex& operator=(const BraceIndex&) = delete;

    // The "}" that closes the "{" at pos when it lies at or before last,
    // else -1 (the count from pos would not come back to zero in range).
    int closeOf(int pos, int last)
    {
        if (pos < m_cursor) {
            m_cursor = 0;
            m_ordinal = 0;
        }
        for (; m_cursor < pos; ++m_cursor)
            if (m_text.at(m_cursor) == QLatin1Char('{'))
                ++m_ordinal;
        // pos must hold a "{": the number of "{" before it is then its index in the table.
        const int close = m_close[size_t(m_ordinal)];
        return close <= last ? close : -1;
    }

private:
    const QString& m_text;
    std::vector<int> m_close;
    // The next position not yet counted, and the ordinal of the next "{"
    // at or after it.
    int m_cursor = 0;
    int m_ordinal = 0;
};

QDropboxJson::DepthGuard::DepthGuard()
{
    ++t_depth;
}

QDropboxJson::DepthGuard::~DepthGuard()
{
    --t_depth;
}

// The guard has already counted itself: the outermost parse stands at 1, the 64th level passes and
// the 65th is refused.
bool QDropboxJson::DepthGuard::tooDeep() const
{
    return t_depth > kMaxDepth;
}

QDropboxJson::QDropboxJson(QObject* parent) : QObject(parent) {}

QDropboxJson::QDropboxJson(const QString& text, QObject* parent) : QObject(parent)
{
    parse(text);
}

QDropboxJson::~QDropboxJson()
{
    clear();
}

void QDropboxJson::clear()
{
    for (const Entry& e : qAsConst(m_entries))
        delete e.object;
    m_entries.clear();
}

// Needed before each insert: QMap would overwrite the pointer and leave the old nested reader
// alive until this object goes. Of a repeated key the last stored value remains.
void QDropboxJson::dropEntry(const QString& key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    delete it->object;
    m_entries.erase(it);
}

void QDropboxJson::store(QString& key, QString& buffer)
{
    const QString text = buffer.trimmed();
    dropEntry(key);
    m_entries.insert(key, Entry{detectType(text), text, nullptr});
    key.clear();
    buffer.clear();
}

void QDropboxJson::storeObject(QString& key, QDropboxJson* child)
{
    dropEntry(key);
    child->setParent(this);
    m_entries.insert(key, Entry{QLatin1Char('J'), QString(), child});
}

// parseRange() can take validity away but not grant it, so the child starts out valid. An invalid
// child is not stored and makes this object invalid too, and so on outwards; members already read
// stay.
void QDropboxJson::parseNestedObject(const QString& text, int begin, int last, BraceIndex& braces, QString& key)
{
    auto* child = new QDropboxJson;
    child->m_valid = true;
    {
        const DepthGuard guard;
        if (guard.tooDeep())
            child->m_valid = false;
        else
            child->parseRange(text, begin, last, braces);
    }
    if (child->isValid()) {
        storeObject(key, child);
    } else {
        delete child;
        m_valid = false;
    }
}

// Old members go first, so a refused text leaves the object empty and invalid. The brackets must
// be the very first and last characters: a trailing newline is refused.
void QDropboxJson::parse(const QString& input)
{
    clear();
    m_valid = true;
    const DepthGuard guard;
    if (guard.tooDeep() || input.size() > kMaxTextLength) {
        m_valid = false;
        return;
    }

    QString wrapped;
    const bool isObject = input.startsWith(QLatin1Char('{')) && input.endsWith(QLatin1Char('}'));
    if (!isObject) {
        if (!(input.startsWith(QLatin1Char('[')) && input.endsWith(QLatin1Char(']')))) {
            m_valid = false;
            return;
        }
        // [1, 2] becomes {"_anonArray":[1, 2]}. The input is appended after arg(), so a "%1"
        // inside it is left alone.
        wrapped = QStringLiteral("{\"%1\":").arg(kAnonArray) + input + QLatin1Char('}');
    }
    const QString& text = isObject ? input : wrapped;
    BraceIndex braces(text);
    parseRange(text, 0, text.size() - 1, braces);
}

// Works in two modes: a key is gathered up to ":", then a value up to a "," outside a string,
// where store() ends the member and empties key and buffer.
void QDropboxJson::parseRange(const QString& text, int begin, int last, BraceIndex& braces)
{
    bool keyMode = true;
    bool inString = false;
    QString buffer;
    QString key;
    const int n = last + 1;
    for (int i = begin; i < n; ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case ' ':
            if (!keyMode)
                buffer += c;
            break;
        // Quotes in a value stay, since detectType() knows a string by them; the toggle keeps the
        // comma in "Sat, 21 Aug" from ending the value.
        case '"':
            if (!keyMode) {
                buffer += c;
                inString = !inString;
            }
            break;
        case ':':
            if (keyMode) {
                key = buffer.trimmed();
                buffer.clear();
                keyMode = false;
            } else {
                buffer += c;
            }
            break;
        case ',':
            if (inString) {
                buffer += c;
            } else {
                store(key, buffer);
                keyMode = true;
            }
            break;
        case '[': {
            // Captured flat up to the first "]" outside a string; what a
            // string value had read so far is dropped.
            buffer = QStringLiteral("[");
            bool local = false;
            int j = i + 1;
            for (; j < n; ++j) {
                const QChar a = text.at(j);
                if (a == QLatin1Char('"')) {
                    buffer += a;
                    local = !local;
                } else if (a == QLatin1Char('\\') && j + 1 < n && text.at(j + 1) == QLatin1Char('"')) {
                    // The quote is kept without its backslash and without toggling local, so an
                    // escaped quote does not end the string.
                    buffer += QLatin1Char('"');
                    ++j;
                } else if (a == QLatin1Char(']')) {
                    buffer += a;
                    if (!local)
                        break;
                } else {
                    buffer += a;
                }
            }
            // The array is stored at once. The comma usually following would, in key mode, store a
            // member with an empty key, hence the skip below.
            store(key, buffer);
            keyMode = true;
            // The character after the "]" is skipped.
            i = j + 1;
            break;
        }
        case '{': {
            // The range's own opening brace: taken as a nested object it would recurse over the
            // same range up to the depth bound.
            if (i == begin)
                break;
            const int close = braces.closeOf(i, last);
            const int end = close < 0 ? last : close;
            parseNestedObject(text, i, end, braces, key);
            // A key left over with an empty buffer would make this object invalid after the loop.
            key.clear();
            buffer.clear();
            // After }, "c": 2 the scan goes on at the quote before c; after the compact },"c":2 it
            // goes on at c itself, which reads the same because key mode drops quotes.
            keyMode = true;
            // Scanning resumes three characters after the "}".
            i = end + 2;
            break;
        }
        case '}':
            break;
        default:
            buffer += c;
            break;
        }
    }

    // No comma follows the last member: in {"a": 1} it is still pending here. {"a":} has a key
    // without a value and is not valid, while {} has neither and is.
    if (!key.isEmpty()) {
        if (buffer.trimmed().isEmpty())
            m_valid = false;
        else
            store(key, buffer);
    }
}

// The order sorts numbers by range: 5 and -5 give N, 3000000000 gives U, and 5368709120 fits
// neither and ends as F. A null gives "?".
QChar QDropboxJson::detectType(const QString& text)
{
    if (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return QLatin1Char('S');
    bool ok = false;
    text.toInt(&ok, 10);
    if (ok)
        return QLatin1Char('N');
    text.toUInt(&ok, 10);
    if (ok)
        return QLatin1Char('U');
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return QLatin1Char('B');
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        return QLatin1Char('A');
    text.toDouble(&ok);
    if (ok)
        return QLatin1Char('F');
    return QLatin1Char('?');
}

QChar QDropboxJson::typeOf(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? QChar() : it->type;
}

QString QDropboxJson::rawValue(const QString& key) const
{
    return m_entries.value(key).text;
}

bool QDropboxJson::convertible(const QString& key, QChar tag, bool force, QString* text) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend() || it->object)
        return false;
    if (it->type != tag && !force)
        return false;
    *text = it->text;
    return true;
}

QString QDropboxJson::stringValue(const QString& key, bool force) const
{
    QString t;
    // A lone quote is tagged S, hence the length check. Both ends are cut whatever they are: 1234
    // read with force gives 23.
    if (!convertible(key, QLatin1Char('S'), force, &t) || t.size() < 2)
        return QString();
    return t.mid(1, t.size() - 2);
}

// The conversion is 32 bits wide despite the return type: 5368709120 read with force gives 0.
qint64 QDropboxJson::intValue(const QString& key, bool force) const
{
    QString t;
    if (!convertible(key, QLatin1Char('N'), force, &t))
        return 0;
    return t.toInt(nullptr, 10);
}

// Tag U starts at 2147483648; a smaller number carries N, so 500 gives 0 here unless forced.
quint64 QDropboxJson::uintValue(const QString& key, bool force) const
{
    QString t;
    if (!convertible(key, QLatin1Char('U'), force, &t))
        return 0;
    return t.toUInt(nullptr, 10);
}

bool QDropboxJson::boolValue(const QString& key, bool force) const
{
    QString t;
    if (!convertible(key, QLatin1Char('B'), force, &t))
        return false;
    return t != QLatin1String("false");
}

QDropboxJson* QDropboxJson::objectValue(const QString& key) const
{
    return m_entries.value(key).object;
}

QStringList QDropboxJson::arrayValue(const QString& key, bool force) const
{
    QString t;
    if (!convertible(key, QLatin1Char('A'), force, &t))
        return {};
    // ["a b", {"c": 1, "d": 2}] gives two elements: a b without its quotes, and {"c": 1, "d": 2}
    // unchanged, because commas, blanks and quotes inside braces are kept for a later parse of the
    // element.
    const QString inner = t.mid(1, t.size() - 2);
    QStringList out;
    QString current;
    int depth = 0;
    bool inString = false;
    for (int i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}'))
            --depth;
        const bool separator = (c == QLatin1Char(',') || c == QLatin1Char(' ')) && depth == 0 && !inString;
        const bool topQuote = c == QLatin1Char('"') && depth <= 0;
        if (!separator && !topQuote)
            current += c;
        if (c == QLatin1Char('"')) {
            if (i > 0 && inner.at(i - 1) == QLatin1Char('\\'))
                current += c;
            else
                inString = !inString;
        } else if (c == QLatin1Char(',') && depth == 0 && !inString) {
            out << current;
            current.clear();
        }
    }
    // An empty last element is not added: ["", "a"] gives two elements, ["a", ""] one.
    if (!current.isEmpty())
        out << current;
    return out;
}

QDateTime QDropboxJson::timestampValue(const QString& key, bool force) const
{
    QString t;
    if (!convertible(key, QLatin1Char('S'), force, &t))
        return QDateTime();
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Fixed columns, counted with the opening quote at 0: in "Sat, 21 Aug 2010 22:31:20 +0000" the
    // weekday is at 1, the day at 6, the month at 9, and the 13 characters from 13 are 2010
    // 22:31:20.
    const QString weekday = localName(t.mid(1, 3), days, 7, false);
    const QString day = t.mid(6, 2);
    const QString month = localName(t.mid(9, 3), months, 12, true);
    const QString rest = t.mid(13, 13);
    const QString text = QStringLiteral("%1 %2 %3 %4").arg(weekday, day, month, rest);
    // The format reads names in the default locale's language, so the English ones had to be
    // mapped first; "<unknown>" makes the conversion fail.
    return QLocale().toDateTime(text, QStringLiteral("ddd dd MMM yyyy hh:mm:ss"));
}

QString QDropboxJson::toText() const
{
    if (m_entries.isEmpty())
        return QString();
    QStringList members;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // Raw strings still have their quotes, so the result can be parsed again; the ", " between
        // members suits what parseRange() skips after a nested object.
        const QString value = it->object ? it->object->toText() : it->text;
        members << QStringLiteral("\"%1\": %2").arg(it.key(), value);
    }
    return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
}
