#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database and "Conexao.ini" when
# there are none, installs the fixed files, and starts the desk.
#   scripts/setup-and-run.sh        as root, or with sudo
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fixed=/var/lib/vexorin65
demo="$fixed/demo/VEXORIN.FDB"

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja
if [ ! -x "$top/build/bin/vexorin" ]; then
    echo "setup-and-run: compilando o Vexorin em $top/build; a primeira vez leva uns 5 minutos" \
        "numa máquina de 2 núcleos (menos com mais núcleos), as seguintes só o que mudou."
fi
cmake --build "$top/build" -j "$(nproc)" --target vexorin

install -d -m 0755 "$fixed"
install -m 0644 "$top/build/bin/Erro.wav" "$fixed/Erro.wav"
install -d -m 2770 -g firebird "$fixed/demo"
if [ ! -f "$demo" ]; then
    # A new file nobody else has open: root's lock files go to a folder of their own
    # rather than into /tmp/firebird, where the desk's user could not open them.
    locks=$(mktemp -d)
    FIREBIRD_LOCK=$locks "$top/scripts/create-database.sh" "$demo" --demo
    rm -rf "$locks"
fi
chgrp firebird "$demo"
chmod 0660 "$demo"

ini="$top/build/bin/Conexao.ini"
if [ ! -f "$ini" ]; then
    cat >"$ini" <<INI
[Vexorin]
Server=
Database=$demo

[Parametros]
NomePortaria=PORTARIA PRINCIPAL
PortaEtiqueta=$top/build/etiqueta.zpl
ImprimeEtiqueta=SIM
LiberaSaida=1
CrachaUnico=SIM
INI
fi

user=${SUDO_USER:-root}
chown -R "$user" "$top/build"
if [ "$user" != root ]; then
    # The new group membership is not in this session yet. runuser keeps the display.
    exec runuser -u "$user" -g firebird -- "$top/build/bin/vexorin"
fi
exec "$top/build/bin/vexorin"
