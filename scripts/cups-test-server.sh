#!/usr/bin/env bash
# A private, throwaway CUPS scheduler on 127.0.0.1 for the printing tests.
#
#   eval "$(cups-test-server.sh start)"   starts one and prints the environment the tests
#                                        read: CUPS_SERVER=127.0.0.1:PORT (libcups and the
#                                        lp tools then talk to it alone) and
#                                        VEXORIN_CUPS_HOME (its folder; a queue whose device
#                                        is capture:$VEXORIN_CUPS_HOME/out/NAME appends what
#                                        it receives to that file; one whose device is
#                                        fail:/stop/NAME or fail:/NAME fails each job
#                                        as a printer out of paper does; stall:/NAME
#                                        SIGSTOPs the scheduler once it has the job)
#   cups-test-server.sh stop [HOME]      stops it and removes everything it made
#   cups-test-server.sh kill [HOME]      SIGKILLs it (a print server gone midway)
#   cups-test-server.sh freeze [HOME]    SIGSTOPs it: it stops answering, sockets open
#   cups-test-server.sh thaw [HOME]      SIGCONTs it
# HOME defaults to $VEXORIN_CUPS_HOME.
#
# Everything lives in one folder made by mktemp: cupsd.conf (a free port on 127.0.0.1, no
# authentication, no browsing), cups-files.conf (FileDevice Yes, its own spool, state,
# cache, logs and PID file). The machine's own CUPS, its configuration, queues and
# socket are never touched. Tests make their queues with lpadmin against this server.
set -euo pipefail
marker=.vexorin-cups-test-server

say() { echo "cups-test-server: $*" >&2; }
die() {
    say "$*"
    exit 1
}

home_arg() {
    local home=${1:-${VEXORIN_CUPS_HOME:-}}
    [ -n "$home" ] || die "no server folder given and VEXORIN_CUPS_HOME is not set"
    [ -f "$home/$marker" ] || die "$home is not a test print server folder"
    echo "$home"
}

port_free() {
    ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

start() {
    command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || die "cupsd is missing (package cups-daemon)"
    local cupsd=/usr/sbin/cupsd
    local home port
    home=$(mktemp -d /tmp/vexorin-cups.XXXXXX)
    touch "$home/$marker"
    mkdir -p "$home/etc/ppd" "$home/etc/ssl" "$home/spool/tmp" "$home/state/certs" "$home/cache" \
        "$home/log" "$home/out" "$home/bin/backend"
    # The system's filters and helpers, and one backend of our own: "capture:/path"
    # appends each job, once per copy, to that file. (A raw queue with a plain file:
    # device runs no program at all in CUPS 2.4 and writes nothing.)
    local part
    for part in /usr/lib/cups/*; do
        [ "$(basename "$part")" = backend ] || ln -s "$part" "$home/bin/"
    done
    cat >"$home/bin/backend/capture" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'direct capture "Unknown" "Vexorin test capture"'
    exit 0
fi
out=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then
    i=0
    while [ "$i" -lt "$4" ]; do
        cat "$6" >>"$out" || exit 1
        i=$((i + 1))
    done
else
    cat >>"$out" || exit 1
fi
exit 0
EOF
    # "fail:/stop/NAME" and "fail:/NAME" take the job and then fail as a printer out of
    # paper does: they say why, and the first asks the scheduler to stop the queue (the
    # job waits in it), the second leaves it to the queue's printer-error-policy
    # (abort-job aborts the job; retry-job tries again every second).
    cat >"$home/bin/backend/fail" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'direct fail "Unknown" "Vexorin test failing printer"'
    exit 0
fi
[ $# -ge 6 ] || cat >/dev/null
echo "STATE: +media-empty-error" >&2
echo "ERROR: Sem papel" >&2
case "$DEVICE_URI" in
fail:/stop/*) exit 4 ;;
*) exit 1 ;;
esac
EOF
    # "stall:/NAME" takes the job and then SIGSTOPs the scheduler, as a print server that
    # stops answering after it has a job (thaw it afterwards). Mode 0700: the scheduler
    # runs it as its own user, who may stop it.
    cat >"$home/bin/backend/stall" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'direct stall "Unknown" "Vexorin test print server that stops answering"'
    exit 0
fi
sleep 1 # the scheduler answers the job's submission first
kill -STOP "$PPID"
exit 0
EOF
    chmod 0755 "$home/bin/backend/capture" "$home/bin/backend/fail"
    chmod 0700 "$home/bin/backend/stall"
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 30000))
        [ "$port" != 631 ] && port_free "$port" && break
    done
    echo "$port" >"$home/port"

    local user group
    if [ "$(id -u)" = 0 ]; then
        # Jobs run under the scheduler's usual account; the output folder is theirs too.
        user=lp
        group=lp
        id lp >/dev/null 2>&1 || die "user lp is missing (package cups-daemon makes it)"
        chmod 0755 "$home"
        chown lp:lp "$home/out"
        chmod 0710 "$home/spool"
        chown root:lp "$home/spool" "$home/spool/tmp"
        chmod 1770 "$home/spool/tmp"
    else
        user=$(id -un)
        group=$(id -gn)
    fi
    cat >"$home/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
LogLevel warn
MaxLogSize 0
Browsing No
WebInterface No
DefaultAuthType None
JobRetryInterval 1
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
    cat >"$home/etc/cups-files.conf" <<EOF
FileDevice Yes
User $user
Group $group
SystemGroup root
ServerRoot $home/etc
RequestRoot $home/spool
TempDir $home/spool/tmp
StateDir $home/state
CacheDir $home/cache
ServerBin $home/bin
DataDir /usr/share/cups
AccessLog $home/log/access_log
ErrorLog $home/log/error_log
PageLog $home/log/page_log
Printcap $home/printcap
EOF
    chmod 0640 "$home/etc/cupsd.conf" "$home/etc/cups-files.conf"
    setsid "$cupsd" -f -c "$home/etc/cupsd.conf" -s "$home/etc/cups-files.conf" \
        </dev/null >"$home/log/stdout" 2>&1 &
    echo $! >"$home/pid"
    for _ in $(seq 100); do
        if CUPS_SERVER="127.0.0.1:$port" lpstat -r 2>/dev/null | grep -q "is running"; then
            echo "CUPS_SERVER=127.0.0.1:$port; export CUPS_SERVER"
            echo "VEXORIN_CUPS_HOME=$home; export VEXORIN_CUPS_HOME"
            return 0
        fi
        kill -0 "$(cat "$home/pid")" 2>/dev/null || break
        sleep 0.1
    done
    say "the scheduler did not start:"
    cat "$home/log/stdout" "$home/log/error_log" >&2 2>/dev/null || true
    stop "$home"
    exit 1
}

stop() {
    local home
    home=$(home_arg "${1:-}")
    local pid
    pid=$(cat "$home/pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}

kill_server() {
    local home
    home=$(home_arg "${1:-}")
    local pid
    pid=$(cat "$home/pid" 2>/dev/null || true)
    [ -n "$pid" ] || return 0
    kill -9 "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
}

signal_server() {
    local home
    home=$(home_arg "${2:-}")
    local pid
    pid=$(cat "$home/pid" 2>/dev/null || true)
    [ -n "$pid" ] || die "no scheduler in $home"
    kill "-$1" "$pid"
}

case "${1:-}" in
start) start ;;
stop) stop "${2:-}" ;;
kill) kill_server "${2:-}" ;;
freeze) signal_server STOP "${2:-}" ;;
thaw) signal_server CONT "${2:-}" ;;
*) die "usage: $0 start|stop [HOME]|kill [HOME]|freeze [HOME]|thaw [HOME]" ;;
esac
