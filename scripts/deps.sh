# Installs the Debian packages that building and testing koven need, when missing.
# Sourced by scripts/check and scripts/demo.
koven_packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev
    libbenchmark-dev console-data libx86emu-dev nasm xvfb xdotool imagemagick x11-apps)

koven_install_deps() {
    local missing=()
    for p in "${koven_packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then return 0; fi
    echo "Installing: ${missing[*]}" >&2
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}
