#!/usr/bin/env bash
# Checks the DLLs' boundaries and prints one verdict line for each:
# - every DLL imports only Windows' own DLLs and util.dll (no libgcc,
#   libstdc++ or libwinpthread beside them);
# - X_Vitrel.dll exports only GetPlugin, FLT_Quadrel.dll only
#   GetFilterPluginInfo;
# - X_Vitrel.dll imports util's members under Microsoft's decorated names,
#   and util.dll exports every one of them;
# - what X_Vitrel.dll and util.dll import from msvcrt.dll is in the list below,
#   functions that msvcrt.dll has exported since Windows XP (no function that
#   only Wine's msvcrt.dll has).
set -euo pipefail
bin=${1:-build/win32/bin}
objdump=i686-w64-mingw32-objdump
allowed_dlls='^(kernel32|user32|gdi32|comctl32|advapi32|shell32|ntdll|msvcrt|util)\.dll$'
msvcrt_functions=' __dllonexit _initterm _purecall _stricmp _vsnprintf free malloc memcpy memmove memset strlen strstr '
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

check_msvcrt() {
  local module=$1
  for member in $(imports "$bin/$module" | awk '$1 == "msvcrt.dll" {print $2}'); do
    [[ $msvcrt_functions == *" $member "* ]] || fail "$module imports $member from msvcrt.dll, which is not in the list of long-standing exports"
  done
}

for module in X_Vitrel.dll util.dll FLT_Quadrel.dll; do
  [ -f "$bin/$module" ] || fail "$bin/$module is missing"
done
[ $status -eq 0 ] || exit $status

for module in X_Vitrel.dll util.dll FLT_Quadrel.dll; do check_dlls "$module"; done
check_only_export X_Vitrel.dll GetPlugin
check_only_export FLT_Quadrel.dll GetFilterPluginInfo
check_msvcrt X_Vitrel.dll
check_msvcrt util.dll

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
fi
exit $status
