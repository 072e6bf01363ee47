#!/usr/bin/env bash
# Renders a badge label as a site would see it and reads its barcode back:
#   scripts/render-label.sh LABEL.zpl OUT.png
# writes the PNG (8 dots/mm) and prints what zbarimg reads from it (nothing when it
# finds no barcode). The ZPL renderer is npm's zpl-renderer-js, installed on first use
# into build/tools/zpl-renderer (or $VEXORIN_TOOLS_DIR); needs node, npm and zbar-tools.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 LABEL.zpl OUT.png" >&2; exit 2; }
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
NODE_PATH="$tools/node_modules" node "$here/render-label.js" "$1" "$2"
# zbarimg exits 4 when it finds no barcode; its D-Bus chatter goes to stderr.
zbarimg --quiet --raw "$2" 2>/dev/null || true
