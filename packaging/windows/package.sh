#!/usr/bin/env bash
# Builds Trelvane for 64-bit Windows on this Debian machine and packages it:
# ./package --windows runs it.
#   packaging/windows/package.sh [--check] [--linux-build DIR]
#                                [--sign CERTIFICATE.pfx [--sign-password-file FILE] [--timestamp URL]]
# - installs what is missing (mingw-w64, NSIS, zip; Wine and its fonts, Xvfb, xdotool and
#   ImageMagick for --check);
# - the static Qt for Windows, built once into build-windows/ (build-qt.sh),
#   and the static libpng for the plot command (build-libpng.sh);
# - Trelvane cross-compiled against it, the runtime linked statically and
#   stripped: trelvane.exe and trelvane-cli.exe, no DLL to ship;
# - dist/trelvane-VERSION-win64-setup.exe (NSIS) and
#   dist/trelvane-VERSION-win64.zip (portable: unpack and run);
# - with --sign, both programs, the uninstaller and the installer signed with
#   Authenticode (sign.sh, osslsigncode) and the signatures verified;
# - with --check, tries both under Wine (check.sh), comparing the conversions
#   with the Linux command line's: the one in DIR/bin with --linux-build, else
#   one built in build-windows/linux/.
# Every check prints PASS or FAIL; any FAIL fails the script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${TRELVANE_WINDOWS_BUILD:-$root/build-windows}
dist=$root/dist

usage="usage: ./package --windows [--check] [--linux-build DIR] [--sign CERTIFICATE.pfx [--sign-password-file FILE] [--timestamp URL] [--sign-ca-file AUTHORITY.pem]]"
check=0 linux_build= certificate= timestamp=
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --linux-build) linux_build=$(cd "${2:?--linux-build DIR}" && pwd); shift ;;
    --linux-build=*) linux_build=$(cd "${1#*=}" && pwd) ;;
    --sign) certificate=$(absolute "${2:?--sign CERTIFICATE.pfx}"); shift ;;
    # The password's file is named here; the password itself never is.
    --sign-password-file) TRELVANE_SIGN_PASSWORD_FILE=$(absolute "${2:?--sign-password-file FILE}"); shift
      export TRELVANE_SIGN_PASSWORD_FILE ;;
    --timestamp) timestamp=${2:?--timestamp URL}; shift ;;
    # The signatures are verified up to this certificate instead of the
    # system's authorities: a shop's own authority, or a test certificate.
    --sign-ca-file) TRELVANE_SIGN_CA_FILE=$(absolute "${2:?--sign-ca-file AUTHORITY.pem}"); shift
      export TRELVANE_SIGN_CA_FILE ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$certificate" ]; then
  [ -f "$certificate" ] || { echo "package: no certificate $certificate" >&2; exit 1; }
elif [ -n "$timestamp" ] || [ -n "${TRELVANE_SIGN_PASSWORD_FILE-}" ] || [ -n "${TRELVANE_SIGN_CA_FILE-}" ]; then
  echo "package: --timestamp, --sign-password-file and --sign-ca-file go with --sign" >&2
  exit 2
fi

source "$root/scripts/setup.sh"
source "$root/packaging/check-lib.sh"
trelvane_install_missing
trelvane_install ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis zip unzip librsvg2-bin icoutils
[ -n "$certificate" ] && trelvane_install osslsigncode
[ "$check" = 1 ] && trelvane_install wine wine64 fonts-wine xvfb xauth xdotool x11-utils imagemagick

version=$(sed -n 's/^project(Trelvane VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "package: no version in the top CMakeLists.txt's project() line" >&2; exit 1; }
name=trelvane-$version-win64
mkdir -p "$cache" "$dist"
started=$(date +%s)
elapsed() { echo "$(( $(date +%s) - started ))s"; }

# --- the static Qt for Windows (cached) -------------------------------------
qt=$("$here/build-qt.sh" "$cache")
echo "== Qt for Windows: $qt ($(elapsed))" >&2

# --- libpng for Windows (cached): the plot command ----------------------------
# Without it (no network for its source, say) everything else is built and
# packaged, and trelvane-cli.exe has no plot command.
png_missing=
if png=$("$here/build-libpng.sh" "$cache"); then
  echo "== libpng for Windows: $png ($(elapsed))" >&2
else
  png=
  png_missing="libpng for Windows could not be built (see above): trelvane-cli.exe is built WITHOUT the plot command"
  echo "== $png_missing" >&2
fi
export TRELVANE_CHECK_PLOT=$([ -n "$png" ] && echo 1 || echo 0)

# --- CLI11 for the cross build -----------------------------------------------
# Header-only: Debian's headers and CMake package file, copied into a prefix
# of their own, so the cross build finds them without seeing the host's
# /usr/include (and its libraries).
cli11=$cache/cli11
rm -rf "$cli11"
mkdir -p "$cli11/include" "$cli11/share/cmake"
cp -rp /usr/include/CLI "$cli11/include/"
cp -rp /usr/share/cmake/CLI11 "$cli11/share/cmake/"

# --- Trelvane for Windows ----------------------------------------------------
# The icon of trelvane.exe and of the installer, drawn from the project's SVG
# icon.
mkdir -p "$cache/icon"
for size in 16 32 48 256; do
  rsvg-convert -w $size -h $size "$root/packaging/icons/trelvane.svg" -o "$cache/icon/$size.png"
done
icotool -c -o "$cache/icon/trelvane.ico" "$cache"/icon/{16,32,48,256}.png
build=$cache/trelvane
# A cache shared by several checkouts (TRELVANE_WINDOWS_BUILD): CMake refuses
# a build folder made from another source folder, so that one starts afresh.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
runtime_static="-static -static-libgcc -static-libstdc++"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" \
  -DCLI11_DIR="$cli11/share/cmake/CLI11" \
  -DTRELVANE_TESTS=OFF \
  -DTRELVANE_PNG_PREFIX="$png" \
  -DTRELVANE_WINDOWS_ICON="$cache/icon/trelvane.ico" \
  -DCMAKE_EXE_LINKER_FLAGS="$runtime_static" >&2
cmake --build "$build" --parallel "$(nproc)" >&2 ||
  { echo "package: Trelvane did not build for Windows (see above)" >&2; exit 1; }
echo "== Trelvane for Windows built in $build ($(elapsed))" >&2

# --- the files to ship: programs, templates and guide in one folder ----------
templates=(kavrel.h kavrel.f fanuc.h fanuc.f mitsubishi.h mitsubishi.f siemens.h siemens.f userdef.h userdef.f)
stage=$cache/stage/$name
rm -rf "$cache/stage"
mkdir -p "$stage"
for exe in trelvane.exe trelvane-cli.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$exe" "$build/bin/$exe"
done
for file in "${templates[@]}" trelvane-help.html; do
  cp "$build/bin/$file" "$stage/"
done

# Checks of what is shipped, before it is packed.
# DLLs every 64-bit Windows has (mingw-w64's C runtime, msvcrt.dll, included).
system_dlls='^(advapi32|authz|bcrypt|cfgmgr32|comctl32|comdlg32|crypt32|d2d1|d3d11|d3d12|d3d9|dbghelp|dcomp|dnsapi|dwmapi|dwrite|dxgi|gdi32|hid|imm32|iphlpapi|kernel32|kernelbase|msimg32|msvcrt|mpr|netapi32|normaliz|ntdll|ole32|oleacc|oleaut32|powrprof|propsys|psapi|rpcrt4|runtimeobject|secur32|setupapi|shcore|shell32|shlwapi|ucrtbase|urlmon|user32|userenv|usp10|uxtheme|version|winhttp|wininet|winmm|winspool\.drv|ws2_32|wtsapi32|api-ms-win-[a-z0-9-]+)(\.dll)?$'
imports_system_only() {
  local exe=$1 dlls dll bad=()
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || { echo "no imports found"; return 1; }
  while read -r dll; do
    grep -qiE "$system_dlls" <<<"$dll" || bad+=("$dll")
  done <<<"$dlls"
  echo "imports: $(tr '\n' ' ' <<<"$dlls")"
  [ ${#bad[@]} -eq 0 ] || { echo "not part of Windows: ${bad[*]}"; return 1; }
}
pe_kind() {
  local exe=$1 want=$2 got
  got=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p')
  echo "$(basename "$exe"): subsystem $got"
  grep -q "$want" <<<"$got"
}
echo "== checks of the Windows programs" >&2
for exe in trelvane.exe trelvane-cli.exe; do
  CHECK_SHOW=1 check "$exe imports only DLLs that are part of Windows" imports_system_only "$stage/$exe"
done
check "trelvane.exe is a window program (no console), trelvane-cli.exe a console one" \
  eval 'pe_kind "$stage/trelvane.exe" "Windows GUI" && pe_kind "$stage/trelvane-cli.exe" "Windows CUI"'
summary || exit 1

# --- Authenticode signatures (--sign) ------------------------------------------
# Both programs now, the uninstaller and the installer as makensis makes them.
sign_options=()
[ -n "$timestamp" ] && sign_options+=(--timestamp "$timestamp")
if [ -n "$certificate" ]; then
  "$here/sign.sh" sign "$certificate" "$stage/trelvane.exe" "$stage/trelvane-cli.exe" "${sign_options[@]}"
  TRELVANE_SIGN_COMMAND="\"$here/sign.sh\" sign \"$certificate\""
  [ -n "$timestamp" ] && TRELVANE_SIGN_COMMAND+=" --timestamp \"$timestamp\""
  export TRELVANE_SIGN_COMMAND
fi

# --- the installer and the portable zip ---------------------------------------
setup=$dist/$name-setup.exe
zip=$dist/$name.zip
rm -f "$dist"/trelvane-*-win64-setup.exe "$dist"/trelvane-*-win64.zip
"$here/make-installer.sh" "$stage" "$version" "$setup" "$cache/icon/trelvane.ico"
# The same bytes from the same commit: every file dated by the last commit.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
find "$cache/stage" -exec touch -h -d "@$epoch" {} +
(cd "$cache/stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -9 "$zip" -@)
echo "== $setup ($(du -h "$setup" | cut -f1)), $zip ($(du -h "$zip" | cut -f1)), trelvane.exe $(du -h "$stage/trelvane.exe" | cut -f1), trelvane-cli.exe $(du -h "$stage/trelvane-cli.exe" | cut -f1) ($(elapsed))" >&2

if [ -n "$certificate" ]; then
  # Every shipped program signed: the two in the zip, the installer, and the
  # uninstaller the installer carries (checked under Wine with --check).
  echo "== signatures" >&2
  unpacked=$cache/signed-check
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  (cd "$unpacked" && unzip -q "$zip")
  check "the programs in the zip and the installer carry valid signatures" \
    "$here/sign.sh" verify "$unpacked/$name/trelvane.exe" "$unpacked/$name/trelvane-cli.exe" "$setup"
  summary || exit 1
fi

if [ "$check" = 1 ]; then
  # The Linux command line the Windows one must agree with.
  if [ -z "$linux_build" ]; then
    linux_build=$cache/linux
    trelvane_build "$root" "$linux_build" -DCMAKE_BUILD_TYPE=Release -DTRELVANE_TESTS=OFF -DTRELVANE_GUI=OFF
  fi
  [ -x "$linux_build/bin/trelvane-cli" ] || { echo "package: no $linux_build/bin/trelvane-cli" >&2; exit 1; }
  "$here/check.sh" "$stage" "$setup" "$zip" "$root" "$cache" "$linux_build/bin/trelvane-cli" "$version"
  echo "== checked under Wine ($(elapsed))" >&2
fi
[ -z "$png_missing" ] || echo "== $png_missing" >&2
