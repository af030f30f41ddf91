// A window that shows the sample database in the outline scene, to look at
// the rows and panels (not part of the test run: build the target
// vlm_scene_harness and start it; with a first argument it saves a picture
// of the window there and quits; a second argument is the main policy to
// show, classic by default). Every topic is expanded, one row is selected,
// a HUD row and a hint button float over the view.
#include "app/frame-services.h"
#include "app/vlm-model.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/fonts.h"
#include "model/hints.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "scene/hud-button.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/topic-panel.h"
#include "vlm-resources.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {
void expandAll(ktTopic* topic)
{
    topic->setExpanded(true);
    for (snc::cit* c : topic->children())
        if (auto* t = dynamic_cast<ktTopic*>(c))
            expandAll(t);
}
// The first topic without children, depth first.
ktTopic* firstLeaf(ktTopic* topic)
{
    for (snc::cit* c : topic->children())
        if (auto* t = dynamic_cast<ktTopic*>(c))
            return firstLeaf(t);
    return topic;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vlm::initResources();
    QTemporaryDir dir;
    qputenv("VLM_ROOT_DIR", dir.path().toLocal8Bit());
    const QString file = dir.filePath(QStringLiteral("v6-velmora.n8d"));
    if (!QFile::copy(dbp::sample_db_path(), file) || !dbp::openDBFile(file)) {
        qWarning("no sample database at %s", qUtf8Printable(dbp::sample_db_path()));
        return 1;
    }
    dbp::setup_fonts();
    installFrameServices();
    auto* model = new VlmModel;
    RootTopic* root = dbp::dataDB()->root();
    expandAll(root);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Outline rows of the sample database"));
    window.resize(900, 760);
    auto* layout = new QVBoxLayout(&window);
    auto* view = new OutlineView(&window);
    layout->addWidget(view);
    auto* scene = new OutlineScene(view);
    scene->setHoisted(root);
    const int policy = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : op_CLASSIC;
    // The list views show what the model lists for them.
    if (policy == op_TODO)
        model->showToDoList(1);
    else if (policy == op_COLORS) {
        const QMap<quint8, int>& counts = model->colorCounts(true);
        model->showColorList(counts.size() > 1 ? (counts.constBegin() + 1).key() : 0);
    } else if (policy == op_SEARCH)
        model->runSearch(QStringLiteral("the"), 3, -1);
    else if (policy == op_ICARD)
        model->showIndexCards(firstLeaf(root)->title().at(0).toUpper().unicode());
    scene->setPolicy(policy);
    view->rebuild();
    scene->addHudButton(new HudButton(&window, HudButton::hb_BUTTON, QStringLiteral("Classic"), 1, 0));
    scene->addHudButton(new HudButton(&window, HudButton::hb_BUTTON, QStringLiteral("Fit"), 2, 0));
    scene->addHudButton(new HudButton(&window, HudButton::hb_LINE_BREAK, QString(), 0, 0));
    scene->addHudButton(new HudButton(&window, HudButton::hb_BUTTON, QStringLiteral("Zoom 100%"), 3, 0));
    scene->addBottomItem(new HudButton(dbp::vh_OUTLINE));
    window.show();
    if (ProtoPanel* panel = scene->panelAt(0))
        if (panel->rowCount() > 3)
            scene->selectGItem(panel->rows()[3]);
    scene->updateLayout();

    if (argc > 1) {
        const QString out = QString::fromLocal8Bit(argv[1]);
        QTimer::singleShot(700, [&window, out] {
            window.grab().save(out);
            QApplication::quit();
        });
    }
    const int rc = app.exec();
    delete scene;
    delete model;
    dbp::closeDataDB(false);
    dbp::release_fonts();
    return rc;
}
