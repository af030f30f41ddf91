// Shared utilities: folder list and file names, file operations that
// replace, palette and names, URL handling, the wait cursor, the guarded call.
#include "db/db-paths.h"
#include "dbfixture.h"
#include "frame/app-paths.h"
#include "frame/file-ops.h"
#include "frame/guarded-call.h"
#include "frame/item-look.h"
#include "frame/prompter.h"
#include "frame/stored-names.h"
#include "frame/url-opener.h"
#include "frame/utils-img.h"
#include "frame/wait-cursor.h"
#include "model/graph-config.h"
#include "snc/snc.h"
#include "testsupport.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QtTest>

#include <unistd.h>
#include <csignal>
#include <cstdlib>

using namespace dbtest;

namespace {
// The default content makes the file non-empty. An existing file is overwritten, which the tests
// use to change a source between two operations.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    // Opening a file for writing does not create missing folders, so the path to it is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path, bytes);
}

void setFlag(int* p)
{
    *p = 42;
}
// All the helpers take an int pointer, used or not, so that they fit the one signature the guarded
// call is given.
void crash(int*)
{
    std::raise(SIGSEGV);
}
void abortNow(int*)
{
    std::abort();
}
// Reports through the pointer what the inner guard returned: 1 if it claimed success, 2 if it
// caught the fault. The crash itself writes nothing, so 2 can only come from here.
void nestedCrash(int* p)
{
    *p = dbp::guardedPanelCall(&crash, p) ? 1 : 2;
}
} // namespace

// The class holds no state of its own, but some tests change settings that outlast a function,
// such as the URL opener and the path override. Each of these puts its setting back before it
// ends.
class TstUtils : public QObject {
    Q_OBJECT

private slots:
    void databaseFolderList()
    {
        vlmtest::TempDataRoot root;
        vlmtest::MessageCapture log;
        // The leftover entry shows that the list is replaced and not appended to. With no database
        // folder made yet, the default name is listed all the same.
        QStringList names{QStringLiteral("stale")};
        dbp::databaseFolders(names);
        QCOMPARE(names, QStringList{QStringLiteral("default")});

        const QString dbs = dbp::appDataRootDir() + QStringLiteral("dbs/");
        // Made out of order on purpose. The result is sorted, except that the default comes first
        // even though Alpha and beta would sort before it.
        touch(dbs + QStringLiteral("zeta/v6-velmora.n8d"));
        touch(dbs + QStringLiteral("Alpha/v6-velmora.n8d"));
        touch(dbs + QStringLiteral("beta/v6-velmora.n8d"));
        // A folder without a database is left out and logged. It is made after the first call, so
        // the count of 1 below belongs to the second call alone. The plain file beside it is not
        // listed either.
        QDir().mkpath(dbs + QStringLiteral("hollow"));
        touch(dbs + QStringLiteral("not-a-folder.n8d"));
        dbp::databaseFolders(names);
        QCOMPARE(names, (QStringList{QStringLiteral("default"), QStringLiteral("Alpha"), QStringLiteral("beta"),
                                     QStringLiteral("zeta")}));
        QCOMPARE(log.count(QStringLiteral("database folder empty hollow")), 1);
    }

    void databaseFilePath()
    {
        vlmtest::TempDataRoot root;
        dbp::setMediaBaseDir(root.path());
        QCOMPARE(dbp::dbFilePath(), root.path() + QStringLiteral("/v6-velmora.n8d"));
        // The override wins over the base folder as a complete path, file name included. Setting
        // an empty string lifts it, and the base folder applies again.
        dbp::setDbFilePathOverride(QStringLiteral("/elsewhere/mine.n8d"));
        QCOMPARE(dbp::dbFilePath(), QStringLiteral("/elsewhere/mine.n8d"));
        dbp::setDbFilePathOverride(QString());
        QCOMPARE(dbp::dbFilePath(), root.path() + QStringLiteral("/v6-velmora.n8d"));
        // Reset because the temporary folder disappears with this function and later tests must
        // not build paths into it.
        dbp::setMediaBaseDir(QString());
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString() << QStringLiteral("v6-velmora.nvz");
        // The suffix is trimmed before it is judged: three blanks count as no suffix and get no
        // dash, while " 2 " becomes "2" and gives the ending "-2".
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("v6-velmora.nvz");
        QTest::newRow("padded") << QStringLiteral(" 2 ") << QStringLiteral("v6-velmora-2.nvz");
    }
    void fileNames()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        QCOMPARE(dbp::archiveFileName(suffix), name);
        QCOMPARE(dbp::imageFileFilter(), QStringLiteral("Images (*.png *.xpm *.jpg *.bmp *.PNG *.XPM *.JPG *.BMP)"));
    }

    void fileOperationsReplace()
    {
        vlmtest::TempDataRoot root;
        vlmtest::MessageCapture log;
        const QString a = root.file(QStringLiteral("a.txt"));
        const QString b = root.file(QStringLiteral("b.txt"));
        touch(a, "new");
        // The target exists beforehand. QFile::copy and QFile::rename do not overwrite an existing
        // file, so success here means the old target was removed first.
        touch(b, "old");
        QVERIFY(dbp::copyFileOver(a, b));
        QCOMPARE(fileBytes(b), QByteArray("new"));
        QCOMPARE(fileBytes(a), QByteArray("new"));

        touch(a, "newer");
        // After the rename the new content is under the target name and the source is gone,
        // whereas the copy above left its source in place.
        QVERIFY(dbp::renameFileOver(a, b));
        QCOMPARE(fileBytes(b), QByteArray("newer"));
        QVERIFY(!QFile::exists(a));
        QVERIFY(log.errors().isEmpty());

        // A target that cannot be deleted (a folder with content) stops the
        // copy before anything is written.
        const QString blocked = root.file(QStringLiteral("blocked"));
        // The file inside keeps the folder from being deleted as a plain target, which makes the
        // operation stop at its first step.
        touch(blocked + QStringLiteral("/inside"));
        QVERIFY(!dbp::copyFileOver(b, blocked));
        QVERIFY(log.contains(QStringLiteral("failed to delete while copying over ") + blocked));
        QVERIFY(!dbp::renameFileOver(b, blocked));
        QVERIFY(log.contains(QStringLiteral("failed to delete while renaming over ") + blocked));
        // The refused rename must leave its source behind, otherwise the content would be lost on
        // both sides.
        QVERIFY(QFile::exists(b));
        // Here the target is free and the source is missing, so the failure comes from the copy
        // step and is logged with a different text.
        QVERIFY(!dbp::copyFileOver(root.file(QStringLiteral("missing")), root.file(QStringLiteral("c"))));
        QVERIFY(log.contains(QStringLiteral("failed to copy file")));

        QVERIFY(dbp::deleteRecursively(blocked));
        QVERIFY(!QFileInfo::exists(blocked));
        // Deleting a path that no longer exists counts as success: what matters is that it is gone
        // afterwards.
        QVERIFY(dbp::deleteRecursively(blocked));
    }

    // A file put over itself, by whatever name, is refused and stays.
    void fileOperationsRefuseTheSameFile_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("same path") << QStringLiteral("a.txt");
        QTest::newRow("through ..") << QStringLiteral("sub/../a.txt");
        QTest::newRow("symbolic link") << QStringLiteral("link.txt");
        QTest::newRow("hard link") << QStringLiteral("hard.txt");
    }
    void fileOperationsRefuseTheSameFile()
    {
        QFETCH(QString, spelling);
        vlmtest::TempDataRoot root;
        vlmtest::MessageCapture log;
        const QString a = root.file(QStringLiteral("a.txt"));
        touch(a, "kept");
        // The folder has to exist, because the system resolves "sub/../a.txt" by really passing
        // through it.
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("sub"))));
        QVERIFY(QFile::link(a, root.file(QStringLiteral("link.txt"))));
        // QFile::link makes symbolic links on Unix, so the hard link needs the system call, which
        // returns 0 on success. A hard link is an equal second name with no target to follow, so
        // comparing resolved paths would not show that both names mean one file.
        QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(root.file(QStringLiteral("hard.txt"))).constData()),
                 0);
        const QString other = root.file(spelling);
        // Tried in both directions with both operations. Since the target is deleted before the
        // source is put in its place, accepting any of these calls could destroy the only content.
        QVERIFY(!dbp::copyFileOver(a, other));
        QVERIFY(!dbp::copyFileOver(other, a));
        QVERIFY(!dbp::renameFileOver(other, a));
        QVERIFY(!dbp::renameFileOver(a, other));
        QCOMPARE(fileBytes(a), QByteArray("kept"));
        QCOMPARE(fileBytes(other), QByteArray("kept"));
        QVERIFY(log.contains(QStringLiteral("a file over itself")));
    }

    void palette()
    {
        QCOMPARE(dbp::paletteColor(0).rgba(), 0xff000000u);
        QCOMPARE(dbp::paletteColor(6).rgba(), 0xff008080u);
        QCOMPARE(dbp::paletteColor(13).rgba(), 0xffff00ffu);
        QCOMPARE(dbp::paletteColor(18).rgba(), 0xffffffafu);
        // 18 is the last index tested with a colour of its own; 19 and -1 lie outside and fall
        // back to opaque black instead of reading past the table.
        QCOMPARE(dbp::paletteColor(19).rgba(), 0xff000000u);
        QCOMPARE(dbp::paletteColor(-1).rgba(), 0xff000000u);
        QCOMPARE(dbp::colorName(0), QStringLiteral("Black"));
        QCOMPARE(dbp::colorName(13), QStringLiteral("Fuchsia"));
        QCOMPARE(dbp::colorName(15), QStringLiteral("White"));
        // The names end earlier than the colours: 16 has no name, although 18 above still has a
        // colour.
        QCOMPARE(dbp::colorName(16), QStringLiteral("Undefined"));
        QCOMPARE(dbp::colorName(-3), QStringLiteral("Undefined"));
        for (int i = 0; i < dbp::kPaletteSize; ++i)
            QCOMPARE(dbp::paletteColor(i).alpha(), 255);
    }

    void contrast_data()
    {
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("text");
        // The backgrounds up to "gui gray" get plain white or black text. Simple inversion would
        // give this navy 0xff7f7f3f, hard to read on it.
        QTest::newRow("navy") << 0xff8080c0u << 0xffffffffu;
        QTest::newRow("teal") << 0xff008080u << 0xffffffffu;
        QTest::newRow("gui blue") << 0xff316ac5u << 0xffffffffu;
        QTest::newRow("dark gray") << 0xff404040u << 0xffffffffu;
        QTest::newRow("green") << 0xff80c080u << 0xff000000u;
        QTest::newRow("fuchsia") << 0xffff00ffu << 0xff000000u;
        QTest::newRow("gui gray") << 0xffb6bdd2u << 0xff000000u;
        // A colour outside the list is inverted channel by channel: 0x12, 0x34 and 0x56 become
        // 0xed, 0xcb and 0xa9, each the difference from 0xff. White turns black in the same way.
        QTest::newRow("unlisted") << 0xff123456u << 0xffedcba9u;
        QTest::newRow("white unlisted") << 0xffffffffu << 0xff000000u;
        // Alpha is part of the compared value: a translucent navy is inverted.
        QTest::newRow("translucent navy") << 0x808080c0u << 0xff7f7f3fu;
    }
    void contrast()
    {
        QFETCH(uint, background);
        QFETCH(uint, text);
        // fromRgba keeps the alpha byte, which building a QColor directly from the number would
        // drop; the translucent case depends on it. The text colour comes back opaque in every
        // row.
        QCOMPARE(dbp::contrastColor(QColor::fromRgba(background)).rgba(), text);
    }

    // Lightening by 300 triples the HSV value and keeps hue and saturation
    // while the value stays below 256; beyond, the saturation gives way.
    // Only pure black becomes white.
    void lighter_data()
    {
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<QRgb>("lighter");
        // Three times a value of 0 is still 0, so black needs a case of its own.
        QTest::newRow("pure black") << qRgb(0, 0, 0) << qRgb(255, 255, 255);
        QTest::newRow("nearly black") << qRgb(1, 0, 0) << qRgb(3, 0, 0);
        // The value 0x40 = 64 becomes 192 = 0xc0, and the other channels keep their ratio: 0x20 to
        // 0x60 and 0x10 to 0x30.
        QTest::newRow("dark brown") << qRgb(0x40, 0x20, 0x10) << qRgb(0xc0, 0x60, 0x30);
        // The value 0xc0 = 192 would become 576, which is 321 above 255. The saturation is only 85
        // of 255, so taking the excess off leaves none, and the result is white.
        QTest::newRow("light grey-blue") << qRgb(0x80, 0x80, 0xc0) << qRgb(255, 255, 255);
        QTest::newRow("white") << qRgb(255, 255, 255) << qRgb(255, 255, 255);
    }
    void lighter()
    {
        QFETCH(QRgb, color);
        QFETCH(QRgb, lighter);
        const QColor out = dbp::lighterColor(QColor::fromRgb(color));
        // Checked separately because rgb() reports full alpha whatever the colour holds.
        QCOMPARE(out.alpha(), 255);
        QCOMPARE(out.rgb(), lighter);
    }

    void names()
    {
        // -1 has a name of its own, while other numbers outside the list, 0 and -2 among them,
        // give an empty string. Callers can therefore tell "unknown" from "no such kind".
        QCOMPARE(dbp::viewKindName(-1), QStringLiteral("unknown"));
        QCOMPARE(dbp::viewKindName(1), QStringLiteral("classic"));
        QCOMPARE(dbp::viewKindName(9), QStringLiteral("i-card"));
        QCOMPARE(dbp::viewKindName(13), QStringLiteral("plan-WBS"));
        QCOMPARE(dbp::viewKindName(15), QStringLiteral("n-wspace"));
        QVERIFY(dbp::viewKindName(0).isEmpty());
        QVERIFY(dbp::viewKindName(16).isEmpty());
        QVERIFY(dbp::viewKindName(-2).isEmpty());
        QCOMPARE(dbp::tagKindName(0), QStringLiteral("Tags.."));
        QCOMPARE(dbp::tagKindName(2), QStringLiteral("C++Doxy"));
        QCOMPARE(dbp::tagKindName(4), QStringLiteral("Words"));
        QVERIFY(dbp::tagKindName(5).isEmpty());
        // The order is part of the comparison, so a reordered list fails too.
        QCOMPARE(dbp::graphvizLayouts(), (QStringList{QStringLiteral("fdp"), QStringLiteral("dot"),
                                                      QStringLiteral("osage"), QStringLiteral("twopi"),
                                                      QStringLiteral("circo"), QStringLiteral("neato")}));
        // Blanks around the name are ignored, but upper and lower case are not.
        QVERIFY(dbp::isGraphLayoutAvailable(QStringLiteral("  dot ")));
        QVERIFY(!dbp::isGraphLayoutAvailable(QStringLiteral("Dot")));
        QVERIFY(!dbp::isGraphLayoutAvailable(QString()));
    }

    void fontsAndRects()
    {
        vlmtest::MessageCapture log;
        QFont f;
        f.setPointSize(10);
        // The low bits are style flags and bits 6 and 7 hold a size code. Code 3 adds 8 points, 10
        // to 18; codes 1 and 2 add 4 and 6, as checked below. Weights 75 and 50 are bold and
        // normal.
        dbp::applyFontAttributes(0x1 | 0x2 | 0x8 | (3u << 6), f);
        QCOMPARE(f.pointSize(), 18);
        QCOMPARE(f.weight(), 75);
        QVERIFY(f.italic() && f.underline() && !f.strikeOut());
        // Flags are set outright, so the styles missing from this call are switched off. The size
        // is only ever added to: code 0 leaves 18 and does not go back to 10.
        dbp::applyFontAttributes(0x4, f);
        QCOMPARE(f.pointSize(), 18);
        QCOMPARE(f.weight(), 50);
        QVERIFY(!f.italic() && !f.underline() && f.strikeOut());
        QCOMPARE(dbp::fontSizeDelta(1), 4);
        QCOMPARE(dbp::fontSizeDelta(2), 6);
        QCOMPARE(dbp::fontSizeDelta(0), 0);
        QVERIFY(log.contains(QStringLiteral("INVALID font size")));

        // Both numbers start non-zero, so that clearing them can be seen.
        quint32 pair[2] = {0x4u | (3u << 6), 12u};
        dbp::zeroPair(pair);
        QCOMPARE(pair[0], 0u);
        QCOMPARE(pair[1], 0u);

        dbp::RectEdges e;
        // Right and bottom are cut from the full sums: 1.9 + 3.5 = 5.4 gives 5 and 2.9 + 4.5 = 7.4
        // gives 7. Adding parts already cut would give 4 and 6.
        dbp::rectToEdges(QRectF(1.9, 2.9, 3.5, 4.5), e);
        QCOMPARE(e.left, 1);
        QCOMPARE(e.top, 2);
        QCOMPARE(e.right, 5);
        QCOMPARE(e.bottom, 7);
        // Negative edges are cut towards zero: -1.5 becomes -1, where rounding down would give -2,
        // and a bottom edge of -0.3 becomes 0.
        dbp::rectToEdges(QRectF(-1.5, -0.5, 1.0, 0.2), e);
        QCOMPARE(e.left, -1);
        QCOMPARE(e.top, 0);
        QCOMPARE(e.right, 0);
        QCOMPARE(e.bottom, 0);
        QVERIFY(dbp::identityDiffHasPos(0x1000 | 0x1));
        // 0x2fff sets every lower bit and the next higher one but not 0x1000, so only that single
        // bit decides.
        QVERIFY(!dbp::identityDiffHasPos(0x2fff));
    }

    void extract_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("between words") << QStringLiteral("see http://a.example/x?q=1 now") << QStringLiteral("http://a.example/x?q=1");
        QTest::newRow("www at end") << QStringLiteral("go www.example.org") << QStringLiteral("www.example.org");
        // Only the first line is searched, so an address further down is not found.
        QTest::newRow("second line only") << QStringLiteral("nothing here\nhttp://b.example") << QString();
        // The kinds of prefix are tried in turn over the line, so http wins although the https
        // address stands before it.
        QTest::newRow("http before https") << QStringLiteral("https://s.example http://p.example") << QStringLiteral("http://p.example");
        // A tab ends the address just as a blank does.
        QTest::newRow("https") << QStringLiteral("x https://s.example/a\tb") << QStringLiteral("https://s.example/a");
        // The prefix is matched with its case, so capitals are not recognised.
        QTest::newRow("case") << QStringLiteral("HTTP://upper.example") << QString();
        QTest::newRow("none") << QStringLiteral("plain words") << QString();
    }
    void extract()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QCOMPARE(dbp::extractUrl(text), url);
    }

    void openGoesThroughTheOpener()
    {
        QList<QUrl> opened;
        // The lambda refers to the local list, so the opener has to be taken out before this
        // function returns.
        dbp::setUrlOpener([&opened](const QUrl& u) { opened << u; });
        // An address without a scheme is given http; otherwise QUrl would take the host for part
        // of a path. The blank in it does not keep it from being opened.
        dbp::openUrl(QStringLiteral("www.example.org/a b"));
        dbp::openUrl(QStringLiteral("https://example.org/x"));
        dbp::setUrlOpener(nullptr);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[0].scheme(), QStringLiteral("http"));
        QCOMPARE(opened[0].host(), QStringLiteral("www.example.org"));
        QCOMPARE(opened[1], QUrl(QStringLiteral("https://example.org/x")));
        vlmtest::MessageCapture log;
        // No opener is set any more, so the address ends up as a line in the log.
        dbp::openUrl(QStringLiteral("http://dropped.example"));
        QVERIFY(log.contains(QStringLiteral("dropped.example")));
    }

    void errorBoxGoesThroughThePrompter()
    {
        vlmtest::ScriptedPrompter prompter;
        dbp::showErrorBox(QStringLiteral("disk full"));
        QCOMPARE(boxTexts(prompter, "error"), QStringList{QStringLiteral("disk full")});
    }

    void waitCursorForTheScope()
    {
        // Override cursors belong to the GUI application, so the checks below mean nothing with a
        // plain core application.
        QVERIFY(qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
        QVERIFY(!QGuiApplication::overrideCursor());
        {
            dbp::WaitCursor wait;
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            {
                // Qt keeps override cursors on a stack. The end of the inner scope must remove
                // just its own entry, leaving the outer wait cursor in place until that scope ends
                // as well.
                dbp::WaitCursor inner;
            }
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void guardedCall()
    {
        vlmtest::MessageCapture log;
        struct sigaction before = {};
        // With a null second argument sigaction only reads the current handler. It is compared at
        // the end to show that the guard puts back what it found.
        sigaction(SIGSEGV, nullptr, &before);

        int value = 0;
        QVERIFY(dbp::guardedPanelCall(&setFlag, &value));
        QCOMPARE(value, 42);
        QVERIFY(!dbp::guardedPanelCall(&crash, &value));
        // The signal number is part of the message, which tells a segmentation fault from an
        // abort.
        QVERIFY(log.contains(QStringLiteral("aborted: %1").arg(SIGSEGV)));
        QVERIFY(!dbp::guardedPanelCall(&abortNow, &value));
        QVERIFY(log.contains(QStringLiteral("aborted: %1").arg(SIGABRT)));
        // A second fault after a caught one is caught too (signal unblocked).
        QVERIFY(!dbp::guardedPanelCall(&crash, &value));
        // Counted before the nested case, which raises the same signal once more and would make it
        // 3.
        QCOMPARE(log.count(QStringLiteral("aborted: %1").arg(SIGSEGV)), 2);
        // The inner guard catches; the outer call completes.
        QVERIFY(dbp::guardedPanelCall(&nestedCrash, &value));
        QCOMPARE(value, 2);

        struct sigaction after = {};
        sigaction(SIGSEGV, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }
};

QTEST_MAIN(TstUtils)
#include "tst_utils.moc"
