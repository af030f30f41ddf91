/*
 * Collects facts about the running program as label and value rows, turns them into one HTML table
 * and shows that in a modal browser. The constructor fetches the page through aboutHtml(), which
 * walks the rows of aboutRows(). Escaping is split: values are made HTML while a row is built,
 * labels when the table is written. The constructor runs the dialog itself, so showAboutBox()
 * returns only after the box is closed.
 */
#include "dialogs/about-box.h"

#include "db/app-settings.h"
#include "db/db-paths.h"
#include "db/db-stat.h"
#include "db/persistence.h"
#include "frame/app-paths.h"
#include "frame/installation-id.h"
#include "frame/speech-services.h"
#include "frame/url-opener.h"
#include "frame/window-services.h"
#include "plan/vlm-graphviz.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBrowser>

namespace {

// A row of the page: its label as text and its value as HTML.
struct Row {
    QString label;
    // Goes into the page as it stands, so whoever fills the row must escape plain text first.
    QString html;
};

QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

// The match is a case-sensitive substring test. An empty filter is contained in every name, so all
// voices come out bold.
QString voicesHtml(const QStringList& voices, const QString& filter)
{
    QStringList parts;
    for (const QString& name : voices)
        parts << (name.contains(filter) ? QStringLiteral("<b>%1</b>").arg(esc(name)) : esc(name));
    return parts.join(QStringLiteral("; "));
}

QList<Row> aboutRows()
{
    QList<Row> rows;
    rows.append({QStringLiteral("Version"), esc(dbp::appVersionString())});
    // Version of the Qt library loaded at run time, then the one compiled against; the two can
    // differ.
    rows.append({QStringLiteral("Qt"), esc(QStringLiteral("%1/%2").arg(QLatin1String(qVersion()),
                                                                         QLatin1String(QT_VERSION_STR)))});
    rows.append({QStringLiteral("Build"),
                 esc(QStringLiteral("BETA/FINAL/RTTI/x32/") + QLocale::system().toString(buildDate(), QLocale::LongFormat))});
    rows.append({QStringLiteral("Data"), esc(dbp::dbFilePath())});
    rows.append({QStringLiteral("Log file"), esc(dbp::run_log_path())});
    rows.append({QStringLiteral("appDirPath"), esc(QCoreApplication::applicationDirPath())});
    // The row appears only when the environment variable is set and not empty.
    const QString root = QString::fromLocal8Bit(qgetenv("VLM_ROOT_DIR"));
    if (!root.isEmpty())
        rows.append({QStringLiteral("VLM_ROOT_DIR"), esc(root)});
    rows.append({QStringLiteral("Graphviz"),
                 esc((vlmGraphvizCheck() ? QString() : QStringLiteral("ERROR:")) + vlmGraphvizVersion())});

    QList<QPair<QString, QString>> stats;
    // Without an open database there is nothing to count.
    if (dbp::isDataDBOpen())
        dbStatistics(stats);
    // Pairs are run together, so (A, 3) and (B, 5) give "A:3;B:5;". With the database closed the
    // row stays, with an empty value.
    QString statText;
    for (const auto& s : stats)
        statText += s.first + QLatin1Char(':') + s.second + QLatin1Char(';');
    rows.append({QStringLiteral("Database"), esc(statText)});

    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QString formatText;
    for (const QByteArray& f : formats)
        formatText += QString::fromLatin1(f) + QLatin1Char(' ');
    rows.append({QStringLiteral("Images(%1)").arg(formats.size()), esc(formatText)});

    const QStringList voices = dbp::speechServices().voiceNames();
    const QString filter = AppSettings::voiceFilter();
    // Three voices and the filter "en" give the label "Speech Voices(3)[en]". The value already
    // holds bold tags, so it must not be escaped again.
    rows.append({QStringLiteral("Speech Voices(%1)[%2]").arg(voices.size()).arg(filter), voicesHtml(voices, filter)});
    return rows;
}

} // namespace

QString aboutHtml()
{
    QString html = QStringLiteral("<html>\n<head>%1</head>").arg(QString());
    html += QStringLiteral("<body></br>");
    html += QStringLiteral("<h2>%1</h2>").arg(esc(dbp::appOrganizationName()));
    html += QStringLiteral("<table></br>");
    for (const Row& row : aboutRows()) {
        html += QStringLiteral("<tr>");
        // Both texts go in through one arg() call, so a "%2" inside a label is not taken for a
        // placeholder.
        html += QStringLiteral("<td>%1</td>\n<td>%2</td>").arg(esc(row.label), row.html);
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("</body>\n</html>");
    return html;
}

// Each part is parsed alone and supplies one field: "May  2 2015" splits into May, 2 and 2015
// despite the double blank, giving 5, 2 and 2015. A part that cannot be read yields 0 for its
// field, which makes the month, day or year, and so the whole date, invalid. The locale is fixed
// because the compiler writes English month names whatever the user's language.
QDate buildDateFromText(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = text.split(blanks, Qt::SkipEmptyParts);
    if (parts.size() <= 2)
        return QDate();
    const QLocale en(QStringLiteral("en_US"));
    const int year = en.toDate(parts.at(2), QStringLiteral("yyyy")).year();
    const int month = en.toDate(parts.at(0), QStringLiteral("MMM")).month();
    const int day = en.toDate(parts.at(1), QStringLiteral("d")).day();
    return QDate(year, month, day);
}

// __DATE__ is set when this source is compiled, so the date changes only when it is compiled
// again.
QDate buildDate()
{
    return buildDateFromText(QStringLiteral(__DATE__));
}

AboutBox::AboutBox() : QDialog(qobject_cast<QWidget*>(dbp::mainWindow()))
{
    m_browser = new QTextBrowser;
    m_browser->setHtml(aboutHtml());
    // Links leave the program; the page itself never navigates.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &AboutBox::navigate);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_browser);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(600, 300);
    setModal(true);
    // Must stay the last statement: with WA_DeleteOnClose set, exec() deletes the box before it
    // returns, so no member may be touched afterwards.
    exec();
}

void AboutBox::navigate(const QUrl& url)
{
    dbp::openDesktopUrl(url);
}

void AboutBox::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
}

void showAboutBox()
{
    // Deletes itself when closed.
    new AboutBox;
}
