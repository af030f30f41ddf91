#pragma once
// Fixtures of the album tests: a shown card hosting a thumbnail strip and
// an album, and a data database with albums made from real picture files.

#include "../app/appfixture.h"

#include "app/image-preview.h"
#include "app/markup-owner.h"
#include "editors/album-of-images.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"
#include "scene/tab-control.h"
#include "modal-driver.h"
#include "pictures.h"
#include "scripted-prompter.h"
#include "sync/image-import-start.h"

#include <QImage>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>


namespace alb {

// A card as the card holder shows an album: the item's thumbnail strip
// above the album. It records what the album asks of it.
class TestCard : public QWidget, public NoteCardView {
public:
    explicit TestCard(ktItem* item, int cardKind = 0) : m_item(item), m_kind(cardKind)
    {
        if (m_item)
            m_item->addRef();
        resize(640, 520);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        strip = new TabControl(TabControl::st_THUMBS_SMALL, 0, this);
        strip->setFixedHeight(90);
        v->addWidget(strip);
        album = new AlbumOfImages(this, this);
        v->addWidget(album, 1);
        album->showToolbar();
        updateTabs();
    }
    ~TestCard() override
    {
        delete album;
        strip->clear();
        if (m_item)
            m_item->release();
    }

    ktItem* cardItem() const override { return m_item; }
    ktComment* cardNote() const override { return nullptr; }
    bool isCardEnabledAndVisible() const override { return isVisible(); }
    void saveScrollPos() override {}
    void refreshAlbum() override {}
    void updateTabView() override
    {
        ++tabViews;
        strip->view()->viewport()->update();
    }
    void updateTabs() override
    {
        ++tabRebuilds;
        if (auto* t = dynamic_cast<ktTopic*>(m_item))
            strip->showTopicThumbs(t);
    }
    int viewMode() const override { return mode; }
    int kind() const override { return m_kind; }
    void showComment(ktComment* note) override
    {
        shownNote = note;
        mode = 1;
    }

    // Presses the image's mark box in the strip (markup mode only toggles
    // it there).
    void clickMark(ktImageAttachment* image)
    {
        for (TabControl::tab* t : strip->mainTabs()) {
            if (t->item != image)
                continue;
            TabG* g = strip->tabItem(t);
            const QPoint p = strip->view()->mapFromScene(g->mapToScene(g->markBoxRect().center()));
            QTest::mouseClick(strip->view()->viewport(), Qt::LeftButton, {}, p);
            return;
        }
        QFAIL("no tab shows the image");
    }
    // Clicks the toolbar button of the action.
    void click(QAction* action)
    {
        QWidget* button = album->toolbar()->toolBar()->widgetForAction(action);
        QVERIFY(button);
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    TabControl* strip;
    AlbumOfImages* album;
    int mode = 2;
    int tabViews = 0;
    int tabRebuilds = 0;
    ktComment* shownNote = nullptr;

private:
    ktItem* m_item;
    int m_kind;
};

using vlmtest::chooseMenuEntry;

// A database with albums from picture files of a folder of its own.
struct AlbumDb {
    at::AppDb db;
    QTemporaryDir sources;

    QString picture(const QString& name, const QColor& color = QColor(40, 120, 200), int w = 64, int h = 48)
    {
        const QString path = sources.filePath(name);
        vlmtest::writePicture(path, w, h, color, "PNG");
        return path;
    }
    // A stored topic with n images made from new pictures a0.png, a1.png...
    ktTopic* album(const QString& title, int n, ktTopic* parent = nullptr)
    {
        ktTopic* t = db.add(title, parent);
        for (int i = 0; i < n; ++i)
            dbp::make_image_attachment(t, picture(QStringLiteral("%1-%2.png").arg(title).arg(i),
                                                  QColor(20 * i, 100, 200)),
                                       -1);
        VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        return t;
    }
};

inline QList<ktImageAttachment*> imagesOf(ktItem* item)
{
    item->ensureImagesLoaded();
    QList<ktImageAttachment*> out;
    for (snc::image* i : item->images())
        out << static_cast<ktImageAttachment*>(i);
    return out;
}

inline QStringList fileNames(ktItem* item)
{
    QStringList out;
    for (ktImageAttachment* i : imagesOf(item))
        out << i->fileName();
    return out;
}

// The stored rows of the owner's images, in album order.
inline QStringList storedFileNames(int oid)
{
    QSqlQuery q(dbp::dataDB()->connection());
    q.prepare(QStringLiteral("SELECT file_name FROM vlm_images WHERE oid=? ORDER BY imindex"));
    q.addBindValue(oid);
    if (!q.exec())
        qFatal("query failed");
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    // A read that stops midway is a failure, not the end of the rows.
    if (q.lastError().isValid())
        qFatal("reading the image rows failed: %s", qPrintable(q.lastError().text()));
    return out;
}

inline int imageRowCount(const QString& fileName)
{
    QSqlQuery q(dbp::dataDB()->connection());
    q.prepare(QStringLiteral("SELECT count(*) FROM vlm_images WHERE file_name=?"));
    q.addBindValue(fileName);
    if (!q.exec() || !q.next())
        qFatal("query failed");
    return q.value(0).toInt();
}

// The image file of the owner id under the name, in the media folder.
inline QString mediaFile(int oid, const QString& name)
{
    return dbp::mediaFilePathForOwnerId(dbp::MediaImages, oid, name);
}

} // namespace alb
