// Two real database files edited apart, merged and written back as the sync
// does it, then closed and opened again: both hold the same outline.
#include "e2efixture.h"
#include "scripted-prompter.h"
#include "snc/synclog.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>

using namespace e2e;

namespace {
// The sync log of the merges of one test, printed when the test fails.
QStringList* g_log = nullptr;
struct LogKeeper {
    QStringList lines;
    LogKeeper()
    {
        g_log = &lines;
        snc::setSyncLogSink([this](const QString& l) { lines << l; });
    }
    ~LogKeeper()
    {
        snc::setSyncLogSink({});
        g_log = nullptr;
    }
};

QString diffText(const QString& a, const QString& b)
{
    const QStringList la = a.split('\n'), lb = b.split('\n');
    for (int i = 0; i < std::max(la.size(), lb.size()); ++i)
        if (la.value(i) != lb.value(i))
            return QStringLiteral("line %1:\n  local:  %2\n  remote: %3").arg(i + 1).arg(la.value(i), lb.value(i));
    return QString();
}
} // namespace

class SyncTest : public QObject {
    Q_OBJECT

private:
    // Opens both sides again from their files.
    static bool reopen(Side& a, Side& b)
    {
        a.close();
        b.close();
        return a.open() && b.open();
    }

    // Merges, then checks both files hold the same outline and that a second
    // merge straight after finds nothing to do.
    static void mergeAndCompare(Side& local, Side& remote, const QString& context)
    {
        for (const Side* s : {&local, &remote})
            QVERIFY2(danglingLinks(*s).isEmpty(), qPrintable(context + "\nbefore the merge, links out of the tree:\n"
                                                              + danglingLinks(*s).join('\n')));
        const MergeResult r = mergeAndWriteBack(local, remote);
        QVERIFY2(r.ok, qPrintable(context));
        for (const Side* s : {&local, &remote})
            QVERIFY2(danglingLinks(*s).isEmpty(), qPrintable(context + "\nafter the merge, links out of the tree:\n"
                                                              + danglingLinks(*s).join('\n')));
        // The merge itself, then what the files hold.
        const QString ml = dump(local), mr = dump(remote);
        if (ml != mr && qEnvironmentVariableIsSet("E2E_DUMP_DIR")) {
            const QString dir = qEnvironmentVariable("E2E_DUMP_DIR");
            for (const auto& f : {std::make_pair(QStringLiteral("/local.txt"), ml), std::make_pair(QStringLiteral("/remote.txt"), mr),
                                  std::make_pair(QStringLiteral("/log.txt"), g_log ? g_log->join('\n') : QString())}) {
                QFile out(dir + f.first);
                if (out.open(QIODevice::WriteOnly))
                    out.write(f.second.toUtf8());
            }
        }
        QVERIFY2(ml == mr, qPrintable(context + "\nafter the merge, in memory:\n" + diffText(ml, mr)));
        QVERIFY(reopen(local, remote));
        const QString l = dump(local), rm = dump(remote);
        if ((l != ml || rm != mr) && qEnvironmentVariableIsSet("E2E_DUMP_DIR")) {
            QFile a(qEnvironmentVariable("E2E_DUMP_DIR") + "/memory.txt"), b(qEnvironmentVariable("E2E_DUMP_DIR") + "/file.txt");
            if (a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly)) {
                a.write((l != ml ? ml : mr).toUtf8());
                b.write((l != ml ? l : rm).toUtf8());
            }
        }
        QVERIFY2(l == ml, qPrintable(context + "\nlocal file against memory:\n" + diffText(ml, l)));
        QVERIFY2(rm == mr, qPrintable(context + "\nremote file against memory:\n" + diffText(mr, rm)));
        if (g_log)
            g_log->clear();
        const MergeResult again = mergeAndWriteBack(local, remote);
        QVERIFY2(again.ok, qPrintable(context));
        QVERIFY2(!again.changes, qPrintable(context + "\nsecond merge found changes:\n"
                                            + (g_log ? g_log->join('\n') : QString())));
    }

    // Both copies, fresh for every test; the local one holds the sample and
    // the first sync has filled the remote one when sampleSynced() is true.
    struct Pair {
        vlmtest::TempDataRoot dir;
        vlmtest::ScriptedPrompter prompter;
        LogKeeper log;
        Side local{"e2e-local", dir.file("local.n8d")};
        Side remote{"e2e-remote", dir.file("remote.n8d")};
    };
    QScopedPointer<Pair> m_pair;

    bool sampleSynced()
    {
        if (!m_pair->local.open() || !m_pair->remote.open())
            return false;
        buildSample(m_pair->local);
        mergeAndCompare(m_pair->local, m_pair->remote, "first sync");
        return !QTest::currentTestFailed();
    }

private slots:
    void init() { m_pair.reset(new Pair); }
    void cleanup() { m_pair.reset(); }

    void firstSyncFillsAnEmptyCopy()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(local.open());
        QVERIFY(remote.open());
        buildSample(local);
        const QString before = dump(local, false);
        QVERIFY(reopen(local, remote));
        // Everything reached the file at once, without any save.
        QVERIFY2(dump(local, false) == before, qPrintable(diffText(before, dump(local, false))));

        mergeAndCompare(local, remote, "first sync");
        QCOMPARE(dump(remote, false), dump(local, false));
        QCOMPARE(dump(local, false), before);
        QVERIFY(local.db()->syncDB()->db_id != remote.db()->syncDB()->db_id);
    }

    void independentEditsMeet()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(sampleSynced());

        // Local: a title, a to-do, a new note; remote: a colour, a new topic
        // and a word. Both edit the same item's title: the local one wins.
        ktTopic* lInbox = local.root()->childTopicByTitle("Inbox");
        ktTopic* rInbox = remote.root()->childTopicByTitle("Inbox");
        QVERIFY(lInbox && rInbox);
        auto* lFirst = static_cast<ktItem*>(lInbox->childAt(0));
        auto* rFirst = static_cast<ktItem*>(rInbox->childAt(0));
        lFirst->setTitle("local title");
        rFirst->setTitle("remote title");
        static_cast<ktItem*>(lInbox->childAt(1))->setToDo(3, 10);
        auto* rSecond = static_cast<ktItem*>(rInbox->childAt(1));
        rSecond->setColor(7);
        auto* fresh = new ktTopic("made remotely");
        rInbox->appendChild(fresh);
        rInbox->ensurePersistant(1, ktItem::pf_ALL);
        auto* g = static_cast<dbp::WordGroup*>(remote.words()->children().front());
        QVERIFY(g->createWord("Koffer", QString(), "suitcase"));
        // A move on one side and a deletion on the other.
        ktTopic* lReading = local.root()->childTopicByTitle("Reading list");
        auto* lBook = static_cast<ktTopic*>(lReading->childAt(0));
        lBook->addRef();
        lReading->removeChild(lBook);
        QVERIFY(lInbox->insertChild(lBook, 0));
        lBook->release();
        ktTopic* rPlans = remote.root()->childTopicByTitle("Kitchen");
        QVERIFY(static_cast<ktTopic*>(rPlans->childAt(3))->kill());
        QVERIFY(reopen(local, remote));

        mergeAndCompare(local, remote, "edits on both sides");
        if (QTest::currentTestFailed())
            return;
        const QString merged = dump(local);
        QVERIFY(merged.contains("local title"));
        QVERIFY(!merged.contains("remote title"));
        QVERIFY(merged.contains("made remotely"));
        QVERIFY(merged.contains("Koffer"));
        QVERIFY(!merged.contains("Task 4"));
        QCOMPARE(local.root()->childTopicByTitle("Inbox")->childTopicByTitle("A long book") != nullptr, true);
    }

    void newTaskValuesOnOneSide()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(sampleSynced());
        auto* item = static_cast<ktItem*>(remote.root()->childTopicByTitle("Inbox")->childAt(0));
        item->setTaskDuration(4.5);
        QVERIFY(reopen(local, remote));
        // The new task row starts with an unset counter; the merge carries
        // it over and settles the counter, so the next merge finds nothing.
        mergeAndCompare(local, remote, "task added remotely");
    }

    void randomRounds()
    {
        const quint64 seed = qEnvironmentVariableIsSet("VLM_E2E_SEED")
            ? qEnvironmentVariable("VLM_E2E_SEED").toULongLong()
            : quint64(QDateTime::currentMSecsSinceEpoch());
        const int rounds = qEnvironmentVariableIntValue("VLM_E2E_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("VLM_E2E_ROUNDS")
            : 6;
        qInfo("random merge rounds: seed %llu, %d rounds (VLM_E2E_SEED, VLM_E2E_ROUNDS)",
              static_cast<unsigned long long>(seed), rounds);

        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(sampleSynced());
        Editor editor(seed);
        for (int round = 1; round <= rounds && !QTest::currentTestFailed(); ++round) {
            editor.learn(local);
            const QStringList l = editor.edit(local, 12);
            const QStringList r = editor.edit(remote, 12);
            for (const Side* s : {&local, &remote})
                QVERIFY2(danglingLinks(*s).isEmpty(),
                         qPrintable(QStringLiteral("seed %1 round %2: edits left links out of the tree:\n%3\nlocal edits:\n  %4\nremote edits:\n  %5")
                                        .arg(seed)
                                        .arg(round)
                                        .arg(danglingLinks(*s).join('\n'), l.join("\n  "), r.join("\n  "))));
            QVERIFY(reopen(local, remote));
            mergeAndCompare(local, remote,
                            QStringLiteral("seed %1 round %2\nlocal edits:\n  %3\nremote edits:\n  %4")
                                .arg(seed)
                                .arg(round)
                                .arg(l.join("\n  "), r.join("\n  ")));
        }
        if (QTest::currentTestFailed())
            qWarning("sync log:\n%s", qPrintable(m_pair->log.lines.join('\n')));
    }
};

QTEST_MAIN(SyncTest)
#include "tst_sync.moc"
