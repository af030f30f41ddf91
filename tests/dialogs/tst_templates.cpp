// Template selection: the template database next to the program is read
// under a detached topic by the import the program installs, shown without
// its root row in an outline view, and a copy of the picked topic goes to
// the outline window's new-item insertion.
#include "dialogsfixture.h"
#include "test-cases.h"

#include "datadb.h"
#include "db-dump.h"
#include "db/db-paths.h"
#include "db/dbp-lifecycle.h"
#include "db/vlm-db.h"
#include "dialogs/select-template.h"
#include "model/ktnote.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "sync/import-job.h"

#include <QGraphicsItem>
#include <QPushButton>
#include <QtTest>

using dt::OnModal;

namespace {

// The titles of the rows of the dialog's outline, top to bottom.
QStringList rowTitles(SelectTemplate* dlg)
{
    QStringList out;
    OutlineSceneBase* scene = dlg->scene();
    for (int i = 0; i < scene->panelCount(); ++i)
        for (ProtoGItem* row : scene->panelAt(i)->rows())
            out << row->item()->title();
    return out;
}

// A click on the row of the title, as the user clicks it.
bool clickRow(SelectTemplate* dlg, const QString& title)
{
    OutlineSceneBase* scene = dlg->scene();
    for (int i = 0; i < scene->panelCount(); ++i) {
        for (ProtoGItem* row : scene->panelAt(i)->rows()) {
            if (row->item()->title() != title)
                continue;
            const QRectF r = row->gItem()->sceneBoundingRect();
            OutlineView* view = dlg->view();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(QPointF(r.left() + 4, r.center().y())));
            return scene->selectedGItem(true) == row;
        }
    }
    return false;
}

} // namespace

class TstTemplates : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    // The import the program installs reads the template file.
    void initTestCase() { dbp::installJobStarters(); }
    void cleanup()
    {
        dbp::closeDataDB(false);
        LiveObjectsTest::cleanup();
    }

    void noTemplateFile_data();
    void noTemplateFile();
    void pickedTopicIsCopiedExpanded();
    void nothingSelected();

private:
    // Makes "v6-templates.n8d" in the installation folder: "Meeting"
    // (collapsed, two children with notes) and "Trip".
    void makeTemplates(const lt::Install& install)
    {
        vlmtest::TempDataRoot root;
        vlmtest::DataDbScope tpl(install.path() + QStringLiteral("/v6-templates.n8d"));
        QVERIFY(tpl.isOpen());
        ktTopic* meeting = new ktTopic(QStringLiteral("Meeting"));
        QVERIFY(tpl.root()->appendChild(meeting));
        meeting->appendChild(ktTopic::newTopicWithNote(QStringLiteral("Agenda"), "<p>points</p>", "points"));
        meeting->appendChild(ktTopic::newTopicWithNote(QStringLiteral("Minutes"), "<p>who said what</p>",
                                                       "who said what"));
        meeting->setExpanded(false);
        QVERIFY(tpl.root()->appendChild(ktTopic::newTopicWithNote(QStringLiteral("Trip"), "<p>pack</p>", "pack")));
        QVERIFY(tpl.root()->ensurePersistant(-1, ktItem::pf_ALL));
    }

};

void TstTemplates::noTemplateFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("no file") << "" << QStringList{"Failed to load template data."};
    // The import's own error box first, then the dialog's message.
    QTest::newRow("not a database") << "junk" << QStringList{"error", "Failed to load template data."};
}

void TstTemplates::noTemplateFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, messages);
    lt::Install install(false);
    if (file == QLatin1String("junk"))
        QVERIFY(dt::writeText(install.path() + QStringLiteral("/v6-templates.n8d"), QStringLiteral("not a database")));
    at::AppDb db;
    dt::DialogServices services;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    OnModal<SelectTemplate> drive([](SelectTemplate* dlg) { dlg->reject(); });
    runSelectTemplate();
    QVERIFY(!drive.ran());
    QStringList asked;
    for (const auto& a : prompter.asked())
        asked << (a.kind == QLatin1String("error") ? QStringLiteral("error") : a.text);
    asked.removeDuplicates();
    QVERIFY2(asked == messages, qPrintable(asked.join(" / ")));
    QVERIFY(services.inserted.empty());
}

void TstTemplates::pickedTopicIsCopiedExpanded()
{
    lt::Install install(false);
    makeTemplates(install);
    const QString file = install.path() + QStringLiteral("/v6-templates.n8d");
    const QStringList before = vlmtest::dumpFile(file);
    at::AppDb db;
    const QStringList dataBefore = vlmtest::dumpFile(dbp::dbFilePath());
    dt::DialogServices services;
    vlmtest::ScriptedPrompter prompter;
    QStringList rows;
    bool clicked = false;
    OnModal<SelectTemplate> drive([&](SelectTemplate* dlg) {
        rows = rowTitles(dlg);
        clicked = clickRow(dlg, QStringLiteral("Meeting"));
        dt::click(dlg->okButton());
    });
    runSelectTemplate();
    QVERIFY(drive.ran());
    // The outline of the template database, without its root row; the
    // collapsed "Meeting" shows no children.
    QCOMPARE(rows, (QStringList{"Meeting", "Trip"}));
    QVERIFY(clicked);
    QCOMPARE(services.calls.filter(QStringLiteral("placeNewItem")), QStringList{"placeNewItem(Meeting)"});
    QCOMPARE(int(services.inserted.size()), 1);
    auto* copy = dynamic_cast<ktTopic*>(services.inserted.front());
    QVERIFY(copy);
    QVERIFY(copy->isExpanded());
    QCOMPARE(copy->id(), -1); // the insertion stores it
    QVERIFY(!copy->parent());
    QCOMPARE(copy->childCount(), 2);
    auto* agenda = dynamic_cast<ktItem*>(copy->childAt(0));
    QCOMPARE(agenda->title(), QStringLiteral("Agenda"));
    QCOMPARE(agenda->firstComment()->plainText(), QStringLiteral("points"));
    QCOMPARE(dynamic_cast<ktItem*>(copy->childAt(1))->firstComment()->plainText(), QStringLiteral("who said what"));
    QCOMPARE(prompter.asked().size(), 0);
    // The template file is read, never written; nothing of it reached the
    // data database (the insertion is the outline window's).
    QCOMPARE(vlmtest::dumpFile(file), before);
    QCOMPARE(vlmtest::dumpFile(dbp::dbFilePath()), dataBefore);
}

void TstTemplates::nothingSelected()
{
    lt::Install install(false);
    makeTemplates(install);
    at::AppDb db;
    dt::DialogServices services;
    vlmtest::ScriptedPrompter prompter;
    bool stayedOpen = false;
    OnModal<SelectTemplate> drive([&](SelectTemplate* dlg) {
        dt::click(dlg->okButton());
        stayedOpen = dlg->isVisible();
        dt::click(dlg->cancelButton());
    });
    runSelectTemplate();
    QVERIFY(drive.ran());
    QVERIFY(stayedOpen);
    QCOMPARE(prompter.last().text, QStringLiteral("Select topic to proceed."));
    QVERIFY(services.inserted.empty());
}

QTEST_MAIN(TstTemplates)
#include "tst_templates.moc"
