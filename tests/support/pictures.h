#pragma once
// Pictures of one colour for the tests that import, attach or download
// images.

#include <QByteArray>
#include <QColor>
#include <QString>

namespace vlmtest {

// Writes a picture w x h of one colour to the path, making its folder, in
// the format given or else the one its suffix names; false when it could
// not be written.
bool writePicture(const QString& path, int w, int h, const QColor& color = QColor(40, 120, 200),
                  const char* format = nullptr);
// The bytes of such a picture as PNG.
QByteArray pngBytes(int w, int h, const QColor& color);

} // namespace vlmtest
