#!/usr/bin/env bash
# Installs a built Trelvane package with apt into a fresh minimal Debian root
# (debootstrap, from the mirror this machine's apt uses) and tries it there as
# a workshop would: the programs from /usr/bin, a conversion with the
# installed templates, a shop's edit to a template across a reinstall and an
# upgrade, the desktop entry's command, and removal. One PASS or FAIL line
# per check; exits 1 when any failed. Needs root and Debian's archive.
#   packaging/check-install.sh DEB SOURCE_DIR BUILD_DIR
# The base root is cached as a tarball in BUILD_DIR/install-check/, with the
# packages apt fetched, so a second run downloads little.
set -uo pipefail
deb=$(realpath "$1") src=$(realpath "$2") build=$(realpath "$3")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

[ "$(id -u)" -eq 0 ] || { echo "check-install: needs root (debootstrap, chroot)" >&2; exit 1; }
# A mount namespace of its own: /proc in the root is unmounted when this ends,
# however it ends.
if [ "${TRELVANE_CHECK_NAMESPACE:-}" != 1 ]; then
  TRELVANE_CHECK_NAMESPACE=1 exec unshare --mount --propagation private -- "$0" "$@"
fi
source "$here/check-lib.sh"

. /etc/os-release
codename=$VERSION_CODENAME
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
app_id=$(sed -n 's/^TRELVANE_APP_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
templates=(kavrel.h kavrel.f fanuc.h fanuc.f mitsubishi.h mitsubishi.f siemens.h siemens.f userdef.h userdef.f)
cache=$build/install-check
rootfs=$cache/root
log=$cache/log
mkdir -p "$cache/archives"
: >"$log"

# The Debian archive this machine installs from, as apt itself reads its
# sources: "URI SUITE COMPONENT" for each index of this release and its
# updates.
indexes=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(TARGET_OF) $(IDENTIFIER)' |
  awk -v c="$codename" '$4 == "deb" && $5 == "Packages" && ($2 == c || index($2, c "-") == 1) {print $1, $2, $3}' |
  sort -u)
mirror=$(awk -v c="$codename" '$2 == c {print $1; exit}' <<<"$indexes")
[ -n "$mirror" ] || { echo "check-install: apt has no source for $codename" >&2; exit 1; }

fail_setup() {
  echo "FAIL  $1 (see $log)"
  tail -n 20 "$log" | sed 's/^/      /'
  exit 1
}

mounted_under() { findmnt -rn -o TARGET | grep -q "^$1\(/\|$\)"; }

# The base root: debootstrap once, then a tarball of it for every later run.
base=$cache/base-$codename-$arch.tar.gz
if [ ! -s "$base" ]; then
  echo "== debootstrap $codename ($arch), minimal, into $cache/bootstrap" >&2
  rm -rf --one-file-system "$cache/bootstrap"
  debootstrap --variant=minbase --arch="$arch" "$codename" "$cache/bootstrap" "$mirror" >>"$log" 2>&1 ||
    fail_setup "debootstrap $codename"
  rm -f "$cache/bootstrap"/var/cache/apt/archives/*.deb
  tar -C "$cache/bootstrap" -czf "$base.part" . && mv "$base.part" "$base" || fail_setup "base tarball"
  rm -rf --one-file-system "$cache/bootstrap"
fi

mounted_under "$rootfs" && { echo "check-install: something is mounted under $rootfs" >&2; exit 1; }
rm -rf --one-file-system "$rootfs"
mkdir -p "$rootfs"
tar -C "$rootfs" -xzf "$base" || fail_setup "unpacking the base root"
awk '{print "deb", $1, $2, $3}' <<<"$indexes" >"$rootfs/etc/apt/sources.list"
cp /etc/resolv.conf "$rootfs/etc/resolv.conf" 2>/dev/null
printf '#!/bin/sh\nexit 101\n' >"$rootfs/usr/sbin/policy-rc.d" && chmod 755 "$rootfs/usr/sbin/policy-rc.d"
mount -t proc proc "$rootfs/proc" || fail_setup "mounting /proc in the root"
cp "$cache"/archives/*.deb "$rootfs/var/cache/apt/archives/" 2>/dev/null

# Runs a command in the root, as a fresh login would, without a display.
in_root() {
  chroot "$rootfs" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
    LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

echo "== apt-get update in the root ($(wc -l <<<"$indexes") indexes)" >&2
in_root apt-get update >>"$log" 2>&1 || fail_setup "apt-get update in the root"

# apt in the root, its output in the log; the log's end when it fails.
apt_in_root() {
  in_root apt-get "$@" >>"$log" 2>&1 && return 0
  echo "apt-get $* failed; the end of $log:"
  tail -n 15 "$log"
  return 1
}

echo "== checks of $(basename "$deb") installed in a fresh $codename root" >&2
package=/tmp/$(basename "$deb")
cp "$deb" "$rootfs$package"

check "apt installs the package and its dependencies (no recommends) into a fresh root" \
  apt_in_root install -y --no-install-recommends "$package"
cp -n "$rootfs"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null

versions() {
  local got
  got=$(in_root trelvane --version) && [ "$got" = "trelvane $version" ] ||
    { echo "trelvane --version: '$got'"; return 1; }
  got=$(in_root trelvane-cli --version) && [ "$got" = "trelvane-cli $version" ] ||
    { echo "trelvane-cli --version: '$got'"; return 1; }
}
check "trelvane --version and trelvane-cli --version from /usr/bin print $version" versions

links() {
  local program name real bad=0
  for program in trelvane trelvane-cli; do
    real=$(in_root readlink -f "/usr/bin/$program")
    [ "$real" = "/usr/lib/trelvane/$program" ] || { echo "/usr/bin/$program leads to '$real'"; bad=1; }
  done
  for name in "${templates[@]}"; do
    real=$(in_root readlink -f "/usr/lib/trelvane/$name")
    [ "$real" = "/etc/trelvane/$name" ] || { echo "/usr/lib/trelvane/$name leads to '$real'"; bad=1; }
  done
  return $bad
}
check "the commands lead to /usr/lib/trelvane, its templates to /etc/trelvane" links

# Converts the sample programs for every format, as `trelvane-cli` does with
# its own templates: once with the build (in BUILD_DIR/bin) and once in the
# root through /usr/bin, into OUT/FORMAT/.
mkdir -p "$rootfs/tmp/programs"
cp "$src"/examples/*.tap "$rootfs/tmp/programs/"
programs=()
for file in "$src"/examples/*.tap; do programs+=("/tmp/programs/$(basename "$file")"); done
formats=(kavrel fanuc mitsubishi siemens userdefine)
convert_all() {
  local where=$1 out=$2 format
  for format in "${formats[@]}"; do
    mkdir -p "$out/$format"
    if [ "$where" = build ]; then
      (cd "$rootfs" && "$build/bin/trelvane-cli" convert -f "$format" -m "VX-200" \
        -o "$out/$format" "${programs[@]/#/$rootfs}") 2>>"$log" || return 1
    else
      in_root trelvane-cli convert -f "$format" -m "VX-200" -o "${out#"$rootfs"}/$format" \
        "${programs[@]}" 2>>"$log" || return 1
    fi
  done
}
same_bytes() {
  local a=$1 b=$2 format file count=0
  for format in "${formats[@]}"; do
    for file in "$a/$format"/*.ncd; do
      cmp "$file" "$b/$format/$(basename "$file")" || return 1
      count=$((count + 1))
    done
  done
  [ "$count" -eq $((${#formats[@]} * ${#programs[@]})) ] || { echo "only $count programs compared"; return 1; }
  echo "$count programs, the same bytes"
}
installed_conversion() {
  rm -rf "$rootfs/tmp/from-build" "$rootfs/tmp/installed"
  convert_all build "$rootfs/tmp/from-build" && convert_all root "$rootfs/tmp/installed" ||
    { echo "a conversion failed; the end of $log:"; tail -n 15 "$log"; return 1; }
  same_bytes "$rootfs/tmp/from-build" "$rootfs/tmp/installed"
}
CHECK_SHOW=1 check "trelvane-cli convert with the installed templates gives the build's bytes (${#formats[@]} formats)" \
  installed_conversion

# A shop's edit: a line of its own at the top of the Fanuc header.
edit=$'(SHOP EDIT: CHECK THE VISE)\r'
edited() { grep -q "SHOP EDIT" "$rootfs/etc/trelvane/fanuc.h"; }
converts_with_edit() {
  rm -rf "$rootfs/tmp/edited"
  mkdir -p "$rootfs/tmp/edited"
  in_root trelvane-cli convert -f fanuc -o /tmp/edited "${programs[@]}" 2>>"$log" ||
    { echo "the conversion failed; the end of $log:"; tail -n 15 "$log"; return 1; }
  local file
  for file in "$rootfs"/tmp/edited/*.ncd; do
    grep -q "SHOP EDIT" "$file" || { echo "$(basename "$file") lacks the edited line"; return 1; }
  done
}
edit_template() {
  sed -i "1i $edit" "$rootfs/etc/trelvane/fanuc.h" && edited && converts_with_edit
}
check "an edited /etc/trelvane/fanuc.h is used by the next conversion" edit_template

reinstall() {
  apt_in_root install -y --reinstall "$package" || return 1
  edited || { echo "the edit is gone"; return 1; }
  converts_with_edit
}
check "the edit survives reinstalling the package" reinstall

# An upgrade that ships new Fanuc and Kavrel headers: dpkg asks about the
# edited Fanuc header (the answer here: keep mine) and replaces the untouched
# Kavrel header without a word.
upgrade() {
  local tree=$cache/upgrade newer=$version+check1 out
  rm -rf "$tree"
  dpkg-deb -R "$deb" "$tree" || return 1
  sed -i "s/^Version: .*/Version: $newer/" "$tree/DEBIAN/control"
  printf '(NEW IN THE UPGRADE)\r\n' >>"$tree/etc/trelvane/fanuc.h"
  printf '(NEW IN THE UPGRADE)\r\n' >>"$tree/etc/trelvane/kavrel.h"
  (cd "$tree" && find etc usr -type f -exec md5sum {} + | sort -k2 >DEBIAN/md5sums)
  dpkg-deb --root-owner-group -b "$tree" "$rootfs/tmp/upgrade.deb" >/dev/null || return 1
  out=$(printf 'N\n' | chroot "$rootfs" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin \
    dpkg -i /tmp/upgrade.deb 2>&1) || { echo "$out"; return 1; }
  echo "$out" >"$cache/upgrade.log"
  grep -q "Configuration file '/etc/trelvane/fanuc.h'" <<<"$out" ||
    { echo "dpkg did not ask about fanuc.h:"; echo "$out"; return 1; }
  if grep -q "Configuration file '/etc/trelvane/kavrel.h'" <<<"$out"; then
    echo "dpkg asked about the untouched kavrel.h"; return 1
  fi
  edited || { echo "the edit is gone"; return 1; }
  grep -q "NEW IN THE UPGRADE" "$rootfs/etc/trelvane/fanuc.h.dpkg-dist" ||
    { echo "the new fanuc.h is not beside it as fanuc.h.dpkg-dist"; return 1; }
  grep -q "NEW IN THE UPGRADE" "$rootfs/etc/trelvane/kavrel.h" ||
    { echo "the untouched kavrel.h was not upgraded"; return 1; }
  [ "$(in_root dpkg-query -W -f='${Version}' trelvane)" = "$newer" ] || { echo "not upgraded"; return 1; }
}
check "an upgrade asks before replacing the edited template, keeps it when told, replaces an untouched one" \
  upgrade

desktop_command() {
  local entry=$rootfs/usr/share/applications/$app_id.desktop exec_line program got
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  program=${exec_line%% *}
  [ -n "$program" ] || { echo "no Exec line in $entry"; return 1; }
  got=$(in_root "$program" --version) && [ "$got" = "trelvane $version" ] ||
    { echo "$program --version: '$got'"; return 1; }
  # The window itself, on Qt's offscreen screen: still running after five
  # seconds means it came up with the libraries apt brought in.
  install -d -m 700 "$rootfs/tmp/runtime"
  in_root env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime timeout 5 "$program" 2>>"$log"
  local status=$?
  [ "$status" -eq 124 ] || { echo "the window ended with status $status within five seconds"; return 1; }
  echo "Exec=$exec_line: $got; the window ran until stopped"
}
CHECK_SHOW=1 check "the desktop entry's command starts" desktop_command

installed_files() { in_root dpkg-query -L trelvane 2>/dev/null | grep -v '^/\.$'; }
removal() {
  local files left path
  files=$(installed_files)
  apt_in_root remove -y trelvane || return 1
  # Shared folders (/usr/bin, ...) stay; the package's own files and folders go,
  # except the templates, which remove keeps.
  left=$(while read -r path; do
    case $path in /etc/trelvane | /etc/trelvane/*) continue ;; esac
    if [ -d "$rootfs$path" ] && [ ! -L "$rootfs$path" ]; then
      case $path in /usr/lib/trelvane | /usr/share/doc/trelvane) echo "$path" ;; esac
    elif [ -e "$rootfs$path" ] || [ -L "$rootfs$path" ]; then
      echo "$path"
    fi
  done <<<"$files")
  [ -z "$left" ] || { echo "left after remove: $left"; return 1; }
  [ "$(in_root dpkg-query -W -f='${Status}' trelvane)" = "deinstall ok config-files" ] ||
    { echo "status after remove: $(in_root dpkg-query -W -f='${Status}' trelvane)"; return 1; }
  edited || { echo "remove took the shop's templates"; return 1; }
  apt_in_root purge -y trelvane || return 1
  if in_root dpkg-query -W trelvane >/dev/null 2>&1; then echo "dpkg still knows the package"; return 1; fi
  left=$(cd "$rootfs" && find . -xdev \( -path ./tmp -o -path ./var/cache/apt -o -path ./proc \) -prune -o \
    -iname '*trelvane*' -print)
  [ -z "$left" ] || { echo "left after purge: $left"; return 1; }
}
check "remove keeps the templates, purge leaves nothing of the package" removal

summary
