#!/usr/bin/env bash
# Checks that the plug-in DLLs import only Windows system DLLs and util.dll
# (no libgcc, libstdc++ or libwinpthread beside them), and lists their exports.
set -euo pipefail
bin=${1:-build/win32/bin}
objdump=i686-w64-mingw32-objdump
allowed='^(kernel32|user32|gdi32|comctl32|advapi32|shell32|msvcrt|util)\.dll$'
status=0
for dll in "$bin"/*.dll; do
  [ -e "$dll" ] || continue
  imports=$($objdump -p "$dll" | awk '/DLL Name:/ {print tolower($3)}')
  for name in $imports; do
    if ! [[ $name =~ $allowed ]]; then
      echo "check-imports: $(basename "$dll") imports $name" >&2
      status=1
    fi
  done
  exports=$($objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' | tr '\n' ' ')
  echo "$(basename "$dll"): imports $(echo $imports | tr '\n' ' ')| exports ${exports:-none}"
done
exit $status
