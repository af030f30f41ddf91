#pragma once
// Fixtures of the scene tests: window services that record what rows and
// scenes ask of the windows, a recorder of the popups that would open, a
// data database with stored topics, and a shown window hosting an outline
// view of a scene.

#include "app/outline-title-edit.h"
#include "app/vlm-model.h"
#include "datadb.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-gitem.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/project-views.h"
#include "scene/popup-menu.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "scene/topic-panel.h"
#include "main-recorder.h"
#include "outline-recorder.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QtTest>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QSqlQuery>
#include <QStringList>
#include <QStyleOptionGraphicsItem>
#include <QVBoxLayout>
#include <QWidget>

namespace st {

// Records the calls as text, in order, the outline window's, the project
// views' and the task editors' with the main window's, and the repaints of
// outline rows; answers from its fields.
class SceneServices : public vlmtest::MainRecorder, public ProjectViewServices, public vlmtest::OutlineRecorder {
public:
    SceneServices() { setProjectViewServices(this); }
    ~SceneServices() override
    {
        if (&projectViewServices() == this)
            setProjectViewServices(nullptr);
    }

    void editProjectRoot(ktTopic* project) override
    {
        calls << QStringLiteral("editProjectRoot(%1)").arg(titleOf(project));
    }
    void updateItemInOutline(ktItem* item) override
    {
        calls << QStringLiteral("updateItemInOutline(%1)").arg(titleOf(item));
    }
};

// The popups rows would open, as "hotspot(<title>)" and "todo(<title>)".
class PopupRecorder {
public:
    PopupRecorder()
    {
        setPopupOpener([this](PopupKind kind, const QPoint&, ktItem* item) {
            opened << QStringLiteral("%1(%2)")
                          .arg(kind == PopupKind::Hotspot ? QStringLiteral("hotspot") : QStringLiteral("todo"),
                               SceneServices::titleOf(item));
        });
    }
    ~PopupRecorder() { setPopupOpener({}); }
    QStringList opened;
};

// A data database on a new file in a temporary data root.
class SceneDb {
public:
    SceneDb() : m_data(m_dir.file(QStringLiteral("v6-velmora.n8d")))
    {
        // Durability is not under test.
        if (m_data.isOpen())
            QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    }

    bool isOpen() const { return m_data.isOpen(); }
    RootTopic* root() const { return m_data.root(); }
    bool reopen() { return m_data.reopen(); }
    QString dir() const { return m_dir.path(); }

    // A stored topic appended under parent (the root when null).
    ktTopic* add(const QString& title, ktTopic* parent = nullptr)
    {
        auto* t = new ktTopic(title);
        if (!(parent ? parent : static_cast<ktTopic*>(root()))->appendChild(t)) {
            t->release();
            return nullptr;
        }
        VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        return t;
    }

    // A stored project topic appended under the root.
    ktTopic* addProject(const QString& title)
    {
        ktTopic* project = ktTopic::newProjectTopic(title);
        if (!root()->appendChild(project)) {
            project->release();
            return nullptr;
        }
        VLM_STORED(project->ensurePersistant(-1, ktItem::pf_ALL));
        return project;
    }

private:
    vlmtest::TempDataRoot m_dir;
    vlmtest::DataDbScope m_data;
};

// A shown window holding an outline view of a scene with the default
// builder (the hoisted topic's outline). It answers the rows' deferred
// rebuilds ("rebuild") and counts "currentItemChanged".
class ViewHost : public QWidget {
    Q_OBJECT
public:
    explicit ViewHost(bool withOwner = true) : m_viewless(nullptr)
    {
        resize(640, 480);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (withOwner) {
            view = new OutlineView(this);
            layout->addWidget(view);
        } else {
            // A view without an owner: its rows rebuild the main view.
            view = new OutlineView(nullptr);
            view->resize(640, 480);
            m_viewless = view;
        }
        scene = new OutlineSceneBase(view);
    }
    ~ViewHost() override
    {
        delete scene;
        delete m_viewless;
    }

    // Hoists the topic and builds.
    void showTopic(ktTopic* topic)
    {
        scene->setHoisted(topic);
        view->rebuild();
    }
    QWidget* shown() { return m_viewless ? static_cast<QWidget*>(m_viewless) : this; }
    ProtoPanel* panel() const { return scene->panelAt(0); }
    ProtoGItem* row(ktItem* item) const { return scene->findGItem(item); }
    ProtoGItem* selected() const { return scene->selectedGItem(true); }
    ktItem* selectedItem() const
    {
        ProtoGItem* r = selected();
        return r ? r->item() : nullptr;
    }
    // The viewport point at a row's local point.
    QPoint at(ktItem* item, const QPointF& local) const
    {
        ProtoGItem* r = row(item);
        return view->mapFromScene(r->gItem()->mapToScene(local));
    }

    OutlineView* view;
    OutlineSceneBase* scene;
    int rebuilds = 0;
    int currentChanges = 0;

public slots:
    void rebuild()
    {
        ++rebuilds;
        view->rebuild();
    }
    void currentItemChanged() { ++currentChanges; }

private:
    OutlineView* m_viewless;
};

// Gives the stored item an image with a 400 x 300 picture file of the
// colour; true when its 300 x 225 picture can be read.
inline bool addPicture(ktItem* item, const QColor& colour = Qt::darkCyan)
{
    item->ensureImagesLoaded();
    auto* image = new ktImageAttachment(QStringLiteral("pic.png"));
    if (!item->addImage(image) || !item->ensurePersistant(0, ktItem::pf_ALL))
        return false;
    const QString path = image->imageFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path) && image->thumbnail3().size() == QSize(300, 225);
}

// The titles of the panel's rows, in order.
inline QStringList rowTitles(const ProtoPanel* panel)
{
    QStringList titles;
    if (panel)
        for (const ProtoGItem* row : panel->rows())
            titles << row->item()->title();
    return titles;
}

// A window with the outline window's kind of scene (OutlineScene) in a
// view without frame; it answers the rows' deferred rebuilds.
class OutlineHost : public QWidget {
    Q_OBJECT
public:
    OutlineHost()
    {
        resize(700, 500);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new OutlineView(this);
        view->setFrameStyle(QFrame::NoFrame);
        layout->addWidget(view);
        scene = new OutlineScene(view);
    }
    ~OutlineHost() override { delete scene; }

    // Hoists the topic, switches to the policy and rebuilds the view.
    void build(int policy, ktTopic* hoisted)
    {
        scene->setHoisted(hoisted);
        scene->setPolicy(policy);
        view->rebuild();
    }
    // The same, shown active and painted once (the rows' zones follow
    // their last paint).
    bool showOutline(ktTopic* hoisted, int policy = op_CLASSIC)
    {
        build(policy, hoisted);
        show();
        activateWindow();
        if (!QTest::qWaitForWindowActive(this))
            return false;
        view->viewport()->grab();
        return true;
    }
    QStringList panelTypes() const
    {
        QStringList types;
        for (int i = 0; i < scene->panelCount(); ++i)
            types << scene->panelAt(i)->panelTypeName();
        return types;
    }
    QStringList titles(int panel = 0) const { return rowTitles(scene->panelAt(panel)); }
    ktGItem* row(ktItem* item) const { return dynamic_cast<ktGItem*>(scene->findGItem(item)); }
    ktItem* selectedItem() const
    {
        ProtoGItem* r = scene->selectedGItem(true);
        return r ? r->item() : nullptr;
    }
    // The viewport point of a scene point.
    QPoint at(const QPointF& scenePos) const { return view->mapFromScene(scenePos); }
    // The scene point a fraction into the title's character k as the row
    // draws it (in the view's metrics).
    QPointF intoCharacter(ktItem* item, int k, double fraction = 0.3) const
    {
        ktGItem* r = row(item);
        QRectF rect = r->calcTitleRect();
        QString text;
        QFont font;
        r->getTitleEditParams(rect, text, font);
        const QFontMetricsF fm(font, view->viewport());
        const double x = rect.left() + fm.horizontalAdvance(text.left(k)) + fraction * fm.horizontalAdvance(text.at(k));
        return QPointF(x, rect.center().y());
    }
    void click(const QPointF& scenePos, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(view->viewport(), button, {}, at(scenePos));
    }
    OutlineTitleEdit* editor() const { return view->titleEditor(); }
    bool editing() const { return editor() && editor()->isVisible(); }

    OutlineView* view;
    OutlineScene* scene;
    int rebuilds = 0;

public slots:
    void rebuild()
    {
        ++rebuilds;
        view->rebuild();
    }
};

// A picture of a row painted alone, on white, selected or not.
inline QImage paintRow(QGraphicsItem* row, bool selected = false)
{
    const QRectF b = row->boundingRect();
    QImage image(int(b.width()), int(b.height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBackground(Qt::white);
    QStyleOptionGraphicsItem option;
    option.rect = b.toRect();
    if (selected)
        option.state |= QStyle::State_Selected;
    row->paint(&p, &option, nullptr);
    p.end();
    return image;
}

// The bounds of the pixels of the region that differ from the colour.
struct Ink {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    int width() const { return empty() ? 0 : right - left + 1; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
};
inline Ink inkIn(const QImage& image, const QRect& region, QRgb background = qRgb(255, 255, 255))
{
    Ink ink;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != (background & 0xffffff)) {
                ink.left = qMin(ink.left, x);
                ink.right = qMax(ink.right, x);
                ink.top = qMin(ink.top, y);
                ink.bottom = qMax(ink.bottom, y);
            }
    return ink;
}

} // namespace st
