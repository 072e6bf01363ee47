#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests (not the benchmarks) and
# runs the whole suite with CTest, with a private throwaway Firebird server on 127.0.0.1
# for the shared-database tests and a private CUPS scheduler for the printing tests.
#   scripts/run-tests.sh [--sanitize]       as root, or with sudo
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
extra=()
repeat=()
if [ "${1:-}" = "--sanitize" ]; then
    build="$top/build-asan"
    extra=(-DVEXORIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    # LeakSanitizer's own tracer now and then crashes while it stops the threads of a
    # test program at exit on a loaded machine ("Tracer caught signal 11"), after every
    # test passed; such a program is run once more. A real finding fails both runs.
    repeat=(--repeat until-pass:2)
fi

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DVEXORIN_TESTS=ON -DVEXORIN_BENCH=OFF "${extra[@]}"
cmake --build "$build" -j "$(nproc)"

# Run with sudo, the build folder goes back to the developer afterwards.
cleanup() {
    if [ -n "${VEXORIN_TEST_SERVER_HOME:-}" ]; then
        "$top/scripts/firebird-test-server.sh" stop "$VEXORIN_TEST_SERVER_HOME" || true
    fi
    if [ -n "${VEXORIN_CUPS_HOME:-}" ]; then
        "$top/scripts/cups-test-server.sh" stop "$VEXORIN_CUPS_HOME" || true
    fi
    if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        chown -R "$SUDO_USER" "$build" || true
    fi
}
trap cleanup EXIT
# An assignment, so a server that does not start ends the run here.
server_env=$("$top/scripts/firebird-test-server.sh" start)
eval "$server_env"
cups_env=$("$top/scripts/cups-test-server.sh" start)
eval "$cups_env"
# This run started the servers, so a test that cannot reach one fails rather than skips.
export VEXORIN_REQUIRE_SERVER=1
# The Firebird client keeps a few allocations for the life of the process.
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${repeat[@]}"
