#!/usr/bin/env bash
# Backs up the database named in Conexao.ini with gbak, compressed and named by date and
# time, and verifies the new copy by restoring it into a temporary database: every table,
# row by row and every photograph byte by byte, must equal the database's. Installed as
# vexorin-backup; run daily by vexorin-backup.timer.
#
#   vexorin-backup [-c CONF] [-i INI] [-k N] [-s ESTADO] [PASTA]
#   vexorin-backup [-c CONF] [-s ESTADO] -F      (vexorin-backup-failed.service)
#
# CONF (default /etc/vexorin/backup.conf) holds "key = value" lines: pasta (the folder),
# manter (N, default 14), ini (default the Conexao.ini beside the installed program) and
# estado (the status file the desks show, default /var/lib/vexorin65/backup-status).
# The command line wins over CONF. SYSDBA's password is the program's own, or
# VEXORIN_SYSDBA_PASSWORD; it reaches gbak and isql through the environment only.
#
# Verified copies are listed in PASTA/vexorin-backup.manifest, one line each: the
# database (its full path or host:path), file name, time and the copy's sha256. Rotation
# keeps the newest N lines of this database in the manifest's order and deletes only the
# files those lines name, so neither a clock set back nor another database with the same
# file name can cost a copy. A copy is synced to disk before any old one goes.
#
# Exits non-zero and says why on any failure, and then writes why into ESTADO (after the
# last verified copy's line); a copy that did not verify is removed and no older copy is
# deleted. -F is the failed service's hook: it records a failure the run could not.
set -euo pipefail
export LC_ALL=C.UTF-8
umask 027

reason=
die() {
    reason=$*
    echo "vexorin-backup: ERRO: $*" >&2
    exit 1
}
say() { echo "vexorin-backup: $*"; }
warn() { echo "vexorin-backup: AVISO: $*" >&2; }

conf=/etc/vexorin/backup.conf
conf_given=
ini=
keep=
folder=
status_file=
failed_hook=
while getopts "c:i:k:s:Fh" opt; do
    case $opt in
    c) conf=$OPTARG conf_given=1 ;;
    i) ini=$OPTARG ;;
    k) keep=$OPTARG ;;
    s) status_file=$OPTARG ;;
    F) failed_hook=1 ;;
    *)
        echo "uso: vexorin-backup [-c CONF] [-i CONEXAO.INI] [-k N] [-s ESTADO] [PASTA]" >&2
        echo "     vexorin-backup [-c CONF] [-s ESTADO] -F" >&2
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || die "só uma pasta de destino"
folder=${1:-}

# "key = value" of CONF; blanks around both ignored, # starts a comment.
conf_value() {
    [ -r "$conf" ] || return 0
    sed -n -E "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*(.*[^[:space:]])[[:space:]]*$/\1/p" "$conf" | tail -n 1
}
status_file=${status_file:-$(conf_value estado)}
status_file=${status_file:-/var/lib/vexorin65/backup-status}

# "Now" for names, the manifest and the status file. The override is for the tests only
# (a clock set back without changing the machine's clock).
now=$(date -d "${VEXORIN_BACKUP_TEST_NOW:-now}" +%s)
now_text() { date -d "@$now" '+%Y-%m-%d %H:%M:%S'; }

# The status file the desks show: the last verified copy's line, and after a failed run a
# line saying when and why, with the run's systemd invocation so the failure hook knows
# it is already told. Replaced whole, readable by every desk user.
write_status() { # verified-line [failure-line]
    local dir tmp
    dir=$(dirname "$status_file")
    if ! tmp=$(mktemp "$dir/.backup-status.XXXXXX" 2>/dev/null); then
        warn "não consegui gravar $status_file"
        return 1
    fi
    {
        echo "$1"
        if [ -n "${2:-}" ]; then
            echo "$2"
            echo "Execução: ${INVOCATION_ID:-manual}"
        fi
    } >"$tmp" && chmod 0644 "$tmp" && mv -f "$tmp" "$status_file" && return 0
    rm -f "$tmp"
    warn "não consegui gravar $status_file"
    return 1
}
last_verified_line() {
    grep -m1 '^Última cópia conferida: ' "$status_file" 2>/dev/null || echo "Última cópia conferida: nenhuma"
}
record_failure() {
    write_status "$(last_verified_line)" "Falha: $(now_text) $1"
}

if [ -n "$failed_hook" ]; then
    # systemd names the failed run (MONITOR_INVOCATION_ID); a run that wrote its own
    # reason keeps it.
    if [ -n "${MONITOR_INVOCATION_ID:-}" ] &&
        grep -qxF "Execução: $MONITOR_INVOCATION_ID" "$status_file" 2>/dev/null; then
        say "a falha já está registrada em $status_file"
        exit 0
    fi
    record_failure "a cópia falhou (${MONITOR_SERVICE_RESULT:-motivo desconhecido}${MONITOR_EXIT_STATUS:+, saída $MONITOR_EXIT_STATUS}); veja journalctl -u vexorin-backup" ||
        exit 1
    say "falha registrada em $status_file"
    exit 0
fi

work=
partial=
on_exit() {
    local status=$?
    [ -z "$work" ] || rm -rf --one-file-system "$work"
    [ -z "$partial" ] || rm -f "$partial"
    if [ "$status" != 0 ]; then
        record_failure "${reason:-a cópia terminou com erro $status}" || true
    fi
}
trap on_exit EXIT

if [ -n "$conf_given" ] && [ ! -r "$conf" ]; then
    die "arquivo de configuração $conf não existe"
fi
folder=${folder:-$(conf_value pasta)}
keep=${keep:-$(conf_value manter)}
keep=${keep:-14}
ini=${ini:-$(conf_value ini)}
ini=${ini:-/usr/lib/vexorin/Conexao.ini}
[ -n "$folder" ] || die "nenhuma pasta de destino (linha de comando ou 'pasta =' em $conf)"
[[ $keep =~ ^[1-9][0-9]*$ ]] || die "manter deve ser um número inteiro maior que zero, não '$keep'"
[ -r "$ini" ] || die "não consigo ler $ini"

# The program's own reading of Conexao.ini: names in any letter case, blanks around the
# value ignored, ";" comments, the first matching key of the first matching section.
ini_value() {
    local section=$1 key=$2
    tr -d '\r' <"$ini" | awk -v s="$section" -v k="$key" '
        function trim(x) { gsub(/^[ \t]+|[ \t]+$/, "", x); return x }
        { line = trim($0) }
        line == "" || substr(line, 1, 1) == ";" { next }
        substr(line, 1, 1) == "[" {
            name = substr(line, 2); sub(/\].*$/, "", name)
            insection = (tolower(trim(name)) == tolower(s)); next
        }
        insection && index(line, "=") > 0 {
            if (tolower(trim(substr(line, 1, index(line, "=") - 1))) == tolower(k)) {
                print trim(substr(line, index(line, "=") + 1)); exit
            }
        }'
}
server=$(ini_value Vexorin Server)
database=$(ini_value Vexorin Database)
[ -n "$database" ] || die "$ini não diz qual é o banco (Database na seção [Vexorin])"
if [ -n "$server" ]; then
    source_db="$server:$database"
    identity=$source_db
else
    source_db=$database
    [ -e "$database" ] || die "o banco $database não existe"
    [ -r "$database" ] || die "sem permissão para ler o banco $database"
    # The manifest tells databases apart by where they are, not by their file name.
    identity=$(readlink -f -- "$database")
fi
[[ $identity != *$'\t'* && $identity != *$'\n'* ]] || die "o caminho do banco tem tabulação ou quebra de linha"

export ISC_USER=SYSDBA
export ISC_PASSWORD=${VEXORIN_SYSDBA_PASSWORD:-plumtower}

mkdir -p "$folder" || die "não consigo criar a pasta $folder"
folder=$(readlink -f -- "$folder")
[ -w "$folder" ] || die "sem permissão para escrever em $folder"
# One run at a time per folder: the rotation must not race a copy being written.
exec 9>"$folder/.vexorin-backup.lock"
flock -n 9 || die "outra cópia já está em andamento em $folder"
manifest="$folder/vexorin-backup.manifest"

work=$(mktemp -d "${TMPDIR:-/tmp}/vexorin-backup.XXXXXX")

# The embedded engine's ServerMode as the client library reads it (Firebird's default is
# Super: one process per database file).
engine_mode() {
    local file=${FIREBIRD:+$FIREBIRD/firebird.conf} mode
    file=${file:-/etc/firebird/3.0/firebird.conf}
    mode=$(sed -n -E 's/^[[:space:]]*ServerMode[[:space:]]*=[[:space:]]*([A-Za-z]+).*/\1/p' "$file" 2>/dev/null | tail -n 1)
    echo "${mode:-Super}"
}
# The processes that have the database file open (all of them when run as root).
holders() {
    local pattern pid
    pattern=$(readlink -f -- "$database" | sed 's/[][*?\\]/\\&/g')
    # Processes come and go meanwhile: find's complaints about them mean nothing here.
    { find /proc/[0-9]*/fd -maxdepth 1 -lname "$pattern" 2>/dev/null || true; } | cut -d/ -f3 | sort -un |
        while read -r pid; do
            [ "$pid" != $$ ] || continue
            printf '%s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-60 | sed 's/ *$//')"
        done | paste -sd ';' | sed 's/;/; /g'
}

# gbak's and isql's own words after ours, with the usual causes named.
explain() {
    local what=$1 log=$2
    local why='' who
    if grep -qiE 'lock|already opened|in use|incompatible with current' "$log"; then
        if [ -z "$server" ] && [ "$(engine_mode | tr '[:upper:]' '[:lower:]')" = super ]; then
            # Not a passing lock: nothing but closing the desk lets this copy happen.
            who=$(holders)
            what="a cópia de $database não pode ser feita"
            why=": o banco está aberto por outro programa${who:+ (processo $who)} e o motor embutido no modo Super do Firebird deixa um só processo abrir o arquivo, então não pode ser feita com um Vexorin aberto nesta máquina; feche-o antes do horário da cópia ou prepare o uso compartilhado com vexorin-shared-embedded ou um servidor Firebird"
        else
            why=" (o banco está aberto por outro programa que o travou: feche o Vexorin desta máquina ou prepare o uso compartilhado com vexorin-shared-embedded)"
        fi
    elif grep -qiE 'user name and password|not defined' "$log"; then
        why=" (usuário ou senha do SYSDBA recusados)"
    elif grep -qiE 'network request|failed to establish|connection refused' "$log"; then
        why=" (o servidor $server não responde)"
    elif grep -qiE 'No such file|not found|I/O error' "$log"; then
        why=" (o banco não foi encontrado ou não pôde ser lido)"
    fi
    reason="$what$why"
    echo "vexorin-backup: ERRO: $what$why:" >&2
    sed 's/^/    /' "$log" >&2
    exit 1
}

sql_name() { printf '"%s"' "${1//\"/\"\"}"; }
sql_text() { printf "'%s'" "${1//\'/\'\'}"; }

# One line per table, "NAME ROWS linhas sha256:HASH", the hash over every column of every
# row in a stable order with photographs and other blobs as the hex of all their bytes;
# and one line for the sequences' values. Read in one snapshot, so they describe one
# moment of the database.
fingerprint() {
    local db=$1 out=$2 what t c kind
    if ! echo "SET HEADING OFF;
            SELECT 'T' || ASCII_CHAR(9) || TRIM(RF.RDB\$RELATION_NAME) || ASCII_CHAR(9) || TRIM(RF.RDB\$FIELD_NAME) || ASCII_CHAR(9)
                   || IIF(F.RDB\$FIELD_TYPE = 261, 'B', 'C')
            FROM RDB\$RELATION_FIELDS RF
            JOIN RDB\$RELATIONS R ON R.RDB\$RELATION_NAME = RF.RDB\$RELATION_NAME
            JOIN RDB\$FIELDS F ON F.RDB\$FIELD_NAME = RF.RDB\$FIELD_SOURCE
            WHERE COALESCE(R.RDB\$SYSTEM_FLAG, 0) = 0 AND COALESCE(R.RDB\$RELATION_TYPE, 0) = 0
              AND F.RDB\$COMPUTED_BLR IS NULL
            ORDER BY RF.RDB\$RELATION_NAME, RF.RDB\$FIELD_POSITION;
            SELECT 'S' || ASCII_CHAR(9) || TRIM(RDB\$GENERATOR_NAME) FROM RDB\$GENERATORS
            WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) IN (0, 6) ORDER BY 1;" |
        isql-fb -q -b -ch UTF8 "$db" >"$work/columns" 2>"$work/isql.log"; then
        explain "não consegui ler as tabelas de $db" "$work/isql.log"
    fi
    local -a tables=() sequences=()
    local -A plain=() blobs=()
    while IFS=$'\t' read -r what t c kind; do
        if [ "$what" = S ]; then
            sequences+=("$t")
            continue
        fi
        [ "$what" = T ] || continue
        [[ -v plain[$t] ]] || {
            tables+=("$t")
            plain[$t]=
            blobs[$t]=
        }
        if [ "$kind" = B ]; then
            blobs[$t]+="$c"$'\t'
        else
            plain[$t]+="${plain[$t]:+, }$(sql_name "$c")"
        fi
    done < <(sed 's/[[:space:]]*$//' "$work/columns")

    local sql="$work/fingerprint.sql" order i
    {
        echo "SET TRANSACTION SNAPSHOT; SET LIST ON; SET TERM ^ ;"
        for t in "${tables[@]}"; do
            order=${plain[$t]:+ ORDER BY ${plain[$t]}}
            echo "SELECT $(sql_text "$t") AS \"==TABELA==\" FROM RDB\$DATABASE^"
            echo "SELECT COUNT(*) AS \"==LINHAS==\" FROM $(sql_name "$t")^"
            [ -z "${plain[$t]}" ] || echo "SELECT ${plain[$t]} FROM $(sql_name "$t")$order^"
            [ -n "${blobs[$t]}" ] || continue
            # Each blob's length, then its bytes in slices a column can hold, row by row
            # in the same order as above.
            local -a lobs=()
            IFS=$'\t' read -r -a lobs <<<"${blobs[$t]}"
            echo "EXECUTE BLOCK RETURNS (N BIGINT, P VARCHAR(8000) CHARACTER SET OCTETS) AS"
            echo "DECLARE B BLOB SUB_TYPE 0; DECLARE I BIGINT;"
            for i in "${!lobs[@]}"; do echo "DECLARE B$i BLOB SUB_TYPE 0;"; done
            local columns='' into=''
            for i in "${!lobs[@]}"; do
                columns+="${columns:+, }$(sql_name "${lobs[$i]}")"
                into+="${into:+, }:B$i"
            done
            echo "BEGIN FOR SELECT $columns FROM $(sql_name "$t")$order INTO $into DO BEGIN"
            for i in "${!lobs[@]}"; do
                echo "B = B$i; N = OCTET_LENGTH(B); P = NULL; SUSPEND; I = 1;"
                echo "WHILE (I <= N) DO BEGIN P = SUBSTRING(B FROM I FOR 8000); SUSPEND; I = I + 8000; END"
            done
            echo "END END^"
        done
        echo "SELECT 'sequências' AS \"==TABELA==\" FROM RDB\$DATABASE^"
        echo "SELECT ${#sequences[@]} AS \"==LINHAS==\" FROM RDB\$DATABASE^"
        for c in "${sequences[@]}"; do
            echo "SELECT $(sql_text "$c"), GEN_ID($(sql_name "$c"), 0) FROM RDB\$DATABASE^"
        done
        echo "COMMIT^"
    } >"$sql"

    # Each table's section of isql's output goes to its own sha256sum as it streams, so
    # photographs never pile up on disk.
    rm -rf "$work/fp"
    mkdir "$work/fp"
    isql-fb -q -b -ch UTF8 "$db" -i "$sql" 2>"$work/isql.log" | awk -v dir="$work/fp" '
        /^==TABELA== / {
            if (cmd != "") close(cmd)
            n++
            name = substr($0, 12); sub(/^ +/, "", name); sub(/ +$/, "", name)
            print name > (dir "/names")
            cmd = "sha256sum > " dir "/" n
            next
        }
        /^==LINHAS== / { print $2 > (dir "/rows"); next }
        n > 0 { print | cmd }
        END { if (cmd != "") close(cmd) }' ||
        explain "não consegui ler as linhas de $db" "$work/isql.log"
    [ -s "$work/fp/names" ] || explain "não consegui ler as linhas de $db" "$work/isql.log"
    i=0
    while IFS= read -r t && IFS= read -r c <&3; do
        i=$((i + 1))
        printf '%s %s linhas sha256:%s\n' "$t" "$c" "$(cut -d' ' -f1 "$work/fp/$i")"
    done <"$work/fp/names" 3<"$work/fp/rows" >"$out"
}

name=$(basename "$database")
name=${name%.*}
stamp=$(date -d "@$now" +%Y%m%d-%H%M%S)
# A clock set back can meet an older name: the copy gets a number, never the old file.
base="$name-$stamp.fbk.gz"
n=1
while [ -e "$folder/$base" ] || [ -e "$folder/.$base.partial" ]; do
    n=$((n + 1))
    base="$name-$stamp-$n.fbk.gz"
done
final="$folder/$base"

verified=
for attempt in 1 2 3; do
    fingerprint "$source_db" "$work/before"
    gbak -b -g "$source_db" "$work/copy.fbk" >"$work/gbak.log" 2>&1 ||
        explain "a cópia de $source_db falhou" "$work/gbak.log"
    fingerprint "$source_db" "$work/after"
    # A desk that wrote during the copy leaves nothing exact to compare it with.
    if cmp -s "$work/before" "$work/after"; then
        verified=1
        break
    fi
    say "o banco mudou durante a cópia (tentativa $attempt de 3); repetindo"
    rm -f "$work/copy.fbk"
done
[ -n "$verified" ] || die "o banco mudou durante as 3 tentativas; nenhuma cópia conferida foi feita (rode de novo num horário sem movimento)"

partial="$folder/.$base.partial"
gzip -c "$work/copy.fbk" >"$partial" || die "não consegui gravar $partial"
rm -f "$work/copy.fbk"
sync "$partial" || die "não consegui levar $partial ao disco"
checksum=$(sha256sum "$partial" | cut -d' ' -f1)

# The verification restores what was written to the folder, not the file in hand.
gzip -dc "$partial" >"$work/check.fbk" || die "a cópia comprimida $partial não se lê de volta"
gbak -c "$work/check.fbk" "$work/check.fdb" >"$work/gbak.log" 2>&1 ||
    explain "a cópia não se restaura" "$work/gbak.log"
rm -f "$work/check.fbk"
if [ -n "${VEXORIN_BACKUP_TEST_DAMAGE:-}" ]; then
    # Tests only: TABLE.COLUMN, whose longest blob loses its last byte's value in the
    # restored copy, so the tests see a damaged photograph fail the comparison.
    dt=$(sql_name "${VEXORIN_BACKUP_TEST_DAMAGE%%.*}") dc=$(sql_name "${VEXORIN_BACKUP_TEST_DAMAGE#*.}")
    echo "UPDATE $dt SET $dc = SUBSTRING($dc FROM 1 FOR OCTET_LENGTH($dc) - 1)
            || IIF(CAST(SUBSTRING($dc FROM OCTET_LENGTH($dc)) AS VARCHAR(1) CHARACTER SET OCTETS) = x'00', x'01', x'00')
          WHERE OCTET_LENGTH($dc) = (SELECT MAX(OCTET_LENGTH($dc)) FROM $dt) ROWS 1; COMMIT;" |
        isql-fb -q -b "$work/check.fdb" >/dev/null
fi
fingerprint "$work/check.fdb" "$work/restored"
if ! cmp -s "$work/before" "$work/restored"; then
    diff "$work/before" "$work/restored" >"$work/diff" || true
    reason="a cópia restaurada difere do banco em: $(sed -n 's/^> //p' "$work/diff" | cut -d' ' -f1 | paste -sd ' ')"
    echo "vexorin-backup: ERRO: $reason (< o banco, > a cópia):" >&2
    sed 's/^/    /' "$work/diff" >&2
    exit 1
fi

# Durable before it counts: the copy, its name, then the manifest line that lets the
# rotation delete older copies.
mv "$partial" "$final"
partial=
sync "$folder" || die "não consegui levar a pasta $folder ao disco"
write_manifest() { # the new manifest on stdin
    local tmp="$folder/.vexorin-backup.manifest.new"
    if ! { cat >"$tmp" && sync "$tmp" && mv -f "$tmp" "$manifest" && sync "$folder"; }; then
        die "não consegui gravar $manifest"
    fi
}
# A line naming the new file is stale (its file was gone when the name was chosen).
{
    [ ! -f "$manifest" ] || F="$base" awk -F'\t' '$2 != ENVIRON["F"]' "$manifest"
    printf '%s\t%s\t%s\t%s\n' "$identity" "$base" "$(date -d "@$now" -Iseconds)" "$checksum"
} >"$work/manifest"
write_manifest <"$work/manifest"
say "cópia conferida: $final"
sed -e 's/^/    /' "$work/before"

# Only after a verified copy: this database's newest N copies in the manifest's order
# stay (the new one is last); older ones are deleted, then their lines. A line whose
# file is gone (deleted by hand) no longer counts, and goes whatever its database.
mapfile -t mine < <(ID="$identity" awk -F'\t' '$1 == ENVIRON["ID"] { print $2 }' "$manifest")
present=()
for f in "${mine[@]}"; do
    if [ -f "$folder/$f" ]; then present+=("$f"); fi
done
drop=()
[ "${#present[@]}" -le "$keep" ] || drop=("${present[@]:0:${#present[@]}-keep}")
for f in "${drop[@]}"; do
    # Only a plain copy name of this folder, and never the copy just made.
    [[ $f =~ ^[^/.][^/]*\.fbk\.gz$ && $f != "$base" ]] || continue
    rm -f "$folder/$f"
    say "removida a cópia antiga $f"
done
while IFS= read -r line; do
    IFS=$'\t' read -r _ f _ <<<"$line"
    if [ -f "$folder/$f" ]; then printf '%s\n' "$line"; fi
done <"$manifest" >"$work/manifest"
cmp -s "$work/manifest" "$manifest" || write_manifest <"$work/manifest"

write_status "Última cópia conferida: $(now_text) $final" || true
