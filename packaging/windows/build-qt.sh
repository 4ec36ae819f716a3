#!/usr/bin/env bash
# Builds the static Qt that Trelvane's Windows programs link: Debian's own
# qt6-base source (the version of the host's qt6-base-dev, whose tools, moc,
# rcc and uic, it uses), cross-compiled with Debian's mingw-w64 for 64-bit
# Windows: static, release, Core, Gui, Widgets and the windows platform plugin,
# with Qt's bundled zlib, libpng, freetype, harfbuzz, pcre and
# double-conversion.
#
#   packaging/windows/build-qt.sh [CACHE]
#
# Installs into CACHE/qt-VERSION-mingw-static/ (CACHE defaults to
# build-windows/ in the project's folder) and prints that folder on stdout;
# everything else goes to stderr. A stamp file in it records the source
# version and the build's settings: when they match, nothing is done. The
# source package is fetched with apt-get source from the Debian mirrors the
# machine's apt already uses, through a sources list of the script's own (the
# machine's apt configuration is left untouched), and kept in CACHE/qt-src/;
# when the mirrors no longer offer the host's exact Debian revision, the
# newest revision of the same upstream version is taken, and said so
# (debian-source.sh, shared with build-libpng.sh).
# An interrupted build resumes where it stopped; a finished one removes its
# build tree (about 2.5 GB). Set TRELVANE_QT_JOBS to change the parallel jobs
# (default: the number of cores).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${1:-$root/build-windows}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

source "$root/scripts/setup.sh"
# shellcheck source=packaging/windows/debian-source.sh
source "$here/debian-source.sh"
# Host side: the host Qt (its tools and CMake files), CMake, Ninja, Perl for
# Qt's header generation, dpkg-dev for apt-get source; target side: mingw-w64.
trelvane_install qt6-base-dev qt6-base-dev-tools cmake ninja-build perl dpkg-dev \
  g++-mingw-w64-x86-64-posix

debian_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)   # e.g. 6.4.2+dfsg-10
qt_version=${debian_version%%[+~-]*}                           # e.g. 6.4.2
prefix=$cache/qt-$qt_version-mingw-static
stamp=$prefix/trelvane-qt.stamp
host_cmake=$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6/Qt6Config.cmake$')")")
toolchain=$here/mingw-w64-x86_64.cmake

# The build's settings: a change to any of them (or to this script's Qt
# options, or to the toolchain file) builds again.
configure_options=(
  -prefix "$prefix"
  -release -static -static-runtime
  -xplatform win32-g++
  -qt-host-path /usr
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu
  -qt-zlib -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
  -no-feature-tabletevent
  -no-feature-sql -no-feature-network -no-feature-xml
  -no-feature-printsupport -no-feature-concurrent
  -no-feature-direct2d -no-feature-vulkan
  # Gui builds its DirectWrite font database only with Direct2D, but the
  # windows plugin asks for it whenever directwrite3 is on: off with it, the
  # plugin uses the GDI font database and links.
  -no-feature-directwrite3
)
cmake_options=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DQT_HOST_PATH_CMAKE_DIR="$host_cmake"
)
# The toolchain counts by what it says, not where the checkout lies: a cache
# shared by several checkouts (TRELVANE_WINDOWS_BUILD) serves them all.
settings=$( {
  echo "qt6-base $debian_version"
  printf '%s\n' "${configure_options[@]}" "${cmake_options[@]}" | sed "s|$toolchain|TOOLCHAIN|"
  cat "$toolchain"
  x86_64-w64-mingw32-g++-posix --version | head -1
} | sha256sum | cut -d' ' -f1)

debian_build_lock "$cache/qt-build.lock" "Qt $qt_version"
debian_build_cached "$stamp" "$settings" "$prefix" "Qt $qt_version"
echo "Qt $qt_version for Windows: building into $prefix (half an hour or more)" >&2
start=$(date +%s)

# --- the source: apt-get source through a sources list of our own ----------
src=$cache/qt-src
debian_source_fetch build-qt qt6-base-dev qt6-base "$debian_version" "$src"
# dpkg-source's own folder name: an interrupted build's tree resumes in it.
srcdir=$src/qt6-base-${source_version%-*}
debian_source_extract "$srcdir" configure
echo "Qt source: $srcdir" >&2

# --- configure, build, install ---------------------------------------------
build=$cache/qt-build
mkdir -p "$build"
rm -rf "$prefix"
(cd "$build" && "$srcdir/configure" "${configure_options[@]}" -- "${cmake_options[@]}") >&2
cmake --build "$build" --parallel "${TRELVANE_QT_JOBS:-$(nproc)}" >&2
cmake --install "$build" >&2

# A check that the result is whole before the stamp says so.
for f in lib/libQt6Core.a lib/libQt6Gui.a lib/libQt6Widgets.a \
         plugins/platforms/libqwindows.a lib/cmake/Qt6/qt.toolchain.cmake; do
  [ -f "$prefix/$f" ] || { echo "build-qt: $prefix/$f is missing" >&2; exit 1; }
done
echo "$settings" > "$stamp"
rm -rf "$build" "$srcdir"
echo "Qt $qt_version for Windows: built in $(( ($(date +%s) - start) / 60 )) min, $(du -sh "$prefix" | cut -f1) in $prefix" >&2
echo "$prefix"
