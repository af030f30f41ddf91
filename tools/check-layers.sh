#!/usr/bin/env bash
# Checks that includes run one way through the layers:
#   dbp/ never includes a gui/ folder;
#   gui/: app -> scene -> plan -> (editors, dialogs) -> window, where a folder
#   includes only itself and the folders before it (editors and dialogs not
#   each other). gui/app/main.cpp puts the layers together and is exempt.
# Prints each include that runs up and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
        app) echo 0 ;;
        scene) echo 1 ;;
        plan) echo 2 ;;
        editors | dialogs) echo 3 ;;
        window) echo 4 ;;
        *) echo -1 ;;
    esac
}

gui_folders='app|scene|plan|editors|dialogs|window'
bad=0

while IFS=: read -r file line text; do
    echo "$file:$line: data layer includes the GUI: $text"
    bad=1
done < <(grep -rnE "^#include \"($gui_folders)/" dbp || true)

while IFS=: read -r file line text; do
    [ "$file" = gui/app/main.cpp ] && continue
    from=${file#gui/}
    from=${from%%/*}
    to=${text#*\"}
    to=${to%%/*}
    [ "$from" = "$to" ] && continue
    if [ "$(rank "$to")" -ge "$(rank "$from")" ]; then
        echo "$file:$line: $from includes $to, which is not below it: $text"
        bad=1
    fi
done < <(grep -rnE "^#include \"($gui_folders)/" gui || true)

if [ "$bad" -ne 0 ]; then
    echo "Includes run up the layers (see the README's folder section)." >&2
    exit 1
fi
echo "layers: every include runs down"
