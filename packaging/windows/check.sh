#!/usr/bin/env bash
# Tries Trelvane's Windows installer and portable zip the way a shop would, in
# a fresh Wine prefix on a virtual X display (Xvfb): the silent install, the
# command line's conversions against the Linux build's bytes, its toolpath
# pictures against the Linux build's pixels, the versions, the
# window, a shop's edit to a template across a reinstall and an upgrade, and
# the silent uninstall; then the same for all users (/AllUsers: Program
# Files, HKLM). One PASS or FAIL line per check; exits 1 when any failed.
# ./package --windows --check runs it.
#   packaging/windows/check.sh STAGE SETUP ZIP SOURCE_DIR BUILD_DIR LINUX_CLI VERSION
# STAGE is the folder the installer was made from; everything the checks
# write (the prefix, the outputs, the window's screenshot, a log) goes into
# BUILD_DIR/check/.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 7 ] || { echo "usage: check.sh STAGE SETUP ZIP SOURCE_DIR BUILD_DIR LINUX_CLI VERSION" >&2; exit 2; }
stage=$(realpath "$1") setup=$(realpath "$2") zip=$(realpath "$3") src=$(realpath "$4")
build=$(realpath "$5") linux_cli=$(realpath "$6") version=$7

# One virtual display for every Wine process of the run: Wine's desktop
# process, started by the first program, serves the later ones.
if [ -z "${TRELVANE_CHECK_DISPLAY:-}" ]; then
  TRELVANE_CHECK_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
source "$src/packaging/check-lib.sh"

work=$build/check
log=$work/log
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono, no Gecko: Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null  # a prefix left by an interrupted run
rm -rf "$work"
mkdir -p "$work"
: >"$log"

templates=(kavrel.h kavrel.f fanuc.h fanuc.f mitsubishi.h mitsubishi.f siemens.h siemens.f userdef.h userdef.f)
formats=(kavrel fanuc mitsubishi siemens userdefine)
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trelvane'

# Runs a Windows program in the prefix and waits for every process it started.
win() {
  wine "$@" 2>>"$log"
  local status=$?
  wineserver -w
  return $status
}
# A registry value of the uninstall entry, or nothing.
reg_value() {
  wine reg query "$uninstall_key" /v "$1" 2>>"$log" | tr -d '\r' |
    awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}
# A Windows folder (%NAME%) as a path here.
win_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>>"$log" | tr -d '\r')" 2>>"$log"; }

echo "== a fresh Wine prefix in $WINEPREFIX" >&2
start=$(date +%s)
wineboot -i >>"$log" 2>&1
wineserver -w
echo "== ready in $(( $(date +%s) - start ))s; checks of $(basename "$setup") and $(basename "$zip")" >&2
local_app_data=$(win_folder LOCALAPPDATA)
start_menu=$(win_folder APPDATA)"/Microsoft/Windows/Start Menu/Programs"
inst=$local_app_data/Programs/Trelvane

# --- the install ----------------------------------------------------------------
install_silently() {
  local setup=$1
  win "$setup" /S || { echo "the installer ended with status $?"; return 1; }
  [ -f "$inst/trelvane-cli.exe" ] || { echo "nothing in $inst"; return 1; }
}
check "the installer runs silently (/S) and installs into %LOCALAPPDATA%\\Programs\\Trelvane" \
  install_silently "$setup"

layout() {
  local file missing=()
  for file in trelvane.exe trelvane-cli.exe trelvane-help.html uninstall.exe "${templates[@]}"; do
    [ -f "$inst/$file" ] || missing+=("$file")
    case $file in *.exe|*.html) ;; *) [ -f "$inst/shipped/$file" ] || missing+=("shipped/$file") ;; esac
  done
  [ ${#missing[@]} -eq 0 ] || { echo "missing: ${missing[*]}"; return 1; }
  for file in trelvane.exe trelvane-cli.exe trelvane-help.html "${templates[@]}"; do
    cmp -s "$stage/$file" "$inst/$file" || { echo "$file differs from what was shipped"; return 1; }
  done
  [ -z "$(ls "$inst"/*.new 2>/dev/null)" ] || { echo "new versions beside templates on a first install"; return 1; }
  echo "$(ls "$inst" | wc -l) entries in the program's folder"
}
CHECK_SHOW=1 check "the programs, the guide and the ten templates together in the program's folder" layout
# ./package --windows --sign: what the installer put in place is signed, the
# uninstaller it wrote included.
if [ -n "${TRELVANE_SIGN_COMMAND-}" ]; then
  CHECK_SHOW=1 check "the installed programs and the uninstaller carry valid signatures" \
    "$here/sign.sh" verify "$inst/trelvane.exe" "$inst/trelvane-cli.exe" "$inst/uninstall.exe"
fi

# The entry's target as the link holds it: the folder's last two names.
start_menu_entry() {
  local link="$start_menu/Trelvane.lnk" text target=${1-'Programs\Trelvane\trelvane.exe'}
  [ -f "$link" ] || { echo "no $link"; return 1; }
  text=$(strings -a "$link"; strings -a -el "$link")
  grep -qiF "$target" <<<"$text" ||
    { echo "$link does not lead to trelvane.exe"; return 1; }
}
check "a Start-menu entry leads to trelvane.exe" start_menu_entry

apps_list_entry() {
  local location uninstall
  [ "$(reg_value DisplayName)" = Trelvane ] || { echo "DisplayName: '$(reg_value DisplayName)'"; return 1; }
  [ "$(reg_value DisplayVersion)" = "$1" ] || { echo "DisplayVersion: '$(reg_value DisplayVersion)'"; return 1; }
  location=$(reg_value InstallLocation)
  [ "$(winepath -u "$location" 2>/dev/null)" = "$inst" ] || [ "$(winepath -u "$location" 2>/dev/null)" = "$inst/" ] ||
    { echo "InstallLocation: '$location'"; return 1; }
  uninstall=$(reg_value UninstallString)
  [ "$uninstall" = "\"$location\\uninstall.exe\"" ] || { echo "UninstallString: '$uninstall'"; return 1; }
  [ "$(reg_value NoModify)" = 0x1 ] && [ "$(reg_value NoRepair)" = 0x1 ] ||
    { echo "NoModify '$(reg_value NoModify)', NoRepair '$(reg_value NoRepair)'"; return 1; }
  echo "DisplayName Trelvane, DisplayVersion $1, UninstallString $uninstall"
}
CHECK_SHOW=1 check "the apps list has Trelvane with its version and uninstaller (HKCU, no administrator)" \
  apps_list_entry "$version"

# --- the programs -----------------------------------------------------------------
versions() {
  local folder=$1 got
  got=$(wine "$folder/trelvane-cli.exe" --version 2>>"$log" | tr -d '\r')
  [ "$got" = "trelvane-cli $version" ] || { echo "trelvane-cli.exe --version: '$got'"; return 1; }
  got=$(wine "$folder/trelvane.exe" --version 2>>"$log" | tr -d '\r')
  [ "$got" = "trelvane $version" ] || { echo "trelvane.exe --version: '$got'"; return 1; }
}
check "trelvane.exe --version and trelvane-cli.exe --version print $version" versions "$inst"

# The sample programs for every format: once with the Linux build's command
# line (and its own templates), once with a Windows one and the templates
# beside it, the paths given as a shop would (C:\...).
programs_dir=$WINEPREFIX/drive_c/cnc/programs
mkdir -p "$programs_dir"
cp "$src"/examples/*.tap "$programs_dir/"
win_programs=()
for file in "$programs_dir"/*.tap; do win_programs+=("C:\\cnc\\programs\\$(basename "$file")"); done
linux_out=$work/linux
for format in "${formats[@]}"; do
  mkdir -p "$linux_out/$format"
  "$linux_cli" convert -f "$format" -m "VX-200" -o "$linux_out/$format" "$programs_dir"/*.tap \
    >"$work/convert-linux-$format.log" 2>&1 ||
    echo "the Linux trelvane-cli failed for $format (see $work/convert-linux-$format.log)" >&2
done
convert_all() {
  local folder=$1 out=$2 format
  for format in "${formats[@]}"; do
    rm -rf "$WINEPREFIX/drive_c/cnc/$out/$format"
    mkdir -p "$WINEPREFIX/drive_c/cnc/$out/$format"
    wine "$folder/trelvane-cli.exe" convert -f "$format" -m "VX-200" -o "C:\\cnc\\$out\\$format" \
      "${win_programs[@]}" >"$work/convert-$out-$format.log" 2>&1 ||
      { echo "trelvane-cli.exe convert -f $format failed with status $?:"; tail -n 15 "$work/convert-$out-$format.log"; return 1; }
  done
}
same_bytes() {
  local out=$WINEPREFIX/drive_c/cnc/$1 format file count=0
  for format in "${formats[@]}"; do
    for file in "$linux_out/$format"/*.ncd; do
      [ -f "$file" ] || continue
      cmp "$file" "$out/$format/$(basename "$file")" || return 1
      count=$((count + 1))
    done
  done
  [ "$count" -eq $((${#formats[@]} * ${#win_programs[@]})) ] || { echo "only $count programs compared"; return 1; }
  echo "$count programs, the same bytes"
}
installed_conversion() { convert_all "$inst" installed && same_bytes installed; }
CHECK_SHOW=1 check "trelvane-cli.exe convert with the installed templates gives the Linux build's bytes (${#formats[@]} formats)" \
  installed_conversion

# The plot command: each sample program in every view, drawn by the Windows
# command line (paths as a shop gives them) and by the Linux one, must be the
# same picture, pixel for pixel (ImageMagick's count of differing pixels).
# Left out, and said so, when package.sh built without libpng for Windows.
plot_pictures() {
  local folder=$1 file name view count=0 bytes=0 differ
  local pictures=$WINEPREFIX/drive_c/cnc/pictures
  rm -rf "$pictures" "$work/plot-linux"
  mkdir -p "$pictures" "$work/plot-linux"
  for file in "$programs_dir"/*.tap; do
    for view in top front side iso; do
      name=$(basename "$file" .tap)-$view.png
      "$linux_cli" plot "$file" -o "$work/plot-linux/$name" --view "$view" --size 640x480 >>"$log" 2>&1 ||
        { echo "the Linux trelvane-cli plot $name failed"; return 1; }
      wine "$folder/trelvane-cli.exe" plot "C:\\cnc\\programs\\$(basename "$file")" -o "C:\\cnc\\pictures\\$name" \
        --view "$view" --size 640x480 >>"$log" 2>&1 ||
        { echo "trelvane-cli.exe plot $name failed with status $? (see $log)"; return 1; }
      differ=$(compare -metric AE "$work/plot-linux/$name" "$pictures/$name" null: 2>&1) ||
        { echo "$name: $differ pixels differ from the Linux picture"; return 1; }
      count=$((count + 1))
      cmp -s "$work/plot-linux/$name" "$pictures/$name" && bytes=$((bytes + 1))
    done
  done
  echo "$count pictures, the same pixels ($bytes of them the same bytes); in $pictures"
}
if [ "${TRELVANE_CHECK_PLOT:-1}" = 1 ]; then
  CHECK_SHOW=1 check "trelvane-cli.exe plot draws the Linux build's pictures (every sample program, every view)" \
    plot_pictures "$inst"
else
  echo "SKIP  trelvane-cli.exe plot: left out of this build (no libpng for Windows)"
fi

# The window: started as "Open with" would, with the example programs (they
# come selected), it must show its main window; the screenshot stays in
# BUILD_DIR/check/.
window() {
  local folder=$1 shot=$2 pid id title waited=0
  (cd "$folder" && wine "$folder/trelvane.exe" "${win_programs[@]}" >>"$log" 2>&1) &
  pid=$!
  while [ $waited -lt 180 ]; do
    id=$(xdotool search --onlyvisible --name '^Trelvane v' 2>/dev/null | head -1)
    [ -n "$id" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 2
    waited=$((waited + 2))
  done
  if [ -z "$id" ]; then
    echo "no Trelvane window after ${waited}s; the windows there:"
    xwininfo -root -tree | grep '"' | head -20
    wineserver -k; wait $pid
    return 1
  fi
  title=$(xdotool getwindowname "$id")
  sleep 5  # let it draw
  import -window root "$shot" 2>>"$log"
  wineserver -k
  wait $pid 2>/dev/null
  local colours
  colours=$(identify -format '%k' "$shot" 2>>"$log")
  echo "window \"$title\" after ${waited}s; screenshot $shot ($colours colours)"
  [ "${colours:-0}" -gt 16 ] || { echo "the screenshot is nearly blank"; return 1; }
}
CHECK_SHOW=1 check "trelvane.exe shows its main window" window "$inst" "$work/main-window.png"

# --- the portable zip ---------------------------------------------------------------
portable=$WINEPREFIX/drive_c/portable
portable_zip() {
  local folder
  mkdir -p "$portable"
  unzip -q "$zip" -d "$portable" || return 1
  folder=$(find "$portable" -mindepth 1 -maxdepth 1 -type d | head -1)
  [ -n "$folder" ] || { echo "the zip holds no folder"; return 1; }
  local file
  for file in trelvane.exe trelvane-cli.exe trelvane-help.html "${templates[@]}"; do
    cmp -s "$stage/$file" "$folder/$file" || { echo "$file: missing or not as built"; return 1; }
  done
  versions "$folder" && convert_all "$folder" portable && same_bytes portable
}
CHECK_SHOW=1 check "the portable zip, unpacked, runs as it stands: versions and conversions with its own templates" \
  portable_zip

# --- a shop's edit across a reinstall and an upgrade ------------------------------
edit=$'(SHOP EDIT: CHECK THE VISE)\r'
edited() { grep -q "SHOP EDIT" "$inst/fanuc.h"; }
converts_with_edit() {
  convert_all "$inst" edited || return 1
  local file
  for file in "$WINEPREFIX"/drive_c/cnc/edited/fanuc/*.ncd; do
    grep -q "SHOP EDIT" "$file" || { echo "$(basename "$file") lacks the edited line"; return 1; }
  done
}
edit_template() { sed -i "1i $edit" "$inst/fanuc.h" && edited && converts_with_edit; }
check "an edited fanuc.h in the program's folder is used by the next conversion" edit_template

reinstall() {
  win "$setup" /S || { echo "the installer ended with status $?"; return 1; }
  edited || { echo "the edit is gone"; return 1; }
  [ ! -e "$inst/fanuc.h.new" ] || { echo "fanuc.h.new beside it, though the template did not change"; return 1; }
  converts_with_edit
}
check "the edit survives reinstalling the same version" reinstall

# A newer installer that ships new Fanuc and Kavrel headers: it keeps the
# edited Fanuc header and puts the new one beside it as fanuc.h.new, and
# replaces the untouched Kavrel header.
newer=$version.1
upgrade() {
  local tree=$work/upgrade/trelvane
  rm -rf "$work/upgrade"
  mkdir -p "$tree"
  cp "$stage"/* "$tree/"
  printf '(NEW IN THE UPGRADE)\r\n' >>"$tree/fanuc.h"
  printf '(NEW IN THE UPGRADE)\r\n' >>"$tree/kavrel.h"
  local newer_setup=$work/upgrade/trelvane-$newer-win64-setup.exe
  "$here/make-installer.sh" "$tree" "$newer" "$newer_setup" 2>>"$log" ||
    { echo "makensis failed (see $log)"; return 1; }
  win "$newer_setup" /S || { echo "the installer ended with status $?"; return 1; }
  edited || { echo "the edit is gone"; return 1; }
  grep -q "NEW IN THE UPGRADE" "$inst/fanuc.h.new" 2>/dev/null && ! grep -q "SHOP EDIT" "$inst/fanuc.h.new" ||
    { echo "the new fanuc.h is not beside it as fanuc.h.new"; return 1; }
  grep -q "NEW IN THE UPGRADE" "$inst/kavrel.h" || { echo "the untouched kavrel.h was not upgraded"; return 1; }
  [ ! -e "$inst/kavrel.h.new" ] || { echo "kavrel.h.new beside the untouched kavrel.h"; return 1; }
  cmp -s "$tree/fanuc.h" "$inst/shipped/fanuc.h" || { echo "shipped/fanuc.h is not the new one"; return 1; }
  [ "$(reg_value DisplayVersion)" = "$newer" ] || { echo "DisplayVersion: '$(reg_value DisplayVersion)'"; return 1; }
  converts_with_edit
}
check "an upgrade keeps the edited template, puts the new one beside it as fanuc.h.new, replaces an untouched one" \
  upgrade

# --- the uninstall -------------------------------------------------------------------
uninstall() {
  local location left
  location=$(reg_value UninstallString)
  [ -n "$location" ] || { echo "no UninstallString"; return 1; }
  # As the apps list runs it (the uninstaller copies itself away and returns
  # at once; win waits for every process).
  win "$inst/uninstall.exe" /S || { echo "the uninstaller ended with status $?"; return 1; }
  left=$(cd "$inst" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  [ "$left" = "fanuc.h " ] || { echo "left in $inst: '$left' (the edited fanuc.h alone should stay)"; return 1; }
  edited || { echo "the edit is gone"; return 1; }
  [ ! -e "$start_menu/Trelvane.lnk" ] || { echo "the Start-menu entry stays"; return 1; }
  if wine reg query "$uninstall_key" >/dev/null 2>&1; then echo "the apps list still has Trelvane"; return 1; fi
  echo "left: $left"
}
CHECK_SHOW=1 check "the uninstaller (silent) removes the programs and the untouched templates, leaves the edited one" \
  uninstall

# --- for all users ------------------------------------------------------------------
# The same installer with /AllUsers: Program Files, HKLM, every user's Start
# menu. Wine runs it with administrator rights, as it runs everything. The
# upgrade and the reinstall name no mode: with only this install left, they
# go where it is.
inst=$(win_folder ProgramW6432)/Trelvane
start_menu=$(win_folder ProgramData)"/Microsoft/Windows/Start Menu/Programs"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trelvane'
install_for_all_users() {
  win "$setup" /S /AllUsers || { echo "the installer ended with status $?"; return 1; }
  [ -f "$inst/trelvane-cli.exe" ] || { echo "nothing in $inst"; return 1; }
}
check "the installer with /S /AllUsers installs into %ProgramFiles%\\Trelvane" install_for_all_users
CHECK_SHOW=1 check "for all users: the programs, the guide and the ten templates together in the program's folder" layout
check "for all users: a Start-menu entry in every user's menu leads to trelvane.exe" \
  start_menu_entry 'Program Files\Trelvane\trelvane.exe'
CHECK_SHOW=1 check "for all users: the apps list has Trelvane with its version and uninstaller (HKLM)" \
  apps_list_entry "$version"
check "for all users: trelvane.exe --version and trelvane-cli.exe --version print $version" versions "$inst"
CHECK_SHOW=1 check "for all users: trelvane-cli.exe convert with the installed templates gives the Linux build's bytes" \
  installed_conversion
check "for all users: an edited fanuc.h is used by the next conversion" edit_template
check "for all users: the edit survives reinstalling the same version" reinstall
check "for all users: an upgrade keeps the edited template, puts the new one beside it, replaces an untouched one" \
  upgrade
CHECK_SHOW=1 check "for all users: the uninstaller (silent) removes all but the edited template" uninstall

wineserver -k 2>/dev/null
summary
