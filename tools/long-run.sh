#!/usr/bin/env bash
# The long run: the stand-in host under Wine with X_Vitrel and FLT_Quadrel for
# PICTURES pictures (default 100000) of a random script made from SEED
# (default 1) by tools/long_run_script.sh, in a fresh folder. It then checks
# that the host ran every picture and exited normally, that every action
# reached it, that its memory did not grow after the warm-up, that the mosaic
# plug-in's settings file holds the values of the last preferences accepted,
# as the plug-in's rule replaces invalid ones, that the host's ini file holds
# the filter settings set last, and that neither the host's log nor the
# plug-ins' error log reports an error. While the host runs it prints a line
# of progress every few seconds; at the end the figures and each check's
# verdict, and it exits non-zero when a check fails.
#
#   tools/long-run.sh [--build DIR] [--folder DIR] [--keep-wine] [PICTURES [SEED]]
#
# --build: the win32 build to run (default build/win32); it builds nothing.
# --folder: the run's folder (default build/long-run), emptied first.
# --keep-wine: leaves Wine running at the end, for a caller that ends it
# (CTest's wine fixture); otherwise the build's wine-stop ends it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/win32
folder=build/long-run
stop_wine=1
arguments=()
while (($#)); do
  case $1 in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --folder) folder=${2:?--folder needs a folder}; shift 2 ;;
    --keep-wine) stop_wine=0; shift ;;
    -*) echo "long-run: unknown option $1" >&2; exit 2 ;;
    *) arguments+=("$1"); shift ;;
  esac
done
pictures=${arguments[0]:-100000}
seed=${arguments[1]:-1}
channels=12
# The mosaic plug-in's settings: their valid ranges and what replaces a value
# outside them, in file order; first channel runs to the channel count - 1.
names=(rows columns zapTime firstChannel allChannels quality)
lowest=(1 1 1 1 0 0)
highest=(10 10 20000 $((channels - 1)) 1 1)
replacement=(2 3 1000 1 0 0)
# The working set and the pagefile usage may rise this much after the warm-up
# (see README, "The long run").
tolerance=$((2 * 1024 * 1024))

if ! [[ $pictures =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ ]] || ((${#arguments[@]} > 2)); then
  echo "usage: tools/long-run.sh [--build DIR] [--folder DIR] [--keep-wine] [PICTURES [SEED]]" >&2
  exit 2
fi
build=$(cd "$build" 2>/dev/null && pwd) || { echo "long-run: there is no build folder $build" >&2; exit 1; }
host="$build/bin/standin_host.exe"
wine_run="$build/wine-run"
for file in "$host" "$wine_run" "$build/bin/Plugins/X_Vitrel.dll" \
  "$build/bin/Plugins/FLT_Quadrel.dll"; do
  if [ ! -f "$file" ]; then
    echo "long-run: $file is missing: build the stand-in host first (make long-run does)" >&2
    exit 1
  fi
done

# The checks, each "ok|NAME" or "FAILED|NAME": check NAME begins one, and
# fail says what is wrong with the current one.
checks=()
check() { checks+=("ok|$*"); }
fail() {
  echo "long-run: FAILED: $*" >&2
  checks[-1]="FAILED|${checks[-1]#*|}"
}

# The folder is emptied only when it is empty or holds an earlier long run.
if [ -d "$folder" ] && [ -n "$(ls -A "$folder")" ] && [ ! -f "$folder/script.txt" ]; then
  echo "long-run: $folder holds something other than a long run; give another --folder" >&2
  exit 1
fi
rm -rf "$folder"
mkdir -p "$folder/Plugins"
folder=$(cd "$folder" && pwd)
bash tools/long_run_script.sh "$pictures" "$seed" "$channels" >"$folder/script.txt"
warmup=$(sed -n '1s/.*warm-up \([0-9]*\) pictures.*/\1/p' "$folder/script.txt")
memory_every=$((pictures / 200 > 10 ? pictures / 200 : 10))

if ((stop_wine)); then trap '"$build/wine-stop"' EXIT; fi
# Ends only a hung host: a picture takes a few milliseconds.
limit=$((120 + pictures / 20))
# What the host has logged so far: the picture it is at and its last memory
# sample.
progress() {
  tail -c 200000 "$folder/host.log" 2>/dev/null | tr -d '\r' | awk -v pictures="$pictures" \
    -v seconds="$(($(date +%s) - started))" '
    NF > 1 { picture = $1 + 0 }
    / memory: working set / { ws = $5; pf = $9 }
    END {
      memory = "no memory sample yet"
      if (ws != "")
        memory = sprintf("working set %.1f MB, pagefile usage %.1f MB", ws / 1048576, pf / 1048576)
      printf "long run: picture %d of %d, %d s, %s\n", picture, pictures, seconds, memory
    }'
}

started=$(date +%s)
status=0
(cd "$folder" && UTIL_LOG_FILE=Ondavi.log exec timeout -k 10 "$limit" "$wine_run" "$host" \
  --channels "$channels" --pictures "$pictures" --script script.txt --out . \
  --memory-every "$memory_every") >"$folder/wine-output.txt" 2>&1 &
runner=$!
next=5
while kill -0 "$runner" 2>/dev/null; do
  sleep 1
  if (($(date +%s) - started >= next)) && kill -0 "$runner" 2>/dev/null; then
    progress
    next=$((next + 5))
  fi
done
wait "$runner" || status=$?
seconds=$(($(date +%s) - started))
# The host writes its log in text mode, with CR LF.
log="$folder/host-log.txt"
tr -d '\r' <"$folder/host.log" >"$log" 2>/dev/null || : >"$log"

check "the host ran every picture and exited with code 0"
if ((status == 124 || status == 137)); then
  fail "the host did not end within $limit s"
elif ((status != 0)); then
  fail "the host exited with code $status; its output:"
  tail -5 "$folder/wine-output.txt" >&2
fi
end_line=$(grep -n -m1 "^[0-9]* end: $pictures pictures," "$log" | cut -d: -f1 || true)
if [ -z "$end_line" ]; then
  fail "host.log does not end the run after $pictures pictures; its last lines:"
  tail -3 "$log" >&2
elif ! tail -n "+$end_line" "$log" | grep -q ' delete plug-in$'; then
  fail "the plug-in was not deleted after the run"
fi

check "host.log has no error line"
errors=$(grep -c '^[0-9]* error: ' "$log" || true)
if ((errors > 0)); then
  fail "host.log has $errors error lines, the first:"
  grep -m5 '^[0-9]* error: ' "$log" >&2
fi
check "the plug-ins reported nothing in their error log, Ondavi.log"
if [ -s "$folder/Ondavi.log" ]; then
  fail "the plug-ins reported errors in Ondavi.log, the first:"
  head -5 "$folder/Ondavi.log" >&2
fi

# Every action of the script reached the host: the host logs each as the
# script writes it, and answers each preferences dialog once.
check "every action of the script reached the host"
script_count() { grep -cE "^[0-9]+ $1" "$folder/script.txt" || true; }
log_count() { grep -cE "^[0-9]{5} $1" "$log" || true; }
check_count() {
  local kind=$1 expected=$2 got=$3
  ((expected == got)) || fail "the script has $expected $kind actions, host.log shows $got"
}
for verb in command key dblclick; do
  check_count "$verb" "$(script_count "$verb ")" "$(log_count "$verb ")"
done
check_count format "$(script_count 'format [0-9]+x[0-9]+[ip]$')" \
  "$(log_count 'format [0-9]+x[0-9]+[ip]$')"
check_count prefs "$(script_count 'prefs ')" "$(log_count 'preferences dialog: ')"
check_count "filter setting" "$(script_count 'filter [A-Za-z0-9]+ [0-9]')" \
  "$(log_count 'filter [A-Za-z0-9]+ = ')"

# The working set and the pagefile usage after the warm-up: the second half
# of the samples may lie at most the tolerance above the first quarter.
sed -n 's/^\([0-9]*\) memory: working set \([0-9]*\) bytes, pagefile usage \([0-9]*\) bytes$/\1 \2 \3/p' \
  "$log" >"$folder/memory.txt"
memory=$(awk -v warmup="$warmup" -v tolerance="$tolerance" '
  NR == 1 { start_ws = $2; start_pf = $3 }
  $1 >= warmup { n++; ws[n] = $2; pf[n] = $3 }
  END {
    if (n < 8) { print "too few"; exit }
    for (i = 1; i <= n; i++) {
      if (i <= int(n / 4)) { if (ws[i] > base_ws) base_ws = ws[i]; if (pf[i] > base_pf) base_pf = pf[i] }
      if (i > n - int(n / 2)) { if (ws[i] > late_ws) late_ws = ws[i]; if (pf[i] > late_pf) late_pf = pf[i] }
    }
    mb = 1024 * 1024
    printf "%d %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %d %d\n", n,
      start_ws / mb, start_pf / mb, ws[1] / mb, pf[1] / mb, ws[n] / mb, pf[n] / mb,
      base_ws / mb, base_pf / mb, late_ws / mb, late_pf / mb,
      (late_ws > base_ws + tolerance), (late_pf > base_pf + tolerance)
  }' "$folder/memory.txt")
check "the memory did not grow: after the warm-up, the second half of the samples at most" \
  "$((tolerance / 1024 / 1024)) MB above the first quarter"
if [ "$memory" = "too few" ]; then
  fail "host.log holds too few memory samples after the warm-up"
  memory="0 0 0 0 0 0 0 0 0 0 0 0 0"
fi
read -r samples start_ws start_pf warm_ws warm_pf end_ws end_pf base_ws base_pf late_ws late_pf \
  ws_grew pf_grew <<<"$memory"
((ws_grew == 0)) || fail "the working set grew after the warm-up: at most $late_ws MB in the" \
  "second half, $base_ws MB in the first quarter"
((pf_grew == 0)) || fail "the pagefile usage grew after the warm-up: at most $late_pf MB in the" \
  "second half, $base_pf MB in the first quarter"

# The mosaic plug-in's settings file: one line of the six values of the last
# preferences accepted with typed values, each replaced by its fixed value
# when out of range, two spaces apart, ended by CR LF.
ini="$folder/Plugins/Vitrel/Vitrel.ini"
check "Plugins/Vitrel/Vitrel.ini holds the last preferences accepted, as the plug-in keeps them"
read -r -a typed <<<"$(grep -E '^[0-9]+ prefs [0-9]' "$folder/script.txt" | tail -1 | cut -d' ' -f3- || true)"
if ((${#typed[@]} != 6)); then
  fail "the script accepts no preferences with typed values"
elif [ ! -f "$ini" ]; then
  fail "there is no settings file $ini"
else
  expected=()
  for i in "${!names[@]}"; do
    value=${typed[$i]}
    case ${names[$i]} in
      allChannels) value=$((value != 0)) ;;
      *) ((value >= lowest[i] && value <= highest[i])) || value=${replacement[$i]} ;;
    esac
    expected+=("$value")
  done
  printf '%s  %s  %s  %s  %s  %s\r\n' "${expected[@]}" >"$folder/Vitrel.ini.expected"
  if ! grep -qE $'^[0-9]+  [0-9]+  [0-9]+  [0-9]+  [0-9]+  [0-9]+\r$' "$ini" ||
    [ "$(wc -l <"$ini")" -ne 1 ] || [ "$(tail -c 2 "$ini" | od -An -c | tr -d ' ')" != '\r\n' ]; then
    fail "the settings file is not one line of six numbers two spaces apart ended by CR LF:"
    od -c "$ini" | head -5 >&2
  else
    read -r -a stored <"$ini"
    for i in "${!names[@]}"; do
      value=${stored[$i]%$'\r'}
      ((value >= lowest[i] && value <= highest[i])) ||
        fail "the settings file holds ${names[$i]} $value, outside ${lowest[$i]} to ${highest[$i]}"
    done
  fi
  cmp -s "$ini" "$folder/Vitrel.ini.expected" ||
    fail "the settings file holds '$(tr -d '\r\n' <"$ini")', expected '${expected[*]}'" \
      "from the last preferences accepted, '${typed[*]}'"
fi

# The filter's settings and its on/off state in the host's ini file: the
# last value the script set for each.
check "standin_host.ini holds the filter's settings and its on/off state as set last"
last_set() { grep -E "^[0-9]+ filter $1 " "$folder/script.txt" | tail -1 | cut -d' ' -f4 || true; }
ini_value() { sed -n "s/^$1=\([0-9-]*\)\r\?$/\1/p" "$folder/standin_host.ini" 2>/dev/null || true; }
for key in DoOnlyMasking MaskType MaskParam1 MaskParam2 MaskParam3 MaskParam4; do
  last=$(last_set "$key")
  stored=$(ini_value "$key")
  [ -z "$last" ] || [ "$stored" = "$last" ] ||
    fail "standin_host.ini holds $key=${stored:-nothing}, the script set $last last"
done
last=$(grep -E '^[0-9]+ filter (on|off)$' "$folder/script.txt" | tail -1 | cut -d' ' -f3 || true)
stored=$(ini_value FilterOn)
[ -z "$last" ] || [ "$stored" = "$([ "$last" = on ] && echo 1 || echo 0)" ] ||
  fail "standin_host.ini holds FilterOn=${stored:-nothing}, the script switched the filter $last last"

kinds=$(awk '$1 ~ /^[0-9]+$/ {
    kind = $2
    if ($2 == "key" || $2 == "command") kind = ($3 == "X" || $3 == "31026") ? "Run" : "tune"
    if ($2 == "channel") kind = "tune"
    if ($2 == "filter") kind = ($3 == "on" || $3 == "off") ? "filter-on/off" : "filter-setting"
    if ($2 == "prefs") kind = ($3 == "cancel") ? "prefs-Cancel" : "prefs-OK"
    count[kind]++
  } END {
    split("Run dblclick prefs-OK prefs-Cancel format window tune filter-on/off filter-setting", order)
    for (i = 1; i in order; i++) printf "%s %d%s", order[i], count[order[i]], i < 9 ? ", " : ""
  }' "$folder/script.txt")
cat <<TEXT
long run: $pictures pictures, seed $seed, in $seconds s; folder $folder
  actions: $kinds
  memory (working set / pagefile usage, MB): start $start_ws / $start_pf, after the warm-up of
    $warmup pictures $warm_ws / $warm_pf, end $end_ws / $end_pf; highest in the first quarter
    after the warm-up $base_ws / $base_pf, in the second half $late_ws / $late_pf ($samples samples)
  settings file: $(tr -d '\r\n' <"$ini" 2>/dev/null || echo none); host.log: $errors error$( ((errors == 1)) || echo s)
  checks:
TEXT
failed=0
for entry in "${checks[@]}"; do
  printf '    %-6s %s\n' "${entry%%|*}" "${entry#*|}"
  [ "${entry%%|*}" = ok ] || failed=$((failed + 1))
done
if ((failed > 0)); then
  echo "long-run: $failed of ${#checks[@]} checks failed; the script, host.log and Wine's output" \
    "are in $folder" >&2
  exit 1
fi
echo "long-run: all ${#checks[@]} checks passed"
