# Shared by the script tests: a scratch folder removed at exit, failures that say where,
# and isql/gbak shims that log their command lines, which is what ps would show.
set -euo pipefail
export LC_ALL=C.UTF-8
top=${1:?usage: TEST SOURCE_DIR}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexorin-script-test.XXXXXX")
holder=
finish() {
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    rm -rf --one-file-system "$scratch"
}
trap finish EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
check() { # description, command...
    local what=$1
    shift
    "$@" || fail "$what"
}

mkdir "$scratch/shims"
for tool in isql-fb gbak; do
    real=$(command -v "$tool")
    cat >"$scratch/shims/$tool" <<SHIM
#!/bin/sh
printf '%s\n' "$tool \$*" >>"$scratch/command-lines"
exec "$real" "\$@"
SHIM
    chmod +x "$scratch/shims/$tool"
done
export PATH="$scratch/shims:$PATH"

# isql as the fixtures use it, through the environment.
sql() { ISC_USER=SYSDBA ISC_PASSWORD=${VEXORIN_SYSDBA_PASSWORD:-plumtower} isql-fb -q -b -ch UTF8 "$@"; }

done_testing() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures failure(s)" >&2
        exit 1
    fi
    echo "all passed"
}
