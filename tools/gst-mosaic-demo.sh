#!/usr/bin/env bash
# The vitrelmosaic element's part of the demonstration: a 3 x 3 wall of nine
# of GStreamer's test patterns in both qualities, as PNG files in
# build/demo/gstreamer. Builds the element with the native preset first when
# needed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/demo/gstreamer

[ -f build/native/build.ninja ] || cmake --preset native >/dev/null
cmake --build --preset native -j 4 --target gstvitrelmosaic >/dev/null
# The build's element, found through a registry of the build's own.
export GST_PLUGIN_PATH="$PWD/build/native/gst-plugins"
export GST_REGISTRY_1_0="$PWD/build/native/gst-registry.bin"
mkdir -p "$out"

# wall NAME QUALITY: the first frame of the wall into NAME.png.
wall() {
  local name=$1 quality=$2 sources=()
  for pattern in smpte ball snow pinwheel zone-plate gamut checkers-8 spokes colors; do
    sources+=(videotestsrc num-buffers=1 pattern=$pattern ! wall.)
  done
  if ! gst-launch-1.0 -q vitrelmosaic name=wall rows=3 columns=3 quality="$quality" ! videoconvert ! pngenc ! \
      filesink location="$out/$name.png" "${sources[@]}" >"$out/$name.txt" 2>&1; then
    cat "$out/$name.txt" >&2
    echo "gst-mosaic-demo: the pipeline for $name.png failed" >&2
    exit 1
  fi
  rm -f "$out/$name.txt"
}

wall 06-wall-3x3 standard
wall 07-wall-3x3-high high

folder=$(cd "$out" && pwd)
cat <<TEXT
The wall's pictures (nine test patterns, 720 x 576 YUY2) are in $folder:
  06-wall-3x3.png                  vitrelmosaic rows=3 columns=3
  07-wall-3x3-high.png             vitrelmosaic rows=3 columns=3 quality=high
TEXT
