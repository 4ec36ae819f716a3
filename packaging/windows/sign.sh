#!/usr/bin/env bash
# Signs Windows programs with Authenticode (osslsigncode), or checks their
# signatures.
#   sign.sh sign CERTIFICATE.pfx FILE.exe... [--timestamp URL]
#   sign.sh verify [--ca-file CERTIFICATE.pem] FILE.exe...
# The certificate's password is never taken from the command line: it comes
# from the file TRELVANE_SIGN_PASSWORD_FILE names (its first line), or else
# from the environment variable TRELVANE_SIGN_PASSWORD (neither: a
# certificate without a password), and reaches osslsigncode on its standard
# input, so it shows in no process list and no log.
# verify checks each signature, the file's digest against the signed one and
# the certificate's chain, up to the system's authorities or to the
# certificate --ca-file names, or else TRELVANE_SIGN_CA_FILE (a shop's own
# authority, or a test certificate, self-signed).
# Each file is signed in place (SHA-256), with the timestamp server's
# countersignature when --timestamp is given; a file that is signed already
# is signed anew.
set -euo pipefail

usage() {
  echo "usage: sign.sh sign CERTIFICATE.pfx FILE.exe... [--timestamp URL] | sign.sh verify FILE.exe..." >&2
  exit 2
}

command -v osslsigncode >/dev/null 2>&1 || { echo "sign.sh: osslsigncode is not installed" >&2; exit 1; }
[ $# -ge 2 ] || usage
action=$1
shift

verify() {
  local file status=0 trust=()
  if [ "${1-}" = --ca-file ]; then
    trust=(-CAfile "${2:?--ca-file CERTIFICATE.pem}")
    shift 2
  elif [ -n "${TRELVANE_SIGN_CA_FILE-}" ]; then
    trust=(-CAfile "$TRELVANE_SIGN_CA_FILE")
  fi
  for file in "$@"; do
    [ -f "$file" ] || { echo "sign.sh: no file $file" >&2; status=1; continue; }
    # The signature, the file's digest against the signed one, and the
    # certificate's chain up to the system's authorities (or --ca-file's).
    if osslsigncode verify "${trust[@]}" -in "$file" >"$work/verify.log" 2>&1; then
      echo "signed: $(basename "$file")"
    else
      echo "sign.sh: $file carries no valid signature:" >&2
      grep -iE "mismatch|failed|no signature|error|unable" "$work/verify.log" | head -5 >&2 || true
      status=1
    fi
  done
  return "$status"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$action" in
  verify) verify "$@"; exit ;;
  sign) ;;
  *) usage ;;
esac

certificate=$1
shift
[ -f "$certificate" ] || { echo "sign.sh: no certificate $certificate" >&2; exit 1; }
files=() timestamp=
while [ $# -gt 0 ]; do
  case "$1" in
    --timestamp) timestamp=${2:?--timestamp URL}; shift ;;
    --timestamp=*) timestamp=${1#*=} ;;
    -*) usage ;;
    *) files+=("$1") ;;
  esac
  shift
done
[ ${#files[@]} -gt 0 ] || usage

# The password on osslsigncode's standard input (-readpass -): it is in no
# argument, no file and no log.
password() {
  if [ -n "${TRELVANE_SIGN_PASSWORD_FILE-}" ]; then
    [ -r "$TRELVANE_SIGN_PASSWORD_FILE" ] || { echo "sign.sh: cannot read the password file" >&2; return 1; }
    head -n 1 "$TRELVANE_SIGN_PASSWORD_FILE" | tr -d '\r\n'
  else
    printf '%s' "${TRELVANE_SIGN_PASSWORD-}"
  fi
}

for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "sign.sh: no file $file" >&2; exit 1; }
  input=$file
  # A signed file is signed anew from its unsigned bytes.
  if osslsigncode extract-signature -in "$file" -out "$work/old.sig" >/dev/null 2>&1; then
    rm -f "$work/unsigned.exe"
    osslsigncode remove-signature -in "$file" -out "$work/unsigned.exe" >/dev/null
    input=$work/unsigned.exe
  fi
  options=(-pkcs12 "$certificate" -readpass - -h sha256 -n Trelvane -in "$input" -out "$work/signed.exe")
  [ -n "$timestamp" ] && options+=(-ts "$timestamp")
  rm -f "$work/signed.exe"
  if ! password | osslsigncode sign "${options[@]}" >"$work/log" 2>&1; then
    echo "sign.sh: could not sign $file:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  cat "$work/signed.exe" >"$file"
  echo "signed $(basename "$file")" >&2
done
