/*
 * Fills hooks of the lower layers with the GUI code that answers them, so that speaking a text,
 * opening a link or fetching a topic picture ends up here. Speech goes through an object with
 * virtual methods, the other hooks set directly here through functions and captureless lambdas.
 * The locator's lambda fetches the outline and main services when it is called, not when it is
 * installed.
 */
#include "app/frame-services.h"

#include "app/global-text.h"
#include "app/job-end.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/qt-prompter.h"
#include "app/speech.h"
#include "app/sync-status-dlg.h"
#include "app/vlm-model.h"
#include "db/dbp-lifecycle.h"
#include "frame/shared-pixmaps.h"
#include "frame/speech-services.h"
#include "frame/url-opener.h"
#include "model/ktfolder.h"
#include "sync/image-import-job.h"
#include "sync/import-job.h"

#include <QDebug>
#include <QDesktopServices>

namespace {
// The console and the about box reach the model's speech engine here.
class ModelSpeechServices : public dbp::SpeechServices {
public:
    QStringList voiceNames() override
    {
        // A SpeechError does not reach the caller: it gets the names gathered so far, an empty
        // list when voices() itself throws.
        QStringList names;
        try {
            for (const SpeechVoice& v : speechKit().voices())
                names << v.name;
        } catch (const SpeechError& e) {
            qWarning() << "speech voices not available:" << e.message();
        }
        return names;
    }
    void reinitSpeech() override { reinit_speech(); }
    void speakText(const QString& text) override { speak_text(text); }
};
} // namespace

void installFrameServices()
{
    // Static because only the address is handed over: a plain local would be gone once this
    // function returns.
    static ModelSpeechServices speech;
    dbp::setSpeechServices(&speech);
    installQtPrompter();
    installSyncStatusDialogs();
    dbp::setGlobalTextFormatter(gui::formatGlobalText);
    dbp::setUrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
    dbp::setTopicPixmapProvider([](dbp::TopicPixmap which) -> QPixmap {
        switch (which) {
        case dbp::TopicPixmap::Open: return dbp::topic_open_pixmap();
        case dbp::TopicPixmap::Closed: return dbp::topic_closed_pixmap();
        case dbp::TopicPixmap::Recycle: return dbp::recycle_pixmap();
        case dbp::TopicPixmap::CodeFolder: return dbp::code_folder_pixmap();
        }
        // Reached for a value that no case names; without a default the compiler can warn about a
        // new enumerator.
        return QPixmap();
    });
    dbp::installJobStarters();
    installImportedTopicLocator();
}

void installImportedTopicLocator()
{
    dbp::setImportedTopicLocator([](ktItem* item) {
        if (!JobEnd().maySelect(item, QStringLiteral("Imported")))
            return;
        outlineServices().locateItem(item);
        mainServices().updateMainView(op_UNKNOWN, false);
    });
}
