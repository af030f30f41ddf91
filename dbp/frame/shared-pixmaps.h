#pragma once
// Pictures shared by the item model and the views, loaded from the resource
// root on first use and kept for the run (null when the resource is
// missing). Each accessor returns the same object on every call. GUI thread
// only.

#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace dbp {

// ":vlm/images/unix/" - where every picture and icon of the program lives.
QString resourceRoot();

const QPixmap& bookmark_pixmap();     // "icon-bookmark.png"
const QPixmap& code_folder_pixmap();  // "code-folder.png"
const QPixmap& recycle_pixmap();      // "recycle.png"
const QPixmap& topic_closed_pixmap(); // "icon-topic-closed.png"
const QPixmap& topic_open_pixmap();   // "icon-topic-open.png"

// Loads the image file and draws all of it scaled into the rectangle.
void drawPixmapFile(QPainter* painter, const QString& fileName, const QRectF& rect);

} // namespace dbp
