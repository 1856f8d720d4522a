#!/usr/bin/env bash
# The demonstration. Until the stand-in host exists, it shows what was built.
set -euo pipefail
bin=build/win32/bin
echo "Built for 32-bit Windows in $bin:"
ls -1 "$bin"/*.dll 2>/dev/null | sed 's/^/  /'
echo "The stand-in host that runs a demonstration session is not part of this build yet."
