# Sourced by the project's scripts: runs a command as root (through sudo when the user is
# another one), and installs with apt-get whichever of the named packages are missing.
export DEBIAN_FRONTEND=noninteractive

as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo DEBIAN_FRONTEND=noninteractive "$@"
    else
        echo "$(basename "$0"): run as root: $*" >&2
        exit 1
    fi
}

# apt_install_missing PACKAGE...: nothing is asked of apt when every one is installed.
apt_install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        as_root apt-get update -q
        as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}
