#pragma once
// A data file in a temporary data root, opened and loaded like the program
// does, and a world of every kind of stored object with hostile texts and
// awkward numbers to write, reload and compare.

#include "scripted-prompter.h"
#include "testsupport.h"

#include <QString>
#include <functional>
#include <memory>

class VlmDB;
class ktTopic;
class ktComment;
class ktImageAttachment;
class ktPrjExt;
namespace dbp {
class Word;
class WordGroup;
}

namespace persisttest {

// Quotes, semicolons, a statement, placeholders and non-Latin text.
extern const QString kHostile;
// A rich text of exactly 10,000 characters, hostile throughout.
QString longNote();

class World {
public:
    // A new file with its own sync record (counter 10): objects of the
    // loaded tree are synced, so marks stamp them.
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Closes the database and loads the file again into a new object.
    void reopen();
    // Runs a statement on the database's own connection; fails the test on
    // error.
    void exec(const QString& statement);
    // The first value of a statement read by another connection to the file.
    QVariant read(const QString& statement) const;

    // Stores every kind of object, through inserts and through setters of
    // stored objects: the members below point into the tree afterwards.
    void fill();

    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::FixedClock clock{1700000000};
    QString path;
    std::unique_ptr<VlmDB> db;

    ktTopic* a = nullptr;       // marked topic with notes, images, geometry
    ktTopic* deep = nullptr;    // three levels below a
    ktTopic* project = nullptr; // project with a start and a budget
    ktTopic* c = nullptr;       // task in the project
    ktTopic* d = nullptr;       // task that depends on c
    ktTopic* code = nullptr;    // code-folder root
    ktTopic* bin = nullptr;     // recycle bin
    ktComment* longText = nullptr;
    ktComment* caption = nullptr; // a note of image pic2
    ktImageAttachment* pic1 = nullptr;
    ktImageAttachment* pic2 = nullptr;
    ktPrjExt* task = nullptr;
    dbp::WordGroup* group = nullptr;
    dbp::Word* word = nullptr;

private:
    void open();
    int m_serial = 0;
};

// A topic appended to parent and stored (with its attachments).
ktTopic* addStored(ktTopic* parent, ktTopic* topic);

} // namespace persisttest
