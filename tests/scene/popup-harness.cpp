// A window with every tab strip (the five text strips and two thumbnail
// strips of an album in markup mode) and, on top of it, one of the popup
// selectors, to look at (not part of the test run: build the target
// vlm_popup_harness and start it under a display). The first argument
// names the popup: "hotspot", "todo", "layout" or "none"; the window
// closes by itself after the seconds of the second argument (default 4).
#include "app/frame-services.h"
#include "app/markup-owner.h"
#include "app/vlm-model.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/fonts.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "scene/popup-menu.h"
#include "scene/tab-control.h"
#include "vlm-resources.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A picture with a band of colour and its number, so that the thumbnails
// differ.
QString makePicture(const QTemporaryDir& dir, int n)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 67) % 360, 120, 230));
    QPainter p(&image);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 80, QFont::Bold));
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(n + 1));
    p.end();
    const QString path = dir.filePath(QStringLiteral("pic%1.png").arg(n));
    image.save(path);
    return path;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vlm::initResources();
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("hotspot");
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 4;
    QTemporaryDir dir;
    qputenv("VLM_ROOT_DIR", dir.path().toLocal8Bit());
    if (!dbp::openDBFile(dir.filePath(QStringLiteral("v6-velmora.n8d")))) {
        qWarning("could not make a database in %s", qUtf8Printable(dir.path()));
        return 1;
    }
    dbp::setup_fonts();
    installFrameServices();
    auto* model = new VlmModel;
    RootTopic* root = dbp::dataDB()->root();
    auto* album = new ktTopic(QStringLiteral("Holiday pictures"));
    root->appendChild(album);
    if (!album->ensurePersistant(0, ktItem::pf_ALL))
        qFatal("not stored");
    for (int i = 0; i < 6; ++i)
        dbp::make_image_attachment(album, makePicture(dir, i), -1);
    album->setHotspot(2, 1);
    album->setColor(9);
    if (!album->ensurePersistant(1, ktItem::pf_ALL))
        qFatal("not stored");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tab strips and popups"));
    window.resize(1000, 760);
    auto* outer = new QVBoxLayout(&window);
    auto* strips = new QHBoxLayout;
    TabControl* workspaces = createWorkspaceTabs();
    workspaces->selectTabById(8);
    TabControl* search = createSearchTabs();
    search->selectTabById(2);
    TabControl* project = createProjectTabs();
    project->selectTabById(13);
    TabControl* pages = createPageTabs();
    pages->selectTabById(1);
    for (TabControl* c : {workspaces, search, createIndexTabs(), project, pages})
        strips->addWidget(c);
    strips->addWidget(new QLabel(QStringLiteral("workspaces, search, index, project, pages"), &window), 1);
    outer->addLayout(strips, 1);

    set_markup_owner(album);
    album->imageAt(1)->setMarked(true);
    album->imageAt(3)->setMarked(true);
    auto* small = new TabControl(3, 0, &window);
    small->showTopicThumbs(album);
    small->selectTab(small->mainTabs().value(2));
    auto* large = new TabControl(4, 0, &window);
    large->showTopicThumbs(album);
    large->selectTab(large->mainTabs().value(0));
    // The marker a drag of image files shows after the fifth picture.
    if (TabG* g = large->tabItem(large->mainTabs().value(4)))
        g->setDropPos(DnDHelper::dp_BELOW);
    outer->addWidget(small);
    outer->addWidget(large);
    window.show();

    QTimer::singleShot(300, [&] {
        const QPoint at = window.mapToGlobal(QPoint(380, 120));
        QTimer::singleShot(seconds * 1000, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            QApplication::quit();
        });
        if (which == QLatin1String("hotspot"))
            showHotspotPopup(at, album);
        else if (which == QLatin1String("todo"))
            showToDoPopup(at, album);
        else if (which == QLatin1String("layout"))
            showNotesLayoutMenu(at);
    });
    const int rc = app.exec();
    reset_markup_owner();
    delete model;
    dbp::closeDataDB(false);
    dbp::release_fonts();
    return rc;
}
