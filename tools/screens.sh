#!/bin/sh
# Screenshots of the program for a person to look at: builds vlm_screens,
# then starts it under a virtual X server on a fresh data folder. It shows
# the first start, every main policy over the sample (the index cards
# among them), a sample project in its plan views and the window with the
# database closed, and writes one PNG per view into the folder given
# (default: screens/).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/screens}
build=${VLM_BUILD_DIR:-$here/build}
"$here/tools/build.sh" velmora >/dev/null
cmake --build "$build" --target vlm_screens -- ${VLM_NINJA_ARGS:-}
mkdir -p "$out"
rm -f "$out"/*.png
TZ=UTC LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s '-screen 0 1600x1000x24' "$build/bin/vlm_screens" "$out"
echo "screenshots in $out"
