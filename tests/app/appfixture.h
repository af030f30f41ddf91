#pragma once
// Fixtures of the application-frame tests: window services that record what
// the frame asks of the windows, a note card, and a data database with
// stored topics.

#include "app/main-services.h"
#include "app/note-cards.h"
#include "datadb.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "dialog-recorder.h"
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
// editors' and the task and word editors' with the main window's; answers
// from its fields (the editors from `dialogs`).
class RecordingServices : public MainServices, public NoteCardServices, public vlmtest::OutlineRecorder {
public:
    RecordingServices()
    {
        setMainServices(this);
        setNoteCardServices(this);
    }
    ~RecordingServices() override
    {
        if (&noteCardServices() == this)
            setNoteCardServices(nullptr);
        setMainServices(nullptr);
    }

    int policy = 1;
    FakeCard* noteCard = nullptr;
    QList<NoteCardView*> popups;
    QColor background = QColor(Qt::white);
    QColor foreground = QColor(Qt::black);
    QString styleSheet;
    vlmtest::DialogRecorder dialogs{calls};

    int currentMainPolicy() override { return policy; }
    void updateMainView(int p, bool force) override
    {
        calls << QStringLiteral("updateMainView(%1,%2)").arg(p).arg(force);
    }
    void showItemInPolicy(ktItem* item, int p) override
    {
        calls << QStringLiteral("showItemInPolicy(%1,%2)").arg(item->title()).arg(p);
    }
    QString currentThemeStyleSheet() override { return styleSheet; }
    QColor themeForegroundColor() override { return foreground; }
    QColor themeBackgroundColor() override { return background; }
    NoteCardView* mainNoteCard() override { return noteCard; }
    QList<NoteCardView*> popupCards() override { return popups; }
    void clearUpdateTextNotesFlag() override { calls << QStringLiteral("clearUpdateTextNotesFlag"); }
    void hoistTopic(ktTopic* topic) override { calls << QStringLiteral("hoistTopic(%1)").arg(topic->title()); }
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
