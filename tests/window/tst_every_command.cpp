// Every command of the running program reaches its real receiver and does
// what it is for. The program is started on the sample as main starts it
// (the frame's, the sync's and the log viewer's services installed; only
// the boxes answered by the test's prompter), and each command is given as
// the user gives it: a click on the menu bar and then on the entry, on a
// toolbar button, on a HUD button of a graph, on an entry of a row's
// context menu. Each case then looks at what the command is for: the
// dialog it opens, the view it changes, the row it changes (read back
// from the file where it stores something).
//
// The tables are complete: an entry of the menu bar (support levels 0 and
// 1), of a policy toolbar, a HUD button of a main policy or plan view, or
// an entry of a row's context menu that has no case here fails the run.
#include "../journeys/journeyfixture.h"
#include "dialog-settle.h"
#include "../jobs/jobdata.h"

#include "db-dump.h"
#include "db/vlm-db.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/task-value-dlg.h"
#include "faults.h"
#include "io-faults.h"
#include "scene/outline-view.h"

#include "db/db-stat.h"
#include "db/dbp-transaction.h"
#include "app/markup-owner.h"
#include "app/outline-filter.h"
#include "frame/utils-img.h"
#include "dialogs/search-box.h"
#include "db/unresolved-images.h"
#include "dialogs/import-dir.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "fake-cloud-server.h"
#include "frame/speech-services.h"
#include "frame/url-opener.h"
#include "frame/window-services.h"
#include "model/graph-config.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "plan/graph-hud.h"
#include "plan/graph-options.h"
#include "modal-driver.h"
#include "outline-invariants.h"
#include "wiring-guard.h"
#include "app/outline-services.h"
#include "scene/hud-button.h"
#include "sync/sync-controller.h"
#include "sync/unit-job.h"
#include "vlm-resources.h"
#include "window/image-download.h"
#include "frame/network-check.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QMenuBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// What every command keeps, whatever it is for.
void checkInvariants()
{
    if (dbp::isDataDBOpen())
        QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());
}

ktTopic* titled(const QString& title)
{
    return wt::topicTitled(title);
}

QStringList childTitles(const ktTopic* topic)
{
    QStringList out;
    for (snc::cit* c : topic ? topic->children() : std::vector<snc::cit*>())
        if (auto* item = dynamic_cast<ktItem*>(c))
            out << item->title();
    return out;
}

// The modal windows and popups that open while it lives, each recorded by
// class name and handed to the answer (by default it is closed). The menu
// bar's own menus are left to the test.
class Watch {
public:
    using Answer = std::function<void(QWidget*)>;

    explicit Watch(MainWindow* w) : m_window(w)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }
    ~Watch() { m_poll.stop(); }

    // The answer of the next window of that class (once), in place of the
    // default.
    void answer(const QString& className, Answer a) { m_answers[className] << std::move(a); }

    QStringList seen;
    // The entries of each QMenu met, in order ("-" for a separator).
    QList<QStringList> menus;

private:
    bool isMenuBarMenu(QWidget* w) const
    {
        auto* menu = qobject_cast<QMenu*>(w);
        if (!menu || !m_window)
            return false;
        for (QAction* top : m_window->menuBar()->actions())
            if (top->menu() == menu)
                return true;
        return false;
    }

    void poll()
    {
        QWidget* w = QApplication::activePopupWidget();
        if (w && isMenuBarMenu(w))
            return;
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            m_current = nullptr;
            return;
        }
        if (w == m_current)
            return;
        m_current = w;
        const QString name = QString::fromLatin1(w->metaObject()->className());
        seen << name;
        if (auto* menu = qobject_cast<QMenu*>(w))
            menus << ot::menuEntries(menu);
        Answer a;
        if (!m_answers.value(name).isEmpty()) {
            a = m_answers[name].takeFirst();
        } else {
            a = [](QWidget* x) {
                if (qobject_cast<QMenu*>(x))
                    x->close();
                else
                    QTest::keyClick(x, Qt::Key_Escape);
            };
        }
        // Out of the poll: the answer may open the next window.
        QPointer<QWidget> target = w;
        QTimer::singleShot(0, w, [a, target] {
            if (target)
                a(target);
        });
    }

    QPointer<MainWindow> m_window;
    QTimer m_poll;
    QPointer<QWidget> m_current;
    QMap<QString, QList<Answer>> m_answers;
};

// A click on the entry of the menu: the entry chosen as the user chooses
// it.
Watch::Answer choose(const QString& text)
{
    return [text](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        for (QAction* a : menu ? menu->actions() : QList<QAction*>()) {
            if (a->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        }
        w->close();
    };
}

// The program on the sample with the fixture tree under its root, at the
// support level, showing the whole outline in the policy; the frame's,
// the sync's and the log viewer's services are the program's own, the
// browser, the speech and the network check the test's.
struct Fx {
    wt::Program p;
    MainWindow* w = nullptr;
    bool ok = false;
    QList<QUrl> opened;

    explicit Fx(int level = 1, int policy = op_CLASSIC)
    {
        wt::writeAppSetting(QStringLiteral("support-level"), level);
        if (!wt::prepareDefaultDb(p.root))
            return;
        jr::installAsMain(p, true);
        dbp::setUrlOpener([this](const QUrl& url) { opened << url; });
        dbp::setNetworkCheck([] { return false; });
        // The filter is one record for the process: none at a start.
        outline_filter() = OutlineFilter();
        w = p.start();
        if (!w || !ot::addFixtureTree())
            return;
        ot::showWholeOutline(w, policy == op_PLAN_TABLE ? op_CLASSIC : policy);
        if (policy == op_PLAN_TABLE) {
            // The plan-table shows the sample's project.
            ktTopic* project = titled(QStringLiteral("Kitchen renovation"));
            if (!jr::clickRow(p, project))
                return;
            w->setMainPolicy(op_PLAN_TABLE);
            if (w->policy() != op_PLAN_TABLE)
                return;
        }
        ok = true;
    }
    ~Fx()
    {
        outline_filter() = OutlineFilter();
        dbp::clearUnresolvedImages();
        p.stop();
        dbp::setNetworkCheck({});
        dbp::setUrlOpener({});
    }
    QString file() const { return wt::defaultDbPath(p.root); }
    OutlineMain* outline() const { return p.outline(); }
    bool select(const QString& title) { return jr::clickRow(p, titled(title)); }
    QStringList fileLines() const { return ot::fileTreeLines(file()); }
    bool fileHas(const QString& line) const { return fileLines().join(QLatin1Char('\n')).contains(line); }
    // What another reader of the file sees now: the command committed.
    int fileInt(const QString& sql) const
    {
        const QVariant v = wt::fileValue(file(), sql);
        return v.isValid() ? v.toInt() : -1;
    }
};

using wt::clickMenuEntry;

// The entries of the menu bar's menus: "menu/entry", separators left out,
// hidden entries too (the item and note actions switch with the policy).
QStringList menuBarEntries(MainWindow* w)
{
    QStringList out;
    for (QAction* top : w->menuBar()->actions())
        for (QAction* a : top->menu() ? top->menu()->actions() : QList<QAction*>())
            if (!a->isSeparator())
                out << top->text() + QLatin1Char('/') + a->text();
    return out;
}

// A real click in the middle of the HUD button.
void clickHud(OutlineView* view, HudButton* b)
{
    const QRect r = b->deviceTransform(view->viewportTransform()).mapRect(b->boundingRect()).toAlignedRect();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

// A right click on the item's row of the main view.
bool rightClickRow(Fx& f, ktItem* item)
{
    ProtoGItem* row = f.p.scene()->findGItem(item);
    if (!row)
        return false;
    OutlineView* view = f.outline()->mainView();
    view->ensureVisible(row->gItem());
    const QRectF r = row->gItem()->sceneBoundingRect();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->mapFromScene(QPointF(r.left() + 4, r.center().y())));
    return true;
}

QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return out;
}


// The one entry of the folder whose name starts with the prefix.
QString datedFolder(const QString& directory, const QString& prefix)
{
    const QStringList found = QDir(directory).entryList({prefix + QStringLiteral("-*")}, QDir::Dirs);
    return found.size() == 1 ? directory + QLatin1Char('/') + found.first() : QString();
}

// Waits until the popup or modal window the click opened is answered.
bool settle(Watch& watch, int count)
{
    const bool done = QTest::qWaitFor([&] { return watch.seen.size() >= count && !QApplication::activeModalWidget()
                                                && !QApplication::activePopupWidget(); },
                                      5000);
    if (!done) {
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* popup = QApplication::activePopupWidget();
        qWarning() << "not settled: seen" << watch.seen << "modal" << (modal ? modal->metaObject()->className() : "-")
                   << "popup" << (popup ? popup->metaObject()->className() : "-");
        if (popup)
            popup->close();
        if (modal)
            modal->close();
    }
    return done;
}

using Case = std::function<void(Fx&)>;

struct MenuCase {
    int policy;
    Case run;
};

// Opens the dialog of the class, closed with Escape by the watch.
Case opensModal(const QString& menu, const QString& entry, const QString& className, const QString& select = QString())
{
    return [=](Fx& f) {
        if (!select.isEmpty())
            QVERIFY(f.select(select));
        Watch watch(f.w);
        QVERIFY(clickMenuEntry(f.w, menu, entry));
        QVERIFY(settle(watch, 1));
        QCOMPARE(watch.seen.first(), className);
    };
}

// The menu-bar cases, by "menu/entry"; run at each support level the entry
// exists at.
const std::map<QString, MenuCase>& menuCases()
{
    static const std::map<QString, MenuCase> cases = {
        {"&File/Open", {op_CLASSIC, opensModal("&File", "Open", "OpenDatabase")}},
        {"&File/Close",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(clickMenuEntry(f.w, "&File", "Close"));
              QVERIFY(!dbp::isDataDBOpen());
              bool picture = false;
              for (QGraphicsItem* i : f.p.scene()->items())
                  picture = picture || dynamic_cast<QGraphicsPixmapItem*>(i);
              QVERIFY(picture);
          }}},
        {"&File/Password", {op_CLASSIC, opensModal("&File", "Password", "AssignPassword")}},
        {"&File/Backup",
         {op_CLASSIC,
          [](Fx& f) {
              const QString dir = f.p.root.file(QStringLiteral("backups"));
              QVERIFY(QDir().mkpath(dir));
              f.p.prompter.answerText(dir);
              QVERIFY(clickMenuEntry(f.w, "&File", "Backup"));
              QVERIFY(jd::waitForJobEnd());
              const QString folder = datedFolder(dir, QStringLiteral("velmora-backup"));
              QVERIFY2(!folder.isEmpty(), qPrintable(dir));
              QVERIFY(ot::fileTreeLines(folder + QStringLiteral("/v6-velmora.n8d")).join('\n').contains("|T-A"));
          }}},
        {"&File/Import Velmora Data",
         {op_CLASSIC,
          [](Fx& f) {
              const QString other = f.p.root.file(QStringLiteral("other.n8d"));
              QVERIFY(QFile::copy(dbp::sample_db_path(), other));
              QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner);
              f.p.scene()->clearSelection();
              f.p.prompter.answerText(other);
              QVERIFY(clickMenuEntry(f.w, "&File", "Import Velmora Data"));
              QVERIFY(jd::waitForJobEnd());
              QCOMPARE(f.p.prompter.asked().first().text, QStringLiteral("Import Velmora Data"));
              QVERIFY(f.fileHas(QStringLiteral("|`Imported from ") + other));
          }}},
        {"&File/Import Images Directory",
         {op_CLASSIC,
          [](Fx& f) {
              const QString folder = wt::pictureFolder(f.p.root, QStringLiteral("Holiday"), 2);
              QVERIFY(!folder.isEmpty());
              QVERIFY(f.select(QStringLiteral("A2")));
              f.p.prompter.answerText(folder);
              QVERIFY(clickMenuEntry(f.w, "&File", "Import Images Directory"));
              QVERIFY(jd::waitForJobEnd());
              QCOMPARE(childTitles(titled(QStringLiteral("T-A"))),
                       (QStringList{"A1", "A2", "Holiday - imported", "A3"}));
              QVERIFY(f.fileHas(QStringLiteral("|Holiday - imported")));
          }}},
        {"&File/Import Text Files",
         {op_CLASSIC,
          [](Fx& f) {
              Watch watch(f.w);
              bool cProject = true;
              watch.answer(QStringLiteral("ImportDir"), [&cProject](QWidget* w) {
                  cProject = static_cast<ImportDir*>(w)->mode;
                  w->close();
              });
              QVERIFY(clickMenuEntry(f.w, "&File", "Import Text Files"));
              QVERIFY(settle(watch, 1));
              QCOMPARE(watch.seen, QStringList{"ImportDir"});
              QVERIFY(!cProject);
          }}},
        {"&File/Import C-Project",
         {op_CLASSIC,
          [](Fx& f) {
              Watch watch(f.w);
              bool cProject = false;
              watch.answer(QStringLiteral("ImportDir"), [&cProject](QWidget* w) {
                  cProject = static_cast<ImportDir*>(w)->mode;
                  w->close();
              });
              QVERIFY(clickMenuEntry(f.w, "&File", "Import C-Project"));
              QVERIFY(settle(watch, 1));
              QCOMPARE(watch.seen, QStringList{"ImportDir"});
              QVERIFY(cProject);
          }}},
        {"&File/Export selected",
         {op_CLASSIC,
          [](Fx& f) {
              const QString dir = f.p.root.file(QStringLiteral("exports"));
              QVERIFY(QDir().mkpath(dir));
              QVERIFY(f.select(QStringLiteral("A2")));
              f.p.prompter.answerText(dir);
              QVERIFY(clickMenuEntry(f.w, "&File", "Export selected"));
              QVERIFY(jd::waitForJobEnd());
              const QString folder = datedFolder(dir, QStringLiteral("velmora-export"));
              QVERIFY2(!folder.isEmpty(), qPrintable(dir));
              const QStringList lines = ot::fileTreeLines(folder + QStringLiteral("/v6-velmora.n8d"));
              QVERIFY(lines.join('\n').contains("|A2"));
              QVERIFY(!lines.join('\n').contains("|A1"));
          }}},
        {"&File/Resolve Images",
         {op_CLASSIC,
          [](Fx& f) {
              vlmtest::FakeCloudServer server;
              server.listen();
              vlmtest::FakeCloudServer::Reply picture;
              picture.body = pngBytes(40, 30);
              picture.header("Content-Type", "image/png");
              server.on("GET", QStringLiteral("/pics/sun.png"), picture);
              ktTopic* c = titled(QStringLiteral("T-C"));
              auto* img = new ktImageAttachment(QString(), server.url(QStringLiteral("/pics/sun.png")).toString());
              QVERIFY(c->addImage(img));
              QVERIFY(c->ensurePersistant(0, ktItem::pf_ALL));
              QSignalSpy done(f.w->imageDownloader(), &ImageDownloader::downloadFinished);
              QVERIFY(clickMenuEntry(f.w, "&File", "Resolve Images"));
              QVERIFY(done.count() > 0 || done.wait(5000));
              QCOMPARE(server.requestsTo("GET", QStringLiteral("/pics/sun.png")).size(), 1);
              QVERIFY(img->imageFileExists());
              QCOMPARE(QImage(img->imageFilePath()).size(), QSize(40, 30));
          }}},
        {"&File/&Quit",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(clickMenuEntry(f.w, "&File", "&Quit"));
              // The quit asked for leaves every later modal loop at once
              // until an application loop ran: one is run and left here,
              // so the next cases see their dialogs.
              QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
              QCoreApplication::exec();
              QVERIFY(!f.w->isVisible());
              QVERIFY(!dbp::isDataDBOpen());
          }}},
        {"&Edit/Find", {op_CLASSIC, opensModal("&Edit", "Find", "SearchBox")}},
        {"&Edit/Replace", {op_CLASSIC, opensModal("&Edit", "Replace", "ReplaceBox")}},
        {"&Edit/Accept marked-up",
         {op_CLASSIC,
          [](Fx& f) {
              const QString folder = wt::pictureFolder(f.p.root, QStringLiteral("pics"), 2);
              ktTopic* owner = titled(QStringLiteral("A1"));
              ktImageAttachment* first = dbp::make_image_attachment(owner, folder + QStringLiteral("/p0.png"), -1);
              ktImageAttachment* second = dbp::make_image_attachment(owner, folder + QStringLiteral("/p1.png"), -1);
              QVERIFY(first && second);
              QVERIFY(owner->ensurePersistant(0, ktItem::pf_ALL));
              set_markup_owner(owner);
              second->setMarked(true);
              // The entry offers the marked images once the window looks
              // at them again (a policy shown).
              QVERIFY(wt::clickTab(f.w->mainTabs(), op_FIT));
              QVERIFY(wt::clickTab(f.w->mainTabs(), op_CLASSIC));
              QVERIFY(f.select(QStringLiteral("A3")));
              f.p.prompter.answer(dbp::Prompter::Yes);
              QVERIFY(clickMenuEntry(f.w, "&Edit", "Accept marked-up - [1] images"));
              QCOMPARE(f.p.prompter.last().text, QStringLiteral("Please comfirm moving 1 image(s) from 'A1' to 'A3'"));
              ktTopic* target = titled(QStringLiteral("A3"));
              QCOMPARE(int(target->images().size()), 1);
              QCOMPARE(int(owner->images().size()), 1);
              QVERIFY(second->imageFileExists());
              // The moved row names its new owner; the other one stayed.
              QCOMPARE(f.fileInt(QStringLiteral("SELECT oid FROM vlm_images WHERE im_id = %1").arg(second->id())),
                       target->id());
              QCOMPARE(f.fileInt(QStringLiteral("SELECT oid FROM vlm_images WHERE im_id = %1").arg(first->id())),
                       owner->id());
              QCOMPARE(f.fileInt(QStringLiteral("SELECT count(*) FROM vlm_images WHERE oid = %1").arg(target->id())), 1);
              reset_markup_owner();
          }}},
        {"&Edit/Clone",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A2")));
              QVERIFY(clickMenuEntry(f.w, "&Edit", "Clone"));
              // Stored in steps by a job, then placed.
              QVERIFY(vlmtest::waitForJobEnd());
              QCOMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A1", "A2 [cloned]", "A2", "A3"}));
              QVERIFY(f.fileHas(QStringLiteral("|A2 [cloned]")));
          }}},
        {"&Edit/Convert", {op_CLASSIC, opensModal("&Edit", "Convert", "ConvertDlg", "A1")}},
        {"&Edit/&ToDo", {op_CLASSIC, opensModal("&Edit", "&ToDo", "ToDoPopup", "A1")}},
        {"&Edit/Format Notes", {op_CLASSIC, opensModal("&Edit", "Format Notes", "FormatFontDlg", "A1")}},
        {"&Edit/Outline label",
         {op_CLASSIC,
          [](Fx& f) {
              // The labels of the selected row's siblings: T-A's children.
              ktTopic* a = titled(QStringLiteral("T-A"));
              QVERIFY(f.select(QStringLiteral("A1")));
              Watch watch(f.w);
              watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("A B C D")));
              QVERIFY(clickMenuEntry(f.w, "&Edit", "Outline label"));
              QVERIFY(settle(watch, 1));
              QCOMPARE(watch.seen, QStringList{"QMenu"});
              QVERIFY(watch.menus.first().contains(QStringLiteral("A B C D")));
              QVERIFY(a->outlineLabelCode() != 0);
              const int code = a->outlineLabelCode();
              f.p.stop();
              QCOMPARE(wt::fileValue(f.file(), QStringLiteral("SELECT outline_label FROM vlm_tree WHERE title = 'T-A'")).toInt(),
                       code);
          }}},
        {"&Edit/Hotspot", {op_CLASSIC, opensModal("&Edit", "Hotspot", "HotspotPopup", "A1")}},
        {"&Edit/Remove",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A3")));
              f.p.prompter.answer(dbp::Prompter::Yes);
              QVERIFY(clickMenuEntry(f.w, "&Edit", "Remove"));
              QCOMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A1", "A2"}));
              QVERIFY(!f.fileHas(QStringLiteral("|A3")));
          }}},
        {"&Edit/&Undo",
         {op_NOTE,
          [](Fx& f) {
              NoteEdit* edit = f.w->mainCard()->noteEdit();
              const QString before = edit->toPlainText();
              edit->setFocus();
              QTest::keyClicks(edit, QStringLiteral("quince"));
              QVERIFY(edit->toPlainText().contains(QStringLiteral("quince")));
              QVERIFY(clickMenuEntry(f.w, "&Edit", "&Undo"));
              QCOMPARE(edit->toPlainText(), before);
          }}},
        {"&Edit/&Redo",
         {op_NOTE,
          [](Fx& f) {
              NoteEdit* edit = f.w->mainCard()->noteEdit();
              edit->setFocus();
              QTest::keyClicks(edit, QStringLiteral("quince"));
              const QString typed = edit->toPlainText();
              edit->undo();
              QVERIFY(!edit->toPlainText().contains(QStringLiteral("quince")));
              QVERIFY(clickMenuEntry(f.w, "&Edit", "&Redo"));
              QCOMPARE(edit->toPlainText(), typed);
          }}},
        {"&Edit/&Copy",
         {op_NOTE,
          [](Fx& f) {
              NoteEdit* edit = f.w->mainCard()->noteEdit();
              edit->setFocus();
              QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
              QTest::keyClicks(edit, QStringLiteral("quince jam"));
              QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
              QGuiApplication::clipboard()->clear();
              QVERIFY(clickMenuEntry(f.w, "&Edit", "&Copy"));
              QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("quince jam"));
          }}},
        {"&Edit/&Paste",
         {op_NOTE,
          [](Fx& f) {
              NoteEdit* edit = f.w->mainCard()->noteEdit();
              edit->setFocus();
              QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
              QTest::keyClick(edit, Qt::Key_Delete);
              QGuiApplication::clipboard()->setText(QStringLiteral("pasted words"));
              QVERIFY(clickMenuEntry(f.w, "&Edit", "&Paste"));
              QCOMPARE(edit->toPlainText(), QStringLiteral("pasted words"));
          }}},
        {"&View/Refresh",
         {op_CLASSIC,
          [](Fx& f) {
              // Stored behind the view's back: only a rebuild shows it.
              ktTopic* c = titled(QStringLiteral("T-C"));
              c->setExpanded(true);
              auto* fresh = new ktTopic(QStringLiteral("Fresh"));
              QVERIFY(c->appendChild(fresh));
              QVERIFY(c->ensurePersistant(1, 31));
              QVERIFY(!f.p.scene()->findGItem(fresh));
              QVERIFY(clickMenuEntry(f.w, "&View", "Refresh"));
              QCOMPARE(f.w->policy(), int(op_CLASSIC));
              QVERIFY(f.p.scene()->findGItem(fresh));
          }}},
        {"&View/Tags", {op_CLASSIC, opensModal("&View", "Tags", "WordGroupEdit")}},
        {"&View/&Log", {op_CLASSIC, opensModal("&View", "&Log", "LogView")}},
        {"&Cloud/Synchronize to Dropbox",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(clickMenuEntry(f.w, "&Cloud", "Synchronize to Dropbox"));
              QCOMPARE(f.p.prompter.last().text,
                       QStringLiteral("Network connection is not detected. Make sure you are connected to the Internet."));
          }}},
        {"&Cloud/&Delete Dropbox Token",
         {op_CLASSIC,
          [](Fx& f) {
              const QString token = f.p.root.file(QStringLiteral("dbox.tokens"));
              {
                  QFile t(token);
                  QVERIFY(t.open(QIODevice::WriteOnly));
                  t.write("key\nsecret\n");
              }
              f.p.prompter.answer(dbp::Prompter::Yes);
              QVERIFY(clickMenuEntry(f.w, "&Cloud", "&Delete Dropbox Token"));
              QCOMPARE(f.p.prompter.asked().first().text,
                       QStringLiteral("Please confirm deleting local token to the Dropbox.\nYou will have to sign in again "
                                      "into Dropbox."));
              QCOMPARE(f.p.prompter.last().text, QStringLiteral("Dropbox Token file delete."));
              QVERIFY(!QFile::exists(token));
          }}},
        {"&Help/&About", {op_CLASSIC, opensModal("&Help", "&About", "AboutBox")}},
        {"&Help/&Support Window", {op_CLASSIC, opensModal("&Help", "&Support Window", "SupportWindow")}},
    };
    return cases;
}

// The entries each support level has, in menu order.
QStringList expectedEntries(int level)
{
    QStringList file;
    if (level != 0)
        file << "Open" << "Close" << "Password";
    file << "Backup" << "Import Velmora Data" << "Import Images Directory" << "Import Text Files" << "Import C-Project"
         << "Export selected";
    if (level != 0)
        file << "Resolve Images";
    file << "&Quit";
    QStringList out;
    for (const QString& e : file)
        out << QStringLiteral("&File/") + e;
    for (const char* e : {"Find", "Replace", "Accept marked-up", "Clone", "Convert", "&ToDo", "Format Notes",
                          "Outline label", "Hotspot", "Remove", "&Undo", "&Redo", "&Copy", "&Paste"})
        out << QStringLiteral("&Edit/") + QLatin1String(e);
    out << "&View/Refresh" << "&View/Tags" << "&View/&Log" << "&Cloud/Synchronize to Dropbox"
        << "&Cloud/&Delete Dropbox Token" << "&Help/&About" << "&Help/&Support Window";
    return out;
}

// --- toolbars ---------------------------------------------------------------------------------

struct ToolCase {
    int policy;
    Case run;
};

// A click on the toolbar's button that opens the dialog of the class.
Case toolOpensModal(QToolBar* MainWindow::*bar, const QString& text, const QString& className,
                    const QString& select = QString())
{
    return [=](Fx& f) {
        if (!select.isEmpty())
            QVERIFY(f.select(select));
        Watch watch(f.w);
        QVERIFY(ot::clickTool(f.w->*bar, text));
        QVERIFY(settle(watch, 1));
        QCOMPARE(watch.seen.first(), className);
    };
}

// "Up": the outline root goes one level up.
Case upOneLevel(QToolBar* MainWindow::*bar)
{
    return [bar](Fx& f) {
        ktTopic* a = titled(QStringLiteral("T-A"));
        mainModel()->setRootTopic(a);
        updateMainView(-1, false);
        QCOMPARE(wt::rowTitles(f.p.scene()).contains(QStringLiteral("T-B")), false);
        QVERIFY(ot::clickTool(f.w->*bar, QStringLiteral("Up")));
        QCOMPARE(mainModel()->rootTopic(), static_cast<ktTopic*>(dbp::dataDB()->root()));
        QTRY_VERIFY(wt::rowTitles(f.p.scene()).contains(QStringLiteral("T-B")));
    };
}

// The filter controls of the toolbar: the search line filters the rows;
// the filter button switches the filter off and on again.
Case filters(QToolBar* MainWindow::*bar, const QString& match, const QString& other)
{
    return [=](Fx& f) {
        QToolBar* b = f.w->*bar;
        SearchLineEdit* line = nullptr;
        for (SearchLineEdit* e : f.outline()->searchEdits())
            if (e->parentWidget() == b)
                line = e;
        QVERIFY(line);
        QAction* button = nullptr;
        for (QAction* a : f.outline()->filterButtons())
            if (b->actions().contains(a))
                button = a;
        QVERIFY(button);
        QVERIFY2(wt::rowTitles(f.p.scene()).contains(other), qPrintable(wt::rowTitles(f.p.scene()).join(',')));
        line->setFocus();
        QTest::keyClicks(line, match);
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(outline_filter_text(), match);
        QVERIFY(button->isChecked());
        QTRY_VERIFY(!wt::rowTitles(f.p.scene()).contains(other));
        QVERIFY(wt::rowTitles(f.p.scene()).contains(match));
        QWidget* buttonWidget = b->widgetForAction(button);
        QVERIFY(buttonWidget && buttonWidget->isVisible());
        QTest::mouseClick(buttonWidget, Qt::LeftButton);
        QVERIFY(!button->isChecked());
        QVERIFY(!has_outline_filter());
        QTRY_VERIFY(wt::rowTitles(f.p.scene()).contains(other));
    };
}

// A card-size radio button: stored and the cards rebuilt at that size.
Case cardSize(int id)
{
    return [id](Fx& f) {
        // Start from another size, so that the click changes it.
        AppSettings::setCardSizeId(id == 0 ? 1 : 0);
        QRadioButton* radio = nullptr;
        for (QAbstractButton* b : f.outline()->cardSizeGroup()->buttons())
            if (f.outline()->cardSizeGroup()->id(b) == id)
                radio = qobject_cast<QRadioButton*>(b);
        QVERIFY(radio);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
        QVERIFY(radio->isChecked());
        QCOMPARE(AppSettings::cardSizeId(), id);
        QCOMPARE(f.w->policy(), int(op_ICARD));
    };
}

// The entries of the policy toolbars: "toolbar/text" ("filter" for the
// filter controls, "combo:<entry>" for the list combos, the radio buttons
// and check box by their text).
const std::map<QString, ToolCase>& toolCases()
{
    static const std::map<QString, ToolCase> cases = {
        // outline toolbar
        {"Outline Actions/Up", {op_CLASSIC, upOneLevel(&MainWindow::outlineToolbar)}},
        {"Outline Actions/Select", {op_CLASSIC, toolOpensModal(&MainWindow::outlineToolbar, "Select", "TopicSelectDlg")}},
        {"Outline Actions/New",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A1")));
              QVERIFY(ot::clickTool(f.w->outlineToolbar, QStringLiteral("New")));
              QTRY_VERIFY(QApplication::focusWidget() != nullptr);
              QVERIFY(jr::typeIntoFocus(QStringLiteral("Fresh")));
              QTRY_COMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A1", "Fresh", "A2", "A3"}));
              QVERIFY(f.fileHas(QStringLiteral("|Fresh")));
          }}},
        {"Outline Actions/Image",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A1")));
              // The file dialog cancelled.
              f.p.prompter.answerText(QString());
              QVERIFY(ot::clickTool(f.w->outlineToolbar, QStringLiteral("Image")));
              QCOMPARE(f.p.prompter.last().kind, QStringLiteral("file"));
              QCOMPARE(f.p.prompter.last().text, QStringLiteral("Select one or more image files"));
          }}},
        {"Outline Actions/Synchronize",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(ot::clickTool(f.w->outlineToolbar, QStringLiteral("Synchronize")));
              QCOMPARE(f.p.prompter.last().text,
                       QStringLiteral("Network connection is not detected. Make sure you are connected to the Internet."));
          }}},
        {"Outline Actions/Delete",
         {op_CLASSIC,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A3")));
              f.p.prompter.answer(dbp::Prompter::Yes);
              QVERIFY(ot::clickTool(f.w->outlineToolbar, QStringLiteral("Delete")));
              QCOMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A1", "A2"}));
              QVERIFY(!f.fileHas(QStringLiteral("|A3")));
          }}},
        {"Outline Actions/filter", {op_CLASSIC, filters(&MainWindow::outlineToolbar, "A2", "T-B")}},

        // plan toolbar, over the sample's project
        {"Plan Actions/Select", {op_PLAN_TABLE, toolOpensModal(&MainWindow::planToolbar, "Select", "TopicSelectDlg")}},
        {"Plan Actions/New",
         {op_PLAN_TABLE,
          [](Fx& f) {
              ktTopic* project = titled(QStringLiteral("Kitchen renovation"));
              QVERIFY(f.select(QStringLiteral("Order the cabinets")));
              QVERIFY(ot::clickTool(f.w->planToolbar, QStringLiteral("New")));
              QTRY_VERIFY(QApplication::focusWidget() != nullptr);
              QVERIFY(jr::typeIntoFocus(QStringLiteral("Buy paint")));
              QTRY_VERIFY(childTitles(project).contains(QStringLiteral("Buy paint")));
              const QStringList tasks = childTitles(project);
              QCOMPARE(tasks.indexOf(QStringLiteral("Buy paint")), tasks.indexOf(QStringLiteral("Order the cabinets")) + 1);
              QVERIFY(f.fileHas(QStringLiteral("|Buy paint")));
          }}},
        {"Plan Actions/Done %",
         {op_PLAN_TABLE, toolOpensModal(&MainWindow::planToolbar, "Done %", "EditTaskComplete", "Paint the walls")}},
        {"Plan Actions/Duration",
         {op_PLAN_TABLE, toolOpensModal(&MainWindow::planToolbar, "Duration", "EditTaskDuration", "Paint the walls")}},
        {"Plan Actions/Cost",
         {op_PLAN_TABLE, toolOpensModal(&MainWindow::planToolbar, "Cost", "EditTaskCost", "Paint the walls")}},
        {"Plan Actions/Depend",
         {op_PLAN_TABLE, toolOpensModal(&MainWindow::planToolbar, "Depend", "SelectPredecessorDlg", "Paint the walls")}},
        {"Plan Actions/filter", {op_PLAN_TABLE, filters(&MainWindow::planToolbar, "Paint the walls", "Plan the layout")}},

        // search toolbar, over the to-do list
        {"Search/Refresh",
         {op_TODO,
          [](Fx& f) {
              ktTopic* b1 = titled(QStringLiteral("B1"));
              b1->setToDo(1, 0);
              QVERIFY(!f.p.scene()->findGItem(b1));
              QVERIFY(ot::clickTool(f.w->searchToolbar, QStringLiteral("Refresh")));
              QCOMPARE(f.w->policy(), int(op_TODO));
              QVERIFY(f.p.scene()->findGItem(b1));
          }}},
        {"Search/Search", {op_TODO, toolOpensModal(&MainWindow::searchToolbar, "Search", "SearchBox")}},
        {"Search/Locate",
         {op_TODO,
          [](Fx& f) {
              ktTopic* item = titled(QStringLiteral("Renew the passport"));
              QVERIFY(f.select(QStringLiteral("Renew the passport")));
              QVERIFY(ot::clickTool(f.w->searchToolbar, QStringLiteral("Locate")));
              QTRY_COMPARE(f.w->policy(), int(op_CLASSIC));
              QTRY_VERIFY(f.outline()->selectedGItem() && f.outline()->selectedGItem()->item() == item);
          }}},
        {"Search/combo:All todos",
         {op_TODO,
          [](Fx& f) {
              QComboBox* combo = f.outline()->todoCombo();
              QVERIFY(combo->isVisible());
              combo->setFocus();
              QTest::keyClick(combo, Qt::Key_Down);
              QCOMPARE(combo->currentText(), QStringLiteral("Done"));
              QCOMPARE(f.w->policy(), int(op_TODO));
              const QStringList rows = wt::rowTitles(f.p.scene());
              QVERIFY(rows.contains(QStringLiteral("Read this outline")));
              QVERIFY(!rows.contains(QStringLiteral("Renew the passport")));
          }}},
        {"Search/combo:Today",
         {op_BY_DATE,
          [](Fx& f) {
              QComboBox* combo = f.outline()->dateCombo();
              QVERIFY(combo->isVisible());
              combo->setFocus();
              QTest::keyClick(combo, Qt::Key_End);
              QCOMPARE(combo->currentText(), QStringLiteral("> Year"));
              QCOMPARE(f.w->policy(), int(op_BY_DATE));
              QCOMPARE(wt::rowTitles(f.p.scene()).contains(QStringLiteral("T-A")), false);
              // A topic of the test's changed today, a second before the
              // list is asked for (the current second is not yet in it),
              // whatever day the sample file was made on: the clock stops
              // short of midnight.
              QDateTime now = QDateTime::currentDateTime();
              now.setTime(qMin(now.time(), QTime(23, 59, 50)));
              vlmtest::FixedClock clock(now);
              titled(QStringLiteral("T-C"))->setToDo(1, 0);
              clock.advance(1);
              QTest::keyClick(combo, Qt::Key_Home);
              QCOMPARE(combo->currentText(), QStringLiteral("Today"));
              // The list shows what the data layer selects for today.
              std::vector<ktItem*> today;
              QVERIFY(selectItemsByModTime(1, today, dbp::dataDB()));
              QStringList expected;
              for (ktItem* item : today) {
                  expected << item->title();
                  item->release();
              }
              QVERIFY(expected.contains(QStringLiteral("T-C")));
              VLM_TRY_COMPARE(wt::rowTitles(f.p.scene()), expected);
          }}},
        {"Search/combo:Projects",
         {op_BY_TYPE,
          [](Fx& f) {
              QComboBox* combo = f.outline()->typeCombo();
              QVERIFY(combo->isVisible());
              combo->setFocus();
              QTest::keyClick(combo, Qt::Key_Home);
              QCOMPARE(combo->currentText(), QStringLiteral("Projects"));
              QCOMPARE(f.w->policy(), int(op_BY_TYPE));
              QCOMPARE(wt::rowTitles(f.p.scene()), QStringList{"Kitchen renovation"});
              QTest::keyClick(combo, Qt::Key_Down);
              QCOMPARE(combo->currentText(), QStringLiteral("Notes"));
              QTRY_VERIFY(wt::rowTitles(f.p.scene()).contains(QStringLiteral("Welcome to Velmora Organizer")));
          }}},

        // move toolbar, in the fit policy
        {"Move/Up", {op_FIT, upOneLevel(&MainWindow::moveToolbar)}},
        {"Move/Select", {op_FIT, toolOpensModal(&MainWindow::moveToolbar, "Select", "TopicSelectDlg")}},
        {"Move/Move Up",
         {op_FIT,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A2")));
              QVERIFY(ot::clickTool(f.w->moveToolbar, QStringLiteral("Move Up")));
              QCOMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A2", "A1", "A3"}));
              f.p.stop();
              QVERIFY(f.fileLines().indexOf(QRegularExpression("1\\|.*\\|A2")) < f.fileLines().indexOf(QRegularExpression("1\\|.*\\|A1")));
          }}},
        {"Move/Down",
         {op_FIT,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A2")));
              QVERIFY(ot::clickTool(f.w->moveToolbar, QStringLiteral("Down")));
              QCOMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A1", "A3", "A2"}));
              f.p.stop();
              QVERIFY(f.fileLines().indexOf(QRegularExpression("1\\|.*\\|A3")) < f.fileLines().indexOf(QRegularExpression("1\\|.*\\|A2")));
          }}},
        {"Move/Left",
         {op_FIT,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A2")));
              QVERIFY(ot::clickTool(f.w->moveToolbar, QStringLiteral("Left")));
              QCOMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A1", "A3"}));
              const QStringList top = childTitles(dbp::dataDB()->root());
              QCOMPARE(top.indexOf(QStringLiteral("A2")) + 1, top.indexOf(QStringLiteral("T-A")));
              QVERIFY(f.fileHas(QStringLiteral("0|")) && f.fileLines().filter(QRegularExpression("^0\\|.*\\|A2$")).size() == 1);
          }}},
        {"Move/Right",
         {op_FIT,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A2")));
              QVERIFY(ot::clickTool(f.w->moveToolbar, QStringLiteral("Right")));
              QCOMPARE(childTitles(titled(QStringLiteral("A1"))), QStringList{"A2"});
              QVERIFY(f.fileLines().filter(QRegularExpression("^2\\|.*\\|A2$")).size() == 1);
          }}},
        {"Move/Recycle",
         {op_FIT,
          [](Fx& f) {
              QVERIFY(f.select(QStringLiteral("A2")));
              QVERIFY(ot::clickTool(f.w->moveToolbar, QStringLiteral("Recycle")));
              QVERIFY(childTitles(ktTopic::recycleBinTopic()).contains(QStringLiteral("A2")));
              QCOMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A1", "A3"}));
              QCOMPARE(f.fileInt(QStringLiteral("SELECT pid FROM vlm_tree WHERE title = 'A2'")),
                       ktTopic::recycleBinTopic()->id());
          }}},
        {"Move/filter", {op_FIT, filters(&MainWindow::moveToolbar, "A2", "T-B")}},
        {"Move/Move to", {op_FIT, toolOpensModal(&MainWindow::moveToolbar, "Move to", "MoveItemDlg", "A2")}},

        // card toolbar, over the index cards
        {"Card Actions/Up", {op_ICARD, upOneLevel(&MainWindow::cardToolbar)}},
        {"Card Actions/Select", {op_ICARD, toolOpensModal(&MainWindow::cardToolbar, "Select", "TopicSelectDlg")}},
        {"Card Actions/+Summary",
         {op_ICARD,
          [](Fx& f) {
              QCheckBox* box = nullptr;
              for (QAction* a : f.w->cardToolbar->actions())
                  if (auto* b = qobject_cast<QCheckBox*>(f.w->cardToolbar->widgetForAction(a)))
                      box = b;
              QVERIFY(box);
              const bool was = box->isChecked();
              jr::tick(box);
              QCOMPARE(box->isChecked(), !was);
              QCOMPARE(AppSettings::cardSelType(), was ? 10 : 9);
              QCOMPARE(f.w->policy(), int(op_ICARD));
          }}},
        {"Card Actions/filter", {op_ICARD, filters(&MainWindow::cardToolbar, "A2", "B1")}},
        {"Card Actions/1", {op_ICARD, cardSize(0)}},
        {"Card Actions/2", {op_ICARD, cardSize(1)}},
        {"Card Actions/3", {op_ICARD, cardSize(2)}},
        {"Card Actions/4", {op_ICARD, cardSize(3)}},
    };
    return cases;
}

// The toolbar's entries as the tables name them.
QStringList toolbarEntries(QToolBar* bar, const QString& name)
{
    QStringList out;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            continue;
        QWidget* w = bar->widgetForAction(a);
        if (qobject_cast<SearchLineEdit*>(w))
            continue; // with the filter button
        if (!a->text().isEmpty()) {
            out << name + QLatin1Char('/') + a->text();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            out << name + QStringLiteral("/combo:") + combo->itemText(0);
        } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            out << name + QLatin1Char('/') + static_cast<QAbstractButton*>(w)->text();
        } else if (a->isCheckable()) {
            out << name + QStringLiteral("/filter");
        } else if (qobject_cast<QAbstractButton*>(w)) {
            // A button of no name is no command we know.
            out << name + QStringLiteral("/<unnamed button>");
        }
    }
    return out;
}

// --- HUD buttons ----------------------------------------------------------------------------

// Where HUD buttons stand: the main scene in a main policy, the project
// scene in a plan view (plan-table with the workspace type).
struct Place {
    QString name;
    int policy;
    int wspace; // -1: the main scene
};

QList<Place> hudPlaces()
{
    QList<Place> out;
    const std::pair<const char*, int> mains[] = {{"classic", op_CLASSIC}, {"todo", op_TODO},   {"colors", op_COLORS},
                                                 {"search", op_SEARCH},   {"by-date", op_BY_DATE}, {"by-type", op_BY_TYPE},
                                                 {"fit", op_FIT},         {"i-card", op_ICARD},  {"p-select", op_PSELECT},
                                                 {"plan-table", op_PLAN_TABLE}};
    for (const auto& m : mains)
        out << Place{QLatin1String(m.first), m.second, -1};
    out << Place{QStringLiteral("Gantt"), op_PLAN_TABLE, op_PLAN_GANTT}
        << Place{QStringLiteral("WBS"), op_PLAN_TABLE, op_PLAN_WBS} << Place{QStringLiteral("CPM"), op_PLAN_TABLE, op_PLAN_CPM};
    return out;
}

// Shows the place; its scene and view.
bool showPlace(Fx& f, const Place& place, OutlineSceneBase** scene, OutlineView** view)
{
    if (place.policy == op_PLAN_TABLE) {
        // The plan-table of the project selected in the outline.
        ot::showWholeOutline(f.w, op_CLASSIC);
        if (!jr::clickRow(f.p, titled(QStringLiteral("Kitchen renovation"))))
            return false;
    }
    f.w->setMainPolicy(place.policy);
    updateMainView(-1, false);
    if (place.wspace != -1) {
        f.outline()->workspace()->switchWspaceType(place.wspace);
        *scene = f.outline()->projectScene();
        *view = f.outline()->projectView();
    } else {
        *scene = f.p.scene();
        *view = f.outline()->mainView();
    }
    if (!vlmtest::settleModel())
        return false;
    (*scene)->updateLayout();
    return f.w->policy() == place.policy;
}

// The HUD buttons of the scene, hints included, as the tables name them:
// "<place>/<id>" for a button with a receiver, "hint" and "caption".
QMap<QString, HudButton*> hudButtonsOf(const Place& place, OutlineSceneBase* scene)
{
    QMap<QString, HudButton*> out;
    std::vector<HudButton*> all = scene->hudButtons();
    for (QGraphicsItem* i : scene->bottomItems())
        if (auto* b = dynamic_cast<HudButton*>(i))
            all.push_back(b);
    for (HudButton* b : all) {
        if (!b->isVisible())
            continue;
        if (b->buttonType() == HudButton::hb_HINT)
            out.insert(QStringLiteral("hint"), b);
        else if (b->buttonType() == HudButton::hb_CAPTION && !b->receiver())
            out.insert(QStringLiteral("caption"), b);
        else
            out.insert(QStringLiteral("%1/%2").arg(place.name).arg(b->id()), b);
    }
    return out;
}

// The HUD button of the key at the place of that name, once the place is
// shown; null when either is not there.
HudButton* shownHudButton(Fx& f, const QString& placeName, const QString& key, OutlineView** view)
{
    Place where;
    for (const Place& p : hudPlaces())
        if (p.name == placeName)
            where = p;
    OutlineSceneBase* scene = nullptr;
    return showPlace(f, where, &scene, view) ? hudButtonsOf(where, scene).value(key) : nullptr;
}

using HudCase = std::function<void(Fx&, OutlineView*, HudButton*)>;

// A zoom entry chosen: the view shows the graph at that zoom.
HudCase zooms()
{
    return [](Fx& f, OutlineView* view, HudButton* b) {
        Watch watch(f.w);
        watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("50%")));
        clickHud(view, b);
        QVERIFY(settle(watch, 1));
        QCOMPARE(watch.menus.value(0).value(0), QStringLiteral("Auto Zoom"));
        QVERIFY(!view->autoZoom());
        QCOMPARE(view->zoom(), 50);
        QCOMPARE(view->transform().m11(), 0.5);
    };
}

const std::map<QString, HudCase>& hudCases()
{
    static const std::map<QString, HudCase> cases = {
        {"WBS/9",
         [](Fx& f, OutlineView* view, HudButton* b) {
             ktTopic* project = titled(QStringLiteral("Kitchen renovation"));
             dbp::GraphConfigManager* configs = dbp::dataDB()->graphConfigManager();
             dbp::graph_config* other = nullptr;
             for (int i = 0; i < configs->configCount(); ++i)
                 if (configs->configAt(i)->configId() != project->gconfig())
                     other = configs->configAt(i);
             QVERIFY(other);
             const int id = other->configId();
             Watch watch(f.w);
             watch.answer(QStringLiteral("QMenu"), choose(other->title()));
             clickHud(view, b);
             QVERIFY(settle(watch, 1));
             QCOMPARE(watch.menus.value(0).last(), QStringLiteral("Options.."));
             QCOMPARE(project->gconfig(), id);
             // The graph was drawn again with it, and the choice is stored.
             QCOMPARE(f.outline()->projectScene()->hoisted(), project);
             f.p.stop();
             QCOMPARE(wt::fileValue(f.file(), QStringLiteral("SELECT gconfig FROM vlm_tree WHERE title = "
                                                             "'Kitchen renovation'"))
                          .toInt(),
                      id);
         }},
        {"WBS/11", zooms()},
        {"CPM/12",
         [](Fx& f, OutlineView* view, HudButton* b) {
             AppSettings::setCpmLimit(5);
             Watch watch(f.w);
             watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("Shows All")));
             clickHud(view, b);
             QVERIFY(settle(watch, 1));
             QCOMPARE(watch.menus.value(0),
                      (QStringList{"Shows critical paths", "Shows 2 longest paths", "Shows 5 longest paths",
                                   "Shows 10 longest paths", "Shows All"}));
             QCOMPARE(AppSettings::cpmLimit(), 0);
         }},
        {"CPM/11", zooms()},
        {"hint",
         [](Fx&, OutlineView* view, HudButton* b) {
             const int hint = b->data();
             QVERIFY(AppSettings::isHintPending(hint));
             clickHud(view, b);
             QVERIFY(!b->isVisible());
             QVERIFY(!AppSettings::isHintPending(hint));
         }},
        {"caption",
         [](Fx& f, OutlineView* view, HudButton* b) {
             // A caption reports to nobody: nothing opens, nothing changes.
             Watch watch(f.w);
             const int policy = f.w->policy();
             clickHud(view, b);
             QVERIFY(vlmtest::settleModel());
             QCOMPARE(watch.seen, QStringList());
             QCOMPARE(f.w->policy(), policy);
         }},
    };
    return cases;
}

// --- context menus ----------------------------------------------------------------------------

using RowCase = std::function<void(Fx&)>;

// A right click on the item's row opens its context menu; the entry is
// chosen there (the next windows are the watch's).
bool chooseInRowMenu(Fx& f, Watch& watch, const QString& item, const QString& entry)
{
    watch.answer(QStringLiteral("QMenu"), choose(entry));
    if (!rightClickRow(f, titled(item)))
        return false;
    return QTest::qWaitFor([&] { return !watch.seen.isEmpty(); }, 3000);
}

// A code-folder topic over a folder of the data root with one file topic.
ktTopic* addCodeTopic(Fx& f)
{
    const QString folder = f.p.root.file(QStringLiteral("code"));
    QDir().mkpath(folder);
    ktTopic* code = ktTopic::newCodeRootTopic(folder, QStringLiteral("code/"), QStringLiteral("*.h *.cpp"));
    if (!dbp::dataDB()->root()->appendChild(code))
        return nullptr;
    ktTopic* file = ktTopic::newTopicWithNote(QStringLiteral("main.cpp"), "<p>int main() {}</p>", "int main() {}");
    if (!code->appendChild(file))
        return nullptr;
    code->setExpanded(true);
    if (!code->ensurePersistant(-1, ktItem::pf_ALL))
        return nullptr;
    updateMainView(-1, false);
    return code;
}

const std::map<QString, RowCase>& rowCases()
{
    static const std::map<QString, RowCase> cases = {
        {"&ToDo",
         [](Fx& f) {
             Watch watch(f.w);
             QVERIFY(chooseInRowMenu(f, watch, QStringLiteral("A1"), QStringLiteral("&ToDo")));
             QVERIFY(settle(watch, 2));
             QCOMPARE(watch.seen, (QStringList{"QMenu", "ToDoPopup"}));
         }},
        {"Hotspot",
         [](Fx& f) {
             Watch watch(f.w);
             QVERIFY(chooseInRowMenu(f, watch, QStringLiteral("A1"), QStringLiteral("Hotspot")));
             QVERIFY(settle(watch, 2));
             QCOMPARE(watch.seen, (QStringList{"QMenu", "HotspotPopup"}));
         }},
        {"Format",
         [](Fx& f) {
             Watch watch(f.w);
             watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("Format")));
             watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("Bold")));
             QVERIFY(rightClickRow(f, titled(QStringLiteral("A1"))));
             QVERIFY(settle(watch, 2));
             QCOMPARE(watch.seen, (QStringList{"QMenu", "QMenu"}));
             QVERIFY(watch.menus.value(1).contains(QStringLiteral("Italic")));
             QVERIFY(titled(QStringLiteral("A1"))->fontAttr() & ktItem::fa_BOLD);
             f.p.stop();
             QVERIFY(wt::fileValue(f.file(), QStringLiteral("SELECT font_attr FROM vlm_tree WHERE title = 'A1'")).toInt()
                     & ktItem::fa_BOLD);
         }},
        {"Outline label",
         [](Fx& f) {
             Watch watch(f.w);
             watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("Outline label")));
             watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("A B C D")));
             QVERIFY(rightClickRow(f, titled(QStringLiteral("A1"))));
             QVERIFY(settle(watch, 2));
             const int code = titled(QStringLiteral("T-A"))->outlineLabelCode();
             QVERIFY(code != 0);
             QCOMPARE(f.fileInt(QStringLiteral("SELECT outline_label FROM vlm_tree WHERE title = 'T-A'")), code);
         }},
        {"Remove",
         [](Fx& f) {
             Watch watch(f.w);
             f.p.prompter.answer(dbp::Prompter::Yes);
             QVERIFY(chooseInRowMenu(f, watch, QStringLiteral("A3"), QStringLiteral("Remove")));
             QVERIFY(settle(watch, 1));
             QCOMPARE(childTitles(titled(QStringLiteral("T-A"))), (QStringList{"A1", "A2"}));
             QVERIFY(!f.fileHas(QStringLiteral("|A3")));
         }},
        {"Cancel",
         [](Fx& f) {
             const QStringList before = f.fileLines();
             Watch watch(f.w);
             QVERIFY(chooseInRowMenu(f, watch, QStringLiteral("A1"), QStringLiteral("Cancel")));
             QVERIFY(settle(watch, 1));
             QVERIFY(vlmtest::settleModel());
             QCOMPARE(watch.seen, QStringList{"QMenu"});
             QCOMPARE(f.fileLines(), before);
             QVERIFY(f.p.prompter.asked().isEmpty());
         }},
        {"Sync Code",
         [](Fx& f) {
             QVERIFY(addCodeTopic(f));
             Watch watch(f.w);
             QVERIFY(chooseInRowMenu(f, watch, QStringLiteral("main.cpp"), QStringLiteral("Sync Code")));
             QVERIFY(settle(watch, 2));
             QCOMPARE(watch.seen, (QStringList{"QMenu", "CodeSyncDlg"}));
         }},
    };
    return cases;
}

// The link menu of a Gantt bar pressed while another task starts a link.
const std::map<QString, RowCase>& linkCases()
{
    static const auto open = [](Fx&, Watch& watch, const QString& entry, const QString& predecessor) {
        watch.answer(QStringLiteral("QMenu"), choose(entry));
        mainModel()->setLinkStarter(titled(QStringLiteral("Paint the walls")));
        mainModel()->asyncCall(VlmModel::ac_LINK_MENU, titled(predecessor)->id());
        return settle(watch, 1);
    };
    static const std::map<QString, RowCase> cases = {
        {"Add Link (Precessor)",
         [](Fx& f) {
             Watch watch(f.w);
             ktTopic* starter = titled(QStringLiteral("Paint the walls"));
             ktTopic* order = titled(QStringLiteral("Order the cabinets"));
             QVERIFY(!starter->findLinkTo(order));
             QVERIFY(open(f, watch, QStringLiteral("Add Link (Precessor)"), QStringLiteral("Order the cabinets")));
             QVERIFY(starter->findLinkTo(order));
             QVERIFY(!mainModel()->linkStarter());
             // Stored: the file holds the link of the two rows.
             QCOMPARE(wt::fileValue(f.file(),
                                    QStringLiteral("SELECT count(*) FROM vlm_dlinks WHERE oid = %1 AND depend_oid = %2")
                                        .arg(starter->id())
                                        .arg(order->id()))
                          .toInt(),
                      1);
         }},
        {"Remove Link",
         [](Fx& f) {
             Watch watch(f.w);
             ktTopic* starter = titled(QStringLiteral("Paint the walls"));
             ktTopic* order = titled(QStringLiteral("Order the cabinets"));
             mainModel()->setLinkStarter(starter);
             mainModel()->addLinkToStarter(order);
             mainModel()->setLinkStarter(starter);
             QVERIFY(starter->findLinkTo(order));
             const QString stored = QStringLiteral("SELECT count(*) FROM vlm_dlinks WHERE oid = %1 AND depend_oid = %2")
                                        .arg(starter->id())
                                        .arg(order->id());
             QCOMPARE(f.fileInt(stored), 1);
             QVERIFY(open(f, watch, QStringLiteral("Remove Link"), QStringLiteral("Order the cabinets")));
             QVERIFY(!starter->findLinkTo(order));
             QCOMPARE(f.fileInt(stored), 0);
         }},
        {"Cancel",
         [](Fx& f) {
             Watch watch(f.w);
             QVERIFY(open(f, watch, QStringLiteral("Cancel"), QStringLiteral("Order the cabinets")));
             QVERIFY(!mainModel()->linkStarter());
             QVERIFY(!titled(QStringLiteral("Paint the walls"))->findLinkTo(titled(QStringLiteral("Order the cabinets"))));
         }},
    };
    return cases;
}

// --- the refusal sweep ---------------------------------------------------------------------
//
// Every command once more while the file refuses writes: a reader holds
// its transaction (no commit goes through) or a trigger raises on every
// table (no statement goes through). Then the file is let go and the
// database closed; the file read back afresh holds what memory held at the
// close (a refused write kept waiting is written at the close), and a
// command whose change the file never got has told the user so.

// What the file must keep of the model, from memory or from a fresh load:
// every stored field, less what memory alone holds by design. The note view
// makes an empty note in memory for an item shown without one, and a
// project whose start was never set starts today in memory.
QStringList kept(QStringList dump)
{
    static const QRegularExpression emptyNote(QStringLiteral("^ *note -1 .* html=\"\" plain=\"\""));
    static const QRegularExpression start(QStringLiteral("^( *project) start=\\d+"));
    dump.erase(std::remove_if(dump.begin(), dump.end(), [](const QString& l) { return emptyNote.match(l).hasMatch(); }),
               dump.end());
    for (QString& line : dump)
        line.replace(start, QStringLiteral("\\1 start=*"));
    return dump;
}

QStringList memoryModel()
{
    return kept(vlmtest::dumpModel(*dbp::dataDB()));
}

QStringList fileModel(const QString& path)
{
    return kept(vlmtest::dumpModelOfFile(path));
}

// The lines only one side has. The sample's links load their unset move
// counter one way at the start and another in a fresh load: those lines
// differ before any command and are taken as they were.
using vlmtest::linesApart;

// rf_IO: the data folder's Nth SQLite write, sync or truncate after
// refuse() fails (SQLite's I/O error; VLM_IO_SWEEP_ERROR=SQLITE_FULL: a full
// disk).
enum Refusal { rf_NONE, rf_READER, rf_TRIGGER, rf_IO };

vlmtest::IoFaults::Error ioSweepError()
{
    return qEnvironmentVariable("VLM_IO_SWEEP_ERROR") == QLatin1String("SQLITE_FULL") ? vlmtest::IoFaults::DiskFull
                                                                                      : vlmtest::IoFaults::IoError;
}

// One run of a command under a refusal. The case sets up what it needs,
// then calls refuse() right before it gives the command: the file's state
// is taken then, and the refusal put on.
class SweepRun {
public:
    SweepRun(Fx& f, Refusal refusal, int ioPoint = 0) : m_f(f), m_refusal(refusal), m_ioPoint(ioPoint) {}
    ~SweepRun() { release(); }

    void refuse()
    {
        before = fileModel(m_f.file());
        baseline = linesApart(memoryModel(), before);
        mark = m_f.p.prompter.asked().size();
        m_begun = true;
        vlmtest::IoFaults::countTransactionsOf(m_f.file());
        if (m_refusal == rf_READER) {
            // Jobs open their own connections: they wait briefly too.
            m_wait.reset(new vlmtest::ShortBusyTimeout);
            m_reader.reset(new vlmtest::RefusedCommits(m_f.file()));
            QVERIFY(m_reader->isHeld());
        } else if (m_refusal == rf_TRIGGER) {
            m_statements.reset(new vlmtest::RefusedStatements);
            QVERIFY(m_statements->isSet());
        } else if (m_refusal == rf_IO) {
            // The rows as stored, to tell a file that kept nothing.
            rowsBefore = vlmtest::dumpFile(m_f.file());
            vlmtest::IoFaults::arm(m_ioPoint, ioSweepError(), m_f.p.root.path());
            m_armed = true;
        }
    }

    // The file takes writes again.
    void release()
    {
        m_reader.reset();
        m_wait.reset();
        m_statements.reset();
        if (m_armed) {
            m_armed = false;
            fired = vlmtest::IoFaults::fired();
            writes = vlmtest::IoFaults::counted();
            vlmtest::IoFaults::disarm();
        }
    }

    bool begun() const { return m_begun; }

    // Taken by refuse().
    QStringList before;
    QStringList baseline;
    int mark = -1;
    // rf_IO only: the file's rows at refuse(); then, from release(), whether
    // the fault was reached and the writes counted until then.
    QStringList rowsBefore;
    bool fired = false;
    int writes = 0;

private:
    Fx& m_f;
    Refusal m_refusal;
    int m_ioPoint;
    bool m_armed = false;
    bool m_begun = false;
    std::unique_ptr<vlmtest::ShortBusyTimeout> m_wait;
    std::unique_ptr<vlmtest::RefusedCommits> m_reader;
    std::unique_ptr<vlmtest::RefusedStatements> m_statements;
};

using SweepAct = std::function<void(Fx&, SweepRun&)>;

struct SweepCase {
    int policy;
    SweepAct act;
    // The command stores a change when the file takes it.
    bool changes;
};

// A command that stores nothing in the data file: the case of its table,
// given under the refusal.
SweepCase asIs(int policy, Case c)
{
    return {policy, [c](Fx& f, SweepRun& r) {
                r.refuse();
                c(f);
            },
            false};
}

// The item's row selected first, then the command under the refusal.
SweepCase onRow(int policy, const QString& row, SweepAct act)
{
    return {policy, [row, act](Fx& f, SweepRun& r) {
                QVERIFY(f.select(row));
                act(f, r);
            },
            true};
}

// A menu entry clicked under the refusal, the windows it opens answered.
SweepAct menuEntry(const QString& menu, const QString& entry,
                   std::function<void(Watch&)> answers = std::function<void(Watch&)>(), int windows = 0)
{
    return [=](Fx& f, SweepRun& r) {
        Watch watch(f.w);
        if (answers)
            answers(watch);
        r.refuse();
        QVERIFY(clickMenuEntry(f.w, menu, entry));
        if (windows > 0)
            QVERIFY(settle(watch, windows));
    };
}

// A toolbar button clicked under the refusal, the windows it opens answered.
SweepAct toolButton(QToolBar* MainWindow::*bar, const QString& text,
                    std::function<void(Watch&)> answers = std::function<void(Watch&)>(), int windows = 0)
{
    return [=](Fx& f, SweepRun& r) {
        Watch watch(f.w);
        if (answers)
            answers(watch);
        r.refuse();
        QVERIFY(ot::clickTool(f.w->*bar, text));
        if (windows > 0)
            QVERIFY(settle(watch, windows));
    };
}

// The entry of the row's context menu chosen under the refusal.
SweepAct rowMenuEntry(const QString& row, const QString& entry,
                      std::function<void(Watch&)> answers = std::function<void(Watch&)>(), int windows = 1)
{
    return [=](Fx& f, SweepRun& r) {
        Watch watch(f.w);
        // The row's menu first, then what the entry opens.
        watch.answer(QStringLiteral("QMenu"), choose(entry));
        if (answers)
            answers(watch);
        r.refuse();
        QVERIFY(rightClickRow(f, titled(row)));
        QVERIFY(settle(watch, windows));
    };
}

// The popup's entry of the kind at the index clicked.
template <class Entry>
Watch::Answer popupEntry(int index)
{
    return [index](QWidget* w) {
        auto* popup = qobject_cast<PopupMenu*>(w);
        const auto entries = popup ? vlmtest::popupEntries<Entry>(popup, 0) : QList<Entry*>();
        if (index < entries.size())
            vlmtest::clickPopupEntry(popup, entries[index]);
        else
            w->close();
    };
}

// The to-do popup's "Important", the hotspot popup's fourth colour.
void answerToDo(Watch& w)
{
    w.answer(QStringLiteral("ToDoPopup"), popupEntry<ToDoSelectPanel::ToDoItem>(2));
}
void answerHotspot(Watch& w)
{
    w.answer(QStringLiteral("HotspotPopup"), popupEntry<ColorSelectPanel::ColorItem>(3));
}

// A click in the middle of the dialog's push button with the text; a
// dialog that stays open after it is closed then.
Watch::Answer pressButton(const QString& text)
{
    return [text](QWidget* w) {
        QPointer<QWidget> dialog = w;
        if (!vlmtest::clickButton(w, text))
            w->close();
        if (dialog && dialog->isVisible())
            dialog->close();
    };
}

// A click on the row's title in a topic selection dialog, then on its
// floating button with the text.
bool chooseInSelectDialog(TopicSelectDlg* dlg, ktItem* item, const QString& button)
{
    if (!vlmtest::settleDialog(dlg))
        return false;
    ProtoGItem* row = dlg->scene()->findGItem(item);
    if (!row)
        return false;
    const QRectF title = row->gItem()->mapRectToScene(row->calcTitleRect());
    QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, {},
                      dlg->view()->mapFromScene(QPointF(title.left() + 4, title.center().y())));
    if (!vlmtest::settleDialog(dlg))
        return false;
    for (HudButton* b : dlg->scene()->hudButtons())
        if (b->text() == button && b->isVisible()) {
            QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, {},
                              dlg->view()->mapFromScene(b->sceneBoundingRect().center()));
            return true;
        }
    return false;
}

// A task value typed into the dialog's line edit, then OK.
Watch::Answer typeValue(const std::function<QLineEdit*(QWidget*)>& edit, const QString& value)
{
    return [edit, value](QWidget* w) {
        QLineEdit* line = edit(w);
        if (!line) {
            w->close();
            return;
        }
        jr::typeInto(line, value);
        vlmtest::clickButton(w, QStringLiteral("OK"));
    };
}

// The word-group dialog's group menu, with "Rename Group" chosen; then OK.
Watch::Answer renameWordGroup(Fx& f, Watch& watch, const QString& name)
{
    return [&f, &watch, name](QWidget* w) {
        QToolBar* bar = w->findChild<QToolBar*>();
        QAction* group = nullptr;
        for (QAction* a : bar ? bar->actions() : QList<QAction*>())
            if (a->text() == QLatin1String("Group"))
                group = a;
        if (!group) {
            w->close();
            return;
        }
        // The dialog shows again after the menu: nothing to answer then.
        watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("Rename Group")));
        watch.answer(QStringLiteral("WordGroupEdit"), [](QWidget*) {});
        f.p.prompter.answerText(name);
        QTest::mouseClick(bar->widgetForAction(group), Qt::LeftButton);
        QPointer<QWidget> dialog = w;
        if (dialog)
            vlmtest::clickButton(dialog, QStringLiteral("OK"));
    };
}

// The HUD button of the place, clicked under the refusal (the place shown
// before), and answered as its case does.
SweepCase hudButton(const QString& placeName, const QString& key, std::function<void(Fx&, Watch&)> answers,
                    bool changes)
{
    return {op_CLASSIC,
            [=](Fx& f, SweepRun& r) {
                OutlineView* view = nullptr;
                HudButton* b = shownHudButton(f, placeName, key, &view);
                QVERIFY2(b, qPrintable(key));
                if (!answers) {
                    r.refuse();
                    hudCases().at(key)(f, view, b);
                    return;
                }
                Watch watch(f.w);
                answers(f, watch);
                r.refuse();
                clickHud(view, b);
                QVERIFY(settle(watch, 1));
            },
            changes};
}

// In the plan-table with the Gantt chart beside it, the link menu of a
// task for "Paint the walls".
SweepCase linkEntry(const QString& entry, bool withLink)
{
    return {op_PLAN_TABLE,
            [=](Fx& f, SweepRun& r) {
                f.outline()->workspace()->switchWspaceType(op_PLAN_GANTT);
                ktTopic* starter = titled(QStringLiteral("Paint the walls"));
                ktTopic* order = titled(QStringLiteral("Order the cabinets"));
                if (withLink) {
                    mainModel()->setLinkStarter(starter);
                    mainModel()->addLinkToStarter(order);
                    QVERIFY(starter->findLinkTo(order));
                }
                mainModel()->setLinkStarter(starter);
                Watch watch(f.w);
                watch.answer(QStringLiteral("QMenu"), choose(entry));
                r.refuse();
                mainModel()->asyncCall(VlmModel::ac_LINK_MENU, order->id());
                QVERIFY(settle(watch, 1));
            },
            entry != QLatin1String("Cancel")};
}

// The import of another database file (the sample's copy) by the job.
SweepAct importDatabase()
{
    return [](Fx& f, SweepRun& r) {
        const QString other = f.p.root.file(QStringLiteral("other.n8d"));
        QVERIFY(QFile::copy(dbp::sample_db_path(), other));
        QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner);
        f.p.scene()->clearSelection();
        f.p.prompter.answerText(other);
        r.refuse();
        QVERIFY(clickMenuEntry(f.w, "&File", "Import Velmora Data"));
        QVERIFY(jd::waitForJobEnd());
    };
}

// A folder of two text files imported by the folder import window.
SweepAct importTextFolder(const QString& entry)
{
    return [entry](Fx& f, SweepRun& r) {
        const QString folder = f.p.root.file(QStringLiteral("texts"));
        QVERIFY(vlmtest::writeBytes(folder + QStringLiteral("/one.txt"), "first file\n"));
        QVERIFY(vlmtest::writeBytes(folder + QStringLiteral("/sub/two.h"), "int two();\n"));
        QVERIFY(f.select(QStringLiteral("A2")));
        r.refuse();
        QVERIFY(clickMenuEntry(f.w, "&File", entry));
        ImportDir* dlg = nullptr;
        QVERIFY(QTest::qWaitFor([&dlg] { return (dlg = jr::shownImportWindow()) != nullptr; }, 5000));
        QPointer<ImportDir> guard(dlg);
        jr::typeInto(dlg->pathEdit, folder);
        dlg->filterEdit->setPlainText(QStringLiteral("*.txt *.h"));
        QTest::mouseClick(dlg->processButton, Qt::LeftButton);
        QVERIFY(vlmtest::waitFor([&guard] { return (!guard || !guard->isImporting()) && !dbp::isBKJobRunning(); }));
        if (guard)
            guard->close();
    };
}

// The sweep's cases, by table and key: "menu:", "tool:", "hud:", "row:",
// "link:" followed by the key of the command's table.
const std::map<QString, SweepCase>& sweepCases()
{
    static const std::map<QString, SweepCase> cases = [] {
        std::map<QString, SweepCase> c;
        // Commands that store nothing in the data file.
        for (const char* e : {"&File/Open", "&File/Close", "&File/Password", "&File/Backup", "&File/Export selected",
                              "&File/&Quit", "&Edit/Find", "&View/&Log", "&Cloud/Synchronize to Dropbox",
                              "&Cloud/&Delete Dropbox Token", "&Help/&About", "&Help/&Support Window"})
            c.emplace(QStringLiteral("menu:") + QLatin1String(e), asIs(op_CLASSIC, menuCases().at(QLatin1String(e)).run));
        // The note editor's entries, in the note policy over A2; the typed
        // text is the note's once it is saved.
        for (const char* e : {"&Edit/&Undo", "&Edit/&Redo", "&Edit/&Copy", "&Edit/&Paste"}) {
            const Case run = menuCases().at(QLatin1String(e)).run;
            c.emplace(QStringLiteral("menu:") + QLatin1String(e),
                      SweepCase{op_CLASSIC, [run](Fx& f, SweepRun& r) {
                                    QVERIFY(f.select(QStringLiteral("A2")));
                                    QVERIFY(wt::clickTab(f.w->mainTabs(), op_NOTE));
                                    r.refuse();
                                    run(f);
                                },
                                false});
        }
        c.emplace("menu:&File/Import Velmora Data", SweepCase{op_CLASSIC, importDatabase(), true});
        c.emplace("menu:&File/Import Images Directory",
                  onRow(op_CLASSIC, "A2", [](Fx& f, SweepRun& r) {
                      const QString folder = wt::pictureFolder(f.p.root, QStringLiteral("Holiday"), 2);
                      QVERIFY(!folder.isEmpty());
                      f.p.prompter.answerText(folder);
                      r.refuse();
                      QVERIFY(clickMenuEntry(f.w, "&File", "Import Images Directory"));
                      QVERIFY(jd::waitForJobEnd());
                  }));
        c.emplace("menu:&File/Import Text Files", SweepCase{op_CLASSIC, importTextFolder("Import Text Files"), true});
        c.emplace("menu:&File/Import C-Project", SweepCase{op_CLASSIC, importTextFolder("Import C-Project"), true});
        c.emplace("menu:&File/Resolve Images",
                  SweepCase{op_CLASSIC,
                            [](Fx& f, SweepRun& r) {
                                vlmtest::FakeCloudServer server;
                                server.listen();
                                vlmtest::FakeCloudServer::Reply picture;
                                picture.body = pngBytes(40, 30);
                                picture.header("Content-Type", "image/png");
                                server.on("GET", QStringLiteral("/pics/sun.png"), picture);
                                ktTopic* t = titled(QStringLiteral("T-C"));
                                auto* img = new ktImageAttachment(QString(),
                                                                  server.url(QStringLiteral("/pics/sun.png")).toString());
                                QVERIFY(t->addImage(img));
                                QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
                                QSignalSpy done(f.w->imageDownloader(), &ImageDownloader::downloadFinished);
                                r.refuse();
                                QVERIFY(clickMenuEntry(f.w, "&File", "Resolve Images"));
                                QVERIFY(done.count() > 0 || done.wait(5000));
                            },
                            true});
        c.emplace("menu:&Edit/Replace",
                  SweepCase{op_CLASSIC, menuEntry("&Edit", "Replace", [](Watch& w) {
                                w.answer(QStringLiteral("ReplaceBox"), [](QWidget* x) {
                                    auto* box = static_cast<ReplaceBox*>(x);
                                    jr::typeInto(box->fromEdit, QStringLiteral("note"));
                                    jr::typeInto(box->toEdit, QStringLiteral("memo"));
                                    QTest::mouseClick(box->okButton, Qt::LeftButton);
                                });
                            }, 1),
                            true});
        c.emplace("menu:&Edit/Accept marked-up",
                  SweepCase{op_CLASSIC,
                            [](Fx& f, SweepRun& r) {
                                const QString folder = wt::pictureFolder(f.p.root, QStringLiteral("pics"), 2);
                                ktTopic* owner = titled(QStringLiteral("A1"));
                                QVERIFY(dbp::make_image_attachment(owner, folder + QStringLiteral("/p0.png"), -1));
                                ktImageAttachment* second =
                                    dbp::make_image_attachment(owner, folder + QStringLiteral("/p1.png"), -1);
                                QVERIFY(second);
                                QVERIFY(owner->ensurePersistant(0, ktItem::pf_ALL));
                                set_markup_owner(owner);
                                second->setMarked(true);
                                QVERIFY(wt::clickTab(f.w->mainTabs(), op_FIT));
                                QVERIFY(wt::clickTab(f.w->mainTabs(), op_CLASSIC));
                                QVERIFY(f.select(QStringLiteral("A3")));
                                f.p.prompter.answer(dbp::Prompter::Yes);
                                r.refuse();
                                QVERIFY(clickMenuEntry(f.w, "&Edit", "Accept marked-up - [1] images"));
                                reset_markup_owner();
                            },
                            true});
        c.emplace("menu:&Edit/Clone", onRow(op_CLASSIC, "A2", menuEntry("&Edit", "Clone")));
        c.emplace("menu:&Edit/Convert",
                  onRow(op_CLASSIC, "A1", menuEntry("&Edit", "Convert", [](Watch& w) {
                      w.answer(QStringLiteral("ConvertDlg"), pressButton(QStringLiteral("Convert generic topic to Project")));
                  }, 1)));
        c.emplace("menu:&Edit/&ToDo", onRow(op_CLASSIC, "A1", menuEntry("&Edit", "&ToDo", answerToDo, 1)));
        c.emplace("menu:&Edit/Hotspot", onRow(op_CLASSIC, "A1", menuEntry("&Edit", "Hotspot", answerHotspot, 1)));
        c.emplace("menu:&Edit/Format Notes",
                  onRow(op_CLASSIC, "A1", menuEntry("&Edit", "Format Notes", [](Watch& w) {
                      w.answer(QStringLiteral("FormatFontDlg"), [](QWidget* x) {
                          auto* dlg = static_cast<FormatFontDlg*>(x);
                          jr::tick(dlg->sizeCheck);
                          dlg->sizeCombo->setCurrentIndex(dlg->sizeCombo->findText(QStringLiteral("14")));
                          dlg->scopeCombo->setCurrentIndex(dlg->scopeCombo->findText(QStringLiteral("All Topics")));
                          QTest::mouseClick(dlg->okButton, Qt::LeftButton);
                      });
                  }, 1)));
        c.emplace("menu:&Edit/Outline label",
                  onRow(op_CLASSIC, "A1", menuEntry("&Edit", "Outline label", [](Watch& w) {
                      w.answer(QStringLiteral("QMenu"), choose(QStringLiteral("A B C D")));
                  }, 1)));
        c.emplace("menu:&Edit/Remove", onRow(op_CLASSIC, "A3", [](Fx& f, SweepRun& r) {
                      f.p.prompter.answer(dbp::Prompter::Yes);
                      menuEntry("&Edit", "Remove")(f, r);
                  }));
        c.emplace("menu:&View/Refresh",
                  SweepCase{op_CLASSIC,
                            [](Fx& f, SweepRun& r) {
                                ktTopic* t = titled(QStringLiteral("T-C"));
                                t->setExpanded(true);
                                QVERIFY(t->appendChild(new ktTopic(QStringLiteral("Fresh"))));
                                QVERIFY(t->ensurePersistant(1, 31));
                                r.refuse();
                                QVERIFY(clickMenuEntry(f.w, "&View", "Refresh"));
                            },
                            false});
        c.emplace("menu:&View/Tags",
                  SweepCase{op_CLASSIC,
                            [](Fx& f, SweepRun& r) {
                                Watch watch(f.w);
                                watch.answer(QStringLiteral("WordGroupEdit"),
                                             renameWordGroup(f, watch, QStringLiteral("Renamed group")));
                                r.refuse();
                                QVERIFY(clickMenuEntry(f.w, "&View", "Tags"));
                                QVERIFY(settle(watch, 3));
                            },
                            true});

        // Toolbars.
        for (const char* e : {"Outline Actions/Up", "Outline Actions/Select", "Outline Actions/Image",
                              "Outline Actions/Synchronize", "Outline Actions/filter", "Plan Actions/Select",
                              "Plan Actions/filter", "Search/Search", "Search/Locate",
                              "Search/combo:All todos", "Search/combo:Today", "Search/combo:Projects", "Move/Up",
                              "Move/Select", "Move/filter", "Card Actions/Up", "Card Actions/Select",
                              "Card Actions/+Summary", "Card Actions/filter", "Card Actions/1", "Card Actions/2",
                              "Card Actions/3", "Card Actions/4"}) {
            const ToolCase& t = toolCases().at(QLatin1String(e));
            c.emplace(QStringLiteral("tool:") + QLatin1String(e), asIs(t.policy, t.run));
        }
        c.emplace("tool:Search/Refresh", SweepCase{op_TODO,
                                                   [](Fx& f, SweepRun& r) {
                                                       // Stored behind the list's back.
                                                       titled(QStringLiteral("B1"))->setToDo(1, 0);
                                                       r.refuse();
                                                       QVERIFY(ot::clickTool(f.w->searchToolbar,
                                                                             QStringLiteral("Refresh")));
                                                   },
                                                   false});
        const auto typed = [](QToolBar* MainWindow::*bar, const QString& row, const QString& title) {
            return onRow(bar == &MainWindow::planToolbar ? op_PLAN_TABLE : op_CLASSIC, row,
                         [bar, title](Fx& f, SweepRun& r) {
                             r.refuse();
                             QVERIFY(ot::clickTool(f.w->*bar, QStringLiteral("New")));
                             // Refused, no new row is there to take a title.
                             const auto editing = [] {
                                 QWidget* w = QApplication::focusWidget();
                                 return w && w->inherits("OutlineTitleEdit");
                             };
                             if (QTest::qWaitFor(editing, 1000))
                                 QVERIFY(jr::typeIntoFocus(title));
                             QVERIFY(vlmtest::settleModel());
                         });
        };
        c.emplace("tool:Outline Actions/New", typed(&MainWindow::outlineToolbar, "A1", "Fresh"));
        c.emplace("tool:Plan Actions/New", typed(&MainWindow::planToolbar, "Order the cabinets", "Buy paint"));
        c.emplace("tool:Outline Actions/Delete", onRow(op_CLASSIC, "A3", [](Fx& f, SweepRun& r) {
                      f.p.prompter.answer(dbp::Prompter::Yes);
                      toolButton(&MainWindow::outlineToolbar, "Delete")(f, r);
                  }));
        // A subtree large enough for a job to delete its rows.
        c.emplace("tool:Outline Actions/Delete (a large subtree)", onRow(op_CLASSIC, "A3", [](Fx& f, SweepRun& r) {
                      ktTopic* a3 = titled(QStringLiteral("A3"));
                      for (int i = 0; i < 10; ++i) {
                          auto* t = new ktTopic(QStringLiteral("A3 part %1").arg(i), ktTopic::ft_TOPIC);
                          QVERIFY(a3->appendChild(t));
                          for (int k = 0; k < 10; ++k)
                              QVERIFY(t->appendChild(ktTopic::newTopicWithNote(
                                  QStringLiteral("A3 leaf %1.%2").arg(i).arg(k), QStringLiteral("<p>leaf</p>"),
                                  QStringLiteral("leaf"))));
                      }
                      QVERIFY(a3->ensurePersistant(-1, ktItem::pf_ALL));
                      QVERIFY(vlmtest::settleModel());
                      QVERIFY(f.select(QStringLiteral("A3")));
                      f.p.prompter.answer(dbp::Prompter::Yes);
                      toolButton(&MainWindow::outlineToolbar, "Delete")(f, r);
                  }));
        c.emplace("tool:Plan Actions/Done %",
                  onRow(op_PLAN_TABLE, "Paint the walls", toolButton(&MainWindow::planToolbar, "Done %", [](Watch& w) {
                      w.answer(QStringLiteral("EditTaskComplete"), [](QWidget* x) {
                          auto* dlg = static_cast<EditTaskComplete*>(x);
                          dlg->priorityCombo()->setCurrentIndex(2);
                          vlmtest::clickButton(dlg, QStringLiteral("OK"));
                      });
                  }, 1)));
        // A task value typed into the dialog the button opens.
        const auto taskValue = [](const QString& button, const QString& dialog,
                                  const std::function<QLineEdit*(QWidget*)>& edit, const QString& value) {
            return onRow(op_PLAN_TABLE, "Paint the walls",
                         toolButton(&MainWindow::planToolbar, button,
                                    [=](Watch& w) { w.answer(dialog, typeValue(edit, value)); }, 1));
        };
        c.emplace("tool:Plan Actions/Duration",
                  taskValue("Duration", "EditTaskDuration",
                            [](QWidget* x) { return static_cast<EditTaskDuration*>(x)->durationEdit(); }, "9"));
        c.emplace("tool:Plan Actions/Cost",
                  taskValue("Cost", "EditTaskCost",
                            [](QWidget* x) { return static_cast<EditTaskCost*>(x)->costEdit(); }, "250"));
        c.emplace("tool:Plan Actions/Depend",
                  onRow(op_PLAN_TABLE, "Paint the walls", toolButton(&MainWindow::planToolbar, "Depend", [](Watch& w) {
                      w.answer(QStringLiteral("SelectPredecessorDlg"), [](QWidget* x) {
                          auto* dlg = static_cast<TopicSelectDlg*>(x);
                          ktTopic* order = titled(QStringLiteral("Order the cabinets"));
                          ProtoGItem* row = vlmtest::settleDialog(dlg) ? dlg->scene()->findGItem(order) : nullptr;
                          if (!row) {
                              x->close();
                              return;
                          }
                          // The check cell at the row's left.
                          const QRectF r = row->gItem()->sceneBoundingRect();
                          QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, {},
                                            dlg->view()->mapFromScene(QPointF(r.left() + 6, r.center().y())));
                          vlmtest::settleDialog(dlg);
                          for (HudButton* b : dlg->scene()->hudButtons())
                              if (b->text() == QLatin1String("Accept") && b->isVisible()) {
                                  QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, {},
                                                    dlg->view()->mapFromScene(b->sceneBoundingRect().center()));
                                  return;
                              }
                          x->close();
                      });
                  }, 1)));
        for (const char* e : {"Move Up", "Down", "Left", "Right", "Recycle"})
            c.emplace(QStringLiteral("tool:Move/") + QLatin1String(e),
                      onRow(op_FIT, "A2", toolButton(&MainWindow::moveToolbar, QLatin1String(e))));
        c.emplace("tool:Move/Move to",
                  onRow(op_FIT, "A2", toolButton(&MainWindow::moveToolbar, "Move to", [](Watch& w) {
                      w.answer(QStringLiteral("MoveItemDlg"), [](QWidget* x) {
                          auto* dlg = static_cast<TopicSelectDlg*>(x);
                          if (!chooseInSelectDialog(dlg, titled(QStringLiteral("T-B")), QStringLiteral("Accept")))
                              x->close();
                          // Refused, the dialog stays for another choice.
                          QTimer::singleShot(0, dlg, [dlg] { dlg->close(); });
                      });
                  }, 1)));

        // HUD buttons.
        for (const char* k : {"WBS/11", "CPM/11", "CPM/12"})
            c.emplace(QStringLiteral("hud:") + QLatin1String(k),
                      hudButton(QLatin1String(k).left(3), QLatin1String(k), {}, false));
        c.emplace("hud:hint", hudButton("classic", "hint", {}, false));
        c.emplace("hud:caption", hudButton("i-card", "caption", {}, false));
        c.emplace("hud:WBS/9", hudButton("WBS", "WBS/9", [](Fx&, Watch& w) {
                      ktTopic* project = titled(QStringLiteral("Kitchen renovation"));
                      dbp::GraphConfigManager* configs = dbp::dataDB()->graphConfigManager();
                      for (int i = 0; i < configs->configCount(); ++i)
                          if (configs->configAt(i)->configId() != project->gconfig()) {
                              w.answer(QStringLiteral("QMenu"), choose(configs->configAt(i)->title()));
                              return;
                          }
                  }, true));

        // A row's context menu.
        c.emplace("row:&ToDo", SweepCase{op_CLASSIC, rowMenuEntry("A1", "&ToDo", answerToDo, 2), true});
        c.emplace("row:Hotspot", SweepCase{op_CLASSIC, rowMenuEntry("A1", "Hotspot", answerHotspot, 2), true});
        c.emplace("row:Format", SweepCase{op_CLASSIC, rowMenuEntry("A1", "Format", [](Watch& w) {
                                              w.answer(QStringLiteral("QMenu"), choose(QStringLiteral("Bold")));
                                          }, 2),
                                          true});
        c.emplace("row:Outline label", SweepCase{op_CLASSIC, rowMenuEntry("A1", "Outline label", [](Watch& w) {
                                                     w.answer(QStringLiteral("QMenu"), choose(QStringLiteral("A B C D")));
                                                 }, 2),
                                                 true});
        c.emplace("row:Remove", SweepCase{op_CLASSIC, [](Fx& f, SweepRun& r) {
                                              f.p.prompter.answer(dbp::Prompter::Yes);
                                              rowMenuEntry("A3", "Remove")(f, r);
                                          },
                                          true});
        c.emplace("row:Cancel", asIs(op_CLASSIC, rowCases().at(QStringLiteral("Cancel"))));
        c.emplace("row:Sync Code", SweepCase{op_CLASSIC,
                                             [](Fx& f, SweepRun& r) {
                                                 QVERIFY(addCodeTopic(f));
                                                 // A file new on disk: the sync brings it in.
                                                 QVERIFY(vlmtest::writeBytes(f.p.root.file(QStringLiteral("code/extra.cpp")),
                                                                             "int extra() { return 1; }\n"));
                                                 rowMenuEntry("main.cpp", "Sync Code", [](Watch& w) {
                                                     w.answer(QStringLiteral("CodeSyncDlg"),
                                                              pressButton(QStringLiteral("Sync Code")));
                                                 }, 2)(f, r);
                                             },
                                             true});

        // The link menu.
        c.emplace("link:Add Link (Precessor)", linkEntry("Add Link (Precessor)", false));
        c.emplace("link:Remove Link", linkEntry("Remove Link", true));
        c.emplace("link:Cancel", linkEntry("Cancel", false));
        return c;
    }();
    return cases;
}

// The keys every table of commands has, as the sweep names them.
QStringList commandKeys()
{
    QStringList keys;
    for (const auto& e : menuCases())
        keys << QStringLiteral("menu:") + e.first;
    for (const auto& e : toolCases())
        keys << QStringLiteral("tool:") + e.first;
    for (const auto& e : hudCases())
        keys << QStringLiteral("hud:") + e.first;
    for (const auto& e : rowCases())
        keys << QStringLiteral("row:") + e.first;
    for (const auto& e : linkCases())
        keys << QStringLiteral("link:") + e.first;
    return keys;
}

} // namespace

class TstEveryCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Before any connection opens: the sweep counts the transactions
        // each command writes (unarmed, the layer only passes calls on).
        vlmtest::IoFaults::install();
        vlm::initResources();
        // As the program has it: a large delete's rows are written by a job.
        dbp::setUnitRunner(&dbp::runUnitInJob);
    }
    void cleanupTestCase() { dbp::setUnitRunner({}); }

    void menuBarEntriesPerLevel_data();
    void menuBarEntriesPerLevel();
    void menuEntryReachesItsReceiver_data();
    void menuEntryReachesItsReceiver();
    void toolbarEntriesHaveCases();
    void toolbarEntryReachesItsReceiver_data();
    void toolbarEntryReachesItsReceiver();
    void hudButtonsHaveCases();
    void hudButtonReachesItsReceiver_data();
    void hudButtonReachesItsReceiver();
    void graphOptionsFromTheGraphTypeMenu();
    void rowMenuEntriesHaveCases();
    void rowMenuEntryReachesItsReceiver_data();
    void rowMenuEntryReachesItsReceiver();
    void linkMenuEntryReachesItsReceiver_data();
    void linkMenuEntryReachesItsReceiver();
    void bindingToAMissingSlotIsReported();
    void slotsByNameRunLater();
    void toolbarUpdateWithoutOutlineRoot();
    void sweepCoversEveryCommand();
    void storedWhenNotRefused_data();
    void storedWhenNotRefused();
    void refusedByReader_data();
    void refusedByReader();
    void refusedByTrigger_data();
    void refusedByTrigger();
    void failedAtEveryWrite_data();
    void failedAtEveryWrite();

private:
    // With parts, every parts-th row from the part-th (from 0).
    void sweepRows(bool changingOnly, int part = 0, int parts = 1, bool everyWrite = false);
    void sweep(Refusal refusal);
};

void TstEveryCommand::menuBarEntriesPerLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("level 0") << 0;
    QTest::newRow("level 1") << 1;
}

// Exactly the entries of the level, each with its case.
void TstEveryCommand::menuBarEntriesPerLevel()
{
    QFETCH(int, level);
    Fx f(level);
    QVERIFY(f.ok);
    const QStringList entries = menuBarEntries(f.w);
    QCOMPARE(entries, expectedEntries(level));
    for (const QString& e : entries)
        QVERIFY2(menuCases().count(e), qPrintable(QStringLiteral("no case for ") + e));
}

void TstEveryCommand::menuEntryReachesItsReceiver_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("entry");
    for (int level : {0, 1})
        for (const QString& e : expectedEntries(level))
            QTest::addRow("%d %s", level, qPrintable(e)) << level << e;
}

void TstEveryCommand::menuEntryReachesItsReceiver()
{
    QFETCH(int, level);
    QFETCH(QString, entry);
    auto it = menuCases().find(entry);
    QVERIFY2(it != menuCases().end(), qPrintable(entry));
    Fx f(level, it->second.policy == op_NOTE ? op_CLASSIC : it->second.policy);
    QVERIFY(f.ok);
    if (it->second.policy == op_NOTE) {
        QVERIFY(f.select(QStringLiteral("A2")));
        QVERIFY(wt::clickTab(f.w->mainTabs(), op_NOTE));
        QCOMPARE(f.w->policy(), int(op_NOTE));
    }
    it->second.run(f);
    if (QTest::currentTestFailed())
        return;
    // Nothing unexpected was asked.
    QCOMPARE(f.p.prompter.problems(), QStringList());
    checkInvariants();
}

void TstEveryCommand::toolbarEntriesHaveCases()
{
    Fx f(1);
    QVERIFY(f.ok);
    const std::pair<QToolBar* MainWindow::*, QString> bars[] = {
        {&MainWindow::outlineToolbar, "Outline Actions"}, {&MainWindow::planToolbar, "Plan Actions"},
        {&MainWindow::searchToolbar, "Search"}, {&MainWindow::moveToolbar, "Move"}, {&MainWindow::cardToolbar, "Card Actions"}};
    for (const auto& b : bars) {
        QToolBar* bar = f.w->*b.first;
        QVERIFY2(bar, qPrintable(b.second));
        for (const QString& e : toolbarEntries(bar, b.second))
            QVERIFY2(toolCases().count(e), qPrintable(QStringLiteral("no case for ") + e));
    }
}

void TstEveryCommand::toolbarEntryReachesItsReceiver_data()
{
    QTest::addColumn<QString>("entry");
    for (const auto& c : toolCases())
        QTest::addRow("%s", qPrintable(c.first)) << c.first;
}

void TstEveryCommand::toolbarEntryReachesItsReceiver()
{
    QFETCH(QString, entry);
    const ToolCase& c = toolCases().at(entry);
    Fx f(1, c.policy);
    QVERIFY(f.ok);
    c.run(f);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.p.prompter.problems(), QStringList());
    checkInvariants();
}

// Every HUD button of every place has its case.
void TstEveryCommand::hudButtonsHaveCases()
{
    Fx f(1);
    QVERIFY(f.ok);
    // The search policy asks for its text first: the box is closed.
    Watch watch(f.w);
    QStringList found;
    for (const Place& place : hudPlaces()) {
        OutlineSceneBase* scene = nullptr;
        OutlineView* view = nullptr;
        QVERIFY2(showPlace(f, place, &scene, &view), qPrintable(place.name));
        for (const QString& key : hudButtonsOf(place, scene).keys()) {
            QVERIFY2(hudCases().count(key), qPrintable(QStringLiteral("no case for ") + key));
            found << key;
        }
    }
    // The graphs' buttons are all there.
    for (const char* key : {"WBS/9", "WBS/11", "CPM/12", "CPM/11", "caption", "hint"})
        QVERIFY2(found.contains(QLatin1String(key)), key);
}

void TstEveryCommand::hudButtonReachesItsReceiver_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("key");
    QTest::newRow("WBS graph type") << "WBS" << "WBS/9";
    QTest::newRow("WBS zoom") << "WBS" << "WBS/11";
    QTest::newRow("CPM paths") << "CPM" << "CPM/12";
    QTest::newRow("CPM zoom") << "CPM" << "CPM/11";
    QTest::newRow("hint") << "classic" << "hint";
    QTest::newRow("index-card caption") << "i-card" << "caption";
}

void TstEveryCommand::hudButtonReachesItsReceiver()
{
    QFETCH(QString, place);
    QFETCH(QString, key);
    Fx f(1);
    QVERIFY(f.ok);
    OutlineView* view = nullptr;
    HudButton* b = shownHudButton(f, place, key, &view);
    QVERIFY2(b, qPrintable(key));
    hudCases().at(key)(f, view, b);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.p.prompter.problems(), QStringList());
}

// "Options.." of the graph-type menu opens the graph options popup of the
// outline window's workspace; its OK stores the node limit and the graph
// configuration of the project shown.
void TstEveryCommand::graphOptionsFromTheGraphTypeMenu()
{
    Fx f(1);
    QVERIFY(f.ok);
    Place where{QStringLiteral("WBS"), op_PLAN_TABLE, op_PLAN_WBS};
    OutlineSceneBase* scene = nullptr;
    OutlineView* view = nullptr;
    QVERIFY(showPlace(f, where, &scene, &view));
    HudButton* b = hudButtonsOf(where, scene).value(QStringLiteral("WBS/9"));
    QVERIFY(b);
    AppSettings::setGraphNodesLimit(20);
    Watch watch(f.w);
    watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("Options..")));
    QString shown;
    watch.answer(QStringLiteral("GraphOptionsPopup"), [&shown](QWidget* w) {
        auto* popup = static_cast<GraphOptionsPopup*>(w);
        shown = popup->nodeLimitCombo()->currentText();
        QComboBox* limit = popup->nodeLimitCombo();
        limit->setFocus();
        while (limit->currentText() != QLatin1String("50") && limit->currentIndex() < limit->count() - 1)
            QTest::keyClick(limit, Qt::Key_Down);
        vlmtest::clickButton(popup, QStringLiteral("OK"));
    });
    clickHud(view, b);
    QVERIFY(settle(watch, 2));
    QCOMPARE(watch.seen, (QStringList{"QMenu", "GraphOptionsPopup"}));
    QCOMPARE(shown, QStringLiteral("20"));
    QCOMPARE(AppSettings::graphNodesLimit(), 50);
    QCOMPARE(f.p.prompter.problems(), QStringList());
}

// The row menu of a plain row and of a code-folder file row, entry by
// entry, each with its case.
void TstEveryCommand::rowMenuEntriesHaveCases()
{
    Fx f(1);
    QVERIFY(f.ok);
    QVERIFY(addCodeTopic(f));
    QList<QStringList> menus;
    for (const char* row : {"A1", "main.cpp"}) {
        Watch watch(f.w);
        QVERIFY(rightClickRow(f, titled(QLatin1String(row))));
        QVERIFY(settle(watch, 1));
        menus << watch.menus.value(0);
    }
    QCOMPARE(menus.value(0), (QStringList{"&ToDo", "Hotspot", "Format", "Outline label", "-", "Remove", "-", "Cancel"}));
    QCOMPARE(menus.value(1), (QStringList{"&ToDo", "Hotspot", "Format", "Outline label", "-", "Remove", "-", "Cancel",
                                          "-", "Sync Code"}));
    for (const QString& e : menus.value(1))
        if (e != QLatin1String("-"))
            QVERIFY2(rowCases().count(e), qPrintable(QStringLiteral("no case for ") + e));
}

void TstEveryCommand::rowMenuEntryReachesItsReceiver_data()
{
    QTest::addColumn<QString>("entry");
    for (const auto& c : rowCases())
        QTest::addRow("%s", qPrintable(c.first)) << c.first;
}

void TstEveryCommand::rowMenuEntryReachesItsReceiver()
{
    QFETCH(QString, entry);
    Fx f(1);
    QVERIFY(f.ok);
    rowCases().at(entry)(f);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.p.prompter.problems(), QStringList());
    checkInvariants();
}

void TstEveryCommand::linkMenuEntryReachesItsReceiver_data()
{
    QTest::addColumn<QString>("entry");
    for (const auto& c : linkCases())
        QTest::addRow("%s", qPrintable(c.first)) << c.first;
}

// In the plan-table with the Gantt chart beside it.
void TstEveryCommand::linkMenuEntryReachesItsReceiver()
{
    QFETCH(QString, entry);
    Fx f(1, op_PLAN_TABLE);
    QVERIFY(f.ok);
    f.outline()->workspace()->switchWspaceType(op_PLAN_GANTT);
    linkCases().at(entry)(f);
    if (!QTest::currentTestFailed())
        checkInvariants();
}

// A command bound by name to a slot the receiver does not have is a failed
// check naming it, and the test run fails on it (here it is expected).
void TstEveryCommand::bindingToAMissingSlotIsReported()
{
    Fx f(1);
    QVERIFY(f.ok);
    QAction action(QStringLiteral("Resolve Imgaes"));
    vlmtest::ExpectWiringFaults expected;
    vlmtest::MessageCapture log;
    QVERIFY(!bindCommand(&action, f.w, "resolveImgaes()"));
    QCOMPARE(expected.count(), 1);
    QCOMPARE(log.errors().size(), 1);
    QVERIFY(log.errors().first().startsWith(QStringLiteral("[error]MainWindow:")));
    QVERIFY(log.errors().first().endsWith(
        QStringLiteral(":No such slot MainWindow::resolveImgaes() for the command \"Resolve Imgaes\"")));
    // Spelt right, it binds and runs.
    QVERIFY(bindCommand(&action, f.w, "resolveImages()"));
    QCOMPARE(expected.count(), 1);
}

// The by-name path of the frame (a row's outline label, the card holder's
// tag commands, the project editor) runs the outline window's slot once the
// event that asked for it is done; a name it does not have fails the run.
void TstEveryCommand::slotsByNameRunLater()
{
    Fx f(1);
    QVERIFY(f.ok);
    QVERIFY(f.select(QStringLiteral("A1")));
    Watch watch(f.w);
    watch.answer(QStringLiteral("QMenu"), choose(QStringLiteral("A B C D")));
    outlineServices().invokeSlot("toggleLabelFormat");
    // Not yet: the menu opens from the event loop.
    QCOMPARE(watch.seen, QStringList());
    QVERIFY(settle(watch, 1));
    QCOMPARE(watch.seen, QStringList{"QMenu"});
    QVERIFY(titled(QStringLiteral("T-A"))->outlineLabelCode() != 0);

    vlmtest::ExpectWiringFaults expected;
    outlineServices().invokeSlot("toggleLabelFormatt");
    QCOMPARE(expected.count(), 1);
}

// Without an outline root the toolbar update says so and leaves the title.
void TstEveryCommand::toolbarUpdateWithoutOutlineRoot()
{
    Fx f(1);
    QVERIFY(f.ok);
    const QString title = f.w->windowTitle();
    // What a detach leaves: no outline root (the database still open).
    mainModel()->clearDBState();
    QVERIFY(!mainModel()->outlineRoot());
    vlmtest::MessageCapture log;
    f.outline()->updateOutlineToolbar();
    QCOMPARE(log.errors().size(), 1);
    QVERIFY(log.errors().first().startsWith(QStringLiteral("[error]OutlineMain:")));
    QVERIFY(log.errors().first().endsWith(QStringLiteral(":expected current hoisted")));
    QCOMPARE(f.w->windowTitle(), title);
}

// The sweep has a case for every command of every table.
void TstEveryCommand::sweepCoversEveryCommand()
{
    QStringList missing;
    for (const QString& key : commandKeys())
        if (!sweepCases().count(key))
            missing << key;
    QCOMPARE(missing, QStringList());
    qInfo("refusal sweep: %d commands", int(commandKeys().size()));
}

void TstEveryCommand::sweepRows(bool changingOnly, int part, int parts, bool everyWrite)
{
    // Failed at every write elsewhere, with a fixture of its own and in
    // one program (a fresh program per write here would take minutes):
    // window.io_fault_sweep_deleteOfALargeSubtree.
    const QStringList sweptElsewhere{QStringLiteral("tool:Outline Actions/Delete (a large subtree)")};
    QTest::addColumn<QString>("key");
    int i = 0;
    for (const auto& c : sweepCases())
        if ((!changingOnly || c.second.changes) && !(everyWrite && sweptElsewhere.contains(c.first))
            && i++ % parts == part)
            QTest::addRow("%s", qPrintable(c.first)) << c.first;
}

// A command writes its change in one transaction, so that a file that fails
// midway keeps all of it or nothing. These write more, each part whole on
// its own, for the reason given.
int transactionsAllowed(const QString& key)
{
    static const std::map<QString, int> more{
        // The chosen font size is kept as a setting first.
        {QStringLiteral("menu:&Edit/Format Notes"), 2},
        // The mark and its colour are two edits: a refused one waits in
        // memory and is named at close.
        {QStringLiteral("menu:&Edit/Hotspot"), 2},
        {QStringLiteral("row:Hotspot"), 2},
        // Each picture file made clears its record of files still to make.
        {QStringLiteral("menu:&File/Import Images Directory"), 3},
        // The copy is stored in committed steps of at least 10 ms (a few on
        // a slow build), then moved into place in one unit.
        {QStringLiteral("menu:&File/Import Velmora Data"), 10},
        // The same for the clone's copy, then its place.
        {QStringLiteral("menu:&Edit/Clone"), 10},
        // The recycle bin is made once, in a unit of its own.
        {QStringLiteral("tool:Move/Recycle"), 2},
        // The new parent opens.
        {QStringLiteral("tool:Move/Right"), 2},
        // The new topic, then the typed title as an edit of its own (the
        // empty note of the topic shown before is never written).
        {QStringLiteral("tool:Outline Actions/New"), 2},
        // As above, and the project opens.
        {QStringLiteral("tool:Plan Actions/New"), 3},
    };
    const auto it = more.find(key);
    return it == more.end() ? 1 : it->second;
}

// What the file holds, comparable between two starts of the program: the
// stored fields less the SYIDs (made from the clock), the data folder (a new
// one each start) named "<root>".
QStringList comparableFile(const QString& path, const QString& root)
{
    static const QRegularExpression syid(QStringLiteral(" syid=\"[^\"]*\""));
    QStringList out = fileModel(path);
    const QString canonical = QDir(root).canonicalPath();
    for (QString& line : out) {
        line.remove(syid);
        line.replace(root, QStringLiteral("<root>"));
        if (!canonical.isEmpty() && canonical != root)
            line.replace(canonical, QStringLiteral("<root>"));
    }
    return out;
}

// What one run of a command under a refusal came to.
struct SweepOutcome {
    // The file after the close differs from the file at refuse().
    bool stored = false;
    // Messages in the user's words from refuse() to the end.
    QStringList told;
    int transactions = 0;
    // rf_IO only, taken when the command has ended (the fault disarmed,
    // the database still open): whether the fault was reached, the writes
    // counted, whether the file's rows are those at refuse(), and what the
    // file holds.
    bool fired = false;
    int writes = 0;
    bool keptNothing = false;
    QStringList file;
    // rf_IO only: what the file holds after the close.
    QStringList fileAtEnd;
};

// Runs the command of the case under the refusal, lets the file go and
// closes the database as the user does; then the file is read back: it
// holds what memory showed at the close.
void runSweep(const QString& key, Refusal refusal, int ioPoint, SweepOutcome& out)
{
    const SweepCase& c = sweepCases().at(key);
    Fx f(1, c.policy);
    QVERIFY(f.ok);
    SweepRun run(f, refusal, ioPoint);
    c.act(f, run);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(run.begun(), "the case gave no command");
    QVERIFY(jd::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    out.transactions = vlmtest::IoFaults::transactionsCounted();
    vlmtest::IoFaults::countTransactionsOf(QString());
    run.release();
    const bool open = dbp::isDataDBOpen();
    if (refusal == rf_IO) {
        QVERIFY2(!open || !dbp::inTransaction(dbp::dataDB()->connection()), "a unit of work stayed open");
        out.fired = run.fired;
        out.writes = run.writes;
        out.keptNothing = vlmtest::dumpFile(f.file()) == run.rowsBefore;
        out.file = comparableFile(f.file(), f.p.root.path());
    }
    // The text still in a note editor is the note's: it is saved as the
    // close saves it.
    if (open)
        dbp::save_open_notes();
    const QStringList atClose = open ? memoryModel() : QStringList();
    // One recycle bin, projects with their roots, links inside the tree,
    // whatever the file refused.
    checkInvariants();
    if (QTest::currentTestFailed())
        return;
    f.p.stop();
    QCOMPARE(f.p.prompter.problems(), QStringList());
    const QStringList after = fileModel(f.file());
    if (refusal == rf_IO)
        out.fileAtEnd = comparableFile(f.file(), f.p.root.path());
    // What memory showed at the close is what the file holds now.
    if (open) {
        const QStringList apart = linesApart(atClose, after);
        QStringList news;
        for (const QString& line : apart)
            if (!run.baseline.contains(line))
                news << line;
        for (const QString& line : run.baseline)
            if (!apart.contains(line))
                news << QStringLiteral("no longer: ") + line;
        QVERIFY2(news.isEmpty(), qPrintable(news.join(QLatin1Char('\n'))));
    }
    const auto& asked = f.p.prompter.asked();
    for (int i = run.mark; i < asked.size(); ++i)
        if (asked.at(i).kind == QLatin1String("message") || asked.at(i).kind == QLatin1String("error"))
            out.told << asked.at(i).text;
    out.stored = after != run.before;
}

void TstEveryCommand::sweep(Refusal refusal)
{
    QFETCH(QString, key);
    const SweepCase& c = sweepCases().at(key);
    SweepOutcome o;
    runSweep(key, refusal, 0, o);
    if (QTest::currentTestFailed())
        return;
    qInfo("sweep %s: %s in %d transaction(s)%s", qPrintable(key), o.stored ? "stored" : "nothing stored",
          o.transactions, o.told.isEmpty() ? "" : qPrintable(QStringLiteral(", told: ") + o.told.join(QStringLiteral(" | "))));
    if (refusal == rf_NONE) {
        QVERIFY2(o.stored, "the command stored nothing");
        QVERIFY2(o.transactions <= transactionsAllowed(key),
                 qPrintable(QStringLiteral("written in %1 transactions").arg(o.transactions)));
    }
    else if (c.changes && !o.stored)
        QVERIFY2(!o.told.isEmpty(), "the file took nothing and the user was not told");
}

// The sweep's own check: each command that stores a change does so when
// the file takes it.
void TstEveryCommand::storedWhenNotRefused_data()
{
    sweepRows(true);
}

void TstEveryCommand::storedWhenNotRefused()
{
    sweep(rf_NONE);
}

void TstEveryCommand::refusedByReader_data()
{
    sweepRows(false);
}

void TstEveryCommand::refusedByReader()
{
    sweep(rf_READER);
}

void TstEveryCommand::refusedByTrigger_data()
{
    sweepRows(false);
}

void TstEveryCommand::refusedByTrigger()
{
    sweep(rf_TRIGGER);
}

// VLM_IO_SWEEP_PART=k/m: the k-th of m parts of the commands (k from 0), so
// that CTest runs the sweep's parts side by side.
void TstEveryCommand::failedAtEveryWrite_data()
{
    const QStringList part = qEnvironmentVariable("VLM_IO_SWEEP_PART").split(QLatin1Char('/'));
    const int parts = part.size() == 2 ? part.at(1).toInt() : 1;
    const int k = part.size() == 2 ? part.at(0).toInt() : 0;
    QVERIFY2(parts >= 1 && k >= 0 && k < parts, "VLM_IO_SWEEP_PART is not k/m");
    sweepRows(true, k, parts, true);
}

// Every command that stores a change, once for each write of its clean run
// with that write failing (a fresh program each time), until a run where the
// fault is not reached: that run is the clean one. Right after each failed
// point the file holds what it held before or what the clean run stored;
// memory at the close is the file, as under the other refusals, and a change
// the file still lacks then was told to the user. A change that waits in
// memory for the next commit is written by the close, whole. A command that
// writes in more than one unit may stop between its units (each whole on its
// own): the user is told then.
void TstEveryCommand::failedAtEveryWrite()
{
    QFETCH(QString, key);
    const bool units = transactionsAllowed(key) > 1;
    // The points, compared with the clean run once it is known.
    std::vector<SweepOutcome> points;
    std::vector<int> pointWrite;
    SweepOutcome clean;
    for (int n = 1;; n += vlmtest::ioSweepStride()) {
        QVERIFY2(n < 5000, "the fault was still reached at write 5000");
        SweepOutcome o;
        runSweep(key, rf_IO, n, o);
        if (QTest::currentTestFailed()) {
            std::printf("io-sweep %s: failed at write %d\n", qPrintable(key), n);
            std::fflush(stdout);
            return;
        }
        if (!o.fired) {
            clean = o;
            break;
        }
        points.push_back(o);
        pointWrite.push_back(n);
    }
    QVERIFY2(!clean.keptNothing && clean.stored, "the clean run stored nothing");
    int refused = 0;
    int waited = 0;
    int through = 0;
    int between = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const SweepOutcome& o = points[i];
        const QString at = QStringLiteral("write %1 failed: ").arg(pointWrite[i]);
        const bool whole = o.stored && o.fileAtEnd == clean.fileAtEnd;
        if (!o.keptNothing && o.file != clean.file) {
            QVERIFY2(units, qPrintable(at + QStringLiteral("the file kept a part of the command: ")
                                       + vlmtest::firstDifference(o.file, clean.file)));
            if (!between)
                std::printf("io-sweep %s: write %d stopped between units: %s\n", qPrintable(key), pointWrite[i],
                            qPrintable(vlmtest::firstDifference(o.file, clean.file)));
            ++between;
        } else if (o.keptNothing) {
            ++(whole ? waited : refused);
        } else {
            ++through;
        }
        if (!o.stored)
            QVERIFY2(!o.told.isEmpty(), qPrintable(at + QStringLiteral("the file took nothing and the user was not told")));
        else if (!whole) {
            QVERIFY2(units, qPrintable(at + QStringLiteral("after the close the file holds a part of the command: ")
                                       + vlmtest::firstDifference(o.fileAtEnd, clean.fileAtEnd)));
            QVERIFY2(!o.told.isEmpty(),
                     qPrintable(at + QStringLiteral("the command stopped between its units and the user was not told")));
        }
    }
    // Past the test's cap of message lines: the figures of the sweep.
    std::printf("io-sweep %s %s: %d writes, %d fault points: %d refused whole, %d written whole by the "
                "close, %d went through whole, %d stopped between units\n",
                qPrintable(key), qPrintable(vlmtest::ioErrorName(ioSweepError())), clean.writes, int(points.size()), refused, waited, through, between);
    std::fflush(stdout);
}

QTEST_MAIN(TstEveryCommand)
#include "tst_every_command.moc"
