// Template selection: the template database next to the program is read
// under a detached topic, shown without its root row, and a copy of the
// picked topic goes to the outline window's new-item insertion. The import
// of the template file is the database layer's import door; here a small
// reader stands behind it.
#include "dialogsfixture.h"

#include "datadb.h"
#include "db-dump.h"
#include "db/dbp-lifecycle.h"
#include "db/vlm-db.h"
#include "dialogs/select-template.h"
#include "model/ktnote.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using dt::OnModal;

namespace {

// Reads a database file and places a copy of its root folder under the
// parent, as the import door does (without storing: the parent is detached).
ktTopic* readTemplateFile(const QString& path, ktTopic* parent, int index, const QString& title)
{
    ktTopic* placed = nullptr;
    {
        VlmDB source;
        if (source.open(QStringLiteral("template-read"), path, false) && source.verifyMetadata()
            && source.loadTree()) {
            placed = new ktTopic(title.isEmpty() ? QStringLiteral("`Imported from ") + path : title);
            for (snc::cit* c : source.root()->children())
                if (auto* item = dynamic_cast<ktItem*>(c))
                    placed->appendChild(item->clone());
            if (!parent->insertChild(placed, index)) {
                placed->release();
                placed = nullptr;
            }
        }
        source.close();
    }
    return placed;
}

class ImportDoor {
public:
    ImportDoor() { dbp::setJobStarters({}, readTemplateFile); }
    ~ImportDoor() { dbp::setJobStarters({}, {}); }
};

QTreeWidgetItem* rowTitled(QTreeWidget* tree, const QString& title)
{
    const QList<QTreeWidgetItem*> rows = tree->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
    return rows.isEmpty() ? nullptr : rows.first();
}

void clickRow(QTreeWidget* tree, QTreeWidgetItem* row)
{
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(row).center());
    QCOMPARE(tree->currentItem(), row);
}

} // namespace

class TstTemplates : public QObject {
    Q_OBJECT

private slots:
    void init() { m_live = snc::smart_counter::liveObjects(); }
    void cleanup()
    {
        dbp::closeDataDB(false);
        QCOMPARE(snc::smart_counter::liveObjects(), m_live);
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

    int m_live = 0;
};

void TstTemplates::noTemplateFile_data()
{
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("door");
    QTest::newRow("no file") << false << true;
    QTest::newRow("the import refuses it") << true << false;
}

void TstTemplates::noTemplateFile()
{
    QFETCH(bool, file);
    QFETCH(bool, door);
    lt::Install install(false);
    if (file)
        makeTemplates(install);
    at::AppDb db;
    dt::DialogServices services;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    std::unique_ptr<ImportDoor> importDoor(door ? new ImportDoor : nullptr);
    OnModal<SelectTemplate> drive([](SelectTemplate* dlg) { dlg->reject(); });
    runSelectTemplate();
    QVERIFY(!drive.ran());
    QCOMPARE(prompter.asked().size(), 1);
    QCOMPARE(prompter.last().text, QStringLiteral("Failed to load template data."));
    QVERIFY(services.inserted.empty());
}

void TstTemplates::pickedTopicIsCopiedExpanded()
{
    lt::Install install(false);
    makeTemplates(install);
    const QString file = install.path() + QStringLiteral("/v6-templates.n8d");
    const QStringList before = vlmtest::dumpFile(file);
    at::AppDb db;
    dt::DialogServices services;
    vlmtest::ScriptedPrompter prompter;
    ImportDoor door;
    QStringList topRows;
    OnModal<SelectTemplate> drive([&](SelectTemplate* dlg) {
        for (int i = 0; i < dlg->view->topLevelItemCount(); ++i)
            topRows << dlg->view->topLevelItem(i)->text(0);
        QTreeWidgetItem* meeting = rowTitled(dlg->view, QStringLiteral("Meeting"));
        QVERIFY(meeting);
        QVERIFY(!meeting->isExpanded());
        clickRow(dlg->view, meeting);
        dt::click(dlg->okButton);
    });
    runSelectTemplate();
    QVERIFY(drive.ran());
    // The outline of the template database, without its root row.
    QCOMPARE(topRows, (QStringList{"Meeting", "Trip"}));
    QCOMPARE(services.calls.filter(QStringLiteral("insertNewItem")), QStringList{"insertNewItem(Meeting)"});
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
    // The template file is read, never written.
    QCOMPARE(vlmtest::dumpFile(file), before);
}

void TstTemplates::nothingSelected()
{
    lt::Install install(false);
    makeTemplates(install);
    at::AppDb db;
    dt::DialogServices services;
    vlmtest::ScriptedPrompter prompter;
    ImportDoor door;
    bool stayedOpen = false;
    OnModal<SelectTemplate> drive([&](SelectTemplate* dlg) {
        dt::click(dlg->okButton);
        stayedOpen = dlg->isVisible();
        dt::click(dlg->cancelButton);
    });
    runSelectTemplate();
    QVERIFY(drive.ran());
    QVERIFY(stayedOpen);
    QCOMPARE(prompter.last().text, QStringLiteral("Select topic to proceed."));
    QVERIFY(services.inserted.empty());
}

QTEST_MAIN(TstTemplates)
#include "tst_templates.moc"
