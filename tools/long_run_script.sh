#!/usr/bin/env bash
# Writes a random script for a long run of the stand-in host to standard
# output: tools/long_run_script.sh PICTURES SEED [CHANNELS]. The same
# arguments give the same script on every machine: the numbers come from a
# xorshift generator of our own, not from bash's $RANDOM.
#
# The first tenth of the pictures is the warm-up: a mosaic run goes once
# through every picture format, with a window size, preferences accepted and
# cancelled in each, and a double-click and the largest window at its end, so
# that the host's and the plug-ins' buffers have all grown before the memory
# is compared. After it, one action every 10 to 150 pictures is drawn at
# random: Run toggles (key X or command 31026), double-clicks anywhere in the
# client area, preferences OK with random values (a fifth of each out of
# range) or Cancel, picture formats, window sizes, the host tuning a channel
# and the filter on or off. A filter setting changes every 2 to 8 pictures
# throughout.
set -euo pipefail

usage="usage: tools/long_run_script.sh PICTURES SEED [CHANNELS]"
pictures=${1:?$usage}
seed=${2:?$usage}
channels=${3:-12}
if ! [[ $pictures =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ && $channels =~ ^[0-9]+$ ]] ||
  ((pictures < 1000 || pictures > 1000000 || channels < 2 || channels > 1000)); then
  echo "long_run_script: PICTURES 1000 to 1000000, SEED a whole number, CHANNELS 2 to 1000" >&2
  echo "$usage" >&2
  exit 2
fi

formats=(640x480p 768x576i 1100x576i 720x1202i 720x576i)
warmup=$((pictures / 10))

# xorshift32, seeded through a multiplicative hash so that small seeds differ.
rng=$(((seed * 2654435761 + 1) & 0xFFFFFFFF))
((rng != 0)) || rng=1
# R = a number from 0 to $1 - 1.
pick() {
  rng=$(((rng ^ (rng << 13)) & 0xFFFFFFFF))
  rng=$((rng ^ (rng >> 17)))
  rng=$(((rng ^ (rng << 5)) & 0xFFFFFFFF))
  R=$((rng % $1))
}

# R = a value of a setting valid from $1 to $2, out of range one time in five:
# 0, just above the range or a large number, which the plug-in replaces.
setting() {
  pick 5
  if ((R > 0)); then
    pick $(($2 - $1 + 1))
    R=$(($1 + R))
    return
  fi
  pick 3
  case $R in
    0) R=0 ;;
    1) pick 100; R=$(($2 + 1 + R)) ;;
    2) pick 99000000; R=$((1000000 + R)) ;;
  esac
}

# The zapping time: mostly short, so that a mosaic fills in a few seconds.
zap_time() {
  pick 10
  if ((R < 7)); then
    pick 400; R=$((1 + R))
  elif ((R < 8)); then
    pick 20000; R=$((1 + R))
  else
    setting 1 20000
  fi
}

# PREFS = the six values of a prefs action.
prefs_values() {
  setting 1 10; local rows=$R
  setting 1 10; local columns=$R
  zap_time; local zap=$R
  setting 1 $((channels - 1)); local first=$R
  pick 2; local all=$R
  pick 10
  local quality=$((R == 0 ? -1 : R % 2))
  PREFS="$rows $columns $zap $first $all $quality"
}

# Client sizes from 200 x 150 to 960 x 660, which fit Wine's desktop.
width=720
height=576
window_size() {
  pick 761; width=$((200 + R))
  pick 511; height=$((150 + R))
  echo "$1 window $width $height"
}
largest_window() {
  width=960
  height=660
  echo "$1 window $width $height"
}

dblclick() {
  pick "$width"; local x=$R
  pick "$height"
  echo "$1 dblclick $x $R"
}

run_toggle() {
  pick 2
  if ((R == 0)); then echo "$1 key X"; else echo "$1 command 31026"; fi
}

tune() {
  pick 3
  case $R in
    0) pick $((channels - 1)); echo "$1 channel $((1 + R))" ;;
    1) echo "$1 key PageUp" ;;
    2) echo "$1 key PageDown" ;;
  esac
}

filter_keys=(DoOnlyMasking MaskType MaskType MaskParam1 MaskParam2 MaskParam3 MaskParam4)
filter_setting() {
  pick ${#filter_keys[@]}
  local key=${filter_keys[$R]}
  case $key in
    DoOnlyMasking) pick 2 ;;
    MaskType) pick 3 ;;
    *) pick 101 ;;
  esac
  echo "$1 filter $key $R"
}

random_action() {
  pick 70
  if ((R < 20)); then run_toggle "$1"
  elif ((R < 35)); then dblclick "$1"
  elif ((R < 45)); then prefs_values; echo "$1 prefs $PREFS"
  elif ((R < 47)); then prefs_values; echo "$1 prefs cancel $PREFS"
  elif ((R < 49)); then echo "$1 prefs cancel"
  elif ((R < 54)); then pick ${#formats[@]}; echo "$1 format ${formats[$R]}"
  elif ((R < 60)); then window_size "$1"
  elif ((R < 65)); then tune "$1"
  else pick 2; echo "$1 filter $( ((R == 0)) && echo on || echo off)"
  fi
}

{
  echo "# long run: $pictures pictures, seed $seed, $channels channels; warm-up $warmup pictures"
  echo "1 filter on"

  # Warm-up: a mosaic run through one segment a format; the preferences
  # restart it, and a double-click at the end may stop it.
  echo "2 key X"
  segment=$((warmup / ${#formats[@]}))
  for ((i = 0; i < ${#formats[@]}; ++i)); do
    t=$((1 + i * segment))
    echo "$t format ${formats[$i]}"
    window_size $((t + segment / 8))
    prefs_values; echo "$((t + segment / 4)) prefs $PREFS"
    prefs_values; echo "$((t + segment / 2)) prefs cancel $PREFS"
  done
  dblclick $((warmup - segment / 4))
  # The window's picture surface is the one buffer that shrinks with the
  # window: the largest size ends the warm-up, so that the memory after the
  # warm-up, to which later samples are compared, includes it.
  largest_window $((warmup - segment / 8))

  for ((t = warmup; ; )); do
    pick 141; t=$((t + 10 + R))
    ((t < pictures)) || break
    random_action "$t"
  done

  for ((t = 2; ; )); do
    pick 7; t=$((t + 2 + R))
    ((t < pictures)) || break
    filter_setting "$t"
  done
} | sort -s -n -k1,1
