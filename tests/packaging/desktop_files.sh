#!/usr/bin/env bash
# The live program's desktop entry, icons and AppStream metadata as the build makes them, before
# any package: the validators pass and the icons are what the theme's folders say.
#   desktop_files.sh SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/common.sh"
[ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR VERSION" >&2; exit 2; }
source_dir=$1 build=$2/packaging/linux version=$3

check_desktop_entry "$source_dir/packaging/linux/$app_id.desktop" swirlgate
check_icons "$build/icons/hicolor"
check_metainfo "$build/$app_id.metainfo.xml" "$version"
grep -qF "date=\"$(date -u -d "$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$source_dir/packaging/debian/changelog")" +%F)\"" \
  "$build/$app_id.metainfo.xml" || fail "the metadata's release date is not the changelog's"
finish
