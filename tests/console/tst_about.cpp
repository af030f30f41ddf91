// The about box: its page read back as a user sees it (the table of a text
// document made from the page), against values found independently (the
// Graphviz program, the database file, Qt's image reader); the dialog run
// modally over the main window; and our layer over Graphviz.
#include "consolefixture.h"
#include "db-dump.h"
#include "db/app-settings.h"
#include "dialogs/about-box.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/installation-id.h"
#include "frame/url-opener.h"
#include "model/graph-config.h"
#include "plan/vlm-graphviz.h"

#include <QDir>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextTable>

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

namespace {

// Builds the about page with aboutHtml(), parses it back into label and value cells, and compares
// those with values obtained by other means. pageTable() does the parsing, and labels() and
// valueOf() look into its result, so the tests depend on the text and formatting a reader gets
// rather than on the exact markup. The tests share no fields: settings, environment variables and
// the speech and window services are global, so a test sets up what it needs before asking for the
// page. The last two tests leave the page aside and exercise the Graphviz layer and the dialog
// itself.
struct Cell {
    QString text;
    QStringList bold; // the bold runs of the cell
    bool anchor = false;
};

// The page's table as rows of (label cell, value cell).
QList<QPair<Cell, Cell>> pageTable(const QString& html)
{
    // Qt's rich text engine reads the page here, so entities are decoded and unescaped tags take
    // effect, just as in the dialog's browser.
    QTextDocument doc;
    doc.setHtml(html);
    QList<QPair<Cell, Cell>> rows;
    QTextTable* table = nullptr;
    // The heading stands before the table, and currentTable() is null for its block. The loop
    // therefore walks on until the first block that lies inside a table.
    for (QTextBlock b = doc.begin(); b.isValid() && !table; b = b.next())
        table = QTextCursor(b).currentTable();
    // A page without a table gives an empty list. valueOf() copes with that by returning an empty
    // cell, so a comparison fails instead of reading through a null table.
    if (!table)
        return rows;
    auto cellOf = [&](int r, int c) {
        Cell cell;
        const QTextTableCell tc = table->cellAt(r, c);
        // A cell can hold several blocks. They are joined with line breaks, and empty blocks at
        // the start add nothing: blocks "a" and "b" give "a\nb", while "" and "b" give "b".
        for (QTextFrame::iterator it = tc.begin(); !it.atEnd(); ++it) {
            const QTextBlock block = it.currentBlock();
            if (!cell.text.isEmpty())
                cell.text += QLatin1Char('\n');
            cell.text += block.text();
            for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f) {
                // A fragment is a run of characters with one format. With Anna and Joanna bold in
                // "Anna; Bob; Joanna" the fragments are "Anna", "; Bob; " and "Joanna", so a
                // separator made bold by mistake would show up in the list.
                if (f.fragment().charFormat().fontWeight() >= QFont::Bold)
                    cell.bold << f.fragment().text();
                // One linked fragment is enough to mark the whole cell, and later fragments cannot
                // clear the flag again.
                cell.anchor = cell.anchor || f.fragment().charFormat().isAnchor();
            }
        }
        return cell;
    };
    for (int r = 0; r < table->rows(); ++r)
        rows.append({cellOf(r, 0), cellOf(r, 1)});
    return rows;
}

QStringList labels(const QList<QPair<Cell, Cell>>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.first.text;
    return out;
}

// Matches by the start of the label because some labels carry a changing part, such as the count
// in "Images(". The first match wins: "Data" also begins "Database", and finds the right row
// because the Data row comes earlier in the page. An unknown label gives an empty cell.
Cell valueOf(const QList<QPair<Cell, Cell>>& rows, const QString& labelStart)
{
    for (const auto& r : rows)
        if (r.first.text.startsWith(labelStart))
            return r.second;
    return Cell();
}

// The version the Graphviz programs of this machine report.
QString dotVersion()
{
    QProcess dot;
    dot.start(QStringLiteral("dot"), {QStringLiteral("-V")});
    // Also false when the program cannot be started, so a machine without dot yields an empty
    // string. Callers have to check for that before comparing.
    if (!dot.waitForFinished(vlmtest::kWaitCapMs))
        return QString();
    // Both output channels are joined, so it does not matter which of them the version line is
    // written to.
    const QString out = QString::fromUtf8(dot.readAllStandardError() + dot.readAllStandardOutput());
    return QRegularExpression(QStringLiteral("version (\\S+)")).match(out).captured(1);
}

// Sets an environment variable for the scope.
class EnvScope {
public:
    // The old value is read in the initializer list, before the body overwrites the variable. The
    // name is kept as a bare pointer, so it has to outlive the scope; the callers pass string
    // literals.
    EnvScope(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)) { qputenv(name, value); }
    ~EnvScope() { qputenv(m_name, m_old); }

private:
    const char* m_name;
    QByteArray m_old;
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void pageShowsThisMachine();
    void voicesPickedByTheFilterAreBold_data();
    void voicesPickedByTheFilterAreBold();
    void everyValueIsEscaped();
    void noRootDirRowWithoutTheVariable();
    void buildDate_data();
    void buildDate();
    void graphvizLayer();
    void runsModallyOverTheMainWindow();
};

void TestAbout::pageShowsThisMachine()
{
    // A database is needed here for the Data and Database rows. The tests further down that look
    // at other rows make do with a temporary data root.
    ct::ConsoleDb db;
    QVERIFY(db.isOpen());
    AppSettings::load();
    AppSettings::setVoiceFilter("Anna");
    ct::SpeechRecorder speech;
    speech.voices = QStringList{"Anna (en-GB)", "Bob", "Carl"};
    ktTopic* folder = db.add("Folder");
    QVERIFY(folder);
    db.add("Second");

    const QString html = aboutHtml();
    // The frame of the page is compared literally; what lies between is compared through the
    // parsed table.
    QVERIFY(html.startsWith(QStringLiteral("<html>\n<head></head><body></br><h2>VelmoraOrganizer</h2><table></br><tr>")));
    QVERIFY(html.endsWith(QStringLiteral("</tr></table></body>\n</html>")));
    const auto rows = pageTable(html);
    const int formats = QImageReader::supportedImageFormats().size();
    // The order of the rows counts too. Two labels are composed: the image label holds the number
    // of formats, and the voice label holds the number of voices followed by the filter, here 3
    // and Anna.
    QCOMPARE(labels(rows), (QStringList{"Version", "Qt", "Build", "Data", "Log file", "appDirPath", "VLM_ROOT_DIR",
                                        "Graphviz", "Database", QStringLiteral("Images(%1)").arg(formats),
                                        "Speech Voices(3)[Anna]"}));
    QCOMPARE(valueOf(rows, "Version").text, QStringLiteral("6.15"));
    QCOMPARE(valueOf(rows, "Qt").text, QStringLiteral("%1/%2").arg(qVersion(), QT_VERSION_STR));
    // The leading :: is needed, because inside this class buildDate names the test slot. The date
    // is written in the long format of the system locale, so the expected text is built the same
    // way.
    QCOMPARE(valueOf(rows, "Build").text,
             "BETA/FINAL/RTTI/x32/" + QLocale::system().toString(::buildDate(), QLocale::LongFormat));
    QCOMPARE(valueOf(rows, "Data").text, db.path());
    QCOMPARE(valueOf(rows, "Log file").text, dbp::run_log_path());
    QCOMPARE(valueOf(rows, "appDirPath").text, QCoreApplication::applicationDirPath());
    QCOMPARE(valueOf(rows, "VLM_ROOT_DIR").text, db.root().path());

    // The version of the Graphviz installed here, and usable.
    const QString version = dotVersion();
    // Without this check a missing dot program would give an empty version, which would equal the
    // empty cell valueOf() returns for a missing row.
    QVERIFY(!version.isEmpty());
    QCOMPARE(valueOf(rows, "Graphviz").text, version);

    // The statistics, as the file itself counts them.
    QMap<QString, QString> stats;
    QStringList statLabels;
    // The value is a list like "Items:3;Folders:2;". Each part is cut at its first colon, giving
    // "Items" and "3". The labels are also kept in a list, since the map sorts its keys and loses
    // the order shown.
    for (const QString& pair : valueOf(rows, "Database").text.split(';', Qt::SkipEmptyParts)) {
        stats.insert(pair.section(':', 0, 0), pair.section(':', 1));
        statLabels << pair.section(':', 0, 0);
    }
    QCOMPARE(statLabels, (QStringList{"DB Size (KB)", "Items", "Documents", "Folders", "Images"}));
    const auto count = [&](const char* sql) { return vlmtest::readFile(db.path(), sql).toString(); };
    QMap<QString, QString> expected;
    // Whole kilobytes, rounded down by the integer division: 45056 bytes give 44, and 45999 bytes
    // still give 44.
    expected.insert("DB Size (KB)", QString::number(QFileInfo(db.path()).size() / 1024));
    expected.insert("Items", count("SELECT count(*) FROM vlm_tree"));
    expected.insert("Documents", count("SELECT count(*) FROM vlm_notes"));
    expected.insert("Folders", count("SELECT count(*) FROM vlm_tree WHERE otype=1"));
    expected.insert("Images", count("SELECT count(*) FROM vlm_images"));
    QCOMPARE(stats, expected);
    // Guards against both sides agreeing on nothing: the two topics added above have to be among
    // the items counted.
    QVERIFY(stats.value("Items").toInt() >= 2);

    QString formatText;
    // A blank follows each format name, the last one included, and the comparison below expects
    // that final blank as well.
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        formatText += QString::fromLatin1(f) + ' ';
    QCOMPARE(valueOf(rows, "Images(").text, formatText);
    QVERIFY(formatText.contains("png ") && formatText.contains("jpg "));

    const Cell voices = valueOf(rows, "Speech Voices");
    QCOMPARE(voices.text, QStringLiteral("Anna (en-GB); Bob; Carl"));
    QCOMPARE(voices.bold, QStringList{"Anna (en-GB)"});
}

void TestAbout::voicesPickedByTheFilterAreBold_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("bold");
    // The filter is a case-sensitive search for a part of the name. "anna" is found in "Joanna"
    // but not in "Anna", while "nna" is found in both.
    QTest::newRow("whole name") << "Anna" << QStringList{"Anna"};
    QTest::newRow("part of names") << "nna" << QStringList{"Anna", "Joanna"};
    QTest::newRow("case-sensitive") << "anna" << QStringList{"Joanna"};
    QTest::newRow("none") << "Zed" << QStringList();
}

void TestAbout::voicesPickedByTheFilterAreBold()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, bold);
    vlmtest::TempDataRoot root;
    AppSettings::load();
    AppSettings::setVoiceFilter(filter);
    ct::SpeechRecorder speech;
    speech.voices = QStringList{"Anna", "Bob", "Joanna"};
    const Cell voices = valueOf(pageTable(aboutHtml()), "Speech Voices");
    QCOMPARE(voices.text, QStringLiteral("Anna; Bob; Joanna"));
    QCOMPARE(voices.bold, bold);
}

// Paths, settings and voice names come from outside: none of them may
// change the page's markup.
void TestAbout::everyValueIsEscaped()
{
    vlmtest::TempDataRoot root;
    AppSettings::load();
    // A folder name holds no "/", so the tags stay open.
    const QString tricky = QStringLiteral("<i>x & <a href=\"https:\\\\example.org\">y<b>z");
    // The filter doubles as markup. It appears in the row's label, and it picks "<u>Ulla</u>" but
    // not "<img src=x>", so label, picked voice and unpicked voice are all covered.
    AppSettings::setVoiceFilter("<u>");
    ct::SpeechRecorder speech;
    speech.voices = QStringList{"<u>Ulla</u>", "<img src=x>"};
    QVERIFY(QDir(root.path()).mkdir(tricky));
    QString html;
    {
        // Only the building of the page needs the changed variable. It has its former value again
        // before the checks run, even if one of them leaves the test early.
        EnvScope env("VLM_ROOT_DIR", root.file(tricky).toLocal8Bit());
        html = aboutHtml();
    }
    const auto rows = pageTable(html);
    QCOMPARE(valueOf(rows, "VLM_ROOT_DIR").text, root.file(tricky));
    QVERIFY(!valueOf(rows, "VLM_ROOT_DIR").anchor);
    QVERIFY(valueOf(rows, "VLM_ROOT_DIR").bold.isEmpty());
    QCOMPARE(labels(rows).last(), QStringLiteral("Speech Voices(2)[<u>]"));
    const Cell voices = valueOf(rows, "Speech Voices");
    QCOMPARE(voices.text, QStringLiteral("<u>Ulla</u>; <img src=x>"));
    QCOMPARE(voices.bold, QStringList{"<u>Ulla</u>"});
    // The parsed cells show the right text; this looks at the raw page for tags that slipped
    // through. The bold tag is searched together with its "z", since the page has bold text of its
    // own for the picked voice.
    QVERIFY(!html.contains("<i>x") && !html.contains("<a ") && !html.contains("<img") && !html.contains("<u>")
            && !html.contains("<b>z"));
}

void TestAbout::noRootDirRowWithoutTheVariable()
{
    vlmtest::TempDataRoot root;
    AppSettings::load();
    // Shows first that the row is there under the same settings, so its absence below can only
    // come from the variable, which is then given an empty value.
    QVERIFY(labels(pageTable(aboutHtml())).contains("VLM_ROOT_DIR"));
    EnvScope env("VLM_ROOT_DIR", QByteArray());
    QVERIFY(!labels(pageTable(aboutHtml())).contains("VLM_ROOT_DIR"));
}

void TestAbout::buildDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // The compiler's __DATE__ has this form: a day below ten is padded with a blank to two
    // characters, so splitting at single blanks would give an empty part.
    QTest::newRow("padded day") << "May  2 2015" << QDate(2015, 5, 2);
    QTest::newRow("two-digit day") << "Dec 31 2024" << QDate(2024, 12, 31);
    QTest::newRow("more blanks") << "  Jan\t 1   2030 " << QDate(2030, 1, 1);
    // Text that is not a full date has to give an invalid QDate rather than a guessed one.
    QTest::newRow("two parts") << "May 2" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("not a month") << "Foo  2 2015" << QDate();
}

void TestAbout::buildDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(buildDateFromText(text), date);
    // The program's own: the compiler's date, no later than today.
    QVERIFY(::buildDate().isValid());
    QVERIFY(::buildDate() <= QDate::currentDate());
}

void TestAbout::graphvizLayer()
{
    QVERIFY(vlmGraphvizCheck() != 0);
    QCOMPARE(vlmGraphvizVersion(), dotVersion());

    // A new context offers every engine the program lets the user pick, and
    // lays out a graph with it.
    GVC_t* gvc = gvContext();
    QVERIFY(gvc);
    // The return value is the number of engines made available, so it has to equal the length of
    // the list the user picks from.
    QCOMPARE(vlmDefineGraphvizPlugins(gvc), dbp::graphvizLayouts().size());
    QVERIFY(vlmGraphvizPlugins(gvc, "layout").contains("dot"));
    // The cgraph functions take char* for names, hence the casts.
    Agraph_t* g = agopen(const_cast<char*>("g"), Agstrictdirected, nullptr);
    Agnode_t* a = agnode(g, const_cast<char*>("a"), 1);
    Agnode_t* b = agnode(g, const_cast<char*>("b"), 1);
    agedge(g, a, b, nullptr, 1);
    QCOMPARE(gvLayout(gvc, g, "dot"), 0);
    // The edge makes dot place its two ends on different ranks, so different heights show that a
    // layout really took place.
    QVERIFY(ND_coord(a).y != ND_coord(b).y);
    // Released in the reverse order of creation: the layout data hangs on the graph, and the
    // layout was made with the context.
    gvFreeLayout(gvc, g);
    agclose(g);
    gvFreeContext(gvc);

    // A context without plug-ins offers none: each engine is a failed check.
    vlmtest::MessageCapture capture;
    GVC_t* bare = gvContextPlugins(nullptr, 0);
    QVERIFY(bare);
    QCOMPARE(vlmDefineGraphvizPlugins(bare), 0);
    QVERIFY(capture.contains("graphviz layout engine not available: dot"));
    // One error for each engine in the list, none skipped after the first failure.
    QCOMPARE(capture.errors().size(), dbp::graphvizLayouts().size());
    gvFreeContext(bare);
}

void TestAbout::runsModallyOverTheMainWindow()
{
    ct::ConsoleDb db;
    AppSettings::load();
    ct::RecordingServices services;
    QWidget mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    services.window = &mainWindow;
    QList<QUrl> opened;
    dbp::setUrlOpener([&opened](const QUrl& u) { opened << u; });
    // Declared after the list the opener writes to, so it runs before that list is destroyed and
    // no opener is left pointing at it.
    const auto unopen = qScopeGuard([] { dbp::setUrlOpener(nullptr); });

    // Turns null by itself when the box is deleted, which is what the last check relies on.
    QPointer<AboutBox> seen;
    QWidget* parent = nullptr;
    bool modal = false;
    bool linksStay = false;
    QSize size;
    QString shownText;
    QString textAfterClick;
    // The answer goes with this scope when the box never came.
    const QObject answering;
    // Fires inside the event loop of the modal box, while showAboutBox() is still waiting. It only
    // records what it sees; the checks follow once the box is closed, because a failed QVERIFY
    // would return from here with the box still open.
    QTimer::singleShot(0, &answering, [&] {
        auto* box = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = box;
        parent = box->parentWidget();
        modal = box->isModal() && box->windowModality() == Qt::ApplicationModal;
        size = box->size();
        QTextBrowser* browser = box->browser();
        shownText = browser->toPlainText();
        linksStay = !browser->openLinks() && !browser->openExternalLinks();

        // A link clicked in the page goes to the desktop; the page stays.
        browser->setHtml("<p>see <a href=\"https://example.org/help\">help</a></p>");
        // In "see help" the word starts at 4, so position 6 lies in the middle of the link and the
        // click cannot miss it by a pixel at its edge.
        const int at = browser->document()->toPlainText().indexOf("help") + 2;
        QTextCursor cursor(browser->document());
        cursor.setPosition(at);
        const QPoint point = browser->cursorRect(cursor).center();
        // cursorRect() gives viewport coordinates, so the click goes to the viewport and not to
        // the browser widget.
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        textAfterClick = browser->toPlainText();
        // Escape rejects the dialog, which ends its event loop and lets showAboutBox() return.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    showAboutBox();
    dbp::setUrlOpener(nullptr);

    QCOMPARE(parent, &mainWindow);
    QVERIFY(modal);
    QCOMPARE(size, QSize(600, 300));
    QVERIFY(linksStay);
    QVERIFY(shownText.contains("VelmoraOrganizer"));
    QVERIFY(shownText.contains(dbp::appVersionString()));
    QVERIFY(shownText.contains(vlmGraphvizVersion()));
    QVERIFY(shownText.contains(db.path()));
    QCOMPARE(opened, QList<QUrl>{QUrl("https://example.org/help")});
    QCOMPARE(textAfterClick, QStringLiteral("see help"));
    // Closed and gone.
    QVERIFY(seen.isNull());
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
