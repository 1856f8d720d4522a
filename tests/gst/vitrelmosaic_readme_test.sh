#!/usr/bin/env bash
# Runs the lines of the README's section on vitrelmosaic as written, in their
# order, in one shell from the top of the repository, with an Xvfb of its own
# for the windows: a line fails the test when it fails. The Python example
# that waits for a double-click gets one from xdotool on its window, and a
# line whose comment quotes what it prints must print that. The benchmark's
# line is left to `make bench`.
set -euo pipefail
source "$(dirname "$0")/own_xvfb.sh"
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "readme test: $*" >&2
  exit 1
}

mapfile -t lines < <(awk '/^## The GStreamer element vitrelmosaic/ { on = 1; next }
                          /^## / { on = 0 }
                          on && /^    [^ ]/ { sub(/^    /, ""); print }' README.md)
[ ${#lines[@]} -gt 0 ] || fail "README.md has no lines in its section on vitrelmosaic"

start_own_xvfb "readme test:" 1280x1024x24 "$scratch" || exit 1
# Debian's python3, which has PyGObject; a registry of the build's own.
export PATH="/usr/bin:$PATH"
export GST_REGISTRY_1_0="$PWD/build/native/gst-registry.bin"

# The text a line's comment quotes as its output, if any.
quoted() { sed -n 's/.*# .*"\(.*\)"[^"]*$/\1/p' <<<"$1"; }

# The example that waits: double-click the top left cell of its window.
run_waiting_example() {
  local line=$1 window=
  eval "$line" >"$scratch/out" 2>&1 &
  local example=$!
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^python3$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    kill -0 "$example" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { cat "$scratch/out" >&2; fail "no window for: $line"; }
  xdotool mousemove --window "$window" 100 100 click --repeat 2 --delay 80 1
  for _ in $(seq 100); do kill -0 "$example" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$example" 2>/dev/null; then
    kill "$example"
    fail "the double-click did not end: $line"
  fi
  wait "$example" || { cat "$scratch/out" >&2; fail "failed: $line"; }
}

for line in "${lines[@]}"; do
  case "$line" in
    build/native/bin/vitrelmosaic_gst_bench*) echo "left to make bench: $line"; continue ;;
  esac
  echo "running: $line"
  if [[ "$line" == *gst-mosaic-pick.py* && "$line" != *--click* ]]; then
    run_waiting_example "$line"
  else
    status=0
    eval "$line" >"$scratch/out" 2>&1 || status=$?
    if display_lost "readme test:" "$scratch/out"; then
      status=0
      eval "$line" >"$scratch/out" 2>&1 || status=$?
    fi
    [ "$status" -eq 0 ] || { cat "$scratch/out" >&2; fail "failed: $line"; }
  fi
  expected=$(quoted "$line")
  if [ -n "$expected" ] && ! grep -qxF "$expected" "$scratch/out"; then
    cat "$scratch/out" >&2
    fail "expected \"$expected\" from: $line"
  fi
done
[ -s build/mosaic/wall.webm ] || fail "the wall of files wrote no build/mosaic/wall.webm"
echo "readme test: ${#lines[@]} lines"
