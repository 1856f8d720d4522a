#!/usr/bin/env bash
# Checks the DLLs' boundaries and prints one verdict line for each:
# - every DLL imports only Windows' own DLLs and util.dll (no libgcc,
#   libstdc++ or libwinpthread beside them);
# - X_Vitrel.dll exports only GetPlugin, FLT_Quadrel.dll only
#   GetFilterPluginInfo;
# - X_Vitrel.dll imports util's members under Microsoft's decorated names,
#   and util.dll exports every one of them;
# - every function that a DLL imports from Windows is in tools/xp-sp3-exports.txt,
#   functions that Windows XP SP3 exports (no function of a later Windows, and
#   none that only Wine's DLLs have), so that the DLLs load on Windows XP.
set -euo pipefail
bin=${1:-build/win32/bin}
objdump=i686-w64-mingw32-objdump
allowed_dlls='^(kernel32|user32|gdi32|comctl32|advapi32|shell32|msvcrt|util)\.dll$'
xp_exports_file=$(dirname "$0")/xp-sp3-exports.txt
status=0

fail() {
  echo "check-imports: $*" >&2
  status=1
}

# "DLL member" lines of the module's import table.
imports() {
  $objdump -p "$1" | awk '/DLL Name:/ {dll = tolower($3); next}
    dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ {print dll, $3}
    /^$/ {dll = ""}'
}

exports() {
  $objdump -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}'
}

check_dlls() {
  local module=$1
  for dll in $(imports "$bin/$module" | cut -d' ' -f1 | sort -u); do
    [[ $dll =~ $allowed_dlls ]] || fail "$module imports $dll"
  done
}

check_only_export() {
  local module=$1 expected=$2 got
  got=$(exports "$bin/$module" | tr '\n' ' ')
  [ "$got" = "$expected " ] || fail "$module exports ${got:-nothing}, expected only $expected"
}

# Every "dll function" that the module imports from Windows is in the list of
# Windows XP SP3's exports (an import by ordinal reads "<none>" and fails).
xp_exports=$(grep -v '^#' "$xp_exports_file")
check_windows_xp() {
  local module=$1 dll member found=0
  while read -r dll member; do
    found=1
    [ "$dll" = util.dll ] && continue
    grep -qxF -- "$dll $member" <<<"$xp_exports" ||
      fail "$module imports $member from $dll, which is not in tools/xp-sp3-exports.txt, the Windows XP SP3 exports that the DLLs may use"
  done < <(imports "$bin/$module")
  [ $found -eq 1 ] || fail "$module: no imports found in objdump's output"
}

for module in X_Vitrel.dll util.dll FLT_Quadrel.dll; do
  [ -f "$bin/$module" ] || fail "$bin/$module is missing"
done
[ $status -eq 0 ] || exit $status

for module in X_Vitrel.dll util.dll FLT_Quadrel.dll; do check_dlls "$module"; done
check_only_export X_Vitrel.dll GetPlugin
check_only_export FLT_Quadrel.dll GetFilterPluginInfo
for module in X_Vitrel.dll util.dll FLT_Quadrel.dll; do check_windows_xp "$module"; done

util_exports=$(exports "$bin/util.dll")
util_imports=$(imports "$bin/X_Vitrel.dll" | awk '$1 == "util.dll" {print $2}')
count=0
for member in $util_imports; do
  count=$((count + 1))
  [[ $member == \?* ]] || fail "X_Vitrel.dll imports $member from util.dll, not under a Microsoft name"
  grep -qxF -- "$member" <<<"$util_exports" || fail "util.dll does not export $member, which X_Vitrel.dll imports"
done
[ $count -eq 8 ] || fail "X_Vitrel.dll imports $count members of util.dll, expected the 8 of host_sdk/util.h"

if [ $status -eq 0 ]; then
  for module in X_Vitrel.dll util.dll FLT_Quadrel.dll; do
    echo "check-imports: $module imports only $(imports "$bin/$module" | cut -d' ' -f1 | sort -u | tr '\n' ' ')"
  done
  echo "check-imports: X_Vitrel.dll exports only GetPlugin and imports util's 8 members under Microsoft names, all exported by util.dll; FLT_Quadrel.dll exports only GetFilterPluginInfo"
  echo "check-imports: every function that the three DLLs import from Windows is one of Windows XP SP3's exports in tools/xp-sp3-exports.txt"
fi
exit $status
