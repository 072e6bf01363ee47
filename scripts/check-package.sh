#!/usr/bin/env bash
# Checks the built package as a site would meet it: installs build/vexorin_*.deb with apt,
# looks at the menu entry and icons, starts the installed program offscreen against a
# fresh embedded database and ends it with SIGTERM, makes a verified copy through the
# backup service and restores it with the installed commands, then removes and purges
# the package. Root only (apt); CI runs it after scripts/build-deb.sh --lint.
#   scripts/check-package.sh
# It purges what it installed, so it refuses to run where the package is installed or
# has left its configuration (a site's /etc/vexorin); the backup is the service's command
# run by this script, never the machine's backup service.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
top=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || {
    echo "check-package: run as root" >&2
    exit 1
}
step() { echo "== check-package: $*"; }
die() {
    echo "check-package: FAILED: $*" >&2
    exit 1
}

state=$(dpkg-query -W -f='${db:Status-Abbrev}' vexorin 2>/dev/null || true)
if [ -n "${state// /}" ] && [ "${state:1:1}" != n ] || [ -e /etc/vexorin ]; then
    die "vexorin is installed here (dpkg: '${state% }'), or /etc/vexorin exists: this check purges the package at the end; run it on a machine without Vexorin"
fi

shopt -s nullglob
debs=("$top"/build/vexorin_*.deb)
[ ${#debs[@]} = 1 ] || die "expected one build/vexorin_*.deb (scripts/build-deb.sh), found ${#debs[@]}"
deb=${debs[0]}
version=$(sed -n -E 's/^project\(vexorin VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")

# The database and copies this check makes: a name of its own, so the rotation of the
# backup folder never reaches a site's copies.
name="VEXORINCI$$"
dbdir=$(mktemp -d /var/lib/vexorin65-ci.XXXXXX)
db="$dbdir/$name.FDB"
copies=/var/backups/vexorin
desk=
guard=
# The package links fontconfig's /etc/fonts/conf.d/60-vexorin.conf; a developer's machine
# has that file from scripts/install-deps.sh, which install and purge would take away.
fonts=/etc/fonts/conf.d/60-vexorin.conf
fonts_saved=
# The backup's status file, which the desks show: this check's run must not leave it.
status_file=/var/lib/vexorin65/backup-status
status_existed=
[ ! -e "$status_file" ] || status_existed=1
ini_saved=
cleanup() {
    [ -z "$desk" ] || kill -KILL "$desk" 2>/dev/null || true
    [ -z "$guard" ] || userdel "$guard" 2>/dev/null || true
    if [ -n "$ini_saved" ] && [ -f "$ini_saved" ] && [ -e /etc/vexorin ]; then
        cp "$ini_saved" /etc/vexorin/Conexao.ini
    fi
    rm -f "$copies/$name"-*.fbk.gz
    # The manifest's lines of this check's database go; the manifest too when no other
    # database has a line in it.
    manifest="$copies/vexorin-backup.manifest"
    if [ -f "$manifest" ]; then
        grep -v -F "$db"$'\t' "$manifest" >"$manifest.check" || true
        if [ -s "$manifest.check" ]; then mv "$manifest.check" "$manifest"; else rm -f "$manifest" "$manifest.check"; fi
    fi
    # The folder goes too when this check made it: nothing else but the run lock in it.
    if [ -z "$(ls -A "$copies" 2>/dev/null | grep -vx .vexorin-backup.lock)" ]; then
        rm -f "$copies/.vexorin-backup.lock"
        rmdir "$copies" 2>/dev/null || true
    fi
    [ -n "$status_existed" ] || rm -f "$status_file"
    if [ -n "$fonts_saved" ] && [ ! -e "$fonts" ]; then
        install -m 0644 "$fonts_saved" "$fonts"
        fc-cache -f >/dev/null 2>&1 || true
    fi
    rm -rf --one-file-system "$dbdir"
}
trap cleanup EXIT
if [ -f "$fonts" ] && [ ! -L "$fonts" ]; then
    fonts_saved="$dbdir/60-vexorin.conf"
    cp "$fonts" "$fonts_saved"
fi

step "install $deb with apt"
apt-get install -y -q "$deb"
[ "$(vexorin --version)" = "vexorin $version" ] || die "vexorin --version says '$(vexorin --version)', not $version"
[ "$(readlink -f /usr/bin/vexorin)" = /usr/lib/vexorin/vexorin ] || die "/usr/bin/vexorin is not the program's link"
[ "$(readlink -f /usr/lib/vexorin/Conexao.ini)" = /etc/vexorin/Conexao.ini ] || die "Conexao.ini beside the program is not /etc/vexorin's"
[ -s /usr/lib/vexorin/SemFoto.jpg ] && [ -s /var/lib/vexorin65/Erro.wav ] || die "fixed files missing"
desktop-file-validate /usr/share/applications/vexorin.desktop
for icon in scalable/apps/vexorin.svg 16x16/apps/vexorin.png 48x48/apps/vexorin.png 256x256/apps/vexorin.png; do
    [ -s "/usr/share/icons/hicolor/$icon" ] || die "icon $icon missing"
done
dpkg-query -W -f='${Conffiles}\n' vexorin | grep -q /etc/vexorin/Conexao.ini || die "Conexao.ini is not a conffile"
command -v appstreamcli >/dev/null || apt-get install -y -q appstream
appstreamcli validate --no-net /usr/share/metainfo/vexorin.metainfo.xml || die "the AppStream metainfo does not validate"
[ -s /usr/lib/tmpfiles.d/vexorin.conf ] && [ -s /usr/share/doc/vexorin/README.Debian ] || die "tmpfiles rule or README.Debian missing"
getent group firebird >/dev/null || die "no group firebird after install"
if [ -d /run/systemd/system ]; then
    [ "$(systemctl is-enabled vexorin-backup.timer || true)" = disabled ] || die "the backup timer is enabled on install"
fi

step "a fresh embedded database and the installed program against it"
vexorin-create-database "$db" --demo
ini_saved="$dbdir/Conexao.ini.package"
cp /etc/vexorin/Conexao.ini "$ini_saved"
sed -i -E "s|^Database=.*|Database=$db|" /etc/vexorin/Conexao.ini
# As the man page has it: root creates the database, the desk's user (in group firebird)
# opens it.
guard=vexorin-ci-$$
useradd --system --no-create-home --groups firebird "$guard"
chown "$guard:" "$db"
chmod 0755 "$dbdir"
install -d -o "$guard" "$dbdir/home"
# setpriv execs, so $desk is the program itself.
setpriv --reuid="$guard" --regid="$guard" --init-groups -- \
    env QT_QPA_PLATFORM=offscreen HOME="$dbdir/home" vexorin >"$dbdir/desk.log" 2>&1 </dev/null &
desk=$!
# The desk holds the database file open once it has attached.
for _ in $(seq 300); do
    ls -l "/proc/$desk/fd" 2>/dev/null | grep -qF "$db" && break
    kill -0 "$desk" 2>/dev/null || die "the program ended by itself: $(cat "$dbdir/desk.log")"
    sleep 0.1
done
ls -l "/proc/$desk/fd" | grep -qF "$db" || die "the program did not open $db"
sleep 2
kill -TERM "$desk"
status=0
for _ in $(seq 300); do
    kill -0 "$desk" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$desk" 2>/dev/null && die "the program is still running 30 s after SIGTERM"
wait "$desk" || status=$?
desk=
[ "$status" = 0 ] || die "the program ended with status $status after SIGTERM: $(cat "$dbdir/desk.log")"

step "the backup service's command, then a restore"
{
    echo "SET NAMES UTF8;"
    echo "INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO, FOTO) VALUES ('123', 'JOSÉ', 1, x'FFD8FFE000104A464946');"
    echo "INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, DATA_VISITA, CRACHA, SITUACAO_CRACHA) VALUES ('123', 1, CURRENT_DATE, 5, 'ABERTO');"
    echo "COMMIT;"
} | ISC_USER=SYSDBA ISC_PASSWORD=plumtower isql-fb -q -b "$db"
# The service's command as the service runs it; starting the unit itself would be the
# machine's backup, with whatever schedule and folder a site gave it.
exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/vexorin-backup.service)
(umask 0027 && $exec_start) || die "the backup service's command ($exec_start) failed"
made=("$copies/$name"-*.fbk.gz)
[ ${#made[@]} = 1 ] || die "expected one copy of $name in $copies, found ${#made[@]}"
vexorin-restore "${made[0]}" "$dbdir/restored.FDB"
if vexorin-restore "${made[0]}" "$db" 2>/dev/null; then
    die "vexorin-restore overwrote the database in use"
fi
rows() { echo "SET HEADING OFF; SELECT COUNT(*) FROM VISITANTES; SELECT COUNT(*) FROM VISITAS; SELECT LIST(LOCALIDADE) FROM LOCALIDADES;" |
    ISC_USER=SYSDBA ISC_PASSWORD=plumtower isql-fb -q -b -ch UTF8 "$1"; }
[ "$(rows "$db")" = "$(rows "$dbdir/restored.FDB")" ] || die "the restored database differs"

step "remove keeps the INI and the databases; purge removes only the package's files"
cp "$ini_saved" /etc/vexorin/Conexao.ini
ini_saved=
apt-get remove -y -q vexorin
[ -f /etc/vexorin/Conexao.ini ] || die "remove took the INI"
[ -f "$db" ] && [ -f "$dbdir/restored.FDB" ] || die "remove took a database"
[ ! -e /usr/lib/vexorin/vexorin ] || die "remove left the program"
apt-get purge -y -q vexorin
[ ! -e /etc/vexorin ] || die "purge left /etc/vexorin"
[ ! -e /usr/lib/vexorin ] || die "purge left /usr/lib/vexorin"
[ -f "$db" ] || die "purge took a database"
[ -n "$status_existed" ] || [ ! -e "$status_file" ] || die "purge left $status_file"
step "all passed"
