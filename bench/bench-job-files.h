#pragma once
// Files the job benchmarks share: a picture file for each image row of a
// generated outline, that outline with every topic moved under one top
// topic "all", twenty pictures to import, and copies of folders.

#include "bench-outline.h"

#include "db/vlm-db.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlQuery>
#include <QStringList>

namespace benchjobs {

// A small picture file for each image row of the database, in the "mp"
// folder beside it, where the media store looks.
inline void writePictureFiles(const QString& path)
{
    VlmDB db;
    if (!db.open(QStringLiteral("bench-images"), path, false))
        qFatal("cannot read %s", qPrintable(path));
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("SELECT oid, file_name FROM vlm_images"));
    const QString folder = QFileInfo(path).absolutePath();
    QImage picture(320, 240, QImage::Format_RGB32);
    while (q.next()) {
        picture.fill(QColor::fromHsv(q.value(0).toInt() % 360, 160, 200));
        const QString dir = folder + QStringLiteral("/mp/") + q.value(0).toString();
        QDir().mkpath(dir);
        picture.save(dir + QLatin1Char('/') + q.value(1).toString());
    }
    q.finish();
    db.close();
}

// Moves every top-level topic of the database under a new top topic "all".
inline void regroupUnderAll(const QString& path)
{
    VlmDB db;
    if (!db.open(QStringLiteral("bench-clone-db"), path, false))
        qFatal("cannot open %s", qPrintable(path));
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, is_expanded, title, todo, "
                               "todo_done, hotspot, color, retired, font_attr, mdc, mvc, outline_label, mod_time) "
                               "SELECT max(oid) + 1, 0, 1000, 1, 0, 1, 'all', 0, 0, 0, 0, 0, 0, 4294967295, "
                               "4294967295, 0, 1700000000 FROM vlm_tree"))
        || !q.exec(QStringLiteral("UPDATE vlm_tree SET pid = (SELECT max(oid) FROM vlm_tree) WHERE pid = 0 AND "
                                  "oid <> (SELECT max(oid) FROM vlm_tree)")))
        qFatal("cannot regroup %s", qPrintable(path));
    db.close();
}

// Copies the folder's files and sub-folders into another.
inline void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + e.fileName();
        if (e.isDir())
            copyTree(e.filePath(), target);
        else if (!QFile::copy(e.filePath(), target))
            qFatal("cannot copy %s", qPrintable(e.filePath()));
    }
}

// Twenty pictures of 640 x 480 in a folder of their own.
inline QStringList twentyPictures()
{
    const QString folder = benchdb::benchDir() + QStringLiteral("/twenty-pictures");
    QDir().mkpath(folder);
    QStringList files;
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int i = 0; i < 20; ++i) {
        const QString file = folder + QStringLiteral("/picture-%1.png").arg(i, 2, 10, QLatin1Char('0'));
        if (!QFile::exists(file)) {
            picture.fill(QColor::fromHsv(i * 17, 160, 200));
            picture.save(file);
        }
        files << file;
    }
    return files;
}

} // namespace benchjobs
