#pragma once
// The stored form of a database password: PBKDF2-HMAC-SHA256 of the UTF-8
// bytes of the trimmed password with a random 16-byte salt, written as
// "pbkdf2-sha256$<iterations>$<salt base64>$<key base64>". Files written by
// older versions hold a 32-hex-digit MD5 digest instead; it is still accepted
// (any letter case) and reported as old so that the login can replace it.
//
// Neither a password nor a stored value is ever written to a log.

#include <QString>

namespace dbp {

// Iterations used for new stored values.
constexpr int kPasswordIterations = 150000;

// The stored value of a password; the empty text for an empty password.
QString passwordDigest(const QString& password);

enum class PasswordMatch { No, Yes, YesOldForm };
// Compares in constant time (for equal lengths). An empty stored value
// matches only the empty password; an unreadable one matches nothing.
PasswordMatch matchPassword(const QString& stored, const QString& password);

// Tests lower the work of new values to stay fast; 0 restores the default.
void setPasswordIterationsForTests(int iterations);

} // namespace dbp
