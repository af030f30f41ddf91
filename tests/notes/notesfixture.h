#pragma once
// Fixtures of the note and link tests: the small database of the model
// tests (a real SQLite file), and a recorder standing in for the main window.

#include "../images/imagefixture.h"
#include "testsupport.h"
#include "../model/modelfixture.h"
#include "frame/window-services.h"
#include "model/ktnote.h"

#include <QSqlQuery>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>

namespace nt {

// Records what the data layer asks of the windows.
class WindowRecorder : public dbp::WindowServices {
public:
    WindowRecorder() { dbp::setWindowServices(this); }
    ~WindowRecorder() override { dbp::setWindowServices(nullptr); }

    QObject* mainWindow() override { return &window; }
    void updateItemInOutline(ktItem* item) override { repainted.push_back(item); }
    void updateOutlineViewport() override { ++viewportRepaints; }
    void downloadImage(const QUrl& url) override { downloads << url; }
    void refreshImageViews(ktItem* item) override { imageViews.push_back(item); }
    void refreshAlbumViews(bool albums, bool noteImages) override { albumRefreshes << (albums && noteImages); }
    void saveOpenNotes() override { ++noteSaves; }

    QObject window;
    std::vector<ktItem*> repainted;
    int viewportRepaints = 0;
    QList<QUrl> downloads;
    std::vector<ktItem*> imageViews;
    QList<bool> albumRefreshes;
    int noteSaves = 0;
};

// The model database with a way to write rows behind the code's back.
struct NotesDb : mt::ModelDb {
    using mt::ModelDb::ModelDb;
    // Runs a statement on the database file, outside the code under test.
    void exec(const QString& statement, const QVariantList& binds = QVariantList())
    {
        QSqlQuery q(db.connection());
        q.prepare(statement);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec())
            qFatal("%s", qPrintable(statement));
    }
};

// A stored topic with one stored note holding the texts.
inline ktComment* addStoredNote(ktTopic* owner, const QString& html, const QString& plain)
{
    auto* note = new ktComment(html, plain);
    owner->addComment(note);
    VLM_STORED(owner->ensurePersistant(0, ktItem::pf_NOTES));
    return note;
}

} // namespace nt
