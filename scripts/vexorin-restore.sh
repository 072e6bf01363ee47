#!/usr/bin/env bash
# Restores a copy made by vexorin-backup (.fbk.gz, or a plain .fbk) into a new database.
# Installed as vexorin-restore.
#
#   vexorin-restore BACKUP TARGET
#
# TARGET is a file path (embedded engine) or host:path (a Firebird server). An existing
# database is never overwritten, in use or not: restore beside it, then swap the files
# with every desk closed. A local restore is written under a temporary name in the target's
# folder and takes its name only when gbak has finished, so a failed restore leaves
# nothing behind. SYSDBA's password is the program's own, or VEXORIN_SYSDBA_PASSWORD,
# passed in the environment.
set -euo pipefail
export LC_ALL=C.UTF-8

die() {
    echo "vexorin-restore: ERRO: $*" >&2
    exit 1
}
[ $# -eq 2 ] || {
    echo "uso: vexorin-restore COPIA DESTINO" >&2
    exit 2
}
backup=$1
target=$2
[ -f "$backup" ] || die "a cópia $backup não existe"
[ -r "$backup" ] || die "sem permissão para ler $backup"

export ISC_USER=SYSDBA
export ISC_PASSWORD=${VEXORIN_SYSDBA_PASSWORD:-plumtower}

# host:path, but not a local path that merely contains a colon after a slash.
remote=
if [[ $target =~ ^[^/]+: ]]; then
    remote=1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vexorin-restore.XXXXXX")
temp=
cleanup() {
    rm -rf --one-file-system "$work"
    [ -z "$temp" ] || rm -f "$temp"
}
trap cleanup EXIT

if [ -z "$remote" ]; then
    # Refused before any work: an existing file is a database someone may be using.
    if [ -e "$target" ] || [ -L "$target" ]; then
        die "$target já existe; a restauração nunca sobrescreve um banco (escolha outro nome)"
    fi
    dir=$(dirname "$target")
    [ -d "$dir" ] || die "a pasta $dir não existe"
    [ -w "$dir" ] || die "sem permissão para escrever em $dir"
fi

case $backup in
*.gz)
    gzip -dc "$backup" >"$work/copy.fbk" || die "$backup não se descomprime"
    source=$work/copy.fbk
    ;;
*) source=$backup ;;
esac

if [ -n "$remote" ]; then
    # gbak -c (not -rep) itself refuses a database that exists on the server.
    gbak -c "$source" "$target" >"$work/gbak.log" 2>&1 || {
        echo "vexorin-restore: ERRO: a restauração em $target falhou:" >&2
        sed 's/^/    /' "$work/gbak.log" >&2
        exit 1
    }
else
    temp="$(dirname "$target")/.$(basename "$target").restoring.$$"
    gbak -c "$source" "$temp" >"$work/gbak.log" 2>&1 || {
        echo "vexorin-restore: ERRO: a restauração em $target falhou:" >&2
        sed 's/^/    /' "$work/gbak.log" >&2
        exit 1
    }
    # A hard link never replaces a file that appeared meanwhile, as mv would.
    ln "$temp" "$target" 2>/dev/null || die "$target apareceu durante a restauração; nada foi sobrescrito"
    rm -f "$temp"
    temp=
fi
echo "vexorin-restore: $backup restaurada em $target"
