#pragma once
// The about box: the program's version and build, where its data and log
// live, and what its environment offers (Graphviz, database statistics,
// image formats, speech voices), as a small HTML table in a text browser.
// Links in the page open in the desktop's URL opener.

#include <QDate>
#include <QDialog>
#include <QUrl>

class QShowEvent;
class QTextBrowser;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // Builds the page, then runs modally over the main window; the box
    // deletes itself when it is closed, so make it with new and keep no
    // pointer.
    AboutBox();

    QTextBrowser* browser() const { return m_browser; }

public slots:
    // Opens the clicked link outside the program; the page stays.
    void navigate(const QUrl& url);
    void showEvent(QShowEvent* e) override;

private:
    QTextBrowser* m_browser;
};

// Opens the about box (the main window's help command).
void showAboutBox();

// The page: the rows in a table, every text escaped except the bold marks
// of the voices the filter picks.
QString aboutHtml();

// The date the program was built; invalid when the compiler's date text
// cannot be read.
QDate buildDate();
// A compiler date text such as "May  2 2015" read as a date (month, day,
// year; English month abbreviations); invalid with fewer than three parts.
QDate buildDateFromText(const QString& text);
