# shellcheck shell=bash
# Shared by build-qt.sh and build-libpng.sh, which cross-build a library for
# Windows from Debian's own source package into a cache folder, once. Sourced,
# not run; the caller runs under set -euo pipefail and has dpkg-dev installed
# (apt-get source, dpkg-source). Everything goes to stderr but the prefix
# printed by debian_build_cached.
#
#   debian_build_lock LOCKFILE WHAT
#   debian_build_cached STAMP SETTINGS PREFIX WHAT
#   debian_source_fetch NAME BINARY SOURCE HOST_VERSION SRC
#   debian_source_extract DIR MARKER

# One build at a time: a second caller waits for the first, then finds it
# built (or fetches nothing twice). The lock is held on descriptor 9 until
# the script ends.
debian_build_lock() {
  exec 9>"$1"
  if ! flock -n 9; then
    echo "$2 for Windows: another build is running; waiting for it" >&2
    flock 9
  fi
}

# Ends the script, printing PREFIX, when STAMP already holds SETTINGS (the
# hash of the build's settings): a change to any of them builds again.
debian_build_cached() {
  local stamp=$1 settings=$2 prefix=$3 what=$4
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ]; then
    echo "$what for Windows: cached in $prefix" >&2
    echo "$prefix"
    exit 0
  fi
}

# Fetches the Debian source package SOURCE of the host's HOST_VERSION of the
# binary package BINARY into SRC with apt-get source, from the Debian mirrors
# the machine's apt already uses, through a sources list of our own in
# SRC/apt/ (the machine's apt configuration is left untouched). A source
# already in SRC is taken without the network: the host's revision, else
# the newest one of its upstream version. When the mirrors no longer serve
# the host's exact revision (a newer security update replaced it), the newest
# revision of the same upstream version is taken, and said so. NAME (e.g.
# build-libpng) begins the messages; a failure exits non-zero with the
# reason. Sets source_version (without epoch), source_dsc (its .dsc file)
# and source_fetched (1 when it came from the mirrors now, else 0).
debian_source_fetch() {
  local name=$1 binary=$2 package=$3 host_version=$4 src=$5
  local host=${host_version#*:} upstream apt_dir signed_by offered candidates candidate
  upstream=${host%%-*}
  apt_dir=$src/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local apt_options=(
    -o Dir::Etc::SourceList="$apt_dir/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o APT::Sandbox::User=root
  )
  source_fetched=0
  source_version=
  if [ -f "$src/${package}_$host.dsc" ]; then
    source_version=$host
  else
    # A source already fetched for this upstream version (the fallback below)
    # serves later runs without the network.
    source_version=$(find "$src" -mindepth 1 -maxdepth 1 -name "${package}_$upstream-*.dsc" -printf '%f\n' |
                     sed "s|^${package}_||; s|\.dsc$||" | sort -V | tail -1 || true)
  fi
  if [ -z "$source_version" ]; then
    # Every mirror and suite that offers the binary package, e.g.
    # "libpng-dev | 1.6.39-2+deb12u5 | http://deb.debian.org/debian bookworm/main amd64 Packages"
    signed_by=
    [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
      signed_by="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
    apt-cache madison "$binary" | awk -F' [|] ' '$3 ~ /Packages$/ { split($3, f, " "); print f[1], f[2] }' |
      sort -u | while read -r uri dist; do
        echo "deb-src $signed_by$uri ${dist%%/*} ${dist#*/}"
      done > "$apt_dir/sources.list"
    [ -s "$apt_dir/sources.list" ] || { echo "$name: no Debian mirror offers $binary" >&2; exit 1; }
    apt-get "${apt_options[@]}" -q update >&2 ||
      { echo "$name: cannot read the Debian mirrors' source lists (no network?)" >&2; exit 1; }
    offered=$( (apt-cache "${apt_options[@]}" showsrc "$package" 2>/dev/null || true) | sed -n 's/^Version: //p' | sort -uV)
    # The host's own revision first, then the others of its upstream version,
    # newest first: a mirror may list a revision it cannot serve.
    candidates=$( { grep -xF "$host" <<<"$offered" || true
                    grep "^$upstream-" <<<"$offered" | grep -vxF "$host" | sort -rV || true; } )
    [ -n "$candidates" ] ||
      { echo "$name: no Debian mirror offers the $package source of $upstream (host: $host_version; no network?)" >&2; exit 1; }
    for candidate in $candidates; do
      if (cd "$src" && apt-get "${apt_options[@]}" -q --download-only source "$package=$candidate") >&2 &&
         [ -f "$src/${package}_$candidate.dsc" ]; then
        source_version=$candidate
        source_fetched=1
        break
      fi
      echo "$name: cannot fetch the $package $candidate source" >&2
      rm -f "$src/${package}_$candidate.dsc"  # half a fetch is no source
    done
    [ -n "$source_version" ] || { echo "$name: no $package source of $upstream could be fetched" >&2; exit 1; }
    [ "$source_version" = "$host" ] ||
      echo "$name: the mirrors do not serve $package $host_version (the host's); took $source_version, of the same upstream $upstream" >&2
  fi
  source_dsc=$src/${package}_$source_version.dsc
}

# Unpacks the source debian_source_fetch found into DIR, unless DIR already
# holds the file MARKER (an interrupted build resumes with its tree) and the
# source was not fetched anew.
debian_source_extract() {
  local dir=$1 marker=$2
  if [ "$source_fetched" = 1 ] || [ ! -f "$dir/$marker" ]; then
    rm -rf "$dir"
    (cd "$(dirname "$source_dsc")" && dpkg-source --no-check -x "$(basename "$source_dsc")" "$dir") >&2
  fi
}
