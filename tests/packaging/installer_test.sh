#!/usr/bin/env bash
# Trelvane's Windows installer (packaging/windows/trelvane.nsi) under Wine,
# for all users and just for the current user, without the real programs: two
# tiny programs built with mingw-w64 stand in for trelvane.exe and
# trelvane-cli.exe, beside the ten templates of templates/ and a guide. In
# one fresh Wine prefix: the silent installs (/AllUsers, /CurrentUser and
# neither), both installed side by side, a shop's edits to the templates
# across an upgrade, and each uninstaller removing its own install only.
#   installer_test.sh SOURCE_DIR WORK_DIR
# Exits 77 (skipped) when makensis, Wine or mingw-w64's C compiler is missing.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: installer_test.sh SOURCE_DIR WORK_DIR" >&2; exit 2; }
root=$(realpath "$1") work=$2
for tool in makensis wine wineserver winepath x86_64-w64-mingw32-gcc-posix; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool here"; exit 77; }
done
source "$root/packaging/check-lib.sh"

[ -d "$work/prefix" ] && WINEPREFIX=$work/prefix wineserver -k 2>/dev/null  # left by an interrupted run
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
log=$work/log
: >"$log"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono, no Gecko: Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="

templates=(kavrel.h kavrel.f fanuc.h fanuc.f mitsubishi.h mitsubishi.f siemens.h siemens.f userdef.h userdef.f)

# --- two versions to install ------------------------------------------------------
# 1.0 as shipped; 1.1 with a new Fanuc and Kavrel header and a new guide.
stage() {
  local dir=$work/stage-$1
  mkdir -p "$dir"
  printf 'int main(void) { return 0; }\n' >"$work/window.c"
  printf '#include <stdio.h>\nint main(void) { puts("stand-in trelvane-cli %s"); return 0; }\n' "$1" >"$work/cli.c"
  x86_64-w64-mingw32-gcc-posix -O1 -s -o "$dir/trelvane.exe" "$work/window.c" &&
    x86_64-w64-mingw32-gcc-posix -O1 -s -o "$dir/trelvane-cli.exe" "$work/cli.c" || return 1
  for file in "${templates[@]}"; do cp "$root/templates/$file" "$dir/" || return 1; done
  printf '<html><body>Trelvane %s guide</body></html>\n' "$1" >"$dir/trelvane-help.html"
}
stage 1.0 && stage 1.1 || { echo "FAIL: mingw-w64 built no stand-in program"; exit 1; }
printf '(NEW IN 1.1)\r\n' | tee -a "$work/stage-1.1/fanuc.h" >>"$work/stage-1.1/kavrel.h"
for version in 1.0 1.1; do
  "$root/packaging/windows/make-installer.sh" "$work/stage-$version" "$version" \
    "$work/trelvane-$version-win64-setup.exe" 2>>"$log" || { echo "FAIL: makensis made no $version installer"; exit 1; }
done

echo "== a fresh Wine prefix in $WINEPREFIX" >&2
start=$(date +%s)
wineboot -i >>"$log" 2>&1
wineserver -w
# One Wine server for the whole run (each Wine program would otherwise start
# one anew, seconds each); ended at the end.
wineserver -p || { echo "FAIL: no lasting Wine server"; exit 1; }
trap 'wineserver -k 2>/dev/null' EXIT
echo "== ready in $(( $(date +%s) - start ))s" >&2

# Runs a Windows program in the prefix; returns with it.
win() { wine "$@" 2>>"$log"; }
# A Windows folder (%NAME%) as a path here.
win_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>>"$log" | tr -d '\r')" 2>>"$log"; }
# The values of a registry key, NAME=VALUE a line, or nothing.
reg_values() {
  wine reg query "$1" 2>>"$log" | tr -d '\r' |
    awk 'NF >= 3 && $2 ~ /^REG_/ { n = $1; $1 = ""; $2 = ""; sub(/^  /, ""); print n "=" $0 }'
}
# One value of what reg_values printed (VALUES NAME).
value_of() { sed -n "s/^$2=//p" <<<"$1"; }
has_key() { wine reg query "$1" >/dev/null 2>&1; }

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Trelvane'
app_key='Software\Trelvane'
# The two modes: switch, program's folder, registry root, Start menu.
declare -A folder root menu
folder[all]=$(win_folder ProgramW6432)/Trelvane
folder[me]=$(win_folder LOCALAPPDATA)/Programs/Trelvane
root[all]=HKLM root[me]=HKCU
menu[all]="$(win_folder ProgramData)/Microsoft/Windows/Start Menu/Programs"
menu[me]="$(win_folder APPDATA)/Microsoft/Windows/Start Menu/Programs"
declare -A named=([all]='%ProgramFiles%\Trelvane' [me]='%LOCALAPPDATA%\Programs\Trelvane')
switch() { case $1 in all) echo /AllUsers ;; me) echo /CurrentUser ;; esac; }

# --- what an install leaves --------------------------------------------------------
# The programs, the guide and the templates of VERSION in MODE's folder, the
# shipped copies beside them, no NAME.new but the EXPECTED ones.
layout() {
  local mode=$1 version=$2 dir=${folder[$1]} file missing=() expected_new=${3-}
  for file in trelvane.exe trelvane-cli.exe trelvane-help.html uninstall.exe "${templates[@]}"; do
    [ -f "$dir/$file" ] || missing+=("$file")
  done
  for file in "${templates[@]}"; do
    cmp -s "$work/stage-$version/$file" "$dir/shipped/$file" || missing+=("shipped/$file of $version")
  done
  [ ${#missing[@]} -eq 0 ] || { echo "missing in $dir: ${missing[*]}"; return 1; }
  for file in trelvane.exe trelvane-cli.exe trelvane-help.html; do
    cmp -s "$work/stage-$version/$file" "$dir/$file" || { echo "$file is not the one of $version"; return 1; }
  done
  local news
  news=$(cd "$dir" && ls -- *.new 2>/dev/null | tr '\n' ' ')
  [ "$news" = "$expected_new" ] || { echo "beside the templates: '$news', expected '$expected_new'"; return 1; }
  local got
  got=$(cd "$dir" && wine ./trelvane-cli.exe 2>>"$log" | tr -d '\r')
  [ "$got" = "stand-in trelvane-cli $version" ] || { echo "the installed trelvane-cli.exe printed '$got'"; return 1; }
}
# MODE's Apps entry and its own key in its registry root, with VERSION.
registered() {
  local mode=$1 version=$2 key="${root[$1]}\\$uninstall_key" values location
  values=$(reg_values "$key")
  [ "$(value_of "$values" DisplayName)" = Trelvane ] || { echo "no DisplayName Trelvane in $key"; return 1; }
  [ "$(value_of "$values" DisplayVersion)" = "$version" ] ||
    { echo "DisplayVersion '$(value_of "$values" DisplayVersion)' in $key"; return 1; }
  location=$(value_of "$values" InstallLocation)
  [ "$(winepath -u "$location" 2>/dev/null)" = "${folder[$mode]}" ] || { echo "InstallLocation '$location' in $key"; return 1; }
  [ "$(value_of "$values" UninstallString)" = "\"$location\\uninstall.exe\"" ] ||
    { echo "UninstallString '$(value_of "$values" UninstallString)' in $key"; return 1; }
  [ "$(value_of "$(reg_values "${root[$mode]}\\$app_key")" InstallLocation)" = "$location" ] ||
    { echo "no InstallLocation in ${root[$mode]}\\$app_key"; return 1; }
  [ -f "${menu[$mode]}/Trelvane.lnk" ] || { echo "no Start-menu entry in ${menu[$mode]}"; return 1; }
}
# Nothing of MODE: no registry entry, no Start-menu entry, no program.
absent() {
  local mode=$1
  ! has_key "${root[$mode]}\\$uninstall_key" || { echo "an Apps entry in ${root[$mode]}"; return 1; }
  ! has_key "${root[$mode]}\\$app_key" || { echo "${root[$mode]}\\$app_key is there"; return 1; }
  [ ! -e "${menu[$mode]}/Trelvane.lnk" ] || { echo "a Start-menu entry in ${menu[$mode]}"; return 1; }
  [ ! -e "${folder[$mode]}/trelvane.exe" ] || { echo "trelvane.exe in ${folder[$mode]}"; return 1; }
}
installed() { layout "$1" "$2" "${3-}" && registered "$1" "$2"; }
# Runs an installer silently with its switches, then checks MODE installed.
install_as() {
  local mode=$1 version=$2
  shift 2
  win "$work/trelvane-$version-win64-setup.exe" /S "$@" || { echo "the installer ended with status $?"; return 1; }
  installed "$mode" "$version"
}
# The uninstaller, run as it runs itself: from the Apps list it copies itself
# into a temporary folder and starts the copy with _?=FOLDER, returning at
# once; here the copy is made and run, so the test waits for it.
uninstall() {
  local mode=$1 copy=$WINEPREFIX/drive_c/uninstall-copy
  mkdir -p "$copy" && cp "${folder[$mode]}/uninstall.exe" "$copy/" || return 1
  # _?= takes the rest of the command line, unquoted: through cmd.
  win cmd /c "C:\\uninstall-copy\\uninstall.exe /S _?=$(winepath -w "${folder[$mode]}" 2>/dev/null)" ||
    { echo "the uninstaller ended with status $?"; return 1; }
  rm -rf "$copy"
  absent "$mode"
}
# What is left in MODE's folder, names sorted and joined by spaces.
left_in() { (cd "${folder[$1]}" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' '); }

# --- the mode chosen when silent ---------------------------------------------------
check "/S alone on a PC without Trelvane installs just for the current user" \
  eval 'install_as me 1.0 && absent all'
uninstall_untouched() {
  uninstall me || return 1
  [ ! -e "${folder[me]}" ] || { echo "left: $(left_in me)"; return 1; }
}
check "its uninstaller removes it all, the folder included" uninstall_untouched

for mode in all me; do
  check "/S $(switch $mode) installs into ${named[$mode]}, registered in ${root[$mode]}" \
    eval "install_as $mode 1.0 $(switch $mode)"
done
check "the other mode's install stands beside it untouched" installed all 1.0
check "/S alone with Trelvane installed for all users and for the user keeps the user's install" \
  eval 'install_as me 1.0 && installed all 1.0'
all_users_default() {
  uninstall me || return 1
  install_as all 1.0 && absent me
}
check "/S alone with Trelvane installed for all users only installs for all users again" all_users_default
check "/S /CurrentUser installs for the user once more" eval 'install_as me 1.0 /CurrentUser && installed all 1.0'

# --- a shop's edits across an upgrade ------------------------------------------------
# fanuc.h edited, and new in 1.1: kept, the new one beside it as fanuc.h.new;
# siemens.f edited, not new in 1.1: kept, nothing beside it; kavrel.h
# untouched, new in 1.1: replaced; a template deleted by hand is put back.
edit() {
  local mode=$1 dir=${folder[$1]}
  printf '(EDITED FOR %s)\r\n' "$mode" | tee -a "$dir/fanuc.h" >>"$dir/siemens.f"
  rm "$dir/mitsubishi.f"
}
edited() { grep -q "EDITED FOR $1" "${folder[$1]}/$2"; }
upgrade() {
  local mode=$1 dir=${folder[$1]} file
  edit "$mode"
  win "$work/trelvane-1.1-win64-setup.exe" /S "$(switch "$mode")" || { echo "the installer ended with status $?"; return 1; }
  installed "$mode" 1.1 "fanuc.h.new " || return 1
  edited "$mode" fanuc.h && edited "$mode" siemens.f || { echo "an edit is gone"; return 1; }
  cmp -s "$work/stage-1.1/fanuc.h" "$dir/fanuc.h.new" || { echo "fanuc.h.new is not 1.1's fanuc.h"; return 1; }
  for file in kavrel.h mitsubishi.f; do
    cmp -s "$work/stage-1.1/$file" "$dir/$file" || { echo "the untouched $file is not 1.1's"; return 1; }
  done
}
for mode in all me; do
  check "upgrading $(switch $mode): the edited templates kept, a changed one beside as NAME.new, the others replaced" \
    upgrade $mode
done
check "the upgrade of one install leaves the other's edits alone" \
  eval 'edited all fanuc.h && ! grep -q "EDITED FOR me" "${folder[all]}/fanuc.h"'

# --- each uninstaller removes its own install -----------------------------------------
uninstall_edited() {
  local mode=$1
  uninstall "$mode" || return 1
  [ "$(left_in "$mode")" = "fanuc.h siemens.f " ] ||
    { echo "left in ${folder[$mode]}: '$(left_in "$mode")' (the edited fanuc.h and siemens.f alone should stay)"; return 1; }
  edited "$mode" fanuc.h && edited "$mode" siemens.f || { echo "an edit is gone"; return 1; }
}
check "the current user's uninstaller leaves the edited templates, removes the rest" uninstall_edited me
check "the all-users install stands after it, edits and all" eval 'installed all 1.1 "fanuc.h.new " && edited all fanuc.h'
check "the all-users uninstaller leaves the edited templates, removes the rest" uninstall_edited all
check "nothing of Trelvane is registered or in a Start menu" eval 'absent all && absent me'

# /D= elsewhere, for all users: the folder given wins over Program Files, and
# its uninstaller still knows it is the all-users one.
elsewhere() {
  folder[all]=$(winepath -u 'C:\Shop tools\Trelvane' 2>>"$log")
  mkdir -p "$WINEPREFIX/drive_c/setup" && cp "$work/trelvane-1.0-win64-setup.exe" "$WINEPREFIX/drive_c/setup/" ||
    return 1
  # /D= takes the rest of the command line, unquoted: through cmd.
  win cmd /c 'C:\setup\trelvane-1.0-win64-setup.exe /S /AllUsers /D=C:\Shop tools\Trelvane' ||
    { echo "the installer ended with status $?"; return 1; }
  installed all 1.0 && absent me || return 1
  uninstall all || return 1
  [ ! -e "${folder[all]}" ] || { echo "left: $(left_in all)"; return 1; }
}
check "/S /AllUsers /D=C:\Shop tools\Trelvane installs there for all users, and its uninstaller removes it" elsewhere
echo "== done in $(( $(date +%s) - start ))s" >&2

summary
