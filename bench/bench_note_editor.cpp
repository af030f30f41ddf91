// Opening a note of 1 MB of text with highlighting in a card's note editor,
// and typing into it: the time of the open (until the layout is done) and
// of single keystrokes in the middle of the text (goal: under 16 ms), beside
// a plain QTextEdit on the same text without highlighter as the baseline.
// VLM_BENCH_TRACE=1 prints every keystroke.
#include "bench-main.h"
#include "bench-scene.h"
#include "bench-services.h"
#include "bench-words.h"

#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "frame/app-paths.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using benchscene::msSince;
using benchscene::print;

constexpr int kTargetBytes = 1 << 20;
constexpr int kKeystrokes = 40;

benchwords::Words g_words(4242);

// Median and worst of single keystrokes typed in the middle of the text,
// each followed by the events it causes (layout, highlighting, repaint).
double typeInto(QTextEdit* edit, const char* name)
{
    QTextCursor c(edit->document());
    c.setPosition(edit->document()->characterCount() / 2);
    edit->setTextCursor(c);
    edit->ensureCursorVisible();
    QApplication::processEvents();
    std::vector<double> times;
    QElapsedTimer t;
    for (int i = 0; i < kKeystrokes; ++i) {
        t.start();
        const int key = Qt::Key_A + i % 26;
        const QString letter(QChar('a' + i % 26));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, letter);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, letter);
        QApplication::sendEvent(edit, &release);
        QApplication::processEvents();
        times.push_back(msSince(t));
        if (qEnvironmentVariableIsSet("VLM_BENCH_TRACE"))
            std::printf("  key %d %.3f ms\n", i, times.back());
    }
    // The first edit of a document pays once for what the text layout left
    // for later; it is shown apart from the steady keystrokes.
    const QByteArray first = QByteArray(name) + "_keystroke_first";
    print(first.constData(), times.front(), "ms");
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    const QByteArray median = QByteArray(name) + "_keystroke_median";
    const QByteArray worst = QByteArray(name) + "_keystroke_worst_after_first";
    print(median.constData(), times[times.size() / 2], "ms");
    print(worst.constData(), times.back(), "ms");
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    benchmain::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    benchmain::useDataRoot(dir, true);
    QMainWindow window;
    BenchServices services(&window);
    VlmModel model;

    if (!benchmain::openBenchDB(dir))
        return 1;
    VlmDB& db = *dbp::dataDB();

    // A vocabulary of 2000 words in two groups, a fifth of the note's words.
    std::vector<QString> vocabulary;
    for (int g = 0; g < 2; ++g) {
        dbp::WordGroup* group = db.wordsGroupManager()->createGroup(QStringLiteral("Group %1").arg(g));
        while (int(group->words().size()) < 1000)
            if (dbp::Word* w = group->createWord(g_words.word(), QString(), QString()))
                vocabulary.push_back(w->text());
    }
    QStringList lines;
    int bytes = 0;
    for (int i = 0; bytes < kTargetBytes; ++i) {
        QString line;
        if (i % 5 == 0) {
            line = QStringLiteral("    int value%1 = compute(QString(\"x\"), %1); // note %2").arg(i).arg(g_words.word());
        } else {
            QStringList words;
            for (int k = 0; k < 12; ++k)
                words << (k % 5 == 0 ? vocabulary[g_words.next() % vocabulary.size()] : g_words.word());
            line = words.join(QLatin1Char(' ')) + QLatin1Char('.');
        }
        bytes += line.size() + 1;
        lines << line;
    }
    const QString text = lines.join(QLatin1Char('\n'));
    print("note_text_size", double(text.size()) / 1024.0, "KiB");
    print("note_lines", double(lines.size()), "lines");

    // Baseline: a plain editor, no highlighter.
    QElapsedTimer t;
    double baselineMedian = 1.0;
    {
        QTextEdit plain;
        plain.resize(900, 700);
        plain.show();
        QApplication::processEvents();
        t.start();
        plain.setPlainText(text);
        plain.document()->documentLayout()->documentSize();
        QApplication::processEvents();
        const double openMs = msSince(t);
        print("baseline_plain_open_1mb", openMs, "ms");
        baselineMedian = typeInto(&plain, "baseline_plain");
    }

    // The note in a card: the note's document with its highlighter.
    auto* topic = new ktTopic(QStringLiteral("Big note"));
    db.root()->appendChild(topic);
    QTextDocument conv;
    conv.setPlainText(text);
    auto* note = new ktComment(conv.toHtml(), text);
    topic->addComment(note);
    if (!topic->ensurePersistant(0, ktItem::pf_ALL))
        qFatal("the topic was not stored");
    {
        CardHolder card(&window);
        window.setCentralWidget(&card);
        window.resize(900, 700);
        window.show();
        QApplication::processEvents();
        t.start();
        card.showComment(note);
        card.noteEdit()->document()->documentLayout()->documentSize();
        QApplication::processEvents();
        print("card_open_note_1mb_highlighted", msSince(t), "ms");
        const double median = typeInto(card.noteEdit(), "card_note");
        print("card_note_keystroke_median_ratio_to_baseline", median / baselineMedian, "x");
        t.start();
        card.commitEdits();
        print("card_save_note_1mb", msSince(t), "ms");
        window.takeCentralWidget();
    }
    dbp::closeDataDB(false);
    return 0;
}
