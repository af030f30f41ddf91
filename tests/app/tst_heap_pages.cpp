// The start's advice for large heap pages: the heap's next growth is one
// region advised for large pages, the small blocks of a load come from
// it, and it is still there when they have been freed (a heap trimmed at
// the first free would hand the region back and lose the advice).
#include "app/heap-pages.h"

#include <QFile>
#include <QtTest>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

struct Region {
    quintptr begin = 0;
    quintptr end = 0;
    bool operator==(const Region& o) const { return begin == o.begin && end == o.end; }
};

// The mappings of this process advised for large pages.
QList<Region> advisedRegions()
{
    QList<Region> out;
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    Region current;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // A mapping's first line starts "begin-end perms"; its fields
        // ("Rss:", "VmFlags:") have the colon in their first word.
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        const int colon = line.indexOf(':');
        if (dash > 0 && space > dash && colon > space) {
            current.begin = line.left(dash).toULongLong(nullptr, 16);
            current.end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
        } else if (line.startsWith("VmFlags:") && line.split(' ').contains("hg")) {
            out.append(current);
        }
    }
    return out;
}

} // namespace

class TstHeapPages : public QObject {
    Q_OBJECT

private slots:
    void nextGrowthIsAdvisedAndKept();
};

void TstHeapPages::nextGrowthIsAdvisedAndKept()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator has no heap to advise");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("the sanitizer's allocator has no heap to advise");
#endif
#endif
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        QSKIP("this kernel has no large pages for the heap");
    QVERIFY(advisedRegions().isEmpty());
    constexpr std::size_t kBytes = std::size_t(64) << 20;
    vlm::adviseLargeHeapPages(kBytes);
    const QList<Region> advised = advisedRegions();
    QCOMPARE(advised.size(), 1);
    QVERIFY(advised.first().end - advised.first().begin >= kBytes - (std::size_t(2) << 20));

    // 20 MB in blocks of the size of a loaded topic.
    std::vector<void*> blocks;
    int inside = 0;
    for (int i = 0; i < 50000; ++i) {
        void* p = std::malloc(400);
        QVERIFY(p);
        blocks.push_back(p);
        const auto at = reinterpret_cast<quintptr>(p);
        inside += at >= advised.first().begin && at < advised.first().end;
    }
    // Only the heap's free end up to the first large page boundary (under
    // 2 MB) and holes it had before lie outside.
    const std::size_t outside = (blocks.size() - std::size_t(inside)) * 400;
    QVERIFY2(outside < (std::size_t(4) << 20), qPrintable(QString::number(outside)));
    for (void* p : blocks)
        std::free(p);
    QCOMPARE(advisedRegions(), advised);

    // After the start, memory freed at the heap's end goes back.
    blocks.clear();
    for (int i = 0; i < 50000; ++i) {
        blocks.push_back(std::malloc(400));
        QVERIFY(blocks.back());
    }
    const auto top = reinterpret_cast<quintptr>(sbrk(0));
    vlm::endLargeHeapStart();
    for (auto p = blocks.rbegin(); p != blocks.rend(); ++p)
        std::free(*p);
    const auto after = reinterpret_cast<quintptr>(sbrk(0));
    QVERIFY2(after + (std::size_t(16) << 20) < top, qPrintable(QStringLiteral("%1 -> %2").arg(top).arg(after)));
}

QTEST_APPLESS_MAIN(TstHeapPages)
#include "tst_heap_pages.moc"
