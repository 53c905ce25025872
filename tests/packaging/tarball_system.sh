#!/usr/bin/env bash
# The Linux tarball installed machine-wide, as root: install.sh --system, the installed tool in
# /usr/local/bin finding and using the plug-in in /usr/local/lib/vst through the system's
# registry store, then uninstall.sh --system, after which the machine is as it was. It will not
# run where any of those files is there already, since uninstalling would then take it away.
#
#   tarball_system.sh TARBALL PRESET_LIST
set -uo pipefail
. "$(dirname "$0")/common.sh"
artefact_and_presets "tarball" "$@"
tarball=$artefact
[ "$(id -u)" -eq 0 ] || skip_or_fail "installing for the whole machine needs root"

ours=(/usr/local/lib/vst/swirlgate.so /usr/local/lib/vst/ksw-swirlgate-def.fxb
  /usr/local/bin/swirlgate-render /usr/local/bin/swirlgate-bank
  /usr/local/share/man/man1/swirlgate-render.1 /usr/local/share/man/man1/swirlgate-bank.1
  /usr/local/lib/lv2/swirlgate.lv2 /usr/local/lib/vst3/swirlgate.vst3
  /usr/local/lib/clap/swirlgate.clap /usr/local/share/ksw-swirlgate /etc/xdg/swirlgate/registry.reg
  /usr/local/bin/swirlgate /usr/local/share/man/man1/swirlgate.1
  /usr/local/share/applications/$app_id.desktop /usr/local/share/metainfo/$app_id.metainfo.xml)
for size in $icon_sizes; do ours+=("/usr/local/share/icons/hicolor/${size}x$size/apps/$app_id.png"); done
for path in "${ours[@]}"; do
  if [ -e "$path" ]; then
    echo "REFUSED: $path is on this machine already and uninstalling would remove it" >&2
    exit 1
  fi
done
folders=(/usr/local/lib/vst /usr/local/bin /usr/local/share/man/man1 /usr/local/share/man
  /usr/local/lib/lv2 /usr/local/lib/vst3 /usr/local/lib/clap /etc/xdg/swirlgate /etc/xdg
  /usr/local/share/applications /usr/local/share/metainfo /usr/local/share/icons
  /usr/local/share/icons/hicolor)
for size in $icon_sizes; do
  folders+=("/usr/local/share/icons/hicolor/${size}x$size" "/usr/local/share/icons/hicolor/${size}x$size/apps")
done
existed=()
for d in "${folders[@]}"; do [ -d "$d" ] && existed+=("$d"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/swirlgate-tarball-system.XXXXXX")
cleanup() {
  [ -f /usr/local/share/ksw-swirlgate/installed ] &&
    "$work/unpacked/uninstall.sh" --system >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/unpacked" "$work/home" "$work/use"
tar -C "$work/unpacked" --strip-components=1 -xzf "$tarball" || { fail "cannot unpack"; finish; }

echo "-- install.sh --system" >&2
"$work/unpacked/install.sh" --system >"$work/install.log" 2>&1 ||
  fail "install.sh --system failed: $(cat "$work/install.log")"
grep -qxF '"path"="/usr/local/lib/vst"' /etc/xdg/swirlgate/registry.reg 2>/dev/null ||
  fail "the system's store does not name /usr/local/lib/vst"
[ -f /usr/local/share/man/man1/swirlgate-render.1 ] || fail "no man page in /usr/local/share/man"
check_vst3_bundle /usr/local/lib/vst3/swirlgate.vst3
[ -f /usr/local/lib/clap/swirlgate.clap ] || fail "no swirlgate.clap in /usr/local/lib/clap"

echo "-- the live program, in the menu by its full path" >&2
HOME=$work/home check_live_program /usr/local/share /usr/local/bin/swirlgate /usr/local/bin/swirlgate \
  /usr/local/share/man/man1/swirlgate.1 "$(artefact_version "$tarball")"

echo "-- /usr/local/bin/swirlgate-render, for a user with no store of their own" >&2
HOME=$work/home XDG_CONFIG_HOME='' XDG_CONFIG_DIRS='' SWIRLGATE_REGISTRY_DIR='' \
  check_installed_use /usr/local/bin/swirlgate-render /usr/local/lib/vst/swirlgate.so \
  "$presets" "$work/use"

echo "-- uninstall.sh --system" >&2
"$work/unpacked/uninstall.sh" --system >"$work/uninstall.log" 2>&1 ||
  fail "uninstall.sh --system failed: $(cat "$work/uninstall.log")"
for path in "${ours[@]}"; do [ ! -e "$path" ] || fail "$path left after uninstalling"; done
for d in "${folders[@]}"; do
  if printf '%s\n' "${existed[@]}" | grep -qxF "$d"; then
    [ -d "$d" ] || fail "$d, which was there before, was removed"
  else
    [ ! -e "$d" ] || fail "$d, made by the install, left after uninstalling"
  fi
done

finish
