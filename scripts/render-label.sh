#!/usr/bin/env bash
# Renders a badge label as a site would see it and reads its barcode back:
#   scripts/render-label.sh LABEL.zpl OUT.png [LABEL.zpl OUT.png ...]
# writes each PNG (8 dots/mm) and prints, one line per PNG, what zbarimg reads from it
# (an empty line when it finds no barcode). Exit status 3: a tool is missing. The ZPL renderer is npm's zpl-renderer-js, installed on first use
# into build/tools/zpl-renderer (or $VEXORIN_TOOLS_DIR); needs node, npm and zbar-tools.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 2 ] || [ $(($# % 2)) -ne 0 ]; then
    echo "usage: $0 LABEL.zpl OUT.png [LABEL.zpl OUT.png ...]" >&2
    exit 2
fi
tools=${VEXORIN_TOOLS_DIR:-$here/../build/tools/zpl-renderer}
package=zpl-renderer-js@3.4.0
for tool in node zbarimg; do
    command -v "$tool" >/dev/null || { echo "render-label: $tool is missing" >&2; exit 3; }
done
if [ ! -f "$tools/node_modules/zpl-renderer-js/package.json" ]; then
    command -v npm >/dev/null || { echo "render-label: npm is missing" >&2; exit 3; }
    mkdir -p "$tools"
    npm install --prefix "$tools" --no-audit --no-fund --silent "$package" >&2 ||
        { echo "render-label: could not install $package" >&2; exit 3; }
fi
NODE_PATH="$tools/node_modules" node "$here/render-label.js" "$@"
while [ $# -gt 0 ]; do
    # zbarimg exits 4 when it finds no barcode; its D-Bus chatter goes to stderr.
    code=$(zbarimg --quiet --raw "$2" 2>/dev/null | head -n 1) || true
    printf '%s\n' "$code"
    shift 2
done
