#!/usr/bin/env bash
# Authenticode signing of the Windows programs (packaging/windows/sign.sh),
# with a self-signed code-signing certificate made here: a tiny Windows
# program built with mingw-w64 is signed and verified, and every way a
# signature must fail does.
#   sign_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
root=$1 work=$2
sign=$root/packaging/windows/sign.sh
rm -rf "$work"
mkdir -p "$work/bin"
cd "$work" || exit 1

failures=0
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
expect() {  # expect ok|fails DESCRIPTION COMMAND...
  local want=$1 what=$2
  shift 2
  if "$@" >"$work/out" 2>&1; then got=ok; else got=fails; fi
  cat "$work/out" >>"$work/all-output"
  if [ "$got" = "$want" ]; then pass "$what"; else fail "$what (it $got)"; sed 's/^/    /' "$work/out"; fi
}

# osslsigncode as the script calls it, its arguments written down: the
# password must be in none of them.
real=$(command -v osslsigncode)
cat >"$work/bin/osslsigncode" <<SHIM
#!/bin/sh
printf '%s\n' "\$*" >>"$work/arguments"
exec "$real" "\$@"
SHIM
chmod +x "$work/bin/osslsigncode"
export PATH=$work/bin:$PATH

# Two certificates: the signer's and a stranger's. Their passwords travel
# through the environment, never on a command line.
password='Sp4ce and $quote"s'
export TEST_PASSWORD=$password
for who in signer stranger; do
  openssl req -x509 -newkey rsa:2048 -keyout "$who.key" -out "$who.pem" -days 2 -subj "/CN=Trelvane test $who" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" -passout env:TEST_PASSWORD \
    >/dev/null 2>&1 &&
    openssl pkcs12 -export -in "$who.pem" -inkey "$who.key" -passin env:TEST_PASSWORD -passout env:TEST_PASSWORD \
      -out "$who.pfx" || { echo "FAIL: openssl made no $who certificate"; exit 1; }
done
printf '%s\n' "$password" >password
printf 'int main(void) { return 0; }\n' >tiny.c
x86_64-w64-mingw32-gcc-posix -O1 -o program.exe tiny.c || { echo "FAIL: mingw-w64 built no program"; exit 1; }
cp program.exe unsigned.exe

# Signed with the password from a file, and from the environment.
expect ok "signs with the password from a file" env TRELVANE_SIGN_PASSWORD_FILE="$work/password" \
  "$sign" sign signer.pfx program.exe
expect ok "the signature verifies against the signer's certificate" "$sign" verify --ca-file signer.pem program.exe
grep -q "Trelvane test signer" < <(osslsigncode verify -CAfile signer.pem -in program.exe 2>&1) &&
  pass "the signature names the signer" || fail "the signature names the signer"
cp program.exe signed-once.exe
expect ok "signs anew a signed program, the password from the environment" env TRELVANE_SIGN_PASSWORD="$password" \
  "$sign" sign signer.pfx program.exe
expect ok "the program signed anew verifies" "$sign" verify --ca-file signer.pem program.exe
expect ok "it verifies up to the authority TRELVANE_SIGN_CA_FILE names (as ./package --sign-ca-file sets it)" \
  env TRELVANE_SIGN_CA_FILE=signer.pem "$sign" verify program.exe
expect fails "and not up to another one" env TRELVANE_SIGN_CA_FILE=stranger.pem "$sign" verify program.exe
count=$(osslsigncode verify -CAfile signer.pem -in program.exe 2>&1 | grep -c "Signer's certificate:" || true)
[ "$count" -le 1 ] && pass "signing anew leaves one signature" || fail "signing anew leaves one signature ($count)"

# What must fail.
cp program.exe tampered.exe
printf 'X' | dd of=tampered.exe bs=1 seek=1100 conv=notrunc 2>/dev/null
cases=(
  "a tampered program|tampered.exe|--ca-file signer.pem"
  "an unsigned program|unsigned.exe|--ca-file signer.pem"
  "a program signed by a certificate nobody trusts|program.exe|--ca-file stranger.pem"
  "a self-signed program against the system's authorities|program.exe|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what file trust <<<"$c"
  # shellcheck disable=SC2086
  expect fails "verify refuses $what" "$sign" verify $trust "$file"
done
cp unsigned.exe wrong.exe
expect fails "a wrong password signs nothing" env TRELVANE_SIGN_PASSWORD="not it" "$sign" sign signer.pfx wrong.exe
cmp -s wrong.exe unsigned.exe && pass "a failed signing leaves the program as it was" ||
  fail "a failed signing leaves the program as it was"

# The password in no argument and in no output.
if grep -qF -- "$password" "$work/arguments"; then fail "the password is on osslsigncode's command line"; else
  pass "the password is on no command line"; fi
grep -qF -- "$password" "$work/all-output" && fail "the password is in the output" || pass "the password is in no output"

echo "$failures failed"
[ "$failures" -eq 0 ]
