#!/usr/bin/env bash
# Makes Trelvane's NSIS installer from a folder of the files to install.
#   packaging/windows/make-installer.sh STAGE VERSION OUTFILE [ICON]
# STAGE holds trelvane.exe, trelvane-cli.exe, the ten templates and
# trelvane-help.html; VERSION is Trelvane's (1.0, 1.2.3, ...).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
stage=$1 version=$2 out=$3 icon=${4-}

# Windows' file version has four numbers: 1.0 -> 1.0.0.0.
IFS=. read -r -a parts <<<"${version%%[!0-9.]*}"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
vi_version="${parts[0]}.${parts[1]}.${parts[2]}.${parts[3]}"
options=(-V2 -DVERSION="$version" -DVI_VERSION="$vi_version" -DSTAGE="$stage" -DOUTFILE="$out"
  -DSIZE_KB="$(du -sk "$stage" | cut -f1)")
[ -n "$icon" ] && options+=(-DICON="$icon")
# TRELVANE_SIGN_COMMAND (package.sh --sign): the command that signs a file
# named after it, for the uninstaller and the installer.
[ -n "${TRELVANE_SIGN_COMMAND-}" ] && options+=(-DSIGN_COMMAND="$TRELVANE_SIGN_COMMAND")
makensis "${options[@]}" "$here/trelvane.nsi" >&2
