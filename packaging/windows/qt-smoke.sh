#!/usr/bin/env bash
# Builds packaging/windows/qt-smoke/ against the cached static Qt for Windows
# and shows its window under Wine on a virtual display: a screenshot in
# build-windows/qt-smoke/window.png proves the Qt build before Trelvane uses it.
#   packaging/windows/qt-smoke.sh [CACHE]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${1:-$root/build-windows}
source "$root/scripts/setup.sh"
trelvane_install wine wine64 fonts-wine xvfb xauth xdotool x11-utils imagemagick
qt=$("$here/build-qt.sh" "$cache")
out=$cache/qt-smoke
cmake -S "$here/qt-smoke" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++" >&2
cmake --build "$out/build" >&2
x86_64-w64-mingw32-strip -o "$out/qt-smoke.exe" "$out/build/qt-smoke.exe"
echo "qt-smoke.exe: $(du -h "$out/qt-smoke.exe" | cut -f1); imports:" \
  $(x86_64-w64-mingw32-objdump -p "$out/qt-smoke.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
export WINEPREFIX=$out/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wineboot -i >/dev/null 2>&1; wineserver -w
  wine "$1/qt-smoke.exe" & pid=$!
  for i in $(seq 90); do
    id=$(xdotool search --onlyvisible --name "^Qt smoke" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 2
  done
  [ -n "$id" ] || { echo "FAIL  no window"; xwininfo -root -tree | grep \" | head; wineserver -k; exit 1; }
  sleep 5
  import -window root "$1/window.png"
  echo "PASS  window \"$(xdotool getwindowname "$id")\"; screenshot $1/window.png"
  wineserver -k; wait $pid 2>/dev/null; exit 0' qt-smoke "$out"
