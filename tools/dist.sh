#!/usr/bin/env bash
# The release files, in dist/ (make dist builds the win32 preset first):
#   vitrel-quadrel-VERSION-win32.zip          the two plug-ins, INSTALL.txt,
#                                             LICENSE.txt and SHA256SUMS
#   vitrel-quadrel-VERSION-win32-tryout.zip   the stand-in host and util.dll
#                                             with the plug-ins, to try them
#   vitrel-quadrel-VERSION-win32-symbols.zip  the shipped modules' symbols
#   gstreamer1.0-quadrel_VERSION_ARCH.deb     the GStreamer plug-ins (dist-deb.sh)
#   vitrel-quadrel-VERSION.tar.gz             the sources of the last commit
#   SHA256SUMS                                the sums of the files above
# The Windows files are those of build/win32/bin, which the tests use.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/win32/bin
dist=dist
stage=build/dist

fail() {
  echo "dist: $*" >&2
  exit 1
}

[ -f build/win32/version.txt ] || fail "build/win32 is not configured: build the win32 preset first (make dist does)"
version=$(cat build/win32/version.txt)
name=vitrel-quadrel-$version
plugins=(X_Vitrel.dll FLT_Quadrel.dll)
for module in "${plugins[@]}" util.dll standin_host.exe; do
  [ -f "$bin/$module" ] || fail "$bin/$module is missing: build the win32 preset first (make dist does)"
done
# Archive times are those of the last commit, so that the same build gives the
# same archives.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

source tools/dist-symbols.sh
# The one symbol file that a module names.
symbols_of() {
  local module=$1 pdb link
  pdb=$(pdb_named_by "$module")
  link=$(debug_link_named_by "$module")
  if [ -n "$pdb" ] && [ -z "$link" ]; then
    echo "$pdb"
  elif [ -z "$pdb" ] && [ -n "$link" ]; then
    echo "$link"
  else
    fail "$module names no symbol file, or two: PDB '$pdb', debug link '$link'"
  fi
}

# A text of packaging/ for Windows users: the version filled in, CR LF line
# ends, and UTF-8 with a byte-order mark, which Notepad reads since Windows XP.
windows_text() {
  { printf '\xef\xbb\xbf'; sed "s/@VERSION@/$version/g; s/\$/\r/" "$1"; } >"$2"
}

# zip_folder FOLDER: FOLDER of the stage into dist/FOLDER.zip, its files dated
# by the last commit and listed in name order.
zip_folder() {
  local folder=$1
  find "$stage/$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$dist/$folder.zip"
  (cd "$stage" && find "$folder" -print | LC_ALL=C sort | TZ=UTC zip -q -X -D "$dist_path/$folder.zip" -@)
}

rm -rf "$stage"
mkdir -p "$stage" "$dist"
dist_path=$(cd "$dist" && pwd)
rm -f "$dist"/vitrel-quadrel-* "$dist"/gstreamer1.0-quadrel_* "$dist/SHA256SUMS"

install_folder=$stage/$name-win32
mkdir -p "$install_folder"
cp "${plugins[@]/#/$bin/}" "$install_folder/"
windows_text packaging/INSTALL.txt "$install_folder/INSTALL.txt"
windows_text LICENSE "$install_folder/LICENSE.txt"
(cd "$install_folder" && sha256sum "${plugins[@]}" INSTALL.txt LICENSE.txt >SHA256SUMS)
zip_folder "$name-win32"

# The try-out: the layout that the stand-in host loads from.
tryout=$stage/$name-win32-tryout
mkdir -p "$tryout/Plugins"
cp "$bin/standin_host.exe" "$bin/util.dll" "$tryout/"
cp "${plugins[@]/#/$bin/}" "$tryout/Plugins/"
windows_text packaging/tryout-README.txt "$tryout/README.txt"
windows_text LICENSE "$tryout/LICENSE.txt"
zip_folder "$name-win32-tryout"

symbols=$stage/$name-win32-symbols
mkdir -p "$symbols"
for module in "${plugins[@]}" util.dll standin_host.exe; do
  file=$(symbols_of "$bin/$module")
  [ -f "$bin/$file" ] || fail "$bin/$file, the symbols of $module, is missing"
  cp "$bin/$file" "$symbols/"
done
zip_folder "$name-win32-symbols"

bash tools/dist-deb.sh "$dist" >/dev/null

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git archive --format=tar.gz --prefix="$name/" -o "$dist/$name.tar.gz" HEAD
  [ -z "$(git status --porcelain)" ] \
    || echo "dist: the source tarball holds the last commit, without the changes not committed" >&2
else
  echo "dist: not a git checkout: no source tarball" >&2
fi

(cd "$dist" && sha256sum "$name"* gstreamer1.0-quadrel_"$version"_*.deb >SHA256SUMS)
echo "dist: the release files of version $version:"
(cd "$dist" && ls -l --time-style=+ "$name"* gstreamer1.0-quadrel_"$version"_*.deb SHA256SUMS | awk '{printf "  %-48s %9d bytes\n", $NF, $5}')
