#!/usr/bin/env bash
# Installs what Vexorin needs to be built and tested on Debian 12, and the fontconfig
# file of the desk's faces. Idempotent; changes only what is missing, as root (or through
# sudo when run by another user and something is missing). The machine's Firebird
# configuration is left alone: the tests bring their own, and several desks sharing one
# embedded database on a machine is scripts/vexorin-shared-embedded.sh's job.
set -euo pipefail
. "$(dirname "$0")/apt-install-missing.sh"

packages=(
    build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
    qt6-base-dev qt6-base-dev-tools
    # The reports window's charts; Qt Charts' CMake package needs Qt OpenGL's, which
    # qt6-charts-dev does not pull in.
    qt6-charts-dev libqt6opengl6-dev
    firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
    libjpeg62-turbo-dev libturbojpeg0-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
    libgtest-dev libgmock-dev libyuv-dev
    fonts-wine fonts-liberation fonts-dejavu-core
    xvfb xauth imagemagick librsvg2-bin x11-utils iproute2 procps util-linux poppler-utils
    # Reading the manual pages back (tests/scripts/ManPagesTest.sh).
    man-db bsdextrautils
    # Print server jobs (labels on a queue, reports); the daemon and its tools only for
    # the tests' private scheduler; the Brazilian Portuguese texts of Qt's dialogs.
    libcups2-dev cups-daemon cups-client qt6-translations-l10n
    # Spreadsheet exports, and reading them back in the tests with an independent reader.
    libxlsxwriter-dev python3-openpyxl
    # Reading the rendered labels' barcodes back (scripts/render-label.sh); node runs the
    # ZPL renderer.
    zbar-tools nodejs
    # Only the benchmarks (-DVEXORIN_BENCH=ON) need it; the test run does not.
    libbenchmark-dev
)
# npm fetches the renderer; a node from elsewhere that brings its own npm is kept as it is.
command -v npm >/dev/null || packages+=(npm)
apt_install_missing "${packages[@]}"

# Tahoma and MS Sans Serif come with fonts-wine, outside fontconfig's folders.
fonts="$(dirname "$0")/fonts/60-vexorin.conf"
if ! cmp -s "$fonts" /etc/fonts/conf.d/60-vexorin.conf; then
    as_root install -m 0644 "$fonts" /etc/fonts/conf.d/60-vexorin.conf
    as_root fc-cache -f >/dev/null 2>&1 || true
fi
