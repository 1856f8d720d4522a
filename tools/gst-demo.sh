#!/usr/bin/env bash
# The quadrel element's part of the demonstration: GStreamer's test pattern
# before and after each mask, at 1280 x 720 in I420 (as a decoder hands it
# over), as PNG files in build/demo/gstreamer. Builds the element with the
# native preset first when needed, with JOBS jobs (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/demo/gstreamer

[ -f build/native/build.ninja ] || cmake --preset native >/dev/null
cmake --build --preset native -j "${JOBS:-$(nproc)}" --target gstquadrel >/dev/null
# The build's element, found through a registry of the build's own.
export GST_PLUGIN_PATH="$PWD/build/native/gst-plugins"
export GST_REGISTRY_1_0="$PWD/build/native/gst-registry.bin"

rm -rf "$out"
mkdir -p "$out"
# The pattern as one I420 picture, through `quadrel` with the given
# properties (none: the picture before), into NAME.png.
picture() {
  local name=$1
  shift
  local filter=()
  [ $# -eq 0 ] || filter=(quadrel "$@" !)
  if ! gst-launch-1.0 -q videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=1280,height=720 ! \
      "${filter[@]}" videoconvert ! pngenc ! filesink location="$out/$name.png" >"$out/$name.txt" 2>&1; then
    cat "$out/$name.txt" >&2
    echo "gst-demo: the pipeline for $name.png failed" >&2
    exit 1
  fi
  rm -f "$out/$name.txt"
}

picture 01-before
picture 02-trapezoid mask-type=trapezoid param1=20
picture 03-complex mask-type=complex param2=20 param4=50
picture 04-stretch mask-type=stretch
picture 05-trapezoid-masking-only mask-type=trapezoid param1=20 mask-only=true

folder=$(cd "$out" && pwd)
cat <<TEXT
The GStreamer element's pictures (1280 x 720 I420 test pattern) are in $folder:
  01-before.png                    the pattern as videotestsrc makes it
  02-trapezoid.png                 quadrel mask-type=trapezoid param1=20
  03-complex.png                   quadrel mask-type=complex param2=20 param4=50
  04-stretch.png                   quadrel mask-type=stretch
  05-trapezoid-masking-only.png    quadrel mask-type=trapezoid param1=20 mask-only=true
TEXT
