#!/usr/bin/env bash
# A private, throwaway Firebird 3 server on 127.0.0.1 for the shared-database tests.
#
#   eval "$(firebird-test-server.sh start)"   starts one and prints the environment the
#                                            tests read (also kept in $VEXORIN_TEST_SERVER_HOME/env)
#   firebird-test-server.sh stop [HOME]      stops it and removes everything it made
#   firebird-test-server.sh kill [HOME]      SIGKILLs it and waits until it is gone
#   firebird-test-server.sh resume [HOME]    starts it again on the same port and waits
#                                            until it answers
#   firebird-test-server.sh freeze [HOME]    SIGSTOPs it: it stops answering, sockets open
#   firebird-test-server.sh thaw [HOME]      SIGCONTs it
# HOME defaults to $VEXORIN_TEST_SERVER_HOME.
#
# Everything lives in one folder made by mktemp: its own firebird.conf (a free port, not
# 3050, bound to 127.0.0.1), its own security database with the program's SYSDBA
# password, lock and temporary folders, and the databases. A Firebird already on the
# machine (its service, configuration, security database, locks and port) is never
# touched. Started by root, the server runs under a throwaway numeric user and group
# that own nothing else on the machine, so it cannot open the system's databases;
# started by anyone else, it runs as that user.
set -euo pipefail
# isql reads its input through a line editor that drops bytes the locale does not know:
# the character set check below types UTF-8.
export LC_ALL=C.UTF-8

password=plumtower
fbroot=/usr/lib/x86_64-linux-gnu/firebird/3.0
server_bin=/usr/sbin/firebird
marker=.vexorin-test-server

say() { echo "firebird-test-server: $*" >&2; }
die() {
    say "$*"
    exit 1
}

home_arg() {
    local home=${1:-${VEXORIN_TEST_SERVER_HOME:-}}
    [ -n "$home" ] || die "no server folder given and VEXORIN_TEST_SERVER_HOME is not set"
    # Never act on a folder this script did not make.
    [ -f "$home/$marker" ] || die "$home is not a test server folder"
    echo "$home"
}

# The command prefix that runs a program as the server's identity, with the private
# root, locks and temporary files (in server_cmd).
server_prefix() {
    local home=$1
    server_cmd=(env FIREBIRD="$home/root" FIREBIRD_LOCK="$home/lock" FIREBIRD_TMP="$home/tmp" HOME="$home")
    if [ "$(id -u)" = 0 ]; then
        local uid
        uid=$(cat "$home/uid")
        server_cmd+=(setpriv "--reuid=$uid" "--regid=$uid" --clear-groups)
    fi
}
as_server() {
    local home=$1
    shift
    server_prefix "$home"
    "${server_cmd[@]}" "$@"
}

server_pid() {
    local home=$1
    [ -f "$home/server.pid" ] || return 1
    local pid
    pid=$(cat "$home/server.pid")
    # Only the process this folder started counts, not a reused pid.
    [ -d "/proc/$pid" ] && tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "FIREBIRD=$home/root" &&
        echo "$pid"
}

listening_on() { ss -Hltn "sport = :$1" | grep -q .; }

# Any answer from the server but a refused login or a dead line.
answers() {
    local home=$1 port err
    port=$(cat "$home/port")
    err=$(echo "QUIT;" | isql-fb -q -user SYSDBA -password "$password" \
        "127.0.0.1/$port:$home/databases/none.fdb" 2>&1 || true)
    ! grep -qE "user name and password|Unable to complete network request|Failed to establish" <<<"$err"
}

launch() {
    local home=$1
    : >"$home/server.log"
    # setsid keeps the server out of the caller's terminal and process group; env,
    # setpriv and setsid each exec the next, so $! is the server itself.
    server_prefix "$home"
    "${server_cmd[@]}" setsid "$server_bin" >>"$home/server.log" 2>&1 </dev/null &
    echo $! >"$home/server.pid"
    local pid
    pid=$(cat "$home/server.pid")
    for _ in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            return 1
        fi
        if ss -Hltnp "sport = :$(cat "$home/port")" | grep -q "pid=$pid,"; then
            answers "$home" && return 0
        fi
        sleep 0.1
    done
    return 1
}

stop_pid() {
    local pid=$1 signal=$2
    kill "-$signal" "$pid" 2>/dev/null || return 0
    # A frozen server only handles the signal once it runs again.
    kill -CONT "$pid" 2>/dev/null || true
    for _ in $(seq 40); do
        [ -d "/proc/$pid" ] || return 0
        sleep 0.05
    done
    return 1
}

pick_uid() {
    local uid
    for _ in $(seq 50); do
        uid=$((61000 + RANDOM % 4000))
        getent passwd "$uid" >/dev/null && continue
        getent group "$uid" >/dev/null && continue
        pgrep -U "$uid" >/dev/null && continue
        echo "$uid"
        return 0
    done
    die "no free throwaway user id"
}

write_config() {
    local home=$1 port=$2
    cat >"$home/root/firebird.conf" <<CONF
# Private test server: nothing here is shared with a Firebird already on the machine.
ServerMode = Super
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $home/security3.fdb
DatabaseAccess = Restrict $home/databases
ExternalFileAccess = None
UdfAccess = None
# Plain on the wire (loopback only): the load test's proxy finds a commit request in it.
WireCrypt = Disabled
CONF
    echo "$port" >"$home/port"
}

start() {
    command -v isql-fb >/dev/null && [ -x "$server_bin" ] ||
        die "Firebird 3 is not installed (scripts/install-deps.sh installs it)"
    local home
    home=$(mktemp -d "${TMPDIR:-/tmp}/vexorin-test-server.XXXXXX")
    touch "$home/$marker"
    # Whatever fails from here on, nothing is left behind.
    trap 'stop_home "$home" >/dev/null 2>&1 || true' EXIT
    mkdir "$home/root" "$home/root/intl" "$home/lock" "$home/tmp" "$home/databases"
    ln -s "$fbroot/plugins" "$home/root/plugins"
    ln -s "$fbroot/plugins.conf" "$home/root/plugins.conf"
    ln -s "$fbroot/firebird.msg" "$home/root/firebird.msg"
    ln -s "$fbroot/intl/fbintl.conf" "$home/root/intl/fbintl.conf"
    # The character set module must be a real file in the private root: loaded through a
    # symbolic link, the server answers "CHARACTER SET WIN1252 is not defined".
    cp "$fbroot/intl/libfbintl.so" "$home/root/intl/libfbintl.so"
    chmod 0755 "$home"
    if [ "$(id -u)" = 0 ]; then
        pick_uid >"$home/uid"
        chown -R "$(cat "$home/uid"):$(cat "$home/uid")" "$home"
    fi

    # The security database, made with the embedded engine as the server's identity.
    write_config "$home" 0
    echo "CREATE DATABASE '$home/security3.fdb';" | as_server "$home" isql-fb -q
    as_server "$home" isql-fb -q -user SYSDBA -i /usr/share/firebird/3.0/security.sql "$home/security3.fdb"
    echo "CREATE OR ALTER USER SYSDBA PASSWORD '$password';" |
        as_server "$home" isql-fb -q -user SYSDBA "$home/security3.fdb"

    local port started=
    for _ in $(seq 8); do
        port=$((20000 + RANDOM % 30000))
        listening_on "$port" && continue
        write_config "$home" "$port"
        if launch "$home"; then
            started=1
            break
        fi
        # Lost a race for the port, most likely: another one.
        local pid
        pid=$(cat "$home/server.pid")
        stop_pid "$pid" KILL || true
    done
    if [ -z "$started" ]; then
        cat "$home/server.log" >&2
        die "the server did not start"
    fi

    # Both kinds of client the program and its tools use must find the character sets.
    local probe="127.0.0.1/$port:$home/databases/probe.fdb" out
    out=$({
        echo "CREATE DATABASE '$probe' USER 'SYSDBA' PASSWORD '$password' DEFAULT CHARACTER SET WIN1252;"
        echo "CREATE TABLE T (A VARCHAR(10)); COMMIT; INSERT INTO T VALUES ('ção'); COMMIT;"
    } | isql-fb -q -ch UTF8 2>&1 &&
        echo "SELECT A FROM T;" | isql-fb -q -ch WIN1252 -user SYSDBA -password "$password" "$probe" 2>&1 | iconv -f CP1252 -t UTF-8 &&
        echo "SELECT A FROM T; DROP DATABASE;" | isql-fb -q -ch UTF8 -user SYSDBA -password "$password" "$probe" 2>&1) ||
        true
    if [ "$(grep -c 'ção' <<<"$out")" != 2 ]; then
        echo "$out" >&2
        die "the server does not serve WIN1252 and UTF8 clients"
    fi

    cat >"$home/env" <<ENV
export VEXORIN_TEST_SERVER=127.0.0.1/$port
export VEXORIN_TEST_SERVER_PASSWORD=$password
export VEXORIN_TEST_SERVER_DIR=$home/databases
export VEXORIN_TEST_SERVER_HOME=$home
ENV
    chmod 0644 "$home/env"
    trap - EXIT
    local who="user $(id -un)"
    [ "$(id -u)" = 0 ] && who="throwaway user id $(cat "$home/uid")"
    say "private server on 127.0.0.1:$port as $who, folder $home"
    cat "$home/env"
}

stop_home() {
    local home=$1 pid
    if pid=$(server_pid "$home"); then
        # A server with open attachments may take a while over a clean shutdown.
        stop_pid "$pid" TERM || stop_pid "$pid" KILL || die "cannot stop server process $pid"
    fi
    rm -rf --one-file-system "$home"
}

case "${1:-}" in
start)
    start
    ;;
stop)
    home=$(home_arg "${2:-}")
    stop_home "$home"
    ;;
kill)
    home=$(home_arg "${2:-}")
    if pid=$(server_pid "$home"); then
        stop_pid "$pid" KILL || die "server process $pid did not end"
    fi
    ;;
freeze)
    # The server stops answering without closing anything, as a hung machine does.
    home=$(home_arg "${2:-}")
    pid=$(server_pid "$home") || die "the server is not running"
    kill -STOP "$pid"
    ;;
thaw)
    home=$(home_arg "${2:-}")
    pid=$(server_pid "$home") || die "the server is not running"
    kill -CONT "$pid"
    ;;
resume)
    home=$(home_arg "${2:-}")
    if ! server_pid "$home" >/dev/null; then
        # The port stays ours only while nobody takes it; the tests need the same address.
        listening_on "$(cat "$home/port")" && die "port $(cat "$home/port") was taken meanwhile"
        launch "$home" || {
            cat "$home/server.log" >&2
            die "the server did not start again"
        }
    fi
    ;;
*)
    echo "usage: $0 start|stop [HOME]|kill [HOME]|resume [HOME]|freeze [HOME]|thaw [HOME]" >&2
    exit 2
    ;;
esac
