#!/usr/bin/env bash
# Backs up the database named in Conexao.ini with gbak, compressed and named by date and
# time, keeps the last N copies and verifies the new one by restoring it into a
# temporary database: every table's row count and a checksum of all visits must equal
# the database's. Installed as vexorin-backup; run daily by vexorin-backup.timer.
#
#   vexorin-backup [-c CONF] [-i INI] [-k N] [FOLDER]
#
# CONF (default /etc/vexorin/backup.conf) holds "key = value" lines: pasta (the folder),
# manter (N, default 14) and ini (default the Conexao.ini beside the installed program).
# The command line wins over CONF. SYSDBA's password is the program's own, or
# VEXORIN_SYSDBA_PASSWORD; it reaches gbak and isql through the environment only.
# Exits non-zero and says why on any failure; a copy that did not verify is removed and
# no older copy is deleted then.
set -euo pipefail
export LC_ALL=C.UTF-8
umask 027

die() {
    echo "vexorin-backup: ERRO: $*" >&2
    exit 1
}
say() { echo "vexorin-backup: $*"; }

conf=/etc/vexorin/backup.conf
conf_given=
ini=
keep=
folder=
while getopts "c:i:k:h" opt; do
    case $opt in
    c) conf=$OPTARG conf_given=1 ;;
    i) ini=$OPTARG ;;
    k) keep=$OPTARG ;;
    *)
        echo "uso: vexorin-backup [-c CONF] [-i CONEXAO.INI] [-k N] [PASTA]" >&2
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
else
    source_db=$database
    [ -e "$database" ] || die "o banco $database não existe"
    [ -r "$database" ] || die "sem permissão para ler o banco $database"
fi

export ISC_USER=SYSDBA
export ISC_PASSWORD=${VEXORIN_SYSDBA_PASSWORD:-plumtower}

mkdir -p "$folder" || die "não consigo criar a pasta $folder"
[ -w "$folder" ] || die "sem permissão para escrever em $folder"
# One run at a time per folder: the rotation must not race a copy being written.
exec 9>"$folder/.vexorin-backup.lock"
flock -n 9 || die "outra cópia já está em andamento em $folder"

work=$(mktemp -d "${TMPDIR:-/tmp}/vexorin-backup.XXXXXX")
partial=
cleanup() {
    rm -rf --one-file-system "$work"
    [ -z "$partial" ] || rm -f "$partial"
}
trap cleanup EXIT

# gbak's and isql's own words after ours, with the usual causes named.
explain() {
    local what=$1 log=$2
    local why=
    if grep -qiE 'lock|already opened|in use|incompatible with current' "$log"; then
        why=" (o banco está aberto por outro programa que o travou: feche o Vexorin desta máquina ou prepare o uso compartilhado com vexorin-shared-embedded)"
    elif grep -qiE 'user name and password|not defined' "$log"; then
        why=" (usuário ou senha do SYSDBA recusados)"
    elif grep -qiE 'network request|failed to establish|connection refused' "$log"; then
        why=" (o servidor $server não responde)"
    elif grep -qiE 'No such file|not found|I/O error' "$log"; then
        why=" (o banco não foi encontrado ou não pôde ser lido)"
    fi
    echo "vexorin-backup: ERRO: $what$why:" >&2
    sed 's/^/    /' "$log" >&2
    exit 1
}

# Row count of every user table and a checksum of every visit column, read in one
# snapshot so they describe one moment of the database.
fingerprint() {
    local db=$1 out=$2 tables
    if ! tables=$(echo "SET HEADING OFF; SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS
            WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 AND RDB\$VIEW_BLR IS NULL ORDER BY 1;" |
        isql-fb -q -b "$db" 2>"$work/isql.log"); then
        explain "não consegui ler as tabelas de $db" "$work/isql.log"
    fi
    tables=$(tr -s ' \n' '\n' <<<"$tables" | sed '/^$/d')
    {
        echo "SET TRANSACTION SNAPSHOT; SET HEADING OFF; SET LIST OFF;"
        for t in $tables; do
            echo "SELECT '$t', COUNT(*) FROM \"$t\";"
        done
        if grep -qx VISITAS <<<"$tables"; then
            echo "SELECT 'VISITA', ID, CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, HORA_VISITA, CRACHA,
                  SITUACAO_CRACHA, DATA_SAIDA, HORA_SAIDA, PORTARIA, LIBERADO_POR FROM VISITAS ORDER BY ID;"
        fi
        echo "COMMIT;"
    } | isql-fb -q -b -ch UTF8 "$db" >"$work/fp.raw" 2>"$work/isql.log" ||
        explain "não consegui contar as linhas de $db" "$work/isql.log"
    grep -v '^VISITA ' "$work/fp.raw" | sed '/^[[:space:]]*$/d' | tr -s ' ' >"$out"
    echo "checksum das visitas: $(grep '^VISITA ' "$work/fp.raw" | sha256sum | cut -d' ' -f1)" >>"$out"
}

name=$(basename "$database")
name=${name%.*}
# Timestamped names sort in time order, which the rotation relies on.
stamp=$(date +%Y%m%d-%H%M%S)
while [ -e "$folder/$name-$stamp.fbk.gz" ]; do
    sleep 1
    stamp=$(date +%Y%m%d-%H%M%S)
done
final="$folder/$name-$stamp.fbk.gz"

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

partial="$folder/.$name-$stamp.fbk.gz.partial"
gzip -c "$work/copy.fbk" >"$partial" || die "não consegui gravar $partial"
rm -f "$work/copy.fbk"

# The verification restores what was written to the folder, not the file in hand.
gzip -dc "$partial" >"$work/check.fbk" || die "a cópia comprimida $partial não se lê de volta"
gbak -c "$work/check.fbk" "$work/check.fdb" >"$work/gbak.log" 2>&1 ||
    explain "a cópia não se restaura" "$work/gbak.log"
rm -f "$work/check.fbk"
fingerprint "$work/check.fdb" "$work/restored"
if ! cmp -s "$work/before" "$work/restored"; then
    echo "vexorin-backup: ERRO: a cópia restaurada difere do banco:" >&2
    diff "$work/before" "$work/restored" | sed 's/^/    /' >&2 || true
    exit 1
fi
mv "$partial" "$final"
partial=
say "cópia conferida: $final"
sed 's/^/    /' "$work/before"

# Only after a verified copy: the newest N of this database's copies stay.
mapfile -t old < <(find "$folder" -maxdepth 1 -type f -name "$name-[0-9]*-[0-9]*.fbk.gz" -printf '%f\n' |
    grep -E "^$(sed 's/[][\.*^$]/\\&/g' <<<"$name")-[0-9]{8}-[0-9]{6}\.fbk\.gz$" | sort | head -n "-$keep")
for f in "${old[@]}"; do
    rm -f "$folder/$f"
    say "removida a cópia antiga $f"
done
