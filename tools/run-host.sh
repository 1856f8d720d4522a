#!/usr/bin/env bash
# Opens the stand-in host's window for a person, on the current display, with
# X_Vitrel and FLT_Quadrel from the win32 build. It runs in build/session,
# where the plug-in's settings and the host's ini file stay from one session
# to the next. Arguments go to the host (make run-host ARGS="..." passes
# them; build/win32/wine-run build/win32/bin/standin_host.exe --help lists
# them). Wine's output, the host's error output among it, goes to
# build/session/wine-output.txt and is shown when the host fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/win32
host="$build/bin/standin_host.exe"
if [ -z "${DISPLAY:-}" ]; then
  echo "run-host: needs a display (DISPLAY is not set)" >&2
  exit 1
fi
if [ ! -f "$host" ]; then
  echo "run-host: $host is missing: build the stand-in host first (make run-host does)" >&2
  exit 1
fi

mkdir -p build/session
trap '"$build/wine-stop"' EXIT
status=0
(cd build/session && "../../$build/wine-run" "../../$host" "$@") \
  >build/session/wine-output.txt 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat build/session/wine-output.txt >&2
  echo "run-host: the stand-in host ended with exit code $status" >&2
fi
exit "$status"
