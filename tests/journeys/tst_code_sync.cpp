// Journey: a small folder of sources synced as a code folder. Imported
// with File / Import C-Project next to "Words"; then a file is changed
// and one added on disk while another file's note is edited in the note
// view; "Sync Code" from the row's context menu shows both sides in its
// dialog and syncs: the disk holds the note's text, the outline the disk's
// files. Closed and read back from the file.
#include "journeyfixture.h"

#include "dialogs/code-sync-dlg.h"
#include "dialogs/import-dir.h"
#include "editors/card-holder.h"
#include "model/ktnote.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

class TstCodeSync : public QObject {
    Q_OBJECT
private slots:
    void editedOnBothSides();
};

namespace {

bool writeFile(const QString& path, const QByteArray& text, const QDateTime& modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return f.open(QIODevice::ReadWrite) && f.setFileTime(modified, QFileDevice::FileModificationTime);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

ktTopic* childTitled(const ktTopic* parent, const QString& title)
{
    for (snc::cit* c : parent->children())
        if (auto* t = dynamic_cast<ktTopic*>(c); t && t->title() == title)
            return t;
    return nullptr;
}

QString noteOf(const ktItem* item)
{
    return item && item->firstComment() ? item->firstComment()->plainText() : QStringLiteral("<no note>");
}

} // namespace

void TstCodeSync::editedOnBothSides()
{
    // Times the user makes: the edits come a minute after the import.
    vlmtest::FixedClock clock(QDateTime::currentDateTimeUtc().addSecs(3600));
    QTemporaryDir sources;
    QVERIFY(sources.isValid());
    const QString top = sources.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(top + "/main.cpp", "int main() {}\n", clock.now().addSecs(-7200)));
    QVERIFY(writeFile(top + "/lib/util.h", "#pragma once\n", clock.now().addSecs(-7200)));

    wt::Program p;
    MainWindow* w = jr::startOnSample(p);
    QVERIFY(w);
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    ktTopic* words = wt::topicTitled(QStringLiteral("Words"));
    QVERIFY(words);
    QTRY_VERIFY(p.scene()->findGItem(words));
    QVERIFY(jr::clickRow(p, words));

    // File / Import C-Project: its window takes the folder.
    ImportDir* dlg = jr::openImportWindow(w, QStringLiteral("Import C-Project"));
    QVERIFY(dlg);
    QPointer<ImportDir> guard(dlg);
    jr::typeInto(dlg->pathEdit, top);
    QTest::mouseClick(dlg->processButton, Qt::LeftButton);
    VLM_TRY_VERIFY(guard.isNull() || !guard->isVisible());
    ktTopic* code = wt::topicTitled(QStringLiteral("src/"));
    QVERIFY(code && code->hasCodeRoot());
    QCOMPARE(code->parentTopic(), words->parentTopic());
    ktTopic* lib = childTitled(code, QStringLiteral("lib/"));
    ktTopic* util = lib ? childTitled(lib, QStringLiteral("util.h")) : nullptr;
    ktTopic* mainFile = childTitled(code, QStringLiteral("main.cpp"));
    QVERIFY(util && mainFile);
    QCOMPARE(noteOf(mainFile), QStringLiteral("int main() {}"));

    // A minute later: "util.h" edited in the note view...
    clock.advance(60);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Opened down to the file with double clicks.
    for (ktTopic* folder : {code, lib}) {
        QTRY_VERIFY(p.scene()->findGItem(folder));
        if (folder->isExpanded())
            continue;
        OutlineView* v = p.outline()->mainView();
        const QPointF at = p.scene()->findGItem(folder)->gItem()->sceneBoundingRect().center();
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->mapFromScene(at));
        QTRY_VERIFY(folder->isExpanded());
    }
    QTRY_VERIFY(p.scene()->findGItem(util));
    QVERIFY(jr::clickRow(p, util));
    QVERIFY(wt::clickTab(w->mainTabs(), op_NOTE));
    QCOMPARE(w->mainCard()->item(), static_cast<ktItem*>(util));
    QTextEdit* edit = w->mainCard()->noteEdit();
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, QStringLiteral("int helper();"));
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QTRY_VERIFY(noteOf(util).contains(QStringLiteral("int helper();")));
    // ... while on disk "main.cpp" changes and "extra.cpp" comes.
    QVERIFY(writeFile(top + "/main.cpp", "int main() { return 1; }\n", clock.now()));
    QVERIFY(writeFile(top + "/extra.cpp", "int extra;\n", clock.now()));
    clock.advance(60);

    // "Sync Code" from the code folder's context menu.
    QTRY_VERIFY(p.scene()->findGItem(code));
    ProtoGItem* row = p.scene()->findGItem(code);
    OutlineView* view = p.outline()->mainView();
    QStringList labels;
    QStringList localRows;
    QStringList diskRows;
    QStringList menu;
    jr::ModalScript script([&](QWidget* modal) {
        if (auto* sync = qobject_cast<CodeSyncDlg*>(modal)) {
            labels << sync->localLabel->text() << sync->diskLabel->text();
            localRows = wt::rowTitles(sync->localScene);
            diskRows = wt::rowTitles(sync->diskScene);
            QTest::mouseClick(sync->syncButton, Qt::LeftButton);
        } else {
            modal->close();
        }
    });
    ot::onPopupMenu([&menu](QMenu* m) {
        menu = ot::menuEntries(m);
        ot::chooseEntry(m, QStringLiteral("Sync Code"));
    });
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->mapFromScene(row->gItem()->sceneBoundingRect().center()));
    QTRY_COMPARE(script.seen, QStringList{"CodeSyncDlg"});
    QVERIFY2(menu.contains(QStringLiteral("Sync Code")), qPrintable(menu.join(',')));
    QCOMPARE(labels, (QStringList{"Local modifications [1]", "Disk modifications [2]"}));
    // The lists show the items themselves, one row each.
    QCOMPARE(localRows, QStringList{"util.h"});
    QCOMPARE(diskRows, (QStringList{"extra.cpp", "main.cpp"}));
    QCOMPARE(p.prompter.problems(), QStringList());

    // Both sides hold the union.
    QVERIFY(readFile(top + "/lib/util.h").contains("int helper();"));
    QCOMPARE(noteOf(mainFile), QStringLiteral("int main() { return 1; }"));
    QVERIFY(childTitled(code, QStringLiteral("extra.cpp")));
    const int codeId = code->id();

    p.stop();
    const QString file = wt::defaultDbPath(p.root);
    VlmDB db;
    QVERIFY(db.open(QStringLiteral("journey-reopen"), file, false) && db.loadTree());
    auto* stored = dynamic_cast<ktTopic*>(db.itemById(codeId));
    QVERIFY(stored);
    QCOMPARE(noteOf(childTitled(stored, QStringLiteral("main.cpp"))), QStringLiteral("int main() { return 1; }"));
    QCOMPARE(noteOf(childTitled(stored, QStringLiteral("extra.cpp"))), QStringLiteral("int extra;"));
    ktTopic* storedLib = childTitled(stored, QStringLiteral("lib/"));
    QVERIFY(storedLib);
    QVERIFY(noteOf(childTitled(storedLib, QStringLiteral("util.h"))).contains(QStringLiteral("int helper();")));
    db.close();
}

QTEST_MAIN(TstCodeSync)
#include "tst_code_sync.moc"
