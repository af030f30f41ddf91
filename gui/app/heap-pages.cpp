#include "app/heap-pages.h"

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>

namespace vlm {

void adviseLargeHeapPages(std::size_t bytes)
{
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = 2u << 20;
    // Setting any of these turns off the C library's own adjustment of the
    // thresholds. Blocks up to 32 MB come from the heap (where that
    // adjustment ends up after the first large block is freed); the heap
    // keeps the reserved part instead of handing it back at the first
    // free; one growth now reserves all of it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, int(bytes + 4 * kLargePage));
    mallopt(M_TOP_PAD, int(bytes));
    void* grow = std::malloc(kLargePage);
    // Later growths pad as the library does by default.
    mallopt(M_TOP_PAD, 128 << 10);
    if (!grow)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(grow) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kLargePage - 1);
    // Without the advice the reserve is handed back at the next free.
    if (end <= begin || madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0)
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
    std::free(grow);
#else
    (void)bytes;
#endif
}

void endLargeHeapStart()
{
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
#endif
}

} // namespace vlm
