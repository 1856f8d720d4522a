#!/usr/bin/env bash
# Runs every benchmark program natively and, through the Wine runner, as a
# 32-bit Windows program; ends Wine afterwards.
set -uo pipefail
shopt -s nullglob
status=0
for program in build/native/bin/*_bench; do
  echo "== native: $(basename "$program")"
  "$program" "$@" || status=1
done
for program in build/win32/bin/*_bench.exe; do
  echo "== win32 under Wine: $(basename "$program")"
  build/win32/wine-run "$program" "$@" || status=1
done
build/win32/wine-stop
exit $status
