#pragma once
// Checks for names and paths that come from outside (stored in a database,
// received from a sync peer, typed by the user) before they become part of a
// path on disk.

#include <QChar>
#include <QString>

namespace dbp {

// True for a character no stored name may hold: a control character (C0,
// DEL, C1) or a separator of folders or drives ("/", "\\", ":").
bool isUnsafeNameChar(QChar c);

// True for a plain file name that stays inside whatever folder it is joined
// to: not empty, not "." or "..", no "/" or "\", no "..", no ":" (drive
// prefix or stream name), no control character, no half of a surrogate
// pair, at most 255 UTF-8 bytes.
bool isPlainFileName(const QString& name);

// True when path, once cleaned, lies strictly inside folder (both absolute
// or both relative; symbolic links are not resolved).
bool isPathInside(const QString& path, const QString& folder);

} // namespace dbp
