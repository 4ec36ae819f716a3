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
# source package is fetched with apt-get source from the Debian mirror the
# machine's apt already uses, through a sources list of the script's own (the
# machine's apt configuration is left untouched), and kept in CACHE/qt-src/.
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

# One build at a time: a second caller waits for the first, then finds Qt
# built.
exec 9>"$cache/qt-build.lock"
if ! flock -n 9; then
  echo "Qt $qt_version for Windows: another build is running; waiting for it" >&2
  flock 9
fi
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ]; then
  echo "Qt $qt_version for Windows: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi
echo "Qt $qt_version for Windows: building into $prefix (half an hour or more)" >&2
start=$(date +%s)

# --- the source: apt-get source through a sources list of our own ----------
src=$cache/qt-src
apt_dir=$src/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
srcdir=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' -print -quit 2>/dev/null || true)
if [ ! -f "$src/qt6-base_$debian_version.dsc" ] && ! ls "$src"/qt6-base_"${debian_version#*:}".dsc >/dev/null 2>&1; then
  # The mirror and suite the installed qt6-base-dev came from, e.g.
  # "qt6-base-dev | 6.4.2+dfsg-10 | http://deb.debian.org/debian bookworm/main amd64 Packages"
  read -r uri dist < <(apt-cache madison qt6-base-dev | awk -F' [|] ' -v v="$debian_version" \
    '$2 == v && $3 ~ /Packages$/ { split($3, f, " "); print f[1], f[2]; exit }')
  [ -n "${uri-}" ] || { echo "build-qt: no Debian mirror offers qt6-base-dev $debian_version" >&2; exit 1; }
  suite=${dist%%/*} component=${dist#*/}
  signed_by=
  [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
    signed_by="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
  echo "deb-src $signed_by$uri $suite $component" > "$apt_dir/sources.list"
  apt_options=(
    -o Dir::Etc::SourceList="$apt_dir/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o APT::Sandbox::User=root
  )
  apt-get "${apt_options[@]}" -q update >&2
  (cd "$src" && apt-get "${apt_options[@]}" -q --download-only source "qt6-base=$debian_version") >&2
  srcdir=
fi
if [ -z "$srcdir" ] || [ ! -f "$srcdir/configure" ]; then
  rm -rf "$src"/qt6-base-*/
  dsc=$(ls "$src"/qt6-base_*.dsc | head -1)
  (cd "$src" && dpkg-source --no-check -x "$(basename "$dsc")") >&2
  srcdir=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' -print -quit)
fi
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
