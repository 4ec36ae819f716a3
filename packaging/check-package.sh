#!/usr/bin/env bash
# Checks a built Trelvane package without installing it: lintian, then what
# it would install, read from the package itself (layout and links, the
# templates as configuration files, the desktop entry, AppStream metadata,
# icons, manual pages and bash completion). One PASS or FAIL line per check;
# exits 1 when any failed.
#   packaging/check-package.sh DEB SOURCE_DIR BUILD_DIR
set -uo pipefail
deb=$1 src=$2 build=$3
source "$(dirname "${BASH_SOURCE[0]}")/check-lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
dpkg-deb -x "$deb" "$tree" && dpkg-deb -e "$deb" "$work/control" || exit 1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
app_id=$(sed -n 's/^TRELVANE_APP_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
templates=(kavrel.h kavrel.f fanuc.h fanuc.f mitsubishi.h mitsubishi.f siemens.h siemens.f userdef.h userdef.f)

echo "== checks of $(basename "$deb")"

CHECK_SHOW=1 check "lintian: no error and no warning (its notes shown)" \
  lintian --fail-on error,warning --display-info "$deb"

control_fields() {
  local field
  [ "$(dpkg-deb -f "$deb" Package)" = trelvane ] || { echo "package name"; return 1; }
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "version is not $version"; return 1; }
  for field in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6; do
    dpkg-deb -f "$deb" Depends | grep -q "\b$field\b" || { echo "Depends lacks $field"; return 1; }
  done
}
check "control: name, version $version, Depends from the programs' libraries" control_fields

layout() {
  local program name bad=0
  for program in trelvane trelvane-cli; do
    [ -x "$tree/usr/lib/trelvane/$program" ] && [ ! -L "$tree/usr/lib/trelvane/$program" ] ||
      { echo "no program /usr/lib/trelvane/$program"; bad=1; }
    [ "$(readlink "$tree/usr/bin/$program")" = "../lib/trelvane/$program" ] ||
      { echo "/usr/bin/$program is not a link to ../lib/trelvane/$program"; bad=1; }
  done
  cmp -s "$tree/usr/lib/trelvane/trelvane-help.html" "$src/help/trelvane-help.html" ||
    { echo "help document missing or changed"; bad=1; }
  for name in "${templates[@]}"; do
    cmp -s "$tree/etc/trelvane/$name" "$src/templates/$name" ||
      { echo "/etc/trelvane/$name missing or not the shipped bytes"; bad=1; }
    [ "$(readlink "$tree/usr/lib/trelvane/$name")" = "/etc/trelvane/$name" ] ||
      { echo "/usr/lib/trelvane/$name is not a link to /etc/trelvane/$name"; bad=1; }
  done
  return $bad
}
check "layout: programs and help in /usr/lib/trelvane, links from /usr/bin and to /etc/trelvane" layout

conffiles() {
  local listed shipped
  listed=$(sort "$work/control/conffiles")
  shipped=$(cd "$tree" && find etc -type f | sed 's|^|/|' | sort)
  [ "$(wc -l <<<"$listed")" -eq ${#templates[@]} ] || { echo "conffiles: $listed"; return 1; }
  [ "$listed" = "$shipped" ] || { echo "conffiles: $listed"; echo "files in /etc: $shipped"; return 1; }
}
check "the ten templates, and every file in /etc, are configuration files" conffiles

check "desktop-file-validate" \
  desktop-file-validate "$tree/usr/share/applications/$app_id.desktop"

desktop_entry() {
  local entry=$tree/usr/share/applications/$app_id.desktop key
  for key in "Name=Trelvane" "Icon=$app_id" "Exec=trelvane %F" "MimeType=text/x.gcode;" "Categories=Science;Engineering;"; do
    grep -qx "$key" "$entry" || { echo "no line $key"; return 1; }
  done
  if grep -qiE 'tap(;|$)' "$entry"; then echo "claims .tap files"; return 1; fi
}
check "desktop entry: name, icon, command, the G-code type and no .tap claim" desktop_entry

check "appstreamcli validate-tree (metadata, desktop entry and icons)" \
  appstreamcli validate-tree --no-net --pedantic "$tree"

icons() {
  local size info bad=0
  [ -s "$tree/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || { echo "no scalable icon"; bad=1; }
  for size in 16 22 24 32 48 64 128 256; do
    info=$(file -b "$tree/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
    [[ $info == "PNG image data, $size x $size,"* ]] || { echo "${size}x$size: $info"; bad=1; }
  done
  return $bad
}
check "icon: scalable and PNGs of 16 to 256 pixels, each its folder's size" icons

manual_pages() {
  local page warnings bad=0
  for page in trelvane trelvane-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
      "$tree/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; bad=1; }
    lexgrog "$tree/usr/share/man/man1/$page.1.gz" | grep -q "\"$page - " ||
      { echo "$page.1 has no whatis line"; bad=1; }
  done
  return $bad
}
check "manual pages render without warnings" manual_pages

# Asks the completion what it offers for the words given, the last one being
# completed, from inside a folder with a program of each kind.
complete_words() {
  (cd "$work/completion" && LC_ALL=C \
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$0"
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _trelvane_cli trelvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
      "$tree/usr/share/bash-completion/completions/trelvane-cli" "$@")
}
completion() {
  mkdir -p "$work/completion/sub" && touch "$work/completion/"{part.tap,PART2.TAP,part.ncd,notes.txt}
  local got bad=0 case
  while IFS='|' read -r want words; do
    read -ra case <<<"$words"
    [ "${words: -1}" = " " ] && case+=("")
    got=$(complete_words trelvane-cli "${case[@]}")
    [ "$got" = "$want" ] || { echo "trelvane-cli $words: got '$got', want '$want'"; bad=1; }
  done <<'EOF'
--help --version convert modify plot verify | 
fanuc |convert --format f
kavrel |convert -f k
PART2.TAP part.tap sub |convert -f fanuc -o sub 
sub |convert -f fanuc --output 
--feed --help --spindle |modify --
part.ncd sub |modify --feed 900 
exact gcode |verify --rules 
PART2.TAP part.tap sub |verify -f fanuc 
part.ncd sub |verify -f fanuc part.tap 
front iso side top |plot --view 
--help --output --size --view |plot part.tap --
PART2.TAP part.ncd part.tap sub |plot 
EOF
  return $bad
}
check "bash completion: commands, formats, views, folders, .tap and .ncd programs" completion

summary
