# Sourced by the measuring tools' tests.
# expect STATUS FRAGMENT COMMAND...: the command ends with STATUS and its
# output (stdout and stderr) contains the fragment; otherwise says so and
# sets fail=1.
expect() {
  local status=$1 fragment=$2
  shift 2
  local out rc
  out=$("$@" 2>&1); rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qF -- "$fragment" <<< "$out"; then
    echo "FAIL: $* -> status $rc (want $status), output:"; echo "$out" | head -5
    echo "  (want a line containing: $fragment)"
    fail=1
  fi
}
