#!/usr/bin/env bash
# vexorin-backup and vexorin-restore on a database with visitors, photographs and visits:
# the round trip keeps every row, failures say why, rotation keeps exactly N.
. "$(dirname "$0")/common.sh"
: "${FIREBIRD:?run under CTest, which sets the Firebird root of the tests}"
backup="$top/scripts/vexorin-backup.sh"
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

# Every column of every table, photographs as bytes.
dump() {
    echo "SET HEADING OFF;
        SELECT * FROM LOCALIDADES ORDER BY ID;
        SELECT CPF, NOME, EMPRESA, TELEFONE, RG, ID_LOCAL_VISITADO, VISITADO, URL_FOTO,
               CAST(FOTO AS VARCHAR(32000) CHARACTER SET OCTETS), OBS, TIPO, VECTO_INTEGRACAO,
               CAST(DOCTO AS VARCHAR(32000) CHARACTER SET OCTETS) FROM VISITANTES ORDER BY CPF;
        SELECT * FROM VISITAS ORDER BY ID;" | sql "$1"
}
dump "$db" >"$scratch/original.txt"
check "fixture has the photograph" grep -q "SEMFOTO" "$scratch/original.txt"

printf '[Vexorin]\nServer=\nDatabase=%s\n\n[Parametros]\nLiberaSaida=1\n' "$db" >"$scratch/Conexao.ini"
cat >"$scratch/backup.conf" <<CONF
# test configuration
pasta = $scratch/copies
manter = 3
ini = $scratch/Conexao.ini
CONF

# Round trip: backup, restore into a new file, every row the same.
if out=$("$backup" -c "$scratch/backup.conf" 2>&1); then
    check "the report names the visits' checksum" grep -q "checksum das visitas" <<<"$out"
    check "the report counts the visits" grep -qE "VISITAS 41( |$)" <<<"$out"
else
    fail "backup: $out"
fi
mapfile -t copies < <(find "$scratch/copies" -name 'VEXORIN-*.fbk.gz' | sort)
check "one copy" [ "${#copies[@]}" = 1 ]
check "copy is gzip" gzip -t "${copies[0]}"
check "the copy is not readable by everyone" bash -c '[ "$(stat -c %a "$1")" = 640 ]' _ "${copies[0]}"
if out=$("$restore" "${copies[0]}" "$scratch/restored.fdb" 2>&1); then
    dump "$scratch/restored.fdb" >"$scratch/restored.txt"
    check "every row survives the round trip" cmp -s "$scratch/original.txt" "$scratch/restored.txt"
else
    fail "restore: $out"
fi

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
check "locked backup fails" bash -c '! FIREBIRD="$1/super" FIREBIRD_LOCK="$1/super-lock" "$2" -c /dev/null -i "$1/Conexao.ini" "$1/locked" >"$1/out" 2>&1' _ "$scratch" "$backup"
check "and says the database is held by another program: $(cat "$scratch/out")" grep -q "aberto por outro programa" "$scratch/out"
check "and leaves no copy" bash -c '[ -z "$(find "$1/locked" -name "*.fbk.gz*" 2>/dev/null)" ]' _ "$scratch"
# End of input ends the holder's isql.
exec 8>&-
wait "$holder" 2>/dev/null || true
holder=

# Rotation keeps exactly N of this database's copies and nothing of anyone else's.
touch "$scratch/copies/OUTRO-20200101-000000.fbk.gz" "$scratch/copies/notas.txt"
for _ in 1 2 3; do
    "$backup" -c "$scratch/backup.conf" >/dev/null 2>"$scratch/err" || fail "backup for rotation: $(cat "$scratch/err")"
done
mapfile -t kept < <(find "$scratch/copies" -name 'VEXORIN-*.fbk.gz' -printf '%f\n' | sort)
check "rotation keeps exactly 3 (got ${#kept[@]})" [ "${#kept[@]}" = 3 ]
check "the first copy went" [ ! -e "${copies[0]}" ]
check "other files stay" [ -e "$scratch/copies/OUTRO-20200101-000000.fbk.gz" ] && [ -e "$scratch/copies/notas.txt" ]
check "-k wins over the configuration" "$backup" -c "$scratch/backup.conf" -k 1 >/dev/null
check "one left with -k 1" [ "$(find "$scratch/copies" -name 'VEXORIN-*.fbk.gz' | wc -l)" = 1 ]
check "a bad count is refused" bash -c '! "$1" -c "$2" -k 0 >/dev/null 2>&1' _ "$backup" "$scratch/backup.conf"

# A database on a Firebird server: the copy travels to this machine, the check restores
# it here with the embedded engine.
if [ -n "${VEXORIN_TEST_SERVER:-}" ]; then
    export VEXORIN_SYSDBA_PASSWORD=$VEXORIN_TEST_SERVER_PASSWORD
    remote="$VEXORIN_TEST_SERVER:$VEXORIN_TEST_SERVER_DIR/backup-$$.fdb"
    "$top/scripts/create-database.sh" "$remote" --demo >/dev/null
    {
        echo "SET NAMES UTF8;"
        echo "INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO, FOTO) VALUES ('9', 'CONCEIÇÃO', 4, x'$(photo 5000)');"
        echo "INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, DATA_VISITA, CRACHA, SITUACAO_CRACHA) VALUES ('9', 4, '2026-12-12', 3, 'ABERTO');"
        echo "COMMIT;"
    } | sql "$remote" >/dev/null
    printf '[Vexorin]\nServer=%s\nDatabase=%s\n' "$VEXORIN_TEST_SERVER" "$VEXORIN_TEST_SERVER_DIR/backup-$$.fdb" >"$scratch/server.ini"
    if out=$("$backup" -c /dev/null -i "$scratch/server.ini" "$scratch/server-copies" 2>&1); then
        from_server=$(find "$scratch/server-copies" -name 'backup-*.fbk.gz' | head -1)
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
    check "no server password on a command line" bash -c '! grep -qF -- "$1" "$2"' _ "$VEXORIN_TEST_SERVER_PASSWORD" "$scratch/command-lines"
elif [ -n "${CI:-}${VEXORIN_REQUIRE_SERVER:-}" ]; then
    fail "no private test server in the environment"
fi

check "gbak ran" grep -q '^gbak' "$scratch/command-lines"
check "no password on a command line" bash -c '! grep -qF -- "$1" "$2"' _ "$secret" "$scratch/command-lines"
done_testing
