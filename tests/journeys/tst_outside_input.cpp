// Journey: files from outside handed to the program through its main
// window. Files dropped onto a row of the outline (a 200 MB sparse file, a
// binary, a FIFO, a device, beside a text file), then a folder imported
// with File / Import Text Files (a folder of 10,000 files, then one that
// holds files that are not text); each refused file is named in a message,
// nothing waits on the FIFO, only what is text comes in, and the file read
// back holds exactly that.
#include "journeyfixture.h"

#include "../scene/dragsim.h"
#include "dialog-settle.h"
#include "dialogs/import-dir.h"
#include "faults.h"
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

using vlmtest::writeBytes;
using vlmtest::writeSparse;

// Opens File / Import Text Files, runs it on the folder and waits until the
// job came back; *window is the import window then, or null when it closed.
// A window that never shows or a job that never comes back fails the test.
void importFolder(MainWindow* w, const QString& folder, QPointer<ImportDir>* window)
{
    window->clear();
    ImportDir* dlg = jr::openImportWindow(w, QStringLiteral("Import Text Files"));
    QVERIFY2(dlg, "File / Import Text Files showed no import window");
    QPointer<ImportDir> guard(dlg);
    jr::typeInto(dlg->pathEdit, folder);
    dlg->filterEdit->setPlainText(QStringLiteral("*.txt *.log"));
    QTest::mouseClick(dlg->processButton, Qt::LeftButton);
    QVERIFY2(vlmtest::waitFor([&guard] { return (!guard || !guard->isImporting()) && !dbp::isBKJobRunning(); }),
             qPrintable(QStringLiteral("the import of '%1' did not come back").arg(folder)));
    QVERIFY(vlmtest::settleModel());
    *window = guard;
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
    MainWindow* w = jr::startOnSample(p);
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
    QPointer<ImportDir> dlg;
    importFolder(w, many, &dlg);
    if (QTest::currentTestFailed())
        return;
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
    importFolder(w, mixed, &dlg);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!dlg);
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
