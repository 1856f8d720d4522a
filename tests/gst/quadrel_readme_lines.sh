#!/usr/bin/env bash
# Runs the command lines of the README's section on the quadrel element as
# they are written there, in their order, from the top of the repository,
# with the section's Python example saved where the section says: every line
# must end with success. The build lines are left out (the build that runs this
# test has just made what they make), and so is nothing else. A line that
# plays live until it is stopped gets Ctrl+C (SIGINT) after a few seconds,
# as a user would stop it. Windows open on an Xvfb of this script's own.
#
#   quadrel_readme_lines.sh REPOSITORY
set -euo pipefail
source "$(dirname "$0")/own_xvfb.sh"
cd "$1"

readme=README.md
section=$(awk '/^## The GStreamer element quadrel/ { on = 1; print; next } on && /^## / { exit } on' "$readme")
[ -n "$section" ] || { echo "readme lines: no section on the quadrel element in $readme" >&2; exit 1; }

# Indented lines outside fenced blocks are command lines; the fenced Python
# block is the example.
commands=$(awk '/^```/ { fenced = !fenced; next } !fenced && /^    [^ ]/ { sub(/^    /, ""); print }' <<<"$section")
python=$(awk '/^```python/ { on = 1; next } on && /^```/ { exit } on' <<<"$section")
[ -n "$python" ] || { echo "readme lines: the section has no Python example" >&2; exit 1; }

scratch=$(mktemp -d)
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
start_own_xvfb "readme lines:" 1920x1080x24 "$scratch" || exit 1
# GStreamer's registry of this run's own, not the user's.
export GST_REGISTRY_1_0="$scratch/registry.bin"

# The example where the section saves it, for its line to run.
mkdir -p build/quadrel-examples
printf '%s\n' "$python" >build/quadrel-examples/keystone.py

ran=0
failed=0
# The live line's SIGINT goes to gst-launch alone (--foreground): without it,
# timeout sends it to the process and then to its group, and gst-launch, which
# puts back the default action once it has handled the first, may be killed
# by the second (exit code 130) when it runs between the two, as on one core.
run_once() {
  local line=$1 status=0
  case "$line" in
    *autovideosrc*) timeout --foreground --preserve-status -s INT -k 10 5 bash -c "$line" >"$scratch/output" 2>&1 || status=$? ;;
    *) timeout -k 10 60 bash -c "$line" >"$scratch/output" 2>&1 || status=$? ;;
  esac
  return "$status"
}
run() {
  local line=$1 status=0
  echo "readme lines: $line"
  run_once "$line" || status=$?
  if display_lost "readme lines:" "$scratch/output"; then
    status=0
    run_once "$line" || status=$?
  fi
  ran=$((ran + 1))
  if [ "$status" -ne 0 ] || grep -q '^ERROR' "$scratch/output"; then
    sed 's/^/    /' "$scratch/output" >&2
    echo "readme lines: failed (exit code $status): $line" >&2
    failed=$((failed + 1))
  fi
}

while IFS= read -r line; do
  case "$line" in
    cmake\ *) continue ;;
    export\ *) eval "$line" ;;
    *) run "$line" ;;
  esac
done <<<"$commands"


for made in input.webm corrected.webm before.png after.png; do
  [ -s "build/quadrel-examples/$made" ] || { echo "readme lines: build/quadrel-examples/$made was not made" >&2; failed=$((failed + 1)); }
done
echo "readme lines: $((ran - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
