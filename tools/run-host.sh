#!/usr/bin/env bash
# Opens the stand-in host's window for a person, on the current display, with
# X_Vitrel and FLT_Quadrel from the win32 build. It runs in build/session,
# where the plug-in's settings and the host's ini file stay from one session
# to the next. Arguments go to the host (make run-host ARGS="..." passes
# them; --help lists them with the exit codes). The host's output and error
# output reach the terminal as they come and are kept, with the rest of
# Wine's output, in build/session/wine-output.txt; the exit code is the
# host's.
#
#   tools/run-host.sh [--build DIR] [--session DIR] [--keep-wine] [HOST OPTIONS...]
#
# --build: the win32 build to run (default build/win32); it builds nothing.
# --session: the session's folder (default build/session).
# --keep-wine: leaves Wine running at the end, for a caller that ends it
# (CTest's wine fixture); otherwise the build's wine-stop ends it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/win32
session=build/session
stop_wine=1
while (($#)); do
  case $1 in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --session) session=${2:?--session needs a folder}; shift 2 ;;
    --keep-wine) stop_wine=0; shift ;;
    *) break ;;
  esac
done
missing="build the stand-in host first (make run-host does)"
[ -d "$build" ] || { echo "run-host: there is no $build: $missing" >&2; exit 1; }
build=$(cd "$build" && pwd)
host="$build/bin/standin_host.exe"

# The window needs a display; the help and a scripted run do not (the Wine
# runner gives them an Xvfb of their own).
person=1
for argument in "$@"; do
  [[ $argument == --help || $argument == --pictures ]] && person=0
done
if ((person)) && [ -z "${DISPLAY:-}" ]; then
  echo "run-host: needs a display (DISPLAY is not set)" >&2
  exit 1
fi
if [ ! -f "$host" ]; then
  echo "run-host: $host is missing: $missing" >&2
  exit 1
fi

mkdir -p "$session"
output="$(cd "$session" && pwd)/wine-output.txt"
: >"$output"
if ((stop_wine)); then trap '"$build/wine-stop"' EXIT; fi
status=0
# The host's error output through one copy to the terminal's error output, its
# output through another; only the host has the pipes, as its standard
# streams, so they end with it (what the Wine runner starts gets none).
{
  (cd "$session" && exec "$build/wine-run" "$host" "$@") 2>&1 >&3 3>&- | tee -a "$output" >&2
  exit "${PIPESTATUS[0]}"
} 3>&1 | tee -a "$output" || status=${PIPESTATUS[0]}
if ((status != 0)); then
  echo "run-host: the stand-in host ended with exit code $status; Wine's output is in $output" >&2
fi
exit "$status"
