#!/usr/bin/env bash
# Builds the static libpng that the Windows command line's plot command (and
# its tests) link: Debian's own libpng1.6 source (the version of the host's
# libpng-dev), cross-compiled with Debian's mingw-w64 (posix threads, the
# toolchain file the Qt build uses) against Debian's zlib for mingw-w64
# (libz-mingw-w64-dev, linked statically).
#
#   packaging/windows/build-libpng.sh [CACHE]
#
# Installs into CACHE/libpng-VERSION-mingw-static/ (CACHE defaults to
# build-windows/ in the project's folder) and prints that folder on stdout;
# everything else goes to stderr. A stamp file in it records the source
# version and the build's settings: when they match, nothing is done. The
# source package is fetched with apt-get source from the Debian mirrors the
# machine's apt already uses, through a sources list of the script's own (the
# machine's apt configuration is left untouched), and kept in CACHE/libpng-src/.
# When the mirrors no longer offer the host's exact Debian revision (a newer
# security update replaced it), the newest revision of the same upstream
# version is taken, and said so (debian-source.sh, shared with build-qt.sh).
# A failure (no network, say) exits non-zero with the reason on stderr and
# nothing on stdout.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${1:-$root/build-windows}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

source "$root/scripts/setup.sh"
# shellcheck source=packaging/windows/debian-source.sh
source "$here/debian-source.sh"
# Host side: CMake, Ninja, dpkg-dev for apt-get source, the host's libpng-dev
# for its version; target side: mingw-w64 and its zlib.
trelvane_install libpng-dev cmake ninja-build dpkg-dev gawk \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev

host_version=$(dpkg-query -W -f='${Version}' libpng-dev)   # e.g. 1.6.39-2+deb12u4
upstream=${host_version#*:}
upstream=${upstream%%-*}                                   # e.g. 1.6.39
toolchain=$here/mingw-w64-x86_64.cmake
mingw_root=/usr/x86_64-w64-mingw32
zlib=$mingw_root/lib/libz.a

debian_build_lock "$cache/libpng-build.lock" "libpng $upstream"

# --- the source: apt-get source through a sources list of our own ----------
src=$cache/libpng-src
debian_source_fetch build-libpng libpng-dev libpng1.6 "$host_version" "$src"

prefix=$cache/libpng-$upstream-mingw-static
stamp=$prefix/trelvane-libpng.stamp
# The build's settings: a change to any of them (or to the toolchain file)
# builds again.
cmake_options=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  -DPNG_HARDWARE_OPTIMIZATIONS=ON
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
  -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR="$mingw_root/include"
)
settings=$( {
  echo "libpng1.6 $source_version"
  echo "libz-mingw-w64-dev $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
  printf '%s\n' "${cmake_options[@]}" | sed "s|$toolchain|TOOLCHAIN|; s|$prefix|PREFIX|"
  cat "$toolchain"
  x86_64-w64-mingw32-gcc-posix --version | head -1
} | sha256sum | cut -d' ' -f1)

debian_build_cached "$stamp" "$settings" "$prefix" "libpng $upstream"
echo "libpng $upstream for Windows: building libpng1.6 $source_version into $prefix" >&2
start=$(date +%s)

srcdir=$src/libpng1.6-$source_version
debian_source_extract "$srcdir" CMakeLists.txt

# --- configure, build, install ---------------------------------------------
build=$cache/libpng-build
rm -rf "$build" "$prefix"
cmake -S "$srcdir" -B "$build" "${cmake_options[@]}" >&2
cmake --build "$build" --parallel "${TRELVANE_LIBPNG_JOBS:-$(nproc)}" >&2
cmake --install "$build" >&2

# A check that the result is whole before the stamp says so: the headers,
# the static library (a Windows object archive), and no DLL beside it.
for f in include/png.h include/pngconf.h include/pnglibconf.h lib/libpng16.a; do
  [ -f "$prefix/$f" ] || { echo "build-libpng: $prefix/$f is missing" >&2; exit 1; }
done
x86_64-w64-mingw32-objdump -a "$prefix/lib/libpng16.a" | grep -q 'file format pe-x86-64' ||
  { echo "build-libpng: $prefix/lib/libpng16.a holds no Windows objects" >&2; exit 1; }
! ls "$prefix"/bin/*.dll "$prefix"/lib/*.dll.a >/dev/null 2>&1 ||
  { echo "build-libpng: a DLL was built; the Windows programs link libpng statically" >&2; exit 1; }
echo "$settings" > "$stamp"
rm -rf "$build"
echo "libpng $upstream for Windows: built in $(( $(date +%s) - start )) s, $(du -sh "$prefix" | cut -f1) in $prefix" >&2
echo "$prefix"
