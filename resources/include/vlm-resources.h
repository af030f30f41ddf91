#pragma once
// Registers the compiled-in images under ":vlm/". The resources live in a
// static library, whose registration the linker would otherwise drop; every
// user of the images calls this first (cheap after the first call).

namespace vlm {
void initResources();
}
