#pragma once
// Real picture files for the image tests, and an album: a stored topic of a
// small database with one stored image.

#include "../model/modelfixture.h"
#include "pictures.h"
#include "testsupport.h"
#include "model/ktimage.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

namespace it {

using vlmtest::writePicture;

// Bytes that carry an image suffix but no image.
inline bool writeJunk(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("this is not a picture") > 0;
}

inline QByteArray pngBytes(int w, int h)
{
    return vlmtest::pngBytes(w, h, QColor(200, 80, 40));
}

// The files of one owner's folder in a media folder ("mp", "media-aux/mp1").
inline QStringList filesIn(const mt::ModelDb& m, const QString& folder, int ownerId)
{
    return QDir(m.mediaRoot() + QLatin1Char('/') + folder + QLatin1Char('/') + QString::number(ownerId))
        .entryList(QDir::Files, QDir::Name);
}

struct Album {
    mt::ModelDb m;
    ktTopic* topic = nullptr;
    ktImageAttachment* image = nullptr;

    // The image "pic.png" of a stored topic; with a size, its image file is
    // written too.
    explicit Album(int w = 0, int h = 0, const QString& source = QStringLiteral("/src/pic.png"))
    {
        topic = m.addStored(m.root, QStringLiteral("album"));
        image = new ktImageAttachment(QStringLiteral("pic.png"), source);
        topic->addImage(image);
        VLM_STORED(topic->ensurePersistant(0, ktItem::pf_ALL));
        if (w > 0)
            writePicture(image->imageFilePath(), w, h);
    }
};

} // namespace it
