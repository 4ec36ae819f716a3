# Shared by ./run and ./test: installs what the build needs from Debian's
# packages (only what is missing), then configures and builds in build/.
# Sourced, not run.

trelvane_packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libcli11-dev libpng-dev
  fonts-dejavu-core ccache
)

# What ./test --windows adds: the mingw-w64 cross compilers and their zlib
# (libpng for Windows links it, build-libpng.sh), GoogleTest's sources (built
# with them), Wine to run the programs, and what the signing and installer
# tests use.
trelvane_windows_packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest libcli11-dev wine wine64 osslsigncode openssl nsis
)

trelvane_install_missing() {
  trelvane_install "${trelvane_packages[@]}"
}

# Installs those of the Debian packages named that are missing.
trelvane_install() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing build dependencies: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q >&2 || return 1
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

trelvane_build() {
  local root=$1 dir=$2
  shift 2
  # ccache keeps every compiled file: a second checkout, a rebuilt build
  # folder or CI on the same machine compiles only what changed. Paths are
  # made relative to the checkout so that checkouts share one cache.
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  fi
  cmake -S "$root" -B "$dir" "${launcher[@]}" "$@" >&2 || return 1
  cmake --build "$dir" --parallel "$(nproc)" >&2
}
