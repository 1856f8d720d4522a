#!/usr/bin/env bash
# tools/run-host.sh as a person types it, with the build's host under Wine:
# what the host writes reaches the terminal, its error output on the error
# output, whatever its exit code, and the exit code is the host's.
#
#   tests/standin_host/run_host_test.sh BUILD FOLDER
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: run_host_test.sh BUILD FOLDER}
folder=${2:?usage: run_host_test.sh BUILD FOLDER}
rm -rf "$folder"
mkdir -p "$folder/filter-only"
cp "$build/bin/Plugins/FLT_Quadrel.dll" "$folder/filter-only/"
printf '1 key X\n' >"$folder/script.txt"

failures=0
# expect CODE OUTPUT ERRORS ARGUMENTS...: run-host.sh with ARGUMENTS exits
# with CODE, and its output and error output hold the |-separated pieces of
# OUTPUT and ERRORS in this order.
expect() {
  local code=$1 output=$2 errors=$3
  shift 3
  local session="$folder/session"
  bash "$repo/tools/run-host.sh" --build "$build" --session "$session" --keep-wine "$@" \
    >"$folder/output.txt" 2>"$folder/errors.txt"
  local got=$? problem=""
  ((got == code)) || problem="exit code $got, expected $code"
  local stream label pieces piece text
  for stream in output errors; do
    [ "$stream" = output ] && pieces=$output || pieces=$errors
    [ "$stream" = output ] && label=output || label="error output"
    text=$(<"$folder/$stream.txt")
    IFS='|' read -r -a pieces <<<"$pieces"
    for piece in "${pieces[@]}"; do
      if [[ $text != *"$piece"* ]]; then
        problem+="${problem:+; }the $label lacks \"$piece\""
      else
        text=${text#*"$piece"}
      fi
    done
  done
  if [ -n "$problem" ]; then
    echo "FAILED: run-host.sh $*: $problem"
    echo "  output: $(<"$folder/output.txt")"
    echo "  error output: $(<"$folder/errors.txt")"
    failures=$((failures + 1))
  else
    echo "ok: run-host.sh $*: exit code $got"
  fi
  if [ -n "$errors" ] && ! grep -qF "${errors%%|*}" "$session/wine-output.txt"; then
    echo "FAILED: run-host.sh $*: the session's wine-output.txt lacks \"${errors%%|*}\""
    failures=$((failures + 1))
  fi
}

expect 0 "usage: standin_host [options]|exit codes:|  4  a scripted run" "" --help
expect 2 "" \
  "standin_host: unknown argument '--bogus'|run-host: the stand-in host ended with exit code 2" \
  --pictures 3 --bogus
# Without the mosaic plug-in the Run key finds no accelerator.
said="standin_host: cannot load X_Vitrel.dll from |the host runs without the mosaic plug-in"
said+="|script.txt:1: key X: no accelerator takes it|run-host: the stand-in host ended with exit code 4"
expect 4 "" "$said" --plugins "$folder/filter-only" --pictures 3 --script "$folder/script.txt" \
  --out out
((failures == 0))
