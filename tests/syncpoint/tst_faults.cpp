// Faults injected into a sync with changes on both sides: each file
// operation of the sync made to fail in turn (also half-way, where an
// operation can leave something behind, and after it was done, as when its
// answer is lost), and a break before each step.
// Afterwards the data file is there, is not the sample and holds either the
// old outline or the merged one; the archive holds either the old remote
// outline or the merged one; no side that was not replaced lost an image
// file; and the next clean sync brings both sides to the merged outline
// with every image file in place.

#include "syncfixture.h"

#include "../e2e/e2efixture.h"
#include "db-dump.h"
#include "io-faults.h"
#include "scripted-prompter.h"

#include <QtTest>
#include <cstdio>
#include <map>

namespace {

// Copies a folder with everything in it.
bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + e.fileName();
        if (e.isDir() ? !copyFolder(e.filePath(), target) : !QFile::copy(e.filePath(), target))
            return false;
    }
    return true;
}

// What a side holds: its outline without identities (they are made anew
// by each run) and the image files it names, read from its media folder.
struct Holding {
    QString outline;
    std::map<QString, QByteArray> files; // file name -> bytes (empty: missing)
};

Holding holdingOf(VlmDB* db)
{
    Holding h;
    h.outline = e2e::dump(e2e::DbView(db), false);
    for (ktTopic* t : e2e::DbView(db).topics()) {
        t->ensureImagesLoaded();
        for (snc::image* i : t->images()) {
            auto* img = static_cast<ktImageAttachment*>(i);
            h.files[img->fileName()] = st::readFile(img->imageFilePath());
        }
    }
    return h;
}

Holding localHolding()
{
    return holdingOf(dbp::dataDB());
}

Holding remoteHolding(const QString& folder)
{
    st::RemoteCopy remote(folder);
    return remote.open() ? holdingOf(&remote.db()) : Holding();
}

// The names of files that the holding names but that are missing or not
// the bytes known for them.
QStringList lostFiles(const Holding& h, const std::map<QString, QByteArray>& known)
{
    QStringList out;
    for (const auto& f : h.files) {
        const auto it = known.find(f.first);
        if (it == known.end() || f.second != it->second)
            out << f.first;
    }
    return out;
}

} // namespace

class TestSyncFaults : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_base;
    st::DataRootSwitch* m_switch = nullptr;
    QString m_template;
    // The holdings before the sync and after a clean one.
    Holding m_localBefore, m_remoteBefore, m_localMerged, m_remoteMerged;
    std::map<QString, QByteArray> m_pictures;
    QStringList m_ops;
    int m_case = 0;

    QString dataFolder(const QString& root) const { return root + QStringLiteral("/data"); }
    QString remoteFolder(const QString& root) const { return root + QStringLiteral("/remote"); }

    // A fresh copy of the prepared folders, its data database open.
    QString freshCopy()
    {
        const QString root = m_base.filePath(QStringLiteral("case-%1").arg(++m_case));
        if (!copyFolder(m_template, root) || !m_switch->enter(dataFolder(root)))
            return QString();
        return root;
    }

    void checkAfterFault(const QString& root, const QString& what)
    {
        const QString dataFile = dataFolder(root) + QStringLiteral("/v6-velmora.n8d");
        // The data file is there, open, not the sample.
        QVERIFY2(QFileInfo::exists(dataFile), qPrintable(what));
        QVERIFY2(st::readFile(dataFile) != st::readFile(m_switch->installPath() + "/outline-sample.n8d"), qPrintable(what));
        QVERIFY2(dbp::isDataDBOpen(), qPrintable(what + "\n" + st::syncLogLines().join('\n')));
        QVERIFY2(!QFileInfo::exists(dataFile + ".new"), qPrintable(what));
        // Each side holds its old outline or the merged one.
        const Holding local = localHolding();
        const Holding remote = remoteHolding(remoteFolder(root));
        const bool localOld = local.outline == m_localBefore.outline;
        const bool remoteOld = remote.outline == m_remoteBefore.outline;
        QVERIFY2(localOld || local.outline == m_localMerged.outline,
                 qPrintable(what + "\n" + local.outline + "\n" + st::syncLogLines().join('\n')));
        QVERIFY2(remoteOld || remote.outline == m_remoteMerged.outline, qPrintable(what + "\n" + remote.outline));
        // Both or neither: a side cannot go ahead alone.
        QVERIFY2(localOld == remoteOld, qPrintable(what + "\n" + st::syncLogLines().join('\n')));
        // A side that was not replaced kept every image file it names.
        if (localOld)
            QVERIFY2(lostFiles(local, m_pictures).isEmpty(), qPrintable(what + ": " + lostFiles(local, m_pictures).join(' ')));
        if (remoteOld)
            QVERIFY2(lostFiles(remote, m_pictures).isEmpty(), qPrintable(what + ": " + lostFiles(remote, m_pictures).join(' ')));
    }

    void checkConverged(const QString& root, const QString& what)
    {
        QVERIFY2(st::syncWith(remoteFolder(root)), qPrintable(what + "\n" + st::syncLogLines().join('\n')));
        const Holding local = localHolding();
        const Holding remote = remoteHolding(remoteFolder(root));
        QVERIFY2(local.outline == m_localMerged.outline, qPrintable(what + "\n" + local.outline));
        QVERIFY2(remote.outline == m_remoteMerged.outline, qPrintable(what));
        QVERIFY2(lostFiles(local, m_pictures).isEmpty(), qPrintable(what + ": " + lostFiles(local, m_pictures).join(' ')));
        QVERIFY2(lostFiles(remote, m_pictures).isEmpty(), qPrintable(what + ": " + lostFiles(remote, m_pictures).join(' ')));
        QVERIFY2(st::syncWith(remoteFolder(root)) && dbp::lastSyncWasInSync(), qPrintable(what));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fileOperationFails_data();
    void fileOperationFails();
    void breakBeforeStep_data();
    void breakBeforeStep();
    void ioFaultSweep_data();
    void ioFaultSweep();
};

void TestSyncFaults::initTestCase()
{
    // Before any connection opens: the files of every later one go through
    // the fault layer (unarmed, it only passes the calls on).
    vlmtest::IoFaults::install();
    m_switch = new st::DataRootSwitch;
    m_template = m_base.filePath(QStringLiteral("template"));
    QVERIFY(QDir().mkpath(dataFolder(m_template)) && QDir().mkpath(remoteFolder(m_template)));
    QVERIFY(m_switch->enter(dataFolder(m_template)));
    for (const char* name : {"red", "blue", "green"})
        QVERIFY(st::DataFolder::addImageTopic(name, QStringLiteral("%1.png").arg(name), QColor(name)));
    QVERIFY(st::syncWith(remoteFolder(m_template)));
    // This side: a rename, an image deleted, a topic with a new picture.
    static_cast<ktItem*>(dbp::rootTopic()->findChildByTitle("red"))->setTitle(QStringLiteral("red renamed"));
    auto* blue = static_cast<ktItem*>(dbp::rootTopic()->findChildByTitle("blue"));
    QVERIFY(blue->removeImage(st::imageOfTopic("blue"), true));
    QVERIFY(st::DataFolder::addImageTopic("local new", "local.png", Qt::cyan));
    // The other side: a topic with two pictures, the green image deleted.
    {
        st::RemoteCopy remote(remoteFolder(m_template));
        QVERIFY(remote.open());
        QVERIFY(remote.addTopicWithImages("remote new", {"remote-1.png", "remote-2.png"}));
        auto* green = static_cast<ktItem*>(remote.root()->findChildByTitle("green"));
        green->ensureImagesLoaded();
        QVERIFY(green->removeImage(static_cast<ktImageAttachment*>(green->images().front()), true));
        QVERIFY(remote.save());
    }
    dbp::closeDataDB(false);
    // A sample the program would copy in for a missing default database.
    QVERIFY(st::writeFile(m_switch->installPath() + "/outline-sample.n8d", "not the user's outline"));
    for (const QString& folder : {dataFolder(m_template), remoteFolder(m_template)})
        for (const QString& f : st::filesBelow(folder))
            if (f.contains(QRegularExpression("^(.*/)?mp/\\d+/[^/]+\\.png$")))
                m_pictures[QFileInfo(f).fileName()] = st::readFile(folder + "/" + f);
    QCOMPARE(int(m_pictures.size()), 6);

    // The run without faults: the file operations it makes, and what both
    // sides hold before and after.
    const QString root = freshCopy();
    QVERIFY(!root.isEmpty());
    m_localBefore = localHolding();
    m_remoteBefore = remoteHolding(remoteFolder(root));
    {
        st::FileFaults counter;
        QVERIFY(st::syncWith(remoteFolder(root)));
        m_ops = counter.seen;
    }
    m_localMerged = localHolding();
    m_remoteMerged = remoteHolding(remoteFolder(root));
    QVERIFY(m_localMerged.outline != m_localBefore.outline);
    QCOMPARE(m_localMerged.outline, m_remoteMerged.outline);
    QVERIFY(m_localMerged.outline.contains("remote-2.png") && !m_localMerged.outline.contains("blue.png"));
    QVERIFY(lostFiles(m_localMerged, m_pictures).isEmpty());
    QVERIFY(lostFiles(m_remoteMerged, m_pictures).isEmpty());
    QVERIFY(m_ops.size() > 10);
}

void TestSyncFaults::cleanupTestCase()
{
    delete m_switch;
    m_switch = nullptr;
}

void TestSyncFaults::fileOperationFails_data()
{
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("outcome");
    for (int i = 0; i < m_ops.size(); ++i) {
        const int op = m_ops[i].section(' ', 0, 0).toInt();
        QTest::addRow("%d fails: %s", i + 1, qPrintable(m_ops[i])) << i + 1 << int(dbp::SyncFileFaults::Fail);
        if (op == int(dbp::SyncFileOp::Copy) || op == int(dbp::SyncFileOp::Rename))
            QTest::addRow("%d breaks off: %s", i + 1, qPrintable(m_ops[i])) << i + 1 << int(dbp::SyncFileFaults::Damage);
        // Done, but its outcome lost on the way.
        if (op == int(dbp::SyncFileOp::Copy) || op == int(dbp::SyncFileOp::Rename) || op == int(dbp::SyncFileOp::Write))
            QTest::addRow("%d done, reported failed: %s", i + 1, qPrintable(m_ops[i]))
                << i + 1 << int(dbp::SyncFileFaults::DoneButFailed);
    }
}

void TestSyncFaults::fileOperationFails()
{
    QFETCH(int, nth);
    QFETCH(int, outcome);
    const QString root = freshCopy();
    QVERIFY(!root.isEmpty());
    const QString what = QStringLiteral("operation %1 (%2)").arg(nth).arg(m_ops.value(nth - 1));
    {
        st::FileFaults faults;
        faults.failNth(nth, dbp::SyncFileFaults::Outcome(outcome));
        st::syncWith(remoteFolder(root));
        QVERIFY2(faults.count() >= nth, qPrintable(what));
    }
    checkAfterFault(root, what);
    checkConverged(root, what);
}

void TestSyncFaults::breakBeforeStep_data()
{
    QTest::addColumn<int>("progress");
    for (int value : {14, 21, 28, 35, 42, 50, 57, 64, 71, 78, 85})
        QTest::addRow("at %d", value) << value;
}

void TestSyncFaults::breakBeforeStep()
{
    QFETCH(int, progress);
    const QString root = freshCopy();
    QVERIFY(!root.isEmpty());
    const QString what = QStringLiteral("break at %1").arg(progress);
    QCOMPARE(st::syncBrokenAt(remoteFolder(root), progress), QStringLiteral("Sync aborted."));
    checkAfterFault(root, what);
    checkConverged(root, what);
}

void TestSyncFaults::ioFaultSweep_data()
{
    QTest::addColumn<vlmtest::IoFaults::Error>("error");
    QTest::newRow("SQLITE_IOERR") << vlmtest::IoFaults::IoError;
    QTest::newRow("SQLITE_FULL") << vlmtest::IoFaults::DiskFull;
}

// The files of both sides (the data file, its snapshot, the copy handed
// back, the media-resolution file) fail their Nth write, sync or truncate,
// for N = 1, 2, ... until the sync goes through: after every failure each
// side holds its old outline or the merged one, both the same way, the
// outline the program shows is the data file's, and the sync said it
// failed. A clean sync afterwards brings both sides to the merged outline
// (checked every few points: each is a second sync).
void TestSyncFaults::ioFaultSweep()
{
    QFETCH(vlmtest::IoFaults::Error, error);
    using vlmtest::IoFaults;
    const QByteArray every = qgetenv("VLM_IO_SWEEP_CONVERGE_EVERY");
    const int convergeEvery = every.isEmpty() ? 10 : qMax(1, every.toInt());
    int failures = 0;
    for (int n = 1;; n += vlmtest::ioSweepStride()) {
        QVERIFY2(n < 5000, "the sync never went through");
        const QString root = freshCopy();
        QVERIFY(!root.isEmpty());
        const QString what = QStringLiteral("%1 at write %2").arg(vlmtest::ioErrorName(error)).arg(n);
        bool ok = false;
        {
            IoFaults::Armed fault(n, error, root);
            ok = st::syncWith(remoteFolder(root));
        }
        if (!IoFaults::fired()) {
            QVERIFY2(ok, qPrintable(what + QStringLiteral(": no fault, yet the sync failed")));
            QCOMPARE(localHolding().outline, m_localMerged.outline);
            QCOMPARE(remoteHolding(remoteFolder(root)).outline, m_remoteMerged.outline);
            break;
        }
        ++failures;
        checkAfterFault(root, what);
        if (QTest::currentTestFailed())
            return;
        // A fault the sync got past (a write it tried again) may end in the
        // merged outline; a failed sync says so in its log.
        if (ok)
            QVERIFY2(localHolding().outline == m_localMerged.outline, qPrintable(what));
        else
            QVERIFY2(st::syncLogLines().join('\n').contains(QLatin1String("VLM_ERROR")),
                     qPrintable(what + QStringLiteral(": failed without a word\n") + st::syncLogLines().join('\n')));
        // The program shows what its data file holds.
        const vlmtest::ModelDumpOptions content{vlmtest::ModelDumpOptions::Names::None, true};
        const QStringList memory = vlmtest::dumpModel(*dbp::dataDB(), content);
        QStringList file;
        {
            VlmDB fresh;
            QVERIFY(fresh.open(QStringLiteral("io-sweep-fresh"), dbp::dbFilePath(), false) && fresh.loadTree());
            file = vlmtest::dumpModel(fresh, content);
            fresh.close();
        }
        QVERIFY2(memory == file, qPrintable(what + QStringLiteral(": ") + vlmtest::firstDifference(memory, file)));
        if (failures % convergeEvery == 0) {
            checkConverged(root, what);
            if (QTest::currentTestFailed())
                return;
        }
    }
    // Past the test's cap of warning lines too: the figures of the sweep.
    std::printf("io-sweep sync write-back %s: %d fault points, each left both sides whole\n",
                qPrintable(vlmtest::ioErrorName(error)), failures);
    std::fflush(stdout);
    QVERIFY(failures > 0);
}

QTEST_MAIN(TestSyncFaults)
#include "tst_faults.moc"
