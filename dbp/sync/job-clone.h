#pragma once
// Copies of outline items for the export and import jobs. The item copy
// (ktItem::clone) takes the content, the subtree, the notes and the images;
// a copy that leaves its database also needs the task details, project and
// code roots, and the dependency links that stay inside what is copied.

#include "db/item-clone.h"
#include "model/item-copies.h"

#include <QString>
#include <QVariant>

#include <unordered_map>
#include <utility>
#include <vector>

class ktItem;
class ktImageAttachment;
class QSqlDatabase;

namespace dbp {

// Each image of the copies in the subtrees with the image it was copied
// from; an image without one is left out ("expected valid clone
// attachement").
using ClonedImage = std::pair<ktImageAttachment*, const ktImageAttachment*>;
std::vector<ClonedImage> clonedImages(const std::vector<ktItem*>& tops);

// What a copy of the whole database (File / Backup) holds besides its
// outline: every word group and word, the database's own settings (the
// password rows among them) and the index cards' places. Read from the data
// file in its thread, written into the copy by the job in the copy's unit.
class DatabaseExtras {
public:
    // False (reported) when a table could not be read whole.
    bool read(QSqlDatabase& db);
    // After the copies have their rows; newIdOf maps each copied item's id
    // in the data file to its id in the copy. A setting that names an item
    // left out of the copy is left out too. False when a row was refused.
    bool write(QSqlDatabase& db, const std::unordered_map<int, int>& newIdOf) const;

    // A setting whose value is the id of an item.
    static bool namesItem(const QString& name);

private:
    struct Group {
        qint64 id;
        QString name;
        QVariant color, fontAttr, active;
    };
    struct Word {
        qint64 id, group;
        QString word, context, translation;
    };
    std::vector<Group> m_groups;
    std::vector<Word> m_words;
    std::vector<std::pair<QString, QString>> m_settings;
    std::unordered_map<int, QVariant> m_places;
};

} // namespace dbp
