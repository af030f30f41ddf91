// Opens the about box or the support console over a stand-in main window
// on a new database, to look at them (not part of the test run: build the
// target vlm_console_look and start it with "about" or "console").
#include "app/frame-services.h"
#include "testsupport.h"
#include "app/main-services.h"
#include "datadb.h"
#include "db/app-settings.h"
#include "dialogs/about-box.h"
#include "dialogs/support-console.h"
#include "frame/fonts.h"
#include "frame/speech-services.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class Window : public QLabel, public MainServices {
public:
    Window() : QLabel(QStringLiteral("Velmora Organizer")) { setMainServices(this); }
    ~Window() override { setMainServices(nullptr); }
    QObject* mainWindow() override { return this; }
};

// Voice names as a speech kit lists them.
class Voices : public dbp::SpeechServices {
public:
    QStringList voiceNames() override
    {
        return {QStringLiteral("Anna (en-GB)"), QStringLiteral("Bob"), QStringLiteral("Joanna <fr>")};
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("VLM_ROOT_DIR", root.path().toUtf8());
    installFrameServices();
    AppSettings::load();
    AppSettings::setSupportLevel(1);
    dbp::setup_fonts();
    Voices voices;
    dbp::setSpeechServices(&voices);
    vlmtest::DataDbScope db(root.filePath(QStringLiteral("v6-velmora.n8d")));
    for (const char* title : {"Plans", "Notes", "Archive"}) {
        auto* t = new ktTopic(QString::fromLatin1(title));
        db.root()->appendChild(t);
        VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
    }
    Window window;
    window.resize(900, 600);
    window.show();
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("about");
    QTimer::singleShot(200, [what] {
        if (what == QLatin1String("console")) {
            QTimer::singleShot(200, [] {
                if (auto* w = qobject_cast<SupportWindow*>(QApplication::activeModalWidget()))
                    w->commandEdit()->setText(QStringLiteral("sql-sel:SELECT count(*) FROM vlm_tree"));
            });
            showSupportWindow();
        } else {
            showAboutBox();
        }
        QApplication::quit();
    });
    const int rc = app.exec();
    dbp::setSpeechServices(nullptr);
    dbp::release_fonts();
    return rc;
}
