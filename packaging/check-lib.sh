# The PASS and FAIL lines of the package checks. Sourced, not run.

passed=0
failed=0

# Runs a check: its name, then the command. Prints PASS or FAIL, and the
# command's output under a failure (or always, with CHECK_SHOW=1).
check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "PASS  $name"
    passed=$((passed + 1))
    [ "${CHECK_SHOW:-0}" = 1 ] && [ -n "$out" ] && sed 's/^/      /' <<<"$out"
  else
    echo "FAIL  $name"
    failed=$((failed + 1))
    [ -n "$out" ] && sed 's/^/      /' <<<"$out"
  fi
  return 0
}

# The closing line; fails when any check failed.
summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
