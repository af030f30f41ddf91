/*
 * Makes one-colour pictures, as a file or as PNG bytes in memory, by filling a QImage and letting
 * Qt encode it.
 */
#include "pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace vlmtest {

bool writePicture(const QString& path, int w, int h, const QColor& color, const char* format)
{
    // QImage::save makes no folders, so they must exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, format);
}

QByteArray pngBytes(int w, int h, const QColor& color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return out;
}

} // namespace vlmtest
