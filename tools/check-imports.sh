#!/usr/bin/env bash
# Checks the DLLs of the win32 build: each imports only Windows' own DLLs and
# util.dll (no libgcc, libstdc++ or libwinpthread beside them), and each
# plug-in exports the one entry its host looks for. Prints a verdict a DLL
# and one in all; exits non-zero when a check fails.
set -euo pipefail
bin=${1:-build/win32/bin}
objdump=i686-w64-mingw32-objdump
allowed='^(kernel32|user32|gdi32|comctl32|advapi32|shell32|msvcrt|util)\.dll$'
# The one export of each plug-in.
declare -A entry=([X_Vitrel.dll]=GetPlugin [FLT_Quadrel.dll]=GetFilterPluginInfo)

failed=0
checked=()
for dll in "$bin"/*.dll; do
  [ -e "$dll" ] || continue
  name=$(basename "$dll")
  dump=$($objdump -p "$dll")
  imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u)
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' \
    <<<"$dump")
  problems=()
  for import in $imports; do
    [[ $import =~ $allowed ]] || problems+=("imports $import")
  done
  export_count=$(grep -c . <<<"$exports" || true)
  if [ -n "${entry[$name]:-}" ]; then
    [ "$exports" = "${entry[$name]}" ] ||
      problems+=("exports $(tr '\n' ' ' <<<"${exports:-nothing}")instead of ${entry[$name]} alone")
    what="exports ${entry[$name]}"
  else
    what="exports $export_count names"
  fi
  imported=$(tr '\n' ' ' <<<"${imports//.dll/}")
  if ((${#problems[@]} == 0)); then
    echo "check-imports: $name: ok (imports ${imported% }; $what)"
  else
    printf -v listed '%s, ' "${problems[@]}"
    echo "check-imports: $name: FAILED: ${listed%, }" >&2
    failed=1
  fi
  checked+=("$name")
done
if ((${#checked[@]} == 0)); then
  echo "check-imports: FAILED: no DLL in $bin" >&2
  exit 1
fi
if ((failed)); then
  echo "check-imports: FAILED: a DLL needs more than Windows and util.dll, or a plug-in" \
    "exports something other than its entry" >&2
  exit 1
fi
echo "check-imports: passed: ${checked[*]} need only Windows' DLLs and util.dll, and the" \
  "plug-ins export their entries alone"
