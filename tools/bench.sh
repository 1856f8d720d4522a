#!/usr/bin/env bash
# Runs every benchmark program natively and, through the Wine runner, as a
# 32-bit Windows program, and prints each figure with one ratio to a plain
# copy: the ratio that the case itself measures against a copy timed in turn
# with it (its label's "N x the copy"), else the ratio to the program's own
# copy (its BM_Copy benchmark, run first). A program of its own output form
# (quadrel_gst_bench) is printed as it prints itself. Arguments go to every
# program (--benchmark_filter=REGEX, --benchmark_min_time=SECONDS). Ends Wine
# afterwards.
set -uo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Reads a benchmark program's console output and prints its figures: time
# per call and one ratio, the case's own or the ratio to the copy's time (ns,
# from $1); the copies themselves have none. The copy's own lines are left
# out when $2 is "skip-copy". Both forms are read: Google Benchmark's (time,
# CPU time, iterations, label) and that of our Windows implementation (time,
# iterations, label).
figures() {
  awk -v copy="$1" -v skip="${2:-}" '
    function ns(value, unit) {
      return value * (unit == "ns" ? 1 : unit == "us" ? 1e3 : unit == "ms" ? 1e6 : 1e9)
    }
    function shown(t) {
      if (t < 1e3) return sprintf("%.0f ns", t)
      if (t < 1e6) return sprintf("%.1f us", t / 1e3)
      return sprintf("%.2f ms", t / 1e6)
    }
    $1 ~ /^BM_/ && $3 ~ /^(ns|us|ms|s)$/ {
      if (skip == "skip-copy" && $1 ~ /^BM_Copy/) next
      first = $5 ~ /^(ns|us|ms|s)$/ ? 7 : 5
      label = ""
      for (i = first; i <= NF; ++i) label = label (i > first ? " " : "") $i
      t = ns($2, $3)
      ratio = ""
      if ($1 ~ /^BM_Copy/) {
        # the yardstick itself
      } else if (match(label, /:? *[0-9]+(\.[0-9]+)? x the copy/)) {
        own = substr(label, RSTART, RLENGTH)
        sub(/^:? */, "", own)
        ratio = sprintf("%.2f x copy", own + 0)
        label = substr(label, 1, RSTART - 1) substr(label, RSTART + RLENGTH)
      } else if (copy > 0) {
        ratio = sprintf("%.2f x copy", t / copy)
      }
      printf "  %-34s %11s %14s   %s\n", $1, shown(t), ratio, label
      fflush()
    }'
}

# The copy's time in ns from a program's output.
copy_time() {
  awk '$1 ~ /^BM_Copy/ && $3 ~ /^(ns|us|ms|s)$/ {
    print $2 * ($3 == "ns" ? 1 : $3 == "us" ? 1e3 : $3 == "ms" ? 1e6 : 1e9); exit }'
}

# Google Benchmark's own lines on its error output: the machine it ran on,
# and the warning that Debian's library was built without NDEBUG.
context='^([0-9]{4}-[0-9]{2}-[0-9]{2}T|Running |Run on |CPU Caches:|  L[0-9] |Load Average:|\*\*\*WARNING\*\*\*)'

status=0
# bench TITLE PROGRAM [ARGUMENTS...]: the copy first, then the rest.
bench() {
  local title=$1
  shift
  "$@" "${arguments[@]}" --benchmark_filter=Copy >"$scratch/copy" 2>"$scratch/context" || status=1
  # A program that ignores the benchmark options has run whole, in its own form.
  if ! grep -qE '^Benchmark +Time' "$scratch/copy"; then
    echo "== $title"
    sed 's/^/  /' "$scratch/copy"
    cat "$scratch/context" >&2
    return
  fi
  local copy copy_name
  copy=$(copy_time <"$scratch/copy")
  copy_name=$(awk '$1 ~ /^BM_Copy/ {print $1; exit}' "$scratch/copy")
  echo "== $title (time per call; x copy: to the copy timed in turn with the case where" \
    "it does so, else to ${copy_name:-the copy}, timed first)"
  grep -E '^Run on ' "$scratch/context" | sed 's/^/  /'
  if grep -q 'Library was built as DEBUG' "$scratch/context"; then
    echo "  (Debian builds libbenchmark without NDEBUG, hence its warning \"Library was built as DEBUG\";"
    echo "  the loops it times are this project's code, built optimised, so the figures stand)"
  fi
  figures "$copy" <"$scratch/copy"
  "$@" "${arguments[@]}" 2>"$scratch/errors" | figures "$copy" skip-copy
  ((PIPESTATUS[0] == 0)) || status=1
  grep -vE "$context" "$scratch/errors" >&2
}

arguments=("$@")
for program in build/native/bin/*_bench; do
  bench "native: $(basename "$program")" "$program"
done
for program in build/win32/bin/*_bench.exe; do
  bench "win32 under Wine: $(basename "$program")" build/win32/wine-run "$program"
done
build/win32/wine-stop
exit $status
