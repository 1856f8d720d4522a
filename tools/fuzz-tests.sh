#!/usr/bin/env bash
# Runs the asan preset's fuzz tests (CTest label "fuzz") all at once, one
# process each, whatever the job count of the other tests, and says what they
# do while they run, which is FUZZ_SECONDS (default 60) of silence from CTest
# otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=$(sed -n 's/^FUZZ_SECONDS:STRING=//p' build/asan/CMakeCache.txt 2>/dev/null)
seconds=${seconds:-60}
targets=$(ctest --preset asan -N -L fuzz | grep -c 'Test *#')
cat <<TEXT
fuzz: $targets libFuzzer targets at once, ${seconds} s each, from fuzz/corpus/NAME, keeping what
  they find in build/asan/fuzz-corpus/NAME:
  settings_fuzz    any bytes as the mosaic plug-in's settings file
  compositor_fuzz  any picture size, grid, cell and quality through the compositor
  filter_fuzz      any picture size and settings through the filter, against its reference
TEXT
ctest --preset asan -j "$targets" -L fuzz &
ctest=$!
started=$(date +%s)
next=15
while kill -0 "$ctest" 2>/dev/null; do
  sleep 1
  elapsed=$(($(date +%s) - started))
  if ((elapsed >= next)) && kill -0 "$ctest" 2>/dev/null; then
    if ((elapsed <= seconds)); then
      echo "fuzz: ${elapsed} s of ${seconds} s"
    else
      echo "fuzz: ${elapsed} s; the ${seconds} s are over, the targets are ending"
    fi
    next=$((next + 15))
  fi
done
wait "$ctest"
