#!/usr/bin/env bash
# The Debian package of the GStreamer plug-ins, gstreamer1.0-quadrel_VERSION_ARCH.deb,
# in the folder given (default dist/). The modules are built in build/deb, the
# native preset under the prefix /usr, and installed as CMake installs them;
# Debian's tools make the package: dpkg-shlibdeps computes its dependencies,
# GStreamer's gst-codec-info lists its elements (as dh_gstscancodecs does),
# dpkg-gencontrol writes its control file and dpkg-deb builds it.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:-dist}
jobs=${JOBS:-4}
package=gstreamer1.0-quadrel
build=build/deb
work=build/dist/deb
root=$work/debian/$package
maintainer='The Vitrel and Quadrel developers <developers@vitrel.example>'

fail() {
  echo "dist-deb: $*" >&2
  exit 1
}

log=$build/dist-deb.log
mkdir -p "$build"
cmake --preset native -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >"$log" 2>&1 \
  || { cat "$log" >&2; fail "the configuration of $build failed"; }
cmake --build "$build" -j "$jobs" --target gst_plugins >"$log" 2>&1 \
  || { cat "$log" >&2; fail "the build of the plug-ins in $build failed"; }
version=$(cat "$build/version.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
plugins=$root/usr/lib/$multiarch/gstreamer-1.0
doc=$root/usr/share/doc/$package
# Dates in the package are those of the last commit, so that the same sources
# give the same package.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

rm -rf "$work"
mkdir -p "$work/debian" "$dist"
DESTDIR="$PWD/$root" cmake --install "$build" --component gstreamer >/dev/null
modules=("$plugins"/*.so)
[ -f "${modules[0]}" ] || fail "the install put no plug-in into ${plugins#"$root"}"
# As Debian strips shared objects; the dynamic symbols stay.
strip --remove-section=.comment --remove-section=.note --strip-unneeded "${modules[@]}"

# The copyright file in Debian's machine-readable form, with the licence of
# LICENSE (its text from the permission notice on, each line indented and
# blank lines as " ."), and a changelog entry for this version.
install -d "$doc"
license_text=$(sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /')
awk -v text="$license_text" '$0 == "@LICENSE_TEXT@" {print text; next} {print}' \
  packaging/debian/copyright.in >"$doc/copyright"
{
  echo "vitrel-quadrel ($version) unstable; urgency=medium"
  echo
  echo "  * Vitrel and Quadrel $version: the GStreamer plug-ins of this release."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$work/debian/changelog"
gzip -9n <"$work/debian/changelog" >"$doc/changelog.gz"
cp packaging/debian/control "$work/debian/control"
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
# The control area: dpkg-shlibdeps finds the package's root by it.
mkdir -p "$root/DEBIAN"

(
  cd "$work"
  dpkg-shlibdeps -Tdebian/substvars "${modules[@]#"$work/"}"
  GST_REGISTRY_1_0="$PWD/gst-registry.bin" GST_PLUGIN_SYSTEM_PATH_1_0='' GST_PLUGIN_PATH_1_0='' \
    "/usr/lib/$multiarch/gstreamer1.0/gstreamer-1.0/gst-codec-info-1.0" "${modules[@]#"$work/"}" >>debian/substvars
  grep -q '^gstreamer:Elements=.' debian/substvars || fail "gst-codec-info found no element in the modules"
  dpkg-gencontrol -p"$package" -P"debian/$package" -v"$version"
  (cd "debian/$package" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
) || fail "making the control files failed"

deb=$dist/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
