#pragma once
// Fixtures of the application-frame tests: window services that record what
// the frame asks of the windows, a note card, and a data database with
// stored topics.

#include "app/note-cards.h"
#include "datadb.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "main-recorder.h"
#include "outline-recorder.h"
#include "testsupport.h"

#include <QObject>
#include <QSqlQuery>
#include <QStringList>

namespace at {

class FakeCard : public NoteCardView {
public:
    explicit FakeCard(ktItem* item = nullptr, bool visible = true) : item(item), visible(visible) {}
    ktItem* cardItem() const override { return item; }
    ktComment* cardNote() const override { return item ? item->firstComment() : nullptr; }
    bool isCardEnabledAndVisible() const override { return visible; }
    void saveScrollPos() override { ++saves; }
    void refreshAlbum() override { ++albums; }
    void updateTabView() override { ++tabs; }

    ktItem* item;
    bool visible;
    int saves = 0;
    int albums = 0;
    int tabs = 0;
};

// Records the calls as text, in order, the outline window's, the note
// editors' and the task and word editors' with the main window's, and the
// refreshes of image views; answers from its fields.
class RecordingServices : public vlmtest::MainRecorder, public NoteCardServices, public vlmtest::OutlineRecorder {
public:
    RecordingServices()
    {
        setNoteCardServices(this);
        background = QColor(Qt::white);
        foreground = QColor(Qt::black);
    }
    ~RecordingServices() override
    {
        if (&noteCardServices() == this)
            setNoteCardServices(nullptr);
    }

    QList<NoteCardView*> popups;

    QList<NoteCardView*> popupCards() override { return popups; }
    void clearUpdateTextNotesFlag() override { calls << QStringLiteral("clearUpdateTextNotesFlag"); }
    void refreshImageViews(ktItem* item) override
    {
        calls << QStringLiteral("refreshImageViews(%1)").arg(item ? item->title() : QStringLiteral("all"));
    }
};

// The first topic of the data database with that title, breadth first;
// null when there is none.
inline ktTopic* findTopic(const QString& title)
{
    return vlmtest::topicTitled(title);
}

// A data database on a new file in a temporary data root, opened the way
// the program opens it.
class AppDb {
public:
    AppDb() : m_data(m_dir.file(QStringLiteral("v6-velmora.n8d"))) { noSync(); }

    bool isOpen() const { return m_data.isOpen(); }
    RootTopic* root() const { return m_data.root(); }
    QString path() const { return m_dir.file(QStringLiteral("v6-velmora.n8d")); }
    bool reopen()
    {
        const bool ok = m_data.reopen();
        noSync();
        return ok;
    }

    // A stored topic appended under parent (the root when null).
    ktTopic* add(const QString& title, ktTopic* parent = nullptr)
    {
        auto* t = new ktTopic(title);
        if (!(parent ? parent : root())->appendChild(t)) {
            t->release();
            return nullptr;
        }
        VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        return t;
    }

private:
    // Durability is not under test; each row written would otherwise wait
    // for the disk.
    void noSync()
    {
        if (isOpen())
            QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    }

    vlmtest::TempDataRoot m_dir;
    vlmtest::DataDbScope m_data;
};

} // namespace at
