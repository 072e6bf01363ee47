#!/usr/bin/env bash
# vexorin-backup and vexorin-restore on a database with visitors, photographs and visits:
# the round trip keeps every row, a copy with one damaged photograph byte does not
# verify, failures say why and leave the status file the desks show, rotation keeps
# exactly N of each database's copies whatever the clock or the file names say.
. "$(dirname "$0")/common.sh"
: "${FIREBIRD:?run under CTest, which sets the Firebird root of the tests}"
# Every run writes its status here, never into the machine's /var/lib/vexorin65.
status="$scratch/backup-status"
cat >"$scratch/vexorin-backup" <<WRAP
#!/bin/sh
exec "$top/scripts/vexorin-backup.sh" -s "$status" "\$@"
WRAP
chmod +x "$scratch/vexorin-backup"
backup="$scratch/vexorin-backup"
restore="$top/scripts/vexorin-restore.sh"
secret="pw-$$"
export VEXORIN_SYSDBA_PASSWORD=$secret

db="$scratch/VEXORIN.FDB"
"$top/scripts/create-database.sh" "$db" --demo >/dev/null
photo() { head -c "$1" /dev/urandom | od -An -v -tx1 | tr -d ' \n'; }
{
    echo "SET NAMES UTF8;"
    echo "INSERT INTO VISITANTES (CPF, NOME, EMPRESA, ID_LOCAL_VISITADO, FOTO, TIPO, VECTO_INTEGRACAO)
          VALUES ('12345678900', 'JOÃO D''ÁVILA', 'AÇOS', 1, x'$(photo 20000)', 1, '2026-03-01');"
    echo "INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO, FOTO) VALUES ('RG1', 'MARIA', 2, x'$(photo 7)');"
    echo "INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO) VALUES ('SEMFOTO', 'ANA', 3);"
    # Larger than a literal may be, and than the slices the backup compares.
    echo "INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO, FOTO, DOCTO)
          VALUES ('GRANDE', 'CAIO', 4, x'$(photo 30000)', x'$(photo 900)');"
    echo "UPDATE VISITANTES SET FOTO = FOTO || x'$(photo 30000)' WHERE CPF = 'GRANDE';"
    echo "UPDATE VISITANTES SET FOTO = FOTO || x'$(photo 15000)' WHERE CPF = 'GRANDE';"
    for i in $(seq 1 40); do
        echo "INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, HORA_VISITA, CRACHA,
              SITUACAO_CRACHA, DATA_SAIDA, HORA_SAIDA, PORTARIA, LIBERADO_POR)
              VALUES ('12345678900', $((i % 6 + 1)), 'SÉRGIO', DATEADD($i DAY TO DATE '2026-01-01'), '08:00:00',
              $i, 'FECHADO', '01/02/2026', '17:00:00', 'PORTARIA NORTE', 'JOSÉ');"
    done
    echo "INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, DATA_VISITA, CRACHA, SITUACAO_CRACHA)
          VALUES ('RG1', 2, '2026-12-01', 7, 'ABERTO');"
    echo "COMMIT;"
} | sql "$db" >/dev/null

# Every column of every table, photographs as their length and bytes (in slices, since
# a row of output holds less than the largest photograph).
dump() {
    {
        echo "SET HEADING OFF;
            SELECT * FROM LOCALIDADES ORDER BY ID;
            SELECT CPF, NOME, EMPRESA, TELEFONE, RG, ID_LOCAL_VISITADO, VISITADO, URL_FOTO, OBS, TIPO,
                   VECTO_INTEGRACAO, OCTET_LENGTH(FOTO), OCTET_LENGTH(DOCTO),
                   CAST(DOCTO AS VARCHAR(20000) CHARACTER SET OCTETS) FROM VISITANTES ORDER BY CPF;"
        for from in 1 20001 40001 60001; do
            echo "SELECT CPF, CAST(SUBSTRING(FOTO FROM $from FOR 20000) AS VARCHAR(20000) CHARACTER SET OCTETS)
                  FROM VISITANTES ORDER BY CPF;"
        done
        echo "SELECT * FROM VISITAS ORDER BY ID;"
    } | sql "$1"
}
dump "$db" >"$scratch/original.txt"
check "fixture has the visitors" grep -q "SEMFOTO" "$scratch/original.txt"
check "fixture has a 75000-byte photograph" [ "$(echo "SET HEADING OFF; SELECT OCTET_LENGTH(FOTO) FROM VISITANTES WHERE CPF = 'GRANDE';" | sql "$db" | tr -d ' \n')" = 75000 ]

printf '[Vexorin]\nServer=\nDatabase=%s\n\n[Parametros]\nLiberaSaida=1\n' "$db" >"$scratch/Conexao.ini"
cat >"$scratch/backup.conf" <<CONF
# test configuration
pasta = $scratch/copies
manter = 3
ini = $scratch/Conexao.ini
estado = $status
CONF

# Round trip: backup, restore into a new file, every row the same. The configured
# status file, not the wrapper's, is the one written here.
if out=$("$top/scripts/vexorin-backup.sh" -c "$scratch/backup.conf" 2>&1); then
    for table in LOCALIDADES VISITANTES VISITAS; do
        check "the report has $table's checksum" grep -qE "^ +$table [0-9]+ linhas sha256:[0-9a-f]{64}$" <<<"$out"
    done
    check "the report counts the visits" grep -qE "VISITAS 41 linhas" <<<"$out"
else
    fail "backup: $out"
fi
mapfile -t copies < <(find "$scratch/copies" -name 'VEXORIN-*.fbk.gz' | sort)
check "one copy" [ "${#copies[@]}" = 1 ]
check "copy is gzip" gzip -t "${copies[0]}"
check "the copy is not readable by everyone" bash -c '[ "$(stat -c %a "$1")" = 640 ]' _ "${copies[0]}"
manifest="$scratch/copies/vexorin-backup.manifest"
check "the manifest lists the copy by database, name, time and checksum" \
    [ "$(cut -f1,2,4 "$manifest")" = "$(printf '%s\t%s\t%s' "$(readlink -f "$db")" "$(basename "${copies[0]}")" "$(sha256sum <"${copies[0]}" | cut -d' ' -f1)")" ]
check "the status file names the verified copy" grep -qxE "Última cópia conferida: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} ${copies[0]}" "$status"
check "the status file is readable by the desks' users" [ "$(stat -c %a "$status")" = 644 ]
if out=$("$restore" "${copies[0]}" "$scratch/restored.fdb" 2>&1); then
    dump "$scratch/restored.fdb" >"$scratch/restored.txt"
    check "every row survives the round trip" cmp -s "$scratch/original.txt" "$scratch/restored.txt"
else
    fail "restore: $out"
fi

# A copy that restores but differs in one byte of one photograph (or document) does not
# verify: the run fails naming the table, the copy is removed, no older copy goes, and
# the status file keeps the last verified copy and adds the failure.
count_copies() { find "$1" -maxdepth 1 -name '*.fbk.gz*' | wc -l; }
for damaged in VISITANTES.FOTO VISITANTES.DOCTO; do
    manifest_before=$(cat "$manifest")
    if VEXORIN_BACKUP_TEST_DAMAGE=$damaged "$backup" -c "$scratch/backup.conf" -k 1 >"$scratch/out" 2>&1; then
        fail "a copy with a damaged $damaged verified"
    else
        check "damaged $damaged: the error names the table: $(cat "$scratch/out")" grep -q "difere do banco em: VISITANTES" "$scratch/out"
    fi
    check "damaged $damaged: no copy added" [ "$(count_copies "$scratch/copies")" = 1 ]
    check "damaged $damaged: the verified copy stays" [ -e "${copies[0]}" ]
    check "damaged $damaged: the manifest is unchanged" [ "$manifest_before" = "$(cat "$manifest")" ]
    check "damaged $damaged: the status still names the verified copy" grep -q "^Última cópia conferida: .* ${copies[0]}$" "$status"
    check "damaged $damaged: and says the run failed" grep -q "^Falha: .*difere do banco em: VISITANTES" "$status"
done

# Restore never overwrites: not an existing database, not one in use.
before=$(sha256sum "$db")
check "restore onto an existing database fails" bash -c '! "$1" "$2" "$3" >"$4" 2>&1' _ "$restore" "${copies[0]}" "$db" "$scratch/out"
check "and says so" grep -q "já existe" "$scratch/out"
check "and leaves it as it was" [ "$before" = "$(sha256sum "$db")" ]
check "restore of a missing copy fails" bash -c '! "$1" "$2/none.fbk.gz" "$2/x.fdb" 2>/dev/null && [ ! -e "$2/x.fdb" ]' _ "$restore" "$scratch"
head -c 5000 "${copies[0]}" >"$scratch/truncated.fbk.gz"
check "a damaged copy restores nothing" bash -c '! "$1" "$2/truncated.fbk.gz" "$2/y.fdb" 2>/dev/null && [ -z "$(ls -A "$2" | grep "y.fdb")" ]' _ "$restore" "$scratch"

# A missing database: a clear message, no copy.
printf '[Vexorin]\nDatabase=%s\n' "$scratch/missing.fdb" >"$scratch/missing.ini"
check "backup of a missing database fails" bash -c '! "$1" -c /dev/null -i "$2" "$3" >"$4" 2>&1' _ "$backup" "$scratch/missing.ini" "$scratch/none" "$scratch/out"
check "and says the database does not exist" grep -q "missing.fdb não existe" "$scratch/out"
check "and leaves no copy" bash -c '[ -z "$(find "$1" -name "*.fbk.gz*" 2>/dev/null)" ]' _ "$scratch/none"

# A locked database: another process holds it with the default engine mode (Super),
# which admits one process per file.
mkdir -p "$scratch/super/intl" "$scratch/super-lock"
for entry in plugins plugins.conf firebird.msg intl/fbintl.conf intl/libfbintl.so; do
    ln -s "$(readlink -f "$FIREBIRD/$entry")" "$scratch/super/$entry"
done
rm "$scratch/super/intl/libfbintl.so"
cp "$FIREBIRD/intl/libfbintl.so" "$scratch/super/intl/"
echo "ServerMode = Super" >"$scratch/super/firebird.conf"
mkfifo "$scratch/hold"
FIREBIRD="$scratch/super" FIREBIRD_LOCK="$scratch/super-lock" ISC_USER=SYSDBA \
    isql-fb -q "$db" <"$scratch/hold" >/dev/null 2>&1 &
holder=$!
exec 8>"$scratch/hold"
echo "SELECT COUNT(*) FROM VISITAS;" >&8
for _ in $(seq 50); do
    [ -n "$(ls "$scratch/super-lock" 2>/dev/null | grep fb_lock)" ] && break
    sleep 0.1
done
# The nightly run as systemd starts it, with a desk open all night.
rm -f "$status"
check "locked backup fails" bash -c '! INVOCATION_ID=noite1 FIREBIRD="$1/super" FIREBIRD_LOCK="$1/super-lock" "$2" -c /dev/null -i "$1/Conexao.ini" "$1/locked" >"$1/out" 2>&1' _ "$scratch" "$backup"
check "and says the database is held by another program: $(cat "$scratch/out")" grep -q "aberto por outro programa" "$scratch/out"
check "and names the holding process" grep -q "processo $holder " "$scratch/out"
check "and that Super mode forbids the copy while a desk is open" grep -q "modo Super.*não pode ser feita com um Vexorin aberto" "$scratch/out"
check "and leaves no copy" bash -c '[ -z "$(find "$1/locked" -name "*.fbk.gz*" 2>/dev/null)" ]' _ "$scratch"
check "and leaves the failure in the status file: $(cat "$status" 2>&1)" grep -q "^Falha: .*aberto por outro programa.*modo Super" "$status"
check "with no verified copy yet" grep -qx "Última cópia conferida: nenhuma" "$status"
# End of input ends the holder's isql.
exec 8>&-
wait "$holder" 2>/dev/null || true
holder=

# The failed service's hook, run as the unit runs it: a failure the run already wrote
# keeps its reason; a run that could not write (killed, timed out) gets one.
failed_unit="$top/debian/vexorin.vexorin-backup-failed.service"
check "the service starts the hook when it fails" grep -qx "OnFailure=vexorin-backup-failed.service" "$top/debian/vexorin.vexorin-backup.service"
hook=$(sed -n 's|^ExecStart=/usr/sbin/vexorin-backup||p' "$failed_unit")
check "the hook's command is vexorin-backup's" [ -n "$hook" ]
saved=$(cat "$status")
# shellcheck disable=SC2086 # the unit's arguments, as systemd splits them
MONITOR_INVOCATION_ID=noite1 MONITOR_SERVICE_RESULT=exit-code "$backup" $hook >/dev/null
check "the hook keeps the run's own reason" [ "$saved" = "$(cat "$status")" ]
# shellcheck disable=SC2086
MONITOR_INVOCATION_ID=noite2 MONITOR_SERVICE_RESULT=timeout "$backup" $hook >/dev/null
check "the hook records a failure the run did not write" grep -q "^Falha: .*(timeout).*journalctl -u vexorin-backup" "$status"
check "and keeps the last verified copy's line" grep -qx "Última cópia conferida: nenhuma" "$status"

# Rotation keeps exactly N of this database's copies, oldest first by the manifest, and
# deletes nothing the manifest does not list for this database: not another program's
# file, not a copy it never verified even when its name looks like one.
listed() { ID=$(readlink -f "$1") awk -F'\t' '$1 == ENVIRON["ID"] { print $2 }' "$manifest"; }
strangers=(OUTRO-20200101-000000.fbk.gz notas.txt VEXORIN-20200101-000000.fbk.gz)
for f in "${strangers[@]}"; do touch "$scratch/copies/$f"; done
for _ in 1 2 3; do
    "$backup" -c "$scratch/backup.conf" >/dev/null 2>"$scratch/err" || fail "backup for rotation: $(cat "$scratch/err")"
done
mapfile -t kept < <(listed "$db")
check "rotation keeps exactly 3 (got ${#kept[@]})" [ "${#kept[@]}" = 3 ]
for f in "${kept[@]}"; do check "the kept $f is there" [ -e "$scratch/copies/$f" ]; done
check "the first copy went" [ ! -e "${copies[0]}" ]
for f in "${strangers[@]}"; do check "unlisted $f stays" [ -e "$scratch/copies/$f" ]; done
check "-k wins over the configuration" "$backup" -c "$scratch/backup.conf" -k 1 >/dev/null
check "one left with -k 1" [ "$(listed "$db" | wc -l) $(find "$scratch/copies" -name 'VEXORIN-2026*.fbk.gz' | wc -l)" = "1 1" ]
check "a bad count is refused" bash -c '! "$1" -c "$2" -k 0 >/dev/null 2>&1' _ "$backup" "$scratch/backup.conf"

# A clock set back: the copy just made is the newest by the manifest's order, whatever
# its name says, and is never the one deleted; a name met again gets a number.
at() { # "now", copies to keep
    VEXORIN_BACKUP_TEST_NOW=$1 "$backup" -c "$scratch/backup.conf" -k "$2" >/dev/null 2>"$scratch/err" ||
        fail "backup at $1: $(cat "$scratch/err")"
}
c="$scratch/copies/VEXORIN"
at "2026-12-13 02:30:00" 1
at "2026-12-01 02:30:00" 1
check "clock set back: the new copy stays" [ -e "$c-20261201-023000.fbk.gz" ]
check "clock set back: the copy before it went" [ ! -e "$c-20261213-023000.fbk.gz" ]
at "2026-12-01 02:30:00" 2
check "the same second again: a numbered name" [ -e "$c-20261201-023000-2.fbk.gz" ]
check "beside the first" [ -e "$c-20261201-023000.fbk.gz" ]
# Copies deleted by hand, then a run that takes one of their names again: the stale line
# must not take the new copy with it.
rm "$c-20261201-023000.fbk.gz" "$c-20261201-023000-2.fbk.gz"
at "2026-12-01 02:30:00" 1
check "a name taken again: the new copy stays" [ -e "$c-20261201-023000.fbk.gz" ]
check "and the manifest lists this database's one copy, once: $(listed "$db")" [ "$(listed "$db")" = VEXORIN-20261201-023000.fbk.gz ]

# Two databases with the same file name in one backup folder keep their own copies.
mkdir "$scratch/b"
db_b="$scratch/b/VEXORIN.FDB"
"$top/scripts/create-database.sh" "$db_b" --demo >/dev/null
printf '[Vexorin]\nDatabase=%s\n' "$db_b" >"$scratch/b.ini"
for _ in 1 2; do
    "$backup" -c "$scratch/backup.conf" -i "$scratch/b.ini" -k 1 >/dev/null 2>"$scratch/err" || fail "backup of b: $(cat "$scratch/err")"
done
"$backup" -c "$scratch/backup.conf" -k 1 >/dev/null 2>"$scratch/err" || fail "backup of a: $(cat "$scratch/err")"
mapfile -t of_a < <(listed "$db")
mapfile -t of_b < <(listed "$db_b")
check "same file name: one copy of each listed (${#of_a[@]}, ${#of_b[@]})" [ "${#of_a[@]} ${#of_b[@]}" = "1 1" ]
check "same file name: the copy of /a is there" [ -e "$scratch/copies/${of_a[0]}" ]
check "same file name: the copy of /b is there" [ -e "$scratch/copies/${of_b[0]}" ]
check "same file name: two different copies" [ "${of_a[0]}" != "${of_b[0]}" ]

# A database on a Firebird server, with the same file name as the local ones: the copy
# travels to this machine, the check restores it here with the embedded engine, and it
# goes to the same folder without touching the local databases' copies.
if [ -n "${VEXORIN_TEST_SERVER:-}" ]; then
    export VEXORIN_SYSDBA_PASSWORD=$VEXORIN_TEST_SERVER_PASSWORD
    remote_dir="$VEXORIN_TEST_SERVER_DIR/backup-$$"
    mkdir "$remote_dir"
    chown --reference="$VEXORIN_TEST_SERVER_DIR" "$remote_dir"
    remote="$VEXORIN_TEST_SERVER:$remote_dir/VEXORIN.FDB"
    "$top/scripts/create-database.sh" "$remote" --demo >/dev/null
    {
        echo "SET NAMES UTF8;"
        echo "INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO, FOTO) VALUES ('9', 'CONCEIÇÃO', 4, x'$(photo 5000)');"
        echo "INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, DATA_VISITA, CRACHA, SITUACAO_CRACHA) VALUES ('9', 4, '2026-12-12', 3, 'ABERTO');"
        echo "COMMIT;"
    } | sql "$remote" >/dev/null
    printf '[Vexorin]\nServer=%s\nDatabase=%s\n' "$VEXORIN_TEST_SERVER" "$remote_dir/VEXORIN.FDB" >"$scratch/server.ini"
    if out=$("$backup" -c "$scratch/backup.conf" -i "$scratch/server.ini" -k 1 2>&1); then
        from_server="$scratch/copies/$(awk -F'\t' -v id="$remote" '$1 == id { print $2 }' "$manifest")"
        check "the server's copy is listed under host:path" [ -f "$from_server" ]
        check "the local copy of /a stays" [ -e "$scratch/copies/${of_a[0]}" ]
        check "the local copy of /b stays" [ -e "$scratch/copies/${of_b[0]}" ]
        if "$restore" "$from_server" "$scratch/from-server.fdb" >/dev/null 2>"$scratch/err"; then
            echo "server round trip compared"
            check "a server database survives the round trip" cmp -s <(dump "$remote") <(dump "$scratch/from-server.fdb")
        else
            fail "restore of the server's copy: $(cat "$scratch/err")"
        fi
        check "restore onto an existing server database fails" bash -c '! "$1" "$2" "$3" >/dev/null 2>&1' _ "$restore" "$from_server" "$remote"
    else
        fail "backup from the server: $out"
    fi
    echo "DROP DATABASE;" | sql "$remote" >/dev/null || true
    rmdir "$remote_dir" || true
    check "no server password on a command line" bash -c '! grep -qF -- "$1" "$2"' _ "$VEXORIN_TEST_SERVER_PASSWORD" "$scratch/command-lines"
elif [ -n "${CI:-}${VEXORIN_REQUIRE_SERVER:-}" ]; then
    fail "no private test server in the environment"
fi

check "gbak ran" grep -q '^gbak' "$scratch/command-lines"
check "no password on a command line" bash -c '! grep -qF -- "$1" "$2"' _ "$secret" "$scratch/command-lines"
done_testing
