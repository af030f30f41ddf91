// Colouring a long note against a large vocabulary: a whole re-highlight
// with the word index cold and warm, one edited line, and the per-line cost
// of searching one pattern per word for comparison.
#include "bench-main.h"
#include "bench-words.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/highlighter.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The printed figure names spell out 500 lines and 10000 words (10 groups of 1000), so they must
// change together with these constants.
constexpr int kLines = 500;
constexpr int kGroups = 10;
constexpr int kWordsPerGroup = 1000;
// Must not exceed kLines, as it indexes the same list. Even 20 lines mean 200,000 pattern
// searches.
constexpr int kNaiveSample = 20;

benchwords::Words g_words(12345);

void print(const char* name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first.
    benchmain::useOffscreenUnlessSet();
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    benchmain::useDataRoot(dir, true);

    if (!benchmain::openBenchDB(dir))
        return 1;
    VlmDB& db = *dbp::dataDB();
    db.root()->syncDB()->setup(0x77, 1, {});

    std::vector<QString> vocabulary;
    for (int g = 0; g < kGroups; ++g) {
        dbp::WordGroup* group = db.wordsGroupManager()->createGroup(QStringLiteral("Group %1").arg(g));
        // The colour parts stay within 0 to 255 up to g = 12; at 13 the red part would be 260.
        group->setStyle(g % 2 == 0, g % 3 == 0, false, QColor(20 * g, 100, 200 - 10 * g));
        // The loop tests the group's size, not the number of attempts: when createWord() returns
        // null, nothing is recorded and another word is drawn.
        while (int(group->words().size()) < kWordsPerGroup)
            if (dbp::Word* w = group->createWord(g_words.word(), QString(), QString()))
                vocabulary.push_back(w->text());
    }

    QStringList lines;
    for (int i = 0; i < kLines; ++i) {
        // Every fourth line looks like code, 125 of the 500. The others hold twelve words, of
        // which those at k = 0, 3, 6 and 9 come from the vocabulary.
        if (i % 4 == 0) {
            lines << QStringLiteral("    int value%1 = compute(QString(\"x\"), %1); // note %2").arg(i).arg(g_words.word());
            continue;
        }
        QStringList words;
        for (int k = 0; k < 12; ++k)
            words << (k % 3 == 0 ? vocabulary[g_words.next() % vocabulary.size()] : g_words.word());
        lines << words.join(QLatin1Char(' ')) + QLatin1Char('.');
    }
    QTextDocument doc;
    // The document makes its layout on first request; asking here keeps that cost out of the
    // timings.
    doc.documentLayout();
    doc.setPlainText(lines.join(QLatin1Char('\n')));
    auto* highlighter = new Highlighter(&doc);
    // Lets any highlighting queued at construction run now, before the clock starts.
    QCoreApplication::processEvents();

    // Cold: the word index is made again after a vocabulary change.
    db.wordsGroupManager()->groupAt(0)->setActive(false);
    // The group ends up active again, so the cold and warm runs colour the same text with the same
    // words.
    db.wordsGroupManager()->groupAt(0)->setActive(true);
    QElapsedTimer t;
    t.start();
    highlighter->rehighlight();
    print("highlight_cold_500_lines_10000_words", msSince(t), "ms");

    std::vector<double> warm;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        highlighter->rehighlight();
        warm.push_back(msSince(t));
    }
    std::sort(warm.begin(), warm.end());
    const double warmMs = warm[warm.size() / 2];
    print("highlight_warm_500_lines_10000_words", warmMs, "ms");

    // The same without the C++ rules: the vocabulary's own share.
    AppSettings::writeValue(QStringLiteral("synx-highlighters"), QString());
    AppSettings::load();
    t.restart();
    highlighter->rehighlight();
    print("highlight_vocabulary_only_500_lines", msSince(t), "ms");
    // A broken connection counts as a closed database.
    db.connection().close();
    t.restart();
    highlighter->rehighlight();
    print("highlight_nothing_500_lines", msSince(t), "ms");
    // The edit below needs the vocabulary and the C++ rules again, so both are restored first.
    db.connection().open();
    AppSettings::writeValue(QStringLiteral("synx-highlighters"), QStringLiteral("C++ code"));
    AppSettings::load();

    // Typing into one line re-colours that line only.
    QTextCursor cursor(doc.findBlockByNumber(kLines / 2 + 1));
    t.restart();
    for (int i = 0; i < 100; ++i)
        cursor.insertText(QStringLiteral("a"));
    // Milliseconds for 100 insertions become microseconds for one: 50 ms would print as 500 us.
    // The insertion itself is included.
    print("edit_one_line", msSince(t) * 1000.0 / 100, "us");

    // One pattern per word, on a sample of lines.
    std::vector<QRegularExpression> patterns;
    patterns.reserve(vocabulary.size());
    for (const QString& w : vocabulary) {
        // Escaping makes each word match literally. Building and optimizing happen before the
        // restart, so only searching is timed.
        patterns.emplace_back(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(w)));
        patterns.back().optimize();
    }
    int naiveHits = 0;
    t.restart();
    for (int i = 0; i < kNaiveSample; ++i) {
        const QString& line = lines[i];
        for (const QRegularExpression& p : patterns) {
            QRegularExpressionMatchIterator it = p.globalMatch(line);
            // Matches are found as the iterator advances, so it has to be run to its end for the
            // whole line to be searched.
            while (it.hasNext()) {
                it.next();
                ++naiveHits;
            }
        }
    }
    const double naivePerLineUs = msSince(t) * 1000.0 / kNaiveSample;
    // A warm run of 10 ms would give 20 us per line. This figure also includes the C++ rules and
    // setting the formats, while the naive one is searching alone.
    const double indexedPerLineUs = warmMs * 1000.0 / kLines;
    print("naive_per_line", naivePerLineUs, "us");
    print("indexed_per_line", indexedPerLineUs, "us");
    print("naive_over_indexed", naivePerLineUs / indexedPerLineUs, "x");
    print("naive_sample_hits", naiveHits, "matches");

    // Goes before the database closes, so the highlighter does not outlive the word groups it
    // works with.
    delete highlighter;
    dbp::closeDataDB(false);
    return 0;
}
