#!/usr/bin/env bash
# scripts/vexorin-shared-embedded.sh on a copy of firebird.conf and a lock folder of its
# own: set-up twice changes the file once, --undo gives back the very same file.
. "$(dirname "$0")/common.sh"
if [ "$(id -u)" != 0 ] || ! getent group firebird >/dev/null; then
    echo "needs root and group firebird (scripts/install-deps.sh installs the Firebird server)"
    exit 77
fi
script="$top/scripts/vexorin-shared-embedded.sh"
export VEXORIN_FIREBIRD_CONF="$scratch/firebird.conf"
export VEXORIN_SHARED_STATE="$scratch/state"
export VEXORIN_SHARED_TMPFILES="$scratch/tmpfiles.conf"
export VEXORIN_SHARED_LOCKDIR="$scratch/lock"

for previous in "ServerMode = Super" "#ServerMode = Super" "ServerMode = Classic"; do
    printf '# site settings\nDefaultDbCachePages = 4K\n%s\nRemoteBindAddress = localhost\n' "$previous" >"$VEXORIN_FIREBIRD_CONF"
    cp "$VEXORIN_FIREBIRD_CONF" "$scratch/original.conf"
    mkdir -p "$VEXORIN_SHARED_LOCKDIR"
    touch "$VEXORIN_SHARED_LOCKDIR/fb_lock_old"
    "$script" >/dev/null 2>"$scratch/err" || fail "set-up with '$previous': $(cat "$scratch/err")"
    "$script" >/dev/null 2>"$scratch/err" || fail "second set-up with '$previous': $(cat "$scratch/err")"
    active=$(grep -E '^[[:space:]]*ServerMode' "$VEXORIN_FIREBIRD_CONF" || true)
    check "one active ServerMode, SuperClassic, after '$previous' (got: $active)" [ "$active" = "ServerMode = SuperClassic" ]
    check "the rest of the file stays" grep -q '^DefaultDbCachePages = 4K$' "$VEXORIN_FIREBIRD_CONF"
    check "lock folder group firebird, setgid" [ "$(stat -c '%G %a' "$VEXORIN_SHARED_LOCKDIR")" = "firebird 2770" ]
    check "old lock files join the group" [ "$(stat -c %G "$VEXORIN_SHARED_LOCKDIR/fb_lock_old")" = firebird ]
    check "the reboot rule names the folder" grep -q "^d $VEXORIN_SHARED_LOCKDIR 2770 .* firebird -$" "$VEXORIN_SHARED_TMPFILES"
    "$script" --undo >/dev/null || fail "undo with '$previous'"
    check "undo gives back the file as it was ('$previous')" cmp -s "$scratch/original.conf" "$VEXORIN_FIREBIRD_CONF"
    check "undo removes the rule" [ ! -e "$VEXORIN_SHARED_TMPFILES" ]
    rm -rf "$VEXORIN_SHARED_LOCKDIR"
done

# Already SuperClassic by the administrator's hand: left alone, and --undo keeps it.
printf 'ServerMode = SuperClassic\n' >"$VEXORIN_FIREBIRD_CONF"
"$script" >/dev/null && "$script" --undo >/dev/null
check "an administrator's own SuperClassic stays" [ "$(cat "$VEXORIN_FIREBIRD_CONF")" = "ServerMode = SuperClassic" ]
check "an unknown user is refused before anything changes" bash -c '! "$1" no-such-user-here >/dev/null 2>&1 && [ ! -e "$2" ]' _ "$script" "$VEXORIN_SHARED_TMPFILES"
done_testing
