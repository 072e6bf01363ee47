#!/usr/bin/env bash
# Creates a Vexorin database from the schema (data/schema.sql in the source tree,
# /usr/share/vexorin/sql when installed as vexorin-create-database).
#   create-database.sh TARGET [--demo]
# TARGET is a file path (embedded engine) or host:path (a Firebird server). SYSDBA's
# password is VEXORIN_SYSDBA_PASSWORD, else the program's own; it reaches isql through
# the environment, never its command line.
set -euo pipefail
# The SQL is UTF-8; under a locale that does not know it (sudo, a bare root shell) isql's
# line editor drops every accented letter.
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
sql=
for dir in "$here/../share/vexorin/sql" "$here/../data"; do
    if [ -f "$dir/schema.sql" ]; then
        sql=$dir
        break
    fi
done
[ -n "$sql" ] || {
    echo "create-database: schema.sql não encontrado junto de $here" >&2
    exit 1
}
target=${1:?uso: create-database.sh DESTINO [--demo]}
demo=${2:-}
if [ -n "$demo" ] && [ "$demo" != --demo ]; then
    echo "uso: create-database.sh DESTINO [--demo]" >&2
    exit 2
fi
# A local file is created by this machine's embedded engine, which keeps its lock files
# in FIREBIRD_LOCK (/tmp/firebird). Made here by root, that folder would be root's alone
# and no desk's user could open the database afterwards: it is kept group firebird,
# setgid, so every user of that group (the desks' users) shares it.
case $target in
[!/]*:*) ;; # host:path or host/port:path: the server's engine
*)
    locks=${FIREBIRD_LOCK:-/tmp/firebird}
    if [ "$(id -u)" = 0 ] && getent group firebird >/dev/null; then
        install -d -m 2770 -g firebird "$locks"
        chgrp firebird "$locks"
        chmod 2770 "$locks"
        find "$locks" -mindepth 1 -maxdepth 1 -exec chgrp firebird {} + -exec chmod g+rw {} +
    fi
    ;;
esac
export ISC_USER=SYSDBA
export ISC_PASSWORD=${VEXORIN_SYSDBA_PASSWORD:-plumtower}
# The path is SQL text: an apostrophe in it is doubled.
quoted=${target//\'/\'\'}
{
    echo "SET NAMES UTF8;"
    echo "CREATE DATABASE '$quoted' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;"
    cat "$sql/schema.sql"
    if [ "$demo" = "--demo" ]; then cat "$sql/demo-data.sql"; fi
} | isql-fb -q -b
