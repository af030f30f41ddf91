/*
 * Turns parsed replies into typed fields for an account and for a file or folder. An account is
 * filled completely or marked invalid; a file record starts from defaults and takes the members
 * that have the expected kind. Copying an account copies its fields, while a file record is
 * written out as text and parsed again, which also rebuilds a folder's entries. Those entries are
 * records themselves, made from the array's elements and owned by the folder.
 */
#include "sync/cloud/dropbox-records.h"

namespace {

// Ids, sizes and quotas are 64-bit: the reader's 32-bit getters would read a
// quota of 5 GB, or the size of any file (tagged as a signed integer), as 0.
// Only a whole decimal number converts.
quint64 wideUnsigned(const QDropboxJson& json, const QString& key)
{
    bool ok = false;
    const quint64 v = json.rawValue(key).toULongLong(&ok, 10);
    return ok ? v : 0;
}

qint64 wideSigned(const QDropboxJson& json, const QString& key)
{
    bool ok = false;
    const qint64 v = json.rawValue(key).toLongLong(&ok, 10);
    return ok ? v : 0;
}

} // namespace

QDropboxAccount::QDropboxAccount(QObject* parent) : QDropboxJson(parent) {}

QDropboxAccount::QDropboxAccount(const QString& text, QObject* parent) : QDropboxJson(text, parent)
{
    fillFromJson();
}

QDropboxAccount::QDropboxAccount(const QDropboxAccount& other) : QDropboxJson(nullptr)
{
    copyFields(other);
}

QDropboxAccount& QDropboxAccount::operator=(const QDropboxAccount& other)
{
    if (this != &other)
        copyFields(other);
    return *this;
}

// Typed fields only: the target's own JSON members, validity and parent stay as they are.
void QDropboxAccount::copyFields(const QDropboxAccount& other)
{
    m_referralLink = other.m_referralLink;
    m_displayName = other.m_displayName;
    m_uid = other.m_uid;
    m_country = other.m_country;
    m_email = other.m_email;
    m_quotaShared = other.m_quotaShared;
    m_quota = other.m_quota;
    m_quotaNormal = other.m_quotaNormal;
}

// No field is written until the required members are all found. Presence is enough: a country of
// null is found, has no string tag and reads as empty text.
void QDropboxAccount::fillFromJson()
{
    static const char* const members[] = {"referral_link", "display_name", "uid", "country", "quota_info", "email"};
    bool complete = isValid();
    for (const char* m : members)
        complete = complete && hasKey(QLatin1String(m));
    // Also null when quota_info is not an object; the test below then stops before using it.
    const QDropboxJson* quota = complete ? objectValue(QStringLiteral("quota_info")) : nullptr;
    complete = quota && quota->hasKey(QStringLiteral("shared")) && quota->hasKey(QStringLiteral("quota")) &&
               quota->hasKey(QStringLiteral("normal"));
    if (!complete) {
        setValid(false);
        return;
    }
    m_referralLink = QUrl(stringValue(QStringLiteral("referral_link")), QUrl::StrictMode);
    m_displayName = stringValue(QStringLiteral("display_name"));
    m_uid = wideSigned(*this, QStringLiteral("uid"));
    m_country = stringValue(QStringLiteral("country"));
    m_email = stringValue(QStringLiteral("email"));
    m_quotaShared = wideUnsigned(*quota, QStringLiteral("shared"));
    m_quota = wideUnsigned(*quota, QStringLiteral("quota"));
    m_quotaNormal = wideUnsigned(*quota, QStringLiteral("normal"));
}

QDropboxFileInfo::QDropboxFileInfo(QObject* parent) : QDropboxJson(parent)
{
    setDefaults();
}

QDropboxFileInfo::QDropboxFileInfo(const QString& text, QObject* parent) : QDropboxJson(parent)
{
    remake(text);
}

QDropboxFileInfo::QDropboxFileInfo(const QDropboxFileInfo& other) : QDropboxJson(nullptr)
{
    // A record without members writes empty text, so its copy holds the defaults and is not valid.
    remake(other.toText());
}

QDropboxFileInfo& QDropboxFileInfo::operator=(const QDropboxFileInfo& other)
{
    if (this != &other)
        remake(other.toText());
    return *this;
}

// The entries are QObject children as well; deleted here, they leave that list before the base
// destructor walks it.
QDropboxFileInfo::~QDropboxFileInfo()
{
    qDeleteAll(m_contents);
}

// Defaults come first because fillFromJson() skips members it does not find; a reused record would
// otherwise keep values of its former text.
void QDropboxFileInfo::remake(const QString& text)
{
    setDefaults();
    parse(text);
    fillFromJson();
}

void QDropboxFileInfo::setDefaults()
{
    m_size.clear();
    m_revision = 0;
    m_thumbExists = false;
    m_bytes = 0;
    m_icon.clear();
    m_root.clear();
    m_path.clear();
    m_isDir = false;
    m_mimeType.clear();
    m_isDeleted = false;
    m_rev.clear();
    // A record whose text has no dates carries the time it was made, so its copy gets a later one.
    m_modified = QDateTime::currentDateTime();
    m_clientModified = m_modified;
    qDeleteAll(m_contents);
    m_contents.clear();
}

void QDropboxFileInfo::fillFromJson()
{
    if (!isValid())
        return;
    // A missing member or one of another kind, such as null, leaves the default in place.
    const auto text = [this](const char* key, QString& field) {
        if (typeOf(QLatin1String(key)) == QLatin1Char('S'))
            field = stringValue(QLatin1String(key));
    };
    const auto flag = [this](const char* key, bool& field) {
        if (typeOf(QLatin1String(key)) == QLatin1Char('B'))
            field = boolValue(QLatin1String(key));
    };
    // The tag depends on magnitude: 1000 is N, 3000000000 is U and 5368709120 is F, so all three
    // are let in. A fraction is F too and becomes 0.
    const auto count = [this](const char* key, quint64& field) {
        const QChar t = typeOf(QLatin1String(key));
        if (t == QLatin1Char('N') || t == QLatin1Char('U') || t == QLatin1Char('F'))
            field = wideUnsigned(*this, QLatin1String(key));
    };
    // A string that cannot be read as a date replaces the default by an invalid date.
    const auto date = [this](const char* key, QDateTime& field) {
        if (typeOf(QLatin1String(key)) == QLatin1Char('S'))
            field = timestampValue(QLatin1String(key));
    };
    text("size", m_size);
    count("revision", m_revision);
    flag("thumb_exists", m_thumbExists);
    count("bytes", m_bytes);
    text("icon", m_icon);
    text("root", m_root);
    text("path", m_path);
    flag("is_dir", m_isDir);
    text("mime_type", m_mimeType);
    flag("is_deleted", m_isDeleted);
    text("rev", m_rev);
    date("modified", m_modified);
    date("client_modified", m_clientModified);

    if (!m_isDir)
        return;
    // Each element is a record in its turn; the nesting bound of the reader
    // covers these records as well.
    const DepthGuard guard;
    if (guard.tooDeep())
        return;
    // The guard is held through the loop, so each element's parse counts one level deeper. An
    // element beyond the bound comes out invalid and is dropped, while the folder stays valid.
    for (const QString& element : arrayValue(QStringLiteral("contents"))) {
        auto* entry = new QDropboxFileInfo(element, this);
        if (entry->isValid())
            m_contents.append(entry);
        else
            delete entry;
    }
}
