#!/usr/bin/env bash
# The demonstration: a scripted session of the stand-in host with X_Vitrel and
# FLT_Quadrel under Wine (in an Xvfb of its own when there is no display), then
# the GStreamer element's pictures (tools/gst-demo.sh, which builds the element
# with JOBS jobs). It leaves the snapshots and the host's log in build/demo and
# prints where.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/win32
demo=build/demo
host="$build/bin/standin_host.exe"
if [ ! -f "$host" ]; then
  echo "demo: $host is missing: build the stand-in host first (make demo does)" >&2
  exit 1
fi

rm -rf "$demo"
mkdir -p "$demo/Plugins/Vitrel"
# The mosaic plug-in's settings: 3 rows, 3 columns, 200 ms a channel, from
# channel 1, every pass from the first channel again, standard quality.
printf '3  3  200  1  0  0\n' >"$demo/Plugins/Vitrel/Vitrel.ini"
# 50 fields a second: a cell takes 14 pictures (3 to tune, 200 ms shown), a
# pass of 9 cells about 125. The ball comes back to its place every 50
# pictures, so pictures 200, 250, 300, 350 and 400 show the same picture of
# channel 3, unfiltered and under each mask.
cat >"$demo/demo.txt" <<'SCRIPT'
0   snapshot 01-live
1   key X                  # the Run accelerator starts the mosaic
60  snapshot 02-mosaic-filling
150 snapshot 03-mosaic     # every cell drawn, the second pass begun
151 dblclick 600 96        # the top right cell: channel 3
170 snapshot 04-tuned
200 snapshot 05-unfiltered
250 filter on
250 filter MaskType 0      # Trapeziod
250 filter MaskParam1 20
250 snapshot 06-trapezoid
300 filter MaskType 1      # Complex
300 filter MaskParam1 0
300 filter MaskParam2 20
300 filter MaskParam3 0
300 filter MaskParam4 50
300 snapshot 07-complex
350 filter MaskType 2      # Non Linear Stretch
350 snapshot 08-stretch
400 filter MaskType 0      # the trapezoid of picture 250 again
400 filter MaskParam1 20
400 filter MaskParam2 0
400 filter DoOnlyMasking 1
400 snapshot 09-trapezoid-masking-only
SCRIPT

trap '"$build/wine-stop"' EXIT
status=0
(cd "$demo" && "../../$build/wine-run" "../../$host" --pictures 401 --script demo.txt --out .) \
  >"$demo/wine-output.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$demo/wine-output.txt" >&2
  echo "demo: the stand-in host failed (exit code $status); its log: $demo/host.log" >&2
  exit "$status"
fi

folder=$(cd "$demo" && pwd)
cat <<TEXT
The demonstration's pictures and the host's log are in $folder:
  01-live.png                      channel 1 as the host shows it
  02-mosaic-filling.png            the mosaic during its first pass
  03-mosaic.png                    the finished 3 x 3 mosaic of channels 1 to 9
  04-tuned.png                     channel 3, tuned by the double-click on its cell
  05-unfiltered.png                channel 3 without the filter
  06-trapezoid.png                 the same picture under the trapezoid mask
  07-complex.png                   ... under the two-segment ("Complex") mask
  08-stretch.png                   ... under the non-linear stretch
  09-trapezoid-masking-only.png    the trapezoid painting only the masked pixels black
  host.log                         every call between the host and the plug-ins
TEXT

bash tools/gst-demo.sh
bash tools/gst-mosaic-demo.sh
