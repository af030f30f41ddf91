// Two copies that only ever meet through a third (two installations and the
// copy they share): each round both are edited apart, then each is merged
// with the hub in turn until no merge finds anything to do. All three must
// then hold the same outline. Real files, written back and opened again
// before every merge, as the sync procedure does.
//
// The seeds of CTest are fixed; VLM_STAR_SEED picks one ("time" for a new
// one), VLM_STAR_SEEDS=<n> runs n seeds from it, VLM_STAR_ROUNDS makes each
// longer, VLM_STAR_RECYCLE=1 has them move topics into recycle bins too.
#include "e2efixture.h"
#include "scripted-prompter.h"
#include "snc/synclog.h"
#include "outline-invariants.h"
#include "testsupport.h"

#include <QDateTime>
#include <QtTest>

using namespace e2e;

namespace {

QString firstDifference(const QString& a, const QString& b, const char* nameA, const char* nameB)
{
    const QStringList la = a.split('\n'), lb = b.split('\n');
    for (int i = 0; i < std::max(la.size(), lb.size()); ++i)
        if (la.value(i) != lb.value(i))
            return QStringLiteral("line %1:\n  %2: %3\n  %4: %5")
                .arg(i + 1)
                .arg(QLatin1String(nameA), la.value(i), QLatin1String(nameB), lb.value(i));
    return QString();
}

} // namespace

class StarTest : public QObject {
    Q_OBJECT

    struct Star {
        vlmtest::TempDataRoot dir;
        vlmtest::ScriptedPrompter prompter;
        QStringList log;
        Side station[2]{{"star-a", dir.file("a.n8d")}, {"star-b", dir.file("b.n8d")}};
        Side hub{"star-hub", dir.file("hub.n8d")};
        Star()
        {
            snc::setSyncLogSink([this](const QString& l) { log << l; });
        }
        ~Star() { snc::setSyncLogSink({}); }
        bool reopenAll()
        {
            for (Side* s : {&station[0], &station[1], &hub})
                s->close();
            return station[0].open() && station[1].open() && hub.open();
        }
    };

    // Each station merged with the hub in turn (the station as the local
    // copy) until a whole turn finds nothing; a merge that fails, or a turn
    // that never settles, fails the test.
    static void settle(Star& s, const QString& context)
    {
        bool settled = false;
        for (int turn = 0; turn < 4 && !settled; ++turn) {
            settled = true;
            for (Side& station : s.station) {
                s.log.clear();
                QVERIFY(s.reopenAll());
                const MergeResult r = mergeAndWriteBack(station, s.hub);
                QVERIFY2(r.ok, qPrintable(context + "\n" + s.log.join('\n')));
                settled = settled && !r.changes;
            }
        }
        if (!settled && qEnvironmentVariableIsSet("VLM_STAR_DUMP_DIR")) {
            QFile out(qEnvironmentVariable("VLM_STAR_DUMP_DIR") + "/unsettled.log");
            if (out.open(QIODevice::WriteOnly))
                out.write(s.log.join('\n').toUtf8());
        }
        QVERIFY2(settled, qPrintable("the copies do not settle\n" + context + "\nlast merge:\n" + s.log.join('\n')));
        QVERIFY(s.reopenAll());
        const QString hub = dump(s.hub);
        for (int i : {0, 1}) {
            const QString mine = dump(s.station[i]);
            if (mine != hub && qEnvironmentVariableIsSet("VLM_STAR_DUMP_DIR")) {
                const QString dir = qEnvironmentVariable("VLM_STAR_DUMP_DIR");
                for (const auto& f : {std::make_pair(QStringLiteral("/station.txt"), mine),
                                      std::make_pair(QStringLiteral("/hub.txt"), hub)}) {
                    QFile out(dir + f.first);
                    if (out.open(QIODevice::WriteOnly))
                        out.write(f.second.toUtf8());
                }
            }
            QVERIFY2(mine == hub, qPrintable(QStringLiteral("station %1 and the hub differ\n").arg(i)
                                             + firstDifference(mine, hub, "station", "hub") + "\n" + context));
            QVERIFY2(danglingLinks(s.station[i]).isEmpty(), qPrintable(context));
        }
    }

    static void runSeed(quint64 seed, int rounds, bool recycling)
    {
        qInfo("star merge rounds: seed %llu, %d rounds%s (VLM_STAR_SEED, VLM_STAR_SEEDS, VLM_STAR_ROUNDS, "
              "VLM_STAR_RECYCLE)",
              static_cast<unsigned long long>(seed), rounds, recycling ? ", recycling" : "");
        Star s;
        QVERIFY(s.reopenAll());
        buildSample(s.station[0]);
        settle(s, QStringLiteral("seed %1, the sample").arg(seed));
        Editor editor(seed);
        editor.setRecycling(recycling);
        for (int round = 1; round <= rounds && !QTest::currentTestFailed(); ++round) {
            QVERIFY(s.reopenAll());
            QStringList edits[2];
            for (int i : {0, 1}) {
                editor.learn(s.station[i]);
                edits[i] = editor.edit(s.station[i], 10);
                QVERIFY2(danglingLinks(s.station[i]).isEmpty(), qPrintable(edits[i].join('\n')));
            }
            settle(s, QStringLiteral("seed %1 round %2\nstation 0 edits:\n  %3\nstation 1 edits:\n  %4")
                          .arg(seed)
                          .arg(round)
                          .arg(edits[0].join("\n  "), edits[1].join("\n  ")));
            if (recycling)
                for (Side* side : {&s.station[0], &s.station[1], &s.hub}) {
                    const QStringList broken = vlmtest::outlineInvariantFaults(*side->db());
                    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("seed %1 round %2\n").arg(seed).arg(round)
                                                          + broken.join('\n')));
                }
        }
    }

private slots:
    void randomRounds_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<bool>("recycling");
        const bool recycleAsked = qEnvironmentVariableIntValue("VLM_STAR_RECYCLE") != 0;
        const int rounds = qEnvironmentVariableIntValue("VLM_STAR_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("VLM_STAR_ROUNDS")
            : 4;
        const QString asked = qEnvironmentVariable("VLM_STAR_SEED");
        if (!asked.isEmpty()) {
            const quint64 first = asked == QLatin1String("time") ? quint64(QDateTime::currentMSecsSinceEpoch())
                                                                 : asked.toULongLong();
            const int seeds = std::max(1, qEnvironmentVariableIntValue("VLM_STAR_SEEDS"));
            for (int i = 0; i < seeds; ++i)
                QTest::addRow("seed %llu", static_cast<unsigned long long>(first + quint64(i)))
                    << first + quint64(i) << rounds << recycleAsked;
            return;
        }
        for (quint64 seed : {6ull, 7ull, 8ull, 10ull})
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed << rounds << false;
        // Topics also go into the recycle bins, which each station may make
        // before the other's reaches it through the hub.
        for (quint64 seed : {23ull, 25ull, 31ull})
            QTest::addRow("seed %llu recycling", static_cast<unsigned long long>(seed)) << seed << rounds << true;
    }

    void randomRounds()
    {
        QFETCH(quint64, seed);
        QFETCH(int, rounds);
        QFETCH(bool, recycling);
        runSeed(seed, rounds, recycling);
    }
};

QTEST_MAIN(StarTest)
#include "tst_star.moc"
