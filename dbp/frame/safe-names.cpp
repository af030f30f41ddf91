#include "frame/safe-names.h"

#include <QDir>

namespace dbp {

bool isUnsafeNameChar(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || c == QLatin1Char('/') || c == QLatin1Char('\\')
        || c == QLatin1Char(':');
}

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (isUnsafeNameChar(c))
            return false;
        // Half of a character: it has no UTF-8 form, so the name on disk
        // would not be the name in the database.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return name.toUtf8().size() <= 255;
}

bool isPathInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    QString f = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return p.startsWith(f) && p.size() > f.size();
}

} // namespace dbp
