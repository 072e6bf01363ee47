#!/usr/bin/env bash
# The installed manual pages against the README: every Conexao.ini key the README's table
# documents is documented in vexorin(1) too (EtiquetaCI27 used to be missing), and every
# page renders without a warning from man's own formatter.
set -euo pipefail
top=${1:?usage: ManPagesTest.sh SOURCE_DIR}
failures=0
keys=$(sed -n -E 's/^\| `(Vexorin|Parametros)` \| `([A-Za-z0-9]+)` \|.*/\2/p' "$top/README.md")
[ -n "$keys" ] || { echo "FAIL: no INI keys read from README.md's table" >&2; exit 1; }
page=$(MANWIDTH=200 man -l "$top/dist/man/vexorin.1" 2>/dev/null | col -b)
for key in $keys; do
    grep -qw -- "$key" <<<"$page" || { echo "FAIL: vexorin(1) does not document $key" >&2; failures=$((failures + 1)); }
done
for f in "$top"/dist/man/*.[18]; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "FAIL: $(basename "$f"): $warnings" >&2; failures=$((failures + 1)); }
done
[ "$failures" = 0 ] && echo "man pages: all keys documented"
exit $((failures > 0))
