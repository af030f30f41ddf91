/*
 * Builds each shared picture on the first call of its accessor, whose static pointer then keeps it
 * for later calls. Drawing from a file bypasses that store and decodes the image again each time.
 */
#include "frame/shared-pixmaps.h"

#include "vlm-resources.h"

#include <QImage>
#include <QPainter>

namespace dbp {

namespace {
// Kept until the process ends and never destroyed: a pixmap must not outlive
// the application object, and statics would.
const QPixmap* load(const char* name)
{
    // Has to come before the pixmap is built, because the constructor reads the resource path at
    // once.
    vlm::initResources();
    return new QPixmap(resourceRoot() + QLatin1String(name));
}
} // namespace

QString resourceRoot()
{
    // The closing slash matters, as load() appends the bare file name directly.
    return QStringLiteral(":vlm/images/unix/");
}

const QPixmap& bookmark_pixmap()
{
    static const QPixmap* p = load("icon-bookmark.png");
    return *p;
}

const QPixmap& code_folder_pixmap()
{
    static const QPixmap* p = load("code-folder.png");
    return *p;
}

const QPixmap& recycle_pixmap()
{
    static const QPixmap* p = load("recycle.png");
    return *p;
}

const QPixmap& topic_closed_pixmap()
{
    static const QPixmap* p = load("icon-topic-closed.png");
    return *p;
}

const QPixmap& topic_open_pixmap()
{
    static const QPixmap* p = load("icon-topic-open.png");
    return *p;
}

void drawPixmapFile(QPainter* painter, const QString& fileName, const QRectF& rect)
{
    const QImage img(fileName);
    // A missing or unreadable file gives a null image, and nothing is drawn.
    if (painter && !img.isNull())
        painter->drawImage(rect, img, QRectF(img.rect()));
}

} // namespace dbp
