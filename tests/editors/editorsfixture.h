#pragma once
// Fixtures of the card and note editor tests: window services standing in
// for the main window (they save and release the cards around a database
// switch the way the main window does), a data database with stored topics,
// notes and images, and a recorder of the URLs the notes open.

#include "../app/appfixture.h"
#include "pictures.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "editors/wspace-cards-layout.h"
#include "frame/url-opener.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"
#include "db-dump.h"
#include "scripted-prompter.h"

#include <QImage>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QUrl>

namespace et {

class CardServices : public at::RecordingServices {
public:
    explicit CardServices(QMainWindow* window) : m_window(window) { policy = 8; }

    QObject* mainWindow() override { return m_window; }
    NoteCardView* mainNoteCard() override { return mainCard; }
    QList<NoteCardView*> popupCards() override
    {
        QList<NoteCardView*> out;
        for (CardHolder* c : CardHolder::popupCards())
            out << c;
        return out;
    }
    // The main window's final save: the note in its card, the workspace
    // and the popup cards.
    void finalSave() override
    {
        calls << QStringLiteral("finalSave");
        if (mainCard)
            mainCard->commitEdits();
        if (workspaceLayout)
            workspaceLayout->saveCards();
        CardHolder::savePopupCards();
    }
    void detachGui() override
    {
        calls << QStringLiteral("detachGui");
        if (mainCard)
            mainCard->releaseItem();
        if (workspaceLayout)
            workspaceLayout->clearCards();
    }
    void attachGui() override
    {
        calls << QStringLiteral("attachGui");
        if (workspaceLayout)
            workspaceLayout->restoreCards();
    }
    void openItem(ktItem* item, int mode) override
    {
        calls << QStringLiteral("openItem(%1,%2)").arg(item->title()).arg(mode);
    }
    // As the main window does: the note editors' flag goes with the refresh.
    void clearUpdateTextNotesFlag() override
    {
        calls << QStringLiteral("clearUpdateTextNotesFlag");
        NoteEdit::clearUpdateTextNotesFlag();
    }

    CardHolder* mainCard = nullptr;
    WspaceCardsLayout* workspaceLayout = nullptr;

private:
    QMainWindow* m_window;
};

// Records the URLs handed to the desktop.
class UrlRecorder {
public:
    UrlRecorder()
    {
        dbp::setUrlOpener([this](const QUrl& u) { urls << u.toString(); });
    }
    ~UrlRecorder() { dbp::setUrlOpener({}); }
    QStringList urls;
};

// Model, main window, services and a data database, in the order they must
// go away (the database first, while the services still answer).
struct Editors {
    VlmModel model;
    QMainWindow window;
    CardServices services{&window};
    at::AppDb db;
    QTemporaryDir sources;

    QString picture(const QString& name, const QColor& color = QColor(40, 120, 200))
    {
        const QString path = sources.filePath(name);
        vlmtest::writePicture(path, 64, 48, color, "PNG");
        return path;
    }
    ktImageAttachment* addImage(ktTopic* owner, const QString& name)
    {
        ktImageAttachment* img = dbp::make_image_attachment(owner, picture(name), -1);
        VLM_STORED(owner->ensurePersistant(0, ktItem::pf_ALL));
        return img;
    }
    // A stored topic with a stored note of that text (none when empty).
    ktTopic* topicWithNote(const QString& title, const QString& text, ktTopic* parent = nullptr)
    {
        ktTopic* t = db.add(title, parent);
        if (!text.isNull()) {
            QTextDocument doc;
            doc.setPlainText(text);
            auto* note = new ktComment(doc.toHtml(), text);
            t->addComment(note);
            VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        }
        return t;
    }
    // The stored plain text of the item's first note, read from the file.
    QString storedPlain(int oid)
    {
        return vlmtest::readFile(db.path(),
                                 QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE oid=%1 ORDER BY nindex")
                                     .arg(oid))
            .toString();
    }
    QString storedHtml(int oid)
    {
        return vlmtest::readFile(
                   db.path(),
                   QStringLiteral("SELECT note_text FROM vlm_notes WHERE oid=%1 ORDER BY nindex").arg(oid))
            .toString();
    }
};

} // namespace et
