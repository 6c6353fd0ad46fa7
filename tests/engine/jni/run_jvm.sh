#!/bin/sh
# Runs one JVM case and fails it also when the JNI checker complained, which it does on
# the output only: "WARNING in native method", "WARNING: JNI local refs", "FATAL ERROR".
# Usage: run_jvm.sh <command...>
log=$(mktemp) || exit 1
"$@" >"$log" 2>&1
rc=$?
cat "$log"
if grep -q -e 'WARNING in native method' -e 'WARNING: JNI local refs' -e 'FATAL ERROR' "$log"; then
  echo "run_jvm: the JNI checker complained"
  [ $rc -ne 0 ] || rc=1
fi
rm -f "$log"
exit $rc
