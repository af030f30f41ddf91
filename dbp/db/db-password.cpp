// Database password: the stored salted hash, the checks and the login loop.
#include "db/db-password.h"

#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "frame/diag.h"
#include "frame/prompter.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QStringList>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// Bounds on what a stored value may ask for: a file could otherwise make
// every login run for hours.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;

int g_testIterations = 0;

int iterations()
{
    return g_testIterations > 0 ? g_testIterations : kPasswordIterations;
}

QByteArray deriveKey(const QString& password, const QByteArray& salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.trimmed().toUtf8(), salt, rounds,
                                              kKeyBytes);
}

// Compares two byte strings without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool isOldDigest(const QString& stored)
{
    if (stored.size() != 32)
        return false;
    for (QChar c : stored) {
        const ushort u = c.toLower().unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

PasswordMatch matchNewForm(const QString& stored, const QString& password)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    const int rounds = parts.size() == 4 ? parts[1].toInt(&ok) : 0;
    const QByteArray salt = QByteArray::fromBase64(parts.value(2).toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts.value(3).toLatin1());
    if (parts.size() != 4 || parts[0] != kScheme || !ok || rounds < kMinIterations || rounds > kMaxIterations
        || salt.isEmpty() || key.size() != kKeyBytes) {
        VLM_FAIL(QStringLiteral("unreadable stored password"));
        return PasswordMatch::No;
    }
    return sameBytes(deriveKey(password, salt, rounds), key) ? PasswordMatch::Yes : PasswordMatch::No;
}

} // namespace

QString passwordDigest(const QString& password)
{
    const QString p = password.trimmed();
    if (p.isEmpty())
        return QString();
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const int rounds = iterations();
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(rounds)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(deriveKey(p, salt, rounds).toBase64()));
}

PasswordMatch matchPassword(const QString& storedValue, const QString& password)
{
    const QString stored = storedValue.trimmed();
    const QString p = password.trimmed();
    if (stored.isEmpty())
        return p.isEmpty() ? PasswordMatch::Yes : PasswordMatch::No;
    if (isOldDigest(stored)) {
        const QByteArray digest = QCryptographicHash::hash(p.toUtf8(), QCryptographicHash::Md5).toHex();
        return sameBytes(digest, stored.toLower().toLatin1()) ? PasswordMatch::YesOldForm : PasswordMatch::No;
    }
    return matchNewForm(stored, p);
}

void setPasswordIterationsForTests(int n)
{
    g_testIterations = n;
}

} // namespace dbp

namespace {

const QString kPwd = QStringLiteral("db-pwd");
const QString kHint = QStringLiteral("db-pwd-hint");
const QString kReadOnly = QStringLiteral("db-pwd-ROA");

// The stored value; false when the rows could not be read, which must never
// pass for "no password".
bool readStored(const QSqlDatabase& db, QString* value)
{
    bool ok = false;
    *value = DbConfig::stringValue(db, kPwd, QString(), &ok).trimmed();
    return ok;
}

// Accepts like checkPassword; a value of the old form that fits is replaced
// by the new form right away.
bool acceptAndRenew(const QSqlDatabase& db, const QString& password)
{
    QString stored;
    if (!readStored(db, &stored))
        return false;
    const dbp::PasswordMatch m = dbp::matchPassword(stored, password);
    if (m == dbp::PasswordMatch::YesOldForm && !DbConfig::setValue(db, kPwd, dbp::passwordDigest(password)))
        VLM_FAIL(QStringLiteral("the password could not be stored in its new form"));
    return m != dbp::PasswordMatch::No;
}

} // namespace

bool DbConfig::hasPassword(const QSqlDatabase& db)
{
    QString stored;
    return !readStored(db, &stored) || !stored.isEmpty();
}

QString DbConfig::passwordHint(const QSqlDatabase& db)
{
    return stringValue(db, kHint, QString()).trimmed();
}

bool DbConfig::checkPassword(const QSqlDatabase& db, const QString& password)
{
    QString stored;
    return readStored(db, &stored) && dbp::matchPassword(stored, password) != dbp::PasswordMatch::No;
}

bool DbConfig::setPassword(const QSqlDatabase& db, const QString& oldPassword, const QString& newPassword,
                           const QString& hint, bool readOnlyAccess)
{
    if (!db.isOpen()) {
        VLM_FAIL(QStringLiteral("expected open DB"));
        return false;
    }
    if (!checkPassword(db, oldPassword)) {
        VLM_FAIL(QStringLiteral("invalid old password provided"));
        return false;
    }
    // The three rows go together: a new digest with the old hint, or a hint
    // without its password, would mislead the next login.
    QSqlDatabase connection = db;
    dbp::SqlTransaction unit(connection);
    if (!unit.isActive() || !setValue(db, kPwd, dbp::passwordDigest(newPassword)) || !setValue(db, kHint, hint)
        || !setValue(db, kReadOnly, readOnlyAccess ? 1 : 0) || !unit.commit()) {
        VLM_FAIL(QStringLiteral("the password rows could not be written"));
        return false;
    }
    return true;
}

bool DbConfig::askPassword(const QSqlDatabase& db, const QString& title, bool remember)
{
    QString stored;
    if (!readStored(db, &stored)) {
        // Fails closed: a database whose password cannot be read is not
        // opened as one without a password.
        const QString text =
            QStringLiteral("The password settings of '%1' cannot be read; the database is not opened.")
                .arg(db.databaseName());
        VLM_FAIL(text);
        dbp::showErrorBox(text);
        return false;
    }
    if (stored.isEmpty())
        return true;
    // The cached password is tried, never trusted: it may be another
    // database's, or this one's before its password changed.
    const QString cached = dbp::cachedPassword();
    if (!cached.isEmpty() && acceptAndRenew(db, cached))
        return true;
    for (;;) {
        // The prompt of the windows (the title, when empty, names the open
        // database there); empty when cancelled.
        const QString typed = dbp::prompter().password(passwordHint(db), title).trimmed();
        // Giving up is no wrong password: no message.
        if (typed.isEmpty())
            return false;
        if (acceptAndRenew(db, typed)) {
            if (remember)
                dbp::cachePassword(typed);
            return true;
        }
        dbp::message_box(QStringLiteral("Invalid Password"));
    }
}
