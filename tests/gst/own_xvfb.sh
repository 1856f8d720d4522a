# Sourced by the tests that run the README's lines: an X server of the
# test's own for the lines' windows, and what a line whose window could not
# reach it says. The test kills the server ($xvfb) when it ends.

# start_own_xvfb PREFIX SCREEN SCRATCH: an Xvfb on the first free display,
# its pid in $xvfb and its display in DISPLAY, once it answers; false, with
# PREFIX's message on stderr, when it does not. The server is kept as it is
# between clients (-noreset), so that every line meets it as the first did.
start_own_xvfb() {
  local prefix=$1 screen=$2 scratch=$3
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  [ -s "$scratch/display" ] || { echo "$prefix Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(cat "$scratch/display")"
  # The display is named once the server listens; it is ready once it answers.
  for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "$prefix Xvfb on $DISPLAY does not answer" >&2; return 1; }
}

# display_lost PREFIX OUTPUT: whether a line's OUTPUT says its window could
# not reach the X server, the server's trouble and not the line's; if so, the
# server's state on stderr, for the line to run once more.
display_lost() {
  local prefix=$1 output=$2 running=no answers=no
  grep -q 'Could not open display' "$output" || return 1
  kill -0 "$xvfb" 2>/dev/null && running=yes
  xdotool getdisplaygeometry >/dev/null 2>&1 && answers=yes
  echo "$prefix no window on $DISPLAY (Xvfb running: $running, answering: $answers); once more" >&2
}
