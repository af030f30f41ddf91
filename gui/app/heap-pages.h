#pragma once
// The start of the program grows the heap by nearly 1 KB per topic
// loaded, in small pieces. In a fresh process every 4 KB page of that
// growth costs a page fault, which on a virtual machine was a third of
// the start; large (2 MB) pages for the first part of the heap take a
// tenth of the faults. Called once, first thing in main, before the heap
// has grown.

#include <cstddef>

namespace vlm {

// Asks the kernel for large pages on the next `bytes` of heap growth.
// Pages are still only taken as they are touched, so resident memory
// grows by at most one large page more than without. Does nothing where
// the C library or the kernel offers no such advice.
void adviseLargeHeapPages(std::size_t bytes);
// Once the start is over (the outline built and shown), the heap hands
// freed memory at its end back again, as it does by default: closing a
// large database then lowers the resident memory.
void endLargeHeapStart();

} // namespace vlm
