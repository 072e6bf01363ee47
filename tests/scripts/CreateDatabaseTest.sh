#!/usr/bin/env bash
# scripts/create-database.sh with the awkward paths and secrets it meets on real sites.
. "$(dirname "$0")/common.sh"
secret="s3cr'et-$$"
export VEXORIN_SYSDBA_PASSWORD=$secret

# A path with an apostrophe used to end the SQL text early and fail.
for dir in "O'Brien" "a b" "plain"; do
    mkdir -p "$scratch/$dir"
    db="$scratch/$dir/v.fdb"
    if out=$("$top/scripts/create-database.sh" "$db" --demo 2>&1); then
        count=$(echo "SET HEADING OFF; SELECT COUNT(*) FROM LOCALIDADES;" | sql "$db" | tr -d ' \n')
        check "six localities in $dir" [ "$count" = 6 ]
    else
        fail "create-database.sh \"$db\": $out"
    fi
done
check "a second create on an existing database fails" \
    bash -c '! "$1/scripts/create-database.sh" "$2" >/dev/null 2>&1' _ "$top" "$scratch/plain/v.fdb"

# The password used to be on isql's command line, for any ps to read.
check "isql ran" grep -q '^isql-fb' "$scratch/command-lines"
check "no password on a command line" bash -c '! grep -qF -- "$1" "$2"' _ "$secret" "$scratch/command-lines"

# Root creates the database, a desk's user opens it: root's engine used to leave a new
# lock folder root's alone (0770), and the desk got "Permission denied" on it.
if [ "$(id -u)" = 0 ] && getent group firebird >/dev/null && command -v runuser >/dev/null; then
    chmod 0755 "$scratch"
    locks="$scratch/locks"
    db="$scratch/desk.fdb"
    FIREBIRD_LOCK=$locks "$top/scripts/create-database.sh" "$db" >/dev/null
    chgrp firebird "$db"
    check "lock folder group firebird, setgid" [ "$(stat -c %G:%a "$locks")" = firebird:2770 ]
    answer=$(echo "SET HEADING OFF; SELECT COUNT(*) FROM VISITAS;" |
        runuser -u nobody -g firebird -- env PATH=/usr/bin:/bin FIREBIRD_LOCK="$locks" ISC_USER=SYSDBA \
            ISC_PASSWORD="$secret" isql-fb -q -b "$db" 2>&1 | tr -d ' \n')
    check "a desk's user opens what root created (got: $answer)" [ "$answer" = 0 ]
fi

# On the private server the password matters: the same script, the server's password.
if [ -n "${VEXORIN_TEST_SERVER:-}" ]; then
    export VEXORIN_SYSDBA_PASSWORD=$VEXORIN_TEST_SERVER_PASSWORD
    name="$VEXORIN_TEST_SERVER_DIR/o'brien-$$.fdb"
    if out=$("$top/scripts/create-database.sh" "$VEXORIN_TEST_SERVER:$name" 2>&1); then
        check "server database answers" bash -c \
            'echo "SELECT COUNT(*) FROM VISITAS; DROP DATABASE;" | ISC_USER=SYSDBA ISC_PASSWORD=$1 isql-fb -q -b "$2" >/dev/null' \
            _ "$VEXORIN_TEST_SERVER_PASSWORD" "$VEXORIN_TEST_SERVER:$name"
    else
        fail "create-database.sh on the server: $out"
    fi
elif [ -n "${CI:-}${VEXORIN_REQUIRE_SERVER:-}" ]; then
    fail "no private test server in the environment"
fi
done_testing
