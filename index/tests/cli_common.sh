# What the command-line tests of the index tools share; sourced after
# "work" (the work directory) and "tool" (the program) are set.
# Starts the work directory afresh; failures set $failed.
rm -rf "$work"
mkdir -p "$work"
failed=0

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# Runs the tool with the arguments; its output in $work/out and $work/err,
# its exit code in $code.
run() {
  "$tool" "$@" > "$work/out" 2> "$work/err"
  code=$?
}
