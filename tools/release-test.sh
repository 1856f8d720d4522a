#!/usr/bin/env bash
# The test of the release files in dist/ (tools/dist.sh writes them), taken as a
# user takes them, in build/release-test:
# - the Windows archives: the DLLs of both byte-identical, and those that the
#   tests ran (build/win32/bin); SHA256SUMS holds and lists every file; no
#   util.dll beside the plug-ins;
# - the symbols archive: for each module, the symbol file it names, with the
#   PDB's GUID and age or the .debug file's CRC that the module holds;
# - the try-out, unpacked into an empty folder, runs make demo's script with
#   make demo's settings from there, in a new Wine prefix, and gives make
#   demo's pictures byte for byte;
# - the .deb, unpacked by dpkg -x into a scratch root: gst-inspect-1.0 finds
#   each of its elements there through GST_PLUGIN_PATH, with the project's
#   version and licence, the packaged quadrel gives the picture of the build's
#   own module, and apt would install the package; lintian reports no error;
# - the source tarball and dist/SHA256SUMS.
# It ends the Wine server and the Xvfb that it starts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/release-test
dist=$root/dist
checks_passed=0
checks_failed=0
failures=0

# Each check counts once: it passes with its message when nothing in it failed.
fail() {
  echo "release-test: FAILED: $*" >&2
  failures=$((failures + 1))
}
passed() {
  if [ "$failures" -eq 0 ]; then
    echo "release-test: $*"
    checks_passed=$((checks_passed + 1))
  else
    checks_failed=$((checks_failed + 1))
  fi
  failures=0
}
stop() {
  echo "release-test: $*" >&2
  exit 1
}

[ -f build/win32/version.txt ] || stop "build/win32 is not configured: make test builds it"
version=$(cat build/win32/version.txt)
name=vitrel-quadrel-$version
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb=$dist/gstreamer1.0-quadrel_${version}_$(dpkg --print-architecture).deb
for file in "$name-win32.zip" "$name-win32-tryout.zip" "$name-win32-symbols.zip" "$name.tar.gz" SHA256SUMS; do
  [ -f "$dist/$file" ] || stop "dist/$file is missing: run make dist first"
done
[ -f "$deb" ] || stop "${deb#"$root/"} is missing: run make dist first"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
for archive in win32 win32-tryout win32-symbols; do
  mkdir "$archive"
  unzip -q "$dist/$name-$archive.zip" -d "$archive"
done
install_folder=$work/win32/$name-win32
tryout=$work/win32-tryout/$name-win32-tryout
symbols=$work/win32-symbols/$name-win32-symbols

# The Windows archives.
for file in "$install_folder"/{X_Vitrel.dll,FLT_Quadrel.dll,INSTALL.txt,LICENSE.txt,SHA256SUMS} \
            "$tryout"/{standin_host.exe,util.dll,Plugins/X_Vitrel.dll,Plugins/FLT_Quadrel.dll,README.txt,LICENSE.txt}; do
  [ -s "$file" ] || fail "the archive lacks ${file#"$work/"*/}"
done
for dll in X_Vitrel.dll FLT_Quadrel.dll; do
  if ! cmp -s "$install_folder/$dll" "$tryout/Plugins/$dll"; then
    fail "$dll differs between $name-win32.zip and $name-win32-tryout.zip"
  elif ! cmp -s "$install_folder/$dll" "$root/build/win32/bin/$dll"; then
    fail "$dll of the archives is not the one that the tests ran (build/win32/bin)"
  fi
done
if ! (cd "$install_folder" && sha256sum --check --strict --quiet SHA256SUMS); then
  fail "SHA256SUMS of $name-win32.zip does not hold"
fi
listed=$(cut -d' ' -f3- "$install_folder/SHA256SUMS" | LC_ALL=C sort)
present=$(cd "$install_folder" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS lists '$(echo $listed)', the archive holds '$(echo $present)'"
[ ! -e "$install_folder/util.dll" ] || fail "$name-win32.zip holds a util.dll"
passed "the DLLs of both Windows archives are identical and those tested; SHA256SUMS holds"

# The symbols: each module names its symbol file, which must be the one built
# with it.
source "$root/tools/dist-symbols.sh"
pdb_identity_of_module() {
  llvm-readobj --coff-debug-directory "$1" | awk '
    /PDBGUID:/ { gsub(/[()]/, ""); split(substr($0, index($0, ":") + 1), b, " ")
                 guid = b[4] b[3] b[2] b[1] "-" b[6] b[5] "-" b[8] b[7] "-" b[9] b[10] "-"
                 for (i = 11; i <= 16; i++) guid = guid b[i] }
    /PDBAge:/ { age = $2 }
    END { print guid, age }'
}
pdb_identity_of_pdb() {
  llvm-pdbutil dump --summary "$1" | awk '/^ *GUID:/ { gsub(/[{}]/, "", $2); guid = $2 } /^ *Age:/ { age = $2 }
    END { print guid, age }'
}
debuglink_crc() {
  i686-w64-mingw32-objdump --dwarf=links "$1" 2>/dev/null | sed -n 's/^ *CRC value: 0x//p'
}
file_crc() {
  python3 -c 'import sys, zlib; print("%x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"
}
for module in "$tryout/standin_host.exe" "$tryout/util.dll" "$tryout"/Plugins/*.dll; do
  module_name=${module##*/}
  [ -f "$module" ] || continue
  pdb=$(pdb_named_by "$module")
  link=$(debug_link_named_by "$module")
  if [ -n "$pdb" ]; then
    if [ ! -f "$symbols/$pdb" ]; then
      fail "the symbols archive lacks $pdb, the PDB of $module_name"
    elif [ "$(pdb_identity_of_module "$module")" != "$(pdb_identity_of_pdb "$symbols/$pdb")" ]; then
      fail "$pdb is not the PDB of $module_name: $(pdb_identity_of_pdb "$symbols/$pdb"), the module names $(pdb_identity_of_module "$module")"
    fi
  elif [ -n "$link" ]; then
    if [ ! -f "$symbols/$link" ]; then
      fail "the symbols archive lacks $link, the debug file of $module_name"
    elif [ "$(debuglink_crc "$module")" != "$(file_crc "$symbols/$link")" ]; then
      fail "$link is not the debug file of $module_name: CRC $(file_crc "$symbols/$link"), the module names $(debuglink_crc "$module")"
    fi
  else
    fail "$module_name names no symbol file"
  fi
  if i686-w64-mingw32-objdump -h "$module" | grep -q ' \.debug_'; then
    fail "$module_name carries debug information inside"
  fi
done
passed "the symbols archive holds the symbols of every shipped module, none inside the modules"

# The try-out against make demo.
bash "$root/tools/demo.sh" >demo-output.txt 2>&1 || { cat demo-output.txt >&2; stop "make demo's session failed"; }
demo=$root/build/demo
cp "$demo/demo.txt" "$tryout/"
mkdir -p "$tryout/Plugins/Vitrel"
cp "$demo/Plugins/Vitrel/Vitrel.ini" "$tryout/Plugins/Vitrel/"
# As many pictures as the script's last action needs.
pictures=$(awk '$1 ~ /^[0-9]+$/ && $1 + 1 > n { n = $1 + 1 } END { print n }' "$tryout/demo.txt")

export WINEPREFIX=$work/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
end_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap end_wine EXIT
setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>xvfb.display </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s xvfb.display ] && break; sleep 0.1; done
[ -s xvfb.display ] || stop "Xvfb did not start"
export DISPLAY=":$(tr -d '\n' <xvfb.display)"
setsid -w wineboot -i </dev/null >wine-output.txt 2>&1 || true
host_status=0
(cd "$tryout" && setsid -w wine standin_host.exe --pictures "$pictures" --script demo.txt --out .) \
  </dev/null >>wine-output.txt 2>&1 || host_status=$?
end_wine
trap - EXIT
if [ "$host_status" -ne 0 ]; then
  fail "the try-out's host exited with code $host_status (its log: $tryout/host.log, Wine's output: $work/wine-output.txt)"
fi
compared=0
for picture in "$demo"/*.png; do
  picture_name=${picture##*/}
  if [ ! -f "$tryout/$picture_name" ]; then
    fail "the try-out's session wrote no $picture_name"
  elif ! cmp -s "$picture" "$tryout/$picture_name"; then
    fail "$picture_name of the try-out differs from make demo's"
  fi
  compared=$((compared + 1))
done
[ "$compared" -gt 0 ] || fail "make demo wrote no picture"
passed "the try-out, unpacked into an empty folder, gave make demo's $compared pictures in a new Wine prefix"

# The Debian package.
mkdir debroot
dpkg-deb -x "$deb" debroot
plugin_dir=$work/debroot/usr/lib/$multiarch/gstreamer-1.0
elements=$(dpkg-deb -f "$deb" Gstreamer-Elements | tr -d ',')
[ -n "$elements" ] || fail "the package lists no GStreamer element"
# The value of a "  Key   value" line of gst-inspect-1.0's plug-in details.
inspected_field() {
  awk -v key="$1" '$1 == key { $1 = ""; sub(/^ +/, ""); print; exit }' <<<"$2"
}
for element in $elements; do
  inspected=$(GST_PLUGIN_PATH="$plugin_dir" GST_REGISTRY_1_0="$work/deb-registry.bin" gst-inspect-1.0 "$element" 2>&1) \
    || { fail "gst-inspect-1.0 does not find $element in the package"; continue; }
  module=$(inspected_field Filename "$inspected")
  plugin_version=$(inspected_field Version "$inspected")
  license=$(inspected_field License "$inspected")
  [ "$(dirname "$module")" = "$plugin_dir" ] || fail "gst-inspect-1.0 finds $element in '$module', not in the package"
  [ "$plugin_version" = "$version" ] || fail "$element's plug-in has the version '$plugin_version', not $version"
  [ "$license" = "MIT/X11" ] || fail "$element's plug-in has the licence '$license', not MIT/X11"
done
corrected() {
  GST_PLUGIN_PATH="$1" GST_REGISTRY_1_0="$2" gst-launch-1.0 -q videotestsrc num-buffers=1 ! \
    video/x-raw,format=YUY2,width=720,height=576 ! quadrel mask-type=complex param2=20 param4=50 ! \
    filesink location="$3"
}
if ! corrected "$plugin_dir" "$work/deb-registry.bin" deb-picture.yuv >gst-output.txt 2>&1 ||
   ! corrected "$root/build/native/gst-plugins" "$work/build-registry.bin" build-picture.yuv >>gst-output.txt 2>&1; then
  cat gst-output.txt >&2
  fail "the quadrel pipeline failed"
elif ! cmp -s deb-picture.yuv build-picture.yuv; then
  fail "the packaged quadrel's picture differs from the built module's"
fi
if ! apt-get install --simulate "$deb" >apt-output.txt 2>&1; then
  cat apt-output.txt >&2
  fail "apt-get would not install the package"
fi
passed "the package's elements ($elements) are found through GST_PLUGIN_PATH, give the build's picture, and apt would install it"

lintian_status=0
lintian --fail-on error "$deb" >lintian-output.txt 2>/dev/null || lintian_status=$?
sed 's/^/  lintian: /' lintian-output.txt
[ "$lintian_status" -eq 0 ] || fail "lintian reports an error (exit code $lintian_status)"
passed "lintian reports no error (warnings: $(grep -c '^W:' lintian-output.txt || true))"

# The source tarball and the sums of dist/.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  in_tarball=$(tar -tzf "$dist/$name.tar.gz" | grep -v '/$' | LC_ALL=C sort)
  in_commit=$(git -C "$root" ls-tree -r --name-only HEAD | sed "s|^|$name/|" | LC_ALL=C sort)
  [ "$in_tarball" = "$in_commit" ] || fail "the source tarball does not hold the files of the last commit under $name/"
fi
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) || fail "dist/SHA256SUMS does not hold"
passed "the source tarball holds the last commit; dist/SHA256SUMS holds"

echo "release-test: $checks_passed passed, $checks_failed failed"
[ "$checks_failed" -eq 0 ]
