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
# An X server of our own, on the first free display it finds.
# Kept as it is between clients (-noreset), so that every line meets the
# server as the first did.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "readme lines: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$scratch/display")"
# The display is named once the server listens; it is ready once it answers.
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "readme lines: Xvfb on $DISPLAY does not answer" >&2; exit 1; }
# GStreamer's registry of this run's own, not the user's.
export GST_REGISTRY_1_0="$scratch/registry.bin"

# The example where the section saves it, for its line to run.
mkdir -p build/quadrel-examples
printf '%s\n' "$python" >build/quadrel-examples/keystone.py

ran=0
failed=0
run_once() {
  local line=$1 status=0
  case "$line" in
    *autovideosrc*) timeout --preserve-status -s INT -k 10 5 bash -c "$line" >"$scratch/output" 2>&1 || status=$? ;;
    *) timeout -k 10 60 bash -c "$line" >"$scratch/output" 2>&1 || status=$? ;;
  esac
  return "$status"
}
# A window that could not reach the X server is the server's trouble, not the
# line's: said with the server's state, and the line run once more.
display_lost() {
  grep -q 'Could not open display' "$scratch/output" || return 1
  local running=no answers=no
  kill -0 "$xvfb" 2>/dev/null && running=yes
  xdotool getdisplaygeometry >/dev/null 2>&1 && answers=yes
  echo "readme lines: no window on $DISPLAY (Xvfb running: $running, answering: $answers); once more" >&2
}
run() {
  local line=$1 status=0
  echo "readme lines: $line"
  run_once "$line" || status=$?
  if display_lost; then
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
