# What the scripts share: the project's root as working folder, the packages, the build.
# Sourced, not run.

set -euo pipefail
CDPATH= cd "$(dirname "${BASH_SOURCE[0]}")/../.."

fail() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

# Installs those of the named Debian packages that are missing.
install_packages() {
    local package missing=() sudo=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    if ((EUID != 0)); then
        command -v sudo >/dev/null || fail "there is no sudo, so ask root to run: apt-get install ${missing[*]}"
        sudo=(sudo)
    fi
    echo "Installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# What it takes to build for Windows and to run the result in the test bed.
install_toolchain() {
    install_packages g++-mingw-w64-x86-64-posix cmake ninja-build wine wine64 iproute2 util-linux mount python3 \
        openssl "$@"
}

# Configures and builds one preset of CMakePresets.json; further arguments go to the build.
build() {
    local preset=$1
    shift
    cmake --preset "$preset" --log-level=WARNING >/dev/null
    cmake --build --preset "$preset" "$@"
}

# The project's C++ files that match the given patterns, each ended by a zero byte.
sources() {
    local pattern
    for pattern in "$@"; do
        find . -path ./build -prune -o -type f -path "./$pattern" -print0
    done
}
