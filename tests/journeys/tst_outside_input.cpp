// Journey: files from outside handed to the program through its main
// window. Files dropped onto a row of the outline (a 200 MB sparse file, a
// binary, a FIFO, a device, beside a text file), then a folder imported
// with File / Import Text Files (a folder of 10,000 files, then one that
// holds files that are not text); each refused file is named in a message,
// nothing waits on the FIFO, only what is text comes in, and the file read
// back holds exactly that.
#include "journeyfixture.h"

#include "../scene/dragsim.h"
#include "dialogs/import-dir.h"
#include "model/ktnote.h"
#include "sync/bk-job.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

class TstOutsideInput : public QObject {
    Q_OBJECT
private slots:
    void dropsAndFolderImport();
};

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool writeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

ImportDir* shownImportWindow()
{
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ImportDir*>(t); d && d->isVisible())
            return d;
    return nullptr;
}

// Opens File / Import Text Files, runs it on the folder and waits until the
// job came back; the window, or null when it closed.
ImportDir* importFolder(MainWindow* w, const QString& folder)
{
    QAction* action = jr::menuAction(w, QStringLiteral("&File"), QStringLiteral("Import Text Files"));
    if (!action)
        return nullptr;
    action->trigger();
    ImportDir* dlg = nullptr;
    if (!QTest::qWaitFor([&dlg] { return (dlg = shownImportWindow()) != nullptr; }, 5000)
        || !QTest::qWaitForWindowExposed(dlg))
        return nullptr;
    QPointer<ImportDir> guard(dlg);
    jr::typeInto(dlg->pathEdit, folder);
    dlg->filterEdit->setPlainText(QStringLiteral("*.txt *.log"));
    QTest::mouseClick(dlg->processButton, Qt::LeftButton);
    if (!QTest::qWaitFor([&guard] { return (!guard || !guard->isImporting()) && !dbp::isBKJobRunning(); }, 60000))
        qWarning("the import did not come back");
    QTest::qWait(10);
    return guard.data();
}

QStringList rootTitles(const ktTopic* root)
{
    QStringList out;
    for (snc::cit* c : root->children())
        out << c->title();
    return out;
}

} // namespace

void TstOutsideInput::dropsAndFolderImport()
{
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString sparse = files.filePath("huge.log");
    QVERIFY(writeSparse(sparse, qint64(200) * 1024 * 1024));
    const QString binary = files.filePath("tool.txt");
    QVERIFY(writeBytes(binary, QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10)));
    const QString good = files.filePath("dropnote.txt");
    QVERIFY(writeBytes(good, "first line\nsecond line\n"));
    QStringList dropped{sparse, binary, good};
#ifdef Q_OS_UNIX
    const QString fifo = files.filePath("pipe.txt");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    dropped << fifo << QStringLiteral("/dev/zero");
#endif

    wt::Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    jr::installAsMain(p, true);
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    ktTopic* words = wt::topicTitled(QStringLiteral("Words"));
    QVERIFY(words);
    QTRY_VERIFY(p.scene()->findGItem(words));
    const QStringList before = rootTitles(words->parentTopic());

    // Onto the upper half of the "Words" row.
    OutlineView* view = p.outline()->mainView();
    const QRectF r = p.scene()->findGItem(words)->gItem()->sceneBoundingRect();
    const QPoint at = view->mapFromScene(QPointF(r.center().x(), r.center().y() - r.height() / 4));
    std::unique_ptr<QMimeData> mime(st::fileMime(dropped));
    QVERIFY(st::dragAndDrop(view->viewport(), mime.get(), at));
    QStringList told;
    for (const auto& a : p.prompter.asked())
        told << a.text;
    QStringList expected{
        QStringLiteral("The file '%1' is too large (200.0 MB; the limit for text files is 2.0 MB) and was not read.")
            .arg(sparse),
        QStringLiteral("The file '%1' is not a text file and was not read.").arg(binary)};
#ifdef Q_OS_UNIX
    expected << QStringLiteral("The file '%1' is not a regular file and was not read.").arg(fifo)
             << QStringLiteral("The file '/dev/zero' is not a regular file and was not read.");
#endif
    QCOMPARE(told, expected);
    QStringList after = before;
    after.insert(before.indexOf(QStringLiteral("Words")), QStringLiteral("dropnote"));
    QCOMPARE(rootTitles(words->parentTopic()), after);

    // A folder of 10,000 files stops at the 501st entry and keeps nothing.
    const QString many = files.filePath("many");
    for (int i = 0; i < 10000; ++i)
        QVERIFY(writeBytes(many + QStringLiteral("/f%1.txt").arg(i), QByteArray::number(i)));
    QTRY_VERIFY(p.scene()->findGItem(words));
    QVERIFY(jr::clickRow(p, words));
    ImportDir* dlg = importFolder(w, many);
    QVERIFY(dlg);
    QCOMPARE(p.prompter.last().text, QStringLiteral("Reached limit on files import 501"));
    QCOMPARE(rootTitles(words->parentTopic()), after);
    QTest::mouseClick(dlg->cancelButton, Qt::LeftButton);

    // A folder with files that are not text: the text comes in, the others
    // are named.
    const QString mixed = files.filePath("mixed");
    QVERIFY(writeBytes(mixed + "/a.txt", "alpha"));
    QVERIFY(writeBytes(mixed + "/sub/b.log", "beta"));
    QVERIFY(writeBytes(mixed + "/sub/c.txt", QByteArray("\0\0\0\0", 4)));
    QVERIFY(writeSparse(mixed + "/big.log", qint64(200) * 1024 * 1024));
    const int asked = p.prompter.asked().size();
    QVERIFY(!importFolder(w, mixed));
    QCOMPARE(p.prompter.asked().size(), asked + 1);
    QStringList lines = p.prompter.last().text.split('\n');
    lines.sort();
    QStringList expectedLines{
        QStringLiteral("The file '%1' is not a text file and was not read.").arg(mixed + "/sub/c.txt"),
        QStringLiteral("The file '%1' is too large (200.0 MB; the limit for text files is 2.0 MB) and was not read.")
            .arg(mixed + "/big.log")};
    expectedLines.sort();
    QCOMPARE(lines, expectedLines);
    const QString importedTitle = QStringLiteral("Text imported '%1'").arg(mixed);
    QTRY_VERIFY(wt::topicTitled(importedTitle));
    QCOMPARE(p.prompter.problems(), QStringList());

    // Read back from the file.
    p.stop();
    VlmDB db;
    QVERIFY(db.open(QStringLiteral("journey-reopen"), wt::defaultDbPath(p.root), false) && db.loadTree());
    const auto titled = [&db](const QString& title) {
        std::vector<ktItem*> all;
        db.root()->collectDescendants(all);
        for (ktItem* i : all)
            if (i->title() == title)
                return i;
        return static_cast<ktItem*>(nullptr);
    };
    ktItem* notes = titled(QStringLiteral("dropnote"));
    QVERIFY(notes && notes->firstComment());
    QCOMPARE(notes->firstComment()->plainText(), QStringLiteral("first line\nsecond line"));
    for (const char* refused : {"huge", "tool", "pipe", "zero", "big.log", "c.txt"})
        QVERIFY2(!titled(QLatin1String(refused)), refused);
    auto* imported = dynamic_cast<ktTopic*>(titled(importedTitle));
    QVERIFY(imported);
    QCOMPARE(imported->childCount(), 2);
    QVERIFY(titled(QStringLiteral("a.txt")) && titled(QStringLiteral("b.log")));
    QCOMPARE(titled(QStringLiteral("b.log"))->firstComment()->plainText(), QStringLiteral("beta"));
    db.close();
}

QTEST_MAIN(TstOutsideInput)
#include "tst_outside_input.moc"
