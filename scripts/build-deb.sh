#!/usr/bin/env bash
# Builds the Debian package the Debian way (dpkg-buildpackage with debhelper) and leaves
# build/vexorin_VERSION_ARCH.deb, installable with: apt install ./build/vexorin_*.deb
#   scripts/build-deb.sh [--lint]       as root, or with sudo (to install what is missing)
# --lint also runs lintian (errors fail the build) and desktop-file-validate.
# The sources are copied to build/deb/, so the working tree gets no debhelper litter; the
# program is built without its tests, which the project's test command runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lint=
[ "${1:-}" = --lint ] && lint=1

. "$top/scripts/apt-install-missing.sh"

# The package's build dependencies (debian/control) and the tools that check it.
apt_install_missing dpkg-dev debhelper
[ -z "$lint" ] || apt_install_missing lintian desktop-file-utils
if ! build_deps=$(cd "$top" && dpkg-checkbuilddeps 2>&1); then
    # "Unmet build dependencies: a b (>= 1) c | d": the first of each alternative.
    mapfile -t need < <(sed -n 's/.*Unmet build dependencies: //p' <<<"$build_deps" |
        sed -E 's/\([^)]*\)//g; s/\|[^,]*//g' | tr ', ' '\n\n' | sed '/^$/d')
    [ ${#need[@]} -gt 0 ] || {
        echo "$build_deps" >&2
        exit 1
    }
    apt_install_missing "${need[@]}"
fi

# One version: the project's, which debian/changelog must carry.
cmake_version=$(sed -n -E 's/^project\(vexorin VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
deb_version=$(cd "$top" && dpkg-parsechangelog -S Version)
if [ "${deb_version%%-*}" != "$cmake_version" ]; then
    echo "build-deb: debian/changelog says $deb_version, CMakeLists.txt says $cmake_version; add a changelog entry" >&2
    exit 1
fi

out="$top/build"
work="$out/deb"
src="$work/vexorin-$cmake_version"
mkdir -p "$work"
rm -rf "$src"
mkdir -p "$src"
# A fixed place, so a rebuild finds its compiler cache; everything but builds and git.
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=./shot\*.png -cf - . | tar -C "$src" -xf -
rm -f "$work"/vexorin*_"$deb_version"_*.deb "$work"/vexorin*_"$deb_version"_*.ddeb \
    "$work"/vexorin_"$deb_version"_*.buildinfo "$work"/vexorin_"$deb_version"_*.changes
# debhelper gives the build a HOME of its own; the compiler cache stays the caller's.
if command -v ccache >/dev/null; then
    CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
    export CCACHE_DIR
fi
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b)

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="vexorin_${deb_version}_${arch}.deb"
rm -f "$out"/vexorin_*.deb
cp "$work/$deb" "$out/$deb"
# Run with sudo, the build folder goes back to the developer afterwards.
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    chown -R "$SUDO_USER" "$out" || true
fi
echo "build-deb: $out/$deb"

if [ -n "$lint" ]; then
    desktop-file-validate "$src/dist/vexorin.desktop"
    # Errors fail the build; warnings and notes are shown.
    lintian --fail-on error --info --display-info --pedantic "$work"/vexorin_"${deb_version}"_"${arch}".changes
fi
