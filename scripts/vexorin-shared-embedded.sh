#!/usr/bin/env bash
# Prepares this machine for several desks sharing one database with the embedded engine,
# or undoes it. Run as root; installed as vexorin-shared-embedded.
#
#   vexorin-shared-embedded [USER...]    set up, and add each USER to group firebird
#   vexorin-shared-embedded --undo       back to the machine's own settings
#
# Firebird's default ServerMode (Super) lets one process at a time open a database file
# with the embedded engine; SuperClassic lets every desk on the machine open it together.
# That setting lives in /etc/firebird/3.0/firebird.conf, which belongs to the Firebird
# packages: this script is the one place that changes it, only when an administrator asks,
# keeps the previous line and restores it with --undo. The embedded engines share their
# locks in /tmp/firebird: a systemd-tmpfiles rule keeps it group firebird with new files
# inheriting the group, across reboots.
set -euo pipefail
# The paths can be moved for a dry run on a copy.
conf=${VEXORIN_FIREBIRD_CONF:-/etc/firebird/3.0/firebird.conf}
state=${VEXORIN_SHARED_STATE:-/var/lib/vexorin65/shared-embedded}
tmpfiles=${VEXORIN_SHARED_TMPFILES:-/etc/tmpfiles.d/00-vexorin-shared-embedded.conf}
lockdir=${VEXORIN_SHARED_LOCKDIR:-/tmp/firebird}

die() {
    echo "vexorin-shared-embedded: $*" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || die "execute como root"
[ -f "$conf" ] || die "$conf não existe (pacote firebird3.0-common)"

undo() {
    if [ -f "$state/servermode" ]; then
        local previous
        previous=$(cat "$state/servermode")
        # Only our own line goes; the rest of the file is the administrator's.
        sed -i -E '/^# vexorin-shared-embedded: the next line$/{N;d}' "$conf"
        if [ -n "$previous" ]; then
            sed -i -E "s|^#vexorin-shared-embedded: (.*)$|\1|" "$conf"
        fi
        rm -f "$state/servermode"
    fi
    rm -f "$tmpfiles"
    rmdir "$state" 2>/dev/null || true
    echo "ServerMode e a pasta de travas voltaram à configuração do Firebird; os usuários continuam no grupo firebird (gpasswd -d USUARIO firebird os retira)."
}

if [ "${1:-}" = --undo ]; then
    undo
    exit 0
fi

for user in "$@"; do
    id "$user" >/dev/null 2>&1 || die "usuário inexistente: $user"
done

# Group firebird is made by the Firebird server package; a desk machine may have only
# the engine.
getent group firebird >/dev/null || groupadd --system firebird

if ! grep -qE '^ServerMode *= *SuperClassic' "$conf"; then
    mkdir -p "$state"
    # The active line, if any, is kept commented out for --undo.
    previous=$(grep -E '^ServerMode *=' "$conf" || true)
    printf '%s\n' "$previous" >"$state/servermode"
    if [ -n "$previous" ]; then
        sed -i -E 's|^(ServerMode *=.*)$|#vexorin-shared-embedded: \1|' "$conf"
    fi
    printf '%s\n' '# vexorin-shared-embedded: the next line' 'ServerMode = SuperClassic' >>"$conf"
fi

owner=root
getent passwd firebird >/dev/null && owner=firebird
echo "d $lockdir 2770 $owner firebird -" >"$tmpfiles"
if command -v systemd-tmpfiles >/dev/null; then
    systemd-tmpfiles --create "$tmpfiles" || true
fi
# Also without systemd-tmpfiles (a container), and on a folder that already existed.
mkdir -p "$lockdir"
chown "$owner:firebird" "$lockdir"
chmod 2770 "$lockdir"
# Lock files made before the change keep their old group.
find "$lockdir" -mindepth 1 -maxdepth 1 -exec chgrp firebird {} + -exec chmod g+rw {} +

for user in "$@"; do
    usermod -a -G firebird "$user"
done
echo "Pronto: ServerMode = SuperClassic em $conf, $lockdir do grupo firebird."
[ $# -eq 0 ] || echo "Usuários no grupo firebird (vale no próximo login): $*"
echo "Os bancos compartilhados devem ser do grupo firebird com leitura e escrita (chgrp firebird BANCO; chmod 660 BANCO)."
