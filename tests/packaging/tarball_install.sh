#!/usr/bin/env bash
# The Linux tarball as a user without root installs it: unpacked, install.sh (twice) into a
# home of its own that already holds some of the user's things, the installed tool finding and
# using the installed plug-in, then uninstall.sh, after which the home is as it was.
#
#   tarball_install.sh TARBALL PRESET_LIST
set -uo pipefail
. "$(dirname "$0")/common.sh"
artefact_and_presets "tarball" "$@"
tarball=$artefact
unset XDG_CONFIG_HOME XDG_DATA_HOME SWIRLGATE_REGISTRY_DIR

work=$(mktemp -d "${TMPDIR:-/tmp}/swirlgate-tarball-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -C "$work" -xzf "$tarball" || { fail "cannot unpack $tarball"; finish; }
name=$(basename "$tarball" .tar.gz)
unpacked=$work/$name
for f in install.sh uninstall.sh INSTALL LICENSE vst/swirlgate.so vst/ksw-swirlgate-def.fxb \
  clap/swirlgate.clap bin/swirlgate-render bin/swirlgate-bank man/man1/swirlgate-render.1 man/man1/swirlgate-bank.1 \
  bin/swirlgate man/man1/swirlgate.1 share/applications/com.brindlemark.swirlgate.desktop \
  share/metainfo/com.brindlemark.swirlgate.metainfo.xml; do
  [ -e "$unpacked/$f" ] || fail "the tarball has no $name/$f"
done
check_stripped "$unpacked"/vst/*.so "$unpacked"/clap/*.clap "$unpacked"/bin/*

# The user's own things, which installing and uninstalling must leave as they are: another
# plug-in, another tool, and a registry store an earlier install from source wrote.
home=$work/home
mkdir -p "$home/.vst" "$home/.local/bin" "$home/.config/swirlgate" "$home/.clap"
echo other >"$home/.vst/other-plugin.so"
echo other >"$home/.clap/other-plugin.clap"
echo other >"$home/.local/bin/other-tool"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\brindlemark\\Swirlgate1]\n"path"="/opt/old"\n' \
  >"$home/.config/swirlgate/registry.reg"
snapshot() { (cd "$home" && find . -printf '%y %p %s\n' | sort && cat .config/swirlgate/registry.reg 2>/dev/null); }
before=$(snapshot)

as_user() {
  env -i HOME="$home" PATH="$home/.local/bin:/usr/bin:/bin" TMPDIR="$work" "$@"
}

echo "-- install.sh, twice" >&2
as_user "$unpacked/install.sh" >"$work/install.log" 2>&1 || fail "install.sh failed: $(cat "$work/install.log")"
first=$(snapshot)
as_user "$unpacked/install.sh" >"$work/install.log" 2>&1 || fail "install.sh again failed: $(cat "$work/install.log")"
expect_eq "$(snapshot)" "$first" "the home after installing a second time"
for f in .vst/swirlgate.so .vst/ksw-swirlgate-def.fxb .local/bin/swirlgate-render \
  .local/bin/swirlgate-bank .local/share/man/man1/swirlgate-render.1 \
  .local/share/man/man1/swirlgate-bank.1 .clap/swirlgate.clap; do
  [ -f "$home/$f" ] || fail "~/$f is not installed"
done
check_clap_scanned "$home/.clap/swirlgate.clap"
grep -qxF "\"path\"=\"$home/.vst\"" "$home/.config/swirlgate/registry.reg" ||
  fail "the user's store does not name ~/.vst: $(cat "$home/.config/swirlgate/registry.reg")"
for f in manifest.ttl swirlgate.ttl presets.ttl swirlgate_dsp.so swirlgate_ui.so; do
  [ -f "$home/.lv2/swirlgate.lv2/$f" ] || fail "~/.lv2/swirlgate.lv2/$f is not installed"
done
command -v lv2info >/dev/null || skip_or_fail "lv2info is not installed (scripts/bootstrap installs lilv-utils)"
described=$(as_user env LV2_PATH="$home/.lv2" lv2info urn:brindlemark:ksw-swirlgate 2>&1) || true
grep -q 'Name: *KSW Swirlgate' <<<"$described" ||
  fail "lv2info does not find KSW Swirlgate in ~/.lv2: $(head -n 3 <<<"$described")"

check_vst3_bundle "$home/.vst3/swirlgate.vst3"

echo "-- the live program, in the menu by its full path" >&2
HOME=$home check_live_program "$home/.local/share" "$home/.local/bin/swirlgate" \
  "$home/.local/bin/swirlgate" "$home/.local/share/man/man1/swirlgate.1" "$(artefact_version "$tarball")"

echo "-- the installed tool with the installed plug-in" >&2
mkdir -p "$work/use"
HOME=$home check_installed_use "$home/.local/bin/swirlgate-render" "$home/.vst/swirlgate.so" \
  "$presets" "$work/use"

echo "-- uninstall.sh" >&2
as_user "$unpacked/uninstall.sh" >"$work/uninstall.log" 2>&1 ||
  fail "uninstall.sh failed: $(cat "$work/uninstall.log")"
expect_eq "$(snapshot)" "$before" "the home after uninstalling"
as_user "$unpacked/uninstall.sh" >"$work/uninstall.log" 2>&1 ||
  fail "uninstall.sh with nothing installed failed: $(cat "$work/uninstall.log")"

echo "-- install.sh into an empty home, removed by the copy it keeps" >&2
rm -rf "$home"
mkdir -p "$home"
as_user "$unpacked/install.sh" >"$work/install.log" 2>&1 || fail "install.sh failed: $(cat "$work/install.log")"
as_user "$home/.local/share/ksw-swirlgate/uninstall.sh" >"$work/uninstall.log" 2>&1 ||
  fail "the kept uninstall.sh failed: $(cat "$work/uninstall.log")"
expect_eq "$(cd "$home" && find . | sort)" "." "an empty home after uninstalling"

echo "-- a home whose icon theme has a cache, which install and uninstall keep true" >&2
command -v gtk-update-icon-cache >/dev/null ||
  skip_or_fail "gtk-update-icon-cache is not installed (scripts/bootstrap installs it)"
rm -rf "$home"
theme=$home/.local/share/icons/hicolor
mkdir -p "$theme/48x48/apps"
cp "$unpacked/share/icons/hicolor/48x48/apps/$app_id.png" "$theme/48x48/apps/other-app.png"
gtk-update-icon-cache -q -t -f "$theme"
as_user "$unpacked/install.sh" >"$work/install.log" 2>&1 || fail "install.sh failed: $(cat "$work/install.log")"
grep -qaF "$app_id" "$theme/icon-theme.cache" || fail "the icon cache does not list $app_id after installing"
as_user "$unpacked/uninstall.sh" >"$work/uninstall.log" 2>&1 || fail "uninstall.sh failed: $(cat "$work/uninstall.log")"
! grep -qaF "$app_id" "$theme/icon-theme.cache" || fail "the icon cache still lists $app_id after uninstalling"
grep -qaF other-app "$theme/icon-theme.cache" || fail "the icon cache lost the other icon"

echo "-- a home whose path a desktop entry must quote, then uninstall.sh" >&2
odd_home=$work/my\ \$home
mkdir -p "$odd_home"
env -i HOME="$odd_home" PATH=/usr/bin:/bin TMPDIR="$work" "$unpacked/install.sh" >"$work/install.log" 2>&1 ||
  fail "install.sh into $odd_home failed: $(cat "$work/install.log")"
# Quoted as an argument ("..." with \$), then the backslash doubled as in every string value.
check_desktop_entry "$odd_home/.local/share/applications/com.brindlemark.swirlgate.desktop" \
  "\"$work/my \\\\\$home/.local/bin/swirlgate\""
env -i HOME="$odd_home" PATH=/usr/bin:/bin TMPDIR="$work" "$unpacked/uninstall.sh" >"$work/uninstall.log" 2>&1 ||
  fail "uninstall.sh from $odd_home failed: $(cat "$work/uninstall.log")"
expect_eq "$(cd "$odd_home" && find . | sort)" "." "the quoted home after uninstalling"

echo "-- an install that fails halfway (tools that cannot run here), then uninstall.sh" >&2
rm -rf "$home"
mkdir -p "$home"
before=$(snapshot)
printf '#!/bin/sh\necho "error while loading shared libraries" >&2\nexit 127\n' >"$unpacked/bin/swirlgate-bank"
if as_user "$unpacked/install.sh" >"$work/install.log" 2>&1; then
  fail "install.sh succeeded although swirlgate-bank could not run"
fi
grep -q 'INSTALL lists the libraries' "$work/install.log" || fail "no hint at the cause: $(cat "$work/install.log")"
as_user "$unpacked/uninstall.sh" >"$work/uninstall.log" 2>&1 ||
  fail "uninstall.sh after a failed install failed: $(cat "$work/uninstall.log")"
expect_eq "$(snapshot)" "$before" "the home after a failed install and uninstall.sh"

finish
