# Installs the Debian packages that building and testing koven need, when missing.
# Sourced by scripts/check and scripts/demo.

# What building the programs needs (scripts/demo) ...
koven_program_packages=(cmake g++ make pkg-config libsdl2-dev libx11-dev libpng-dev
    libcairo2-dev console-data help2man libx86emu-dev nasm)
# ... and what the tests, the benchmarks and the package add (scripts/check); lintian
# judges the Debian package.
koven_test_packages=(libgtest-dev libbenchmark-dev xvfb xdotool imagemagick x11-apps
    dpkg-dev clang libfuzzer-14-dev python3 clang-format parallel lintian)
koven_packages=("${koven_program_packages[@]}" "${koven_test_packages[@]}")

# koven_install_deps [PACKAGE...]: the packages named, or all of them. The package
# manager's talk goes to standard error.
koven_install_deps() {
    local wanted=("$@")
    if [ ${#wanted[@]} -eq 0 ]; then wanted=("${koven_packages[@]}"); fi
    local missing=()
    for p in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then return 0; fi
    echo "Installing: ${missing[*]}" >&2
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >&2
}
