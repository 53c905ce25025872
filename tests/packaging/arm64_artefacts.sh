#!/usr/bin/env bash
# The 64-bit ARM artefacts (ARCH=arm64 scripts/package) on this x86-64 machine:
#   - the arm64 Debian package, unpacked into a root of its own, has every file where ARM hosts
#     look, as AArch64 binaries; its tool, run by qemu with that root as the machine's files,
#     finds the installed plug-in and its bank and renders through it, and Debian's own ARM
#     lv2info finds the LV2 edition there; its live program, under qemu, says what the x86-64
#     one says (--help, --midi-map), its man page shows all of that, its desktop entry, icons
#     and metadata are where ARM desktops look, and its Depends name libjack and liblo;
#   - the aarch64 tarball holds AArch64 binaries (the live program among them) and its desktop
#     files, and names its architecture, and its install.sh
#     refuses this machine in one line, copying nothing; the x86_64 one refuses an ARM machine
#     and a 32-bit system on a 64-bit processor the same way.
#
#   arm64_artefacts.sh ARM64_DEB ARM64_TARBALL X86_64_TARBALL PRESET_LIST LV2INFO
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: $0 ARM64_DEB ARM64_TARBALL X86_64_TARBALL PRESET_LIST LV2INFO" >&2; exit 2; }
. "$(dirname "$0")/common.sh"
deb=$(realpath -m "$1") arm_tarball=$(realpath -m "$2") x86_tarball=$(realpath -m "$3")
presets=$(realpath -m "$4") lv2info=$5
require_file "$deb" "the arm64 Debian package (ARCH=arm64 scripts/package makes it)"
require_file "$arm_tarball" "the aarch64 tarball (ARCH=arm64 scripts/package makes it)"
require_file "$x86_tarball" "the x86_64 tarball (scripts/package makes it)"
qemu=$(command -v qemu-aarch64-static) ||
  skip_or_fail "no qemu-aarch64-static (scripts/bootstrap installs qemu-user-static)"
unset XDG_CONFIG_HOME XDG_DATA_HOME SWIRLGATE_REGISTRY_DIR

work=$(mktemp -d "${TMPDIR:-/tmp}/swirlgate-arm64-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# check_aarch64 FILE...: 64-bit little-endian ELF files for AArch64 (machine 183) whose load
# segments are aligned for 16 KiB pages, stripping included.
check_aarch64() {
  local f a aligns
  for f in "$@"; do
    [ "$(head -c 6 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c460201 ] || { fail "$f is no 64-bit ELF file"; continue; }
    expect_eq "$(od -An -tu2 -j18 -N2 "$f" | tr -d ' ')" 183 "the ELF machine of $f"
    aligns=$(readelf -lW "$f" | awk '$1 == "LOAD" { print $NF }')
    [ -n "$aligns" ] || fail "$f has no load segments"
    for a in $aligns; do
      [ $((a)) -ge 16384 ] || fail "$f has a load segment aligned to $a, less than 16 KiB"
    done
  done
}

echo "-- the arm64 Debian package" >&2
expect_eq "$(dpkg-deb -f "$deb" Architecture)" arm64 "the package's architecture"
root=$work/root
dpkg -x "$deb" "$root" || { fail "dpkg -x cannot unpack $deb"; finish; }
binaries=(usr/lib/vst/swirlgate.so usr/lib/vst3/swirlgate.vst3/Contents/aarch64-linux/swirlgate.so
  usr/lib/clap/swirlgate.clap usr/lib/lv2/swirlgate.lv2/swirlgate_dsp.so
  usr/lib/lv2/swirlgate.lv2/swirlgate_ui.so usr/bin/swirlgate-render usr/bin/swirlgate-bank
  usr/bin/swirlgate)
for f in "${binaries[@]}" usr/lib/lv2/swirlgate.lv2/manifest.ttl \
  usr/lib/vst3/swirlgate.vst3/Contents/Resources/moduleinfo.json \
  usr/share/swirlgate/ksw-swirlgate-def.fxb etc/xdg/swirlgate/registry.reg; do
  [ -f "$root/$f" ] || fail "the package has no /$f"
done
check_aarch64 "${binaries[@]/#/$root/}"
# The live program links the JACK and OSC libraries, which dpkg-shlibdeps must have found.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libjack liblo7; do
  grep -qE "(^|, |\| )$lib[-a-z0-9.]* " <<<"$depends" || fail "the package's Depends name no $lib: $depends"
done
[ -z "$(find "$root" -path '*x86_64*')" ] || fail "the arm64 package holds x86-64 paths: $(find "$root" -path '*x86_64*')"

# The unpacked root stands in for the ARM machine's files: qemu looks there first, so the tool
# finds /usr/lib/vst/swirlgate.so and the system store as an ARM machine with the package would.
tool=$work/swirlgate-render
printf '#!/bin/sh\nexec timeout -k 5 300 "%s" -cpu cortex-a72 -L "%s" "%s" "$@"\n' \
  "$qemu" "$root" "$root/usr/bin/swirlgate-render" >"$tool"
chmod +x "$tool"
mkdir -p "$work/use" "$work/home"
# The tool looks for /usr/lib/vst/swirlgate.so; qemu names the file it found there by its place
# under the root.
HOME=$work/home check_installed_use "$tool" "$root/usr/lib/vst/swirlgate.so" "$presets" "$work/use"
if [ -x "$lv2info" ]; then
  described=$(timeout -k 5 120 "$qemu" -L "$root" "$lv2info" urn:brindlemark:ksw-swirlgate 2>&1)
  grep -q 'Name: *KSW Swirlgate' <<<"$described" ||
    fail "Debian's ARM lv2info does not find KSW Swirlgate in /usr/lib/lv2: $(head -n 3 <<<"$described")"
else
  skip_or_fail "no $lv2info (scripts/bootstrap unpacks lilv-utils:arm64)"
fi

echo "-- the arm64 package's live program, under qemu" >&2
# Nothing the program prints depends on the processor: it prints, byte for byte, what the
# x86-64 one of this release prints.
tar -C "$work" -xzf "$x86_tarball" || { fail "cannot unpack $x86_tarball"; finish; }
x86_unpacked=$work/$(basename "$x86_tarball" .tar.gz)
live=$work/swirlgate
printf '#!/bin/sh\nexec timeout -k 5 120 "%s" -cpu cortex-a72 -L "%s" "%s" "$@"\n' \
  "$qemu" "$root" "$root/usr/bin/swirlgate" >"$live"
chmod +x "$live"
HOME=$work/home check_live_program "$root/usr/share" "$live" swirlgate \
  "$root/usr/share/man/man1/swirlgate.1.gz" "$(artefact_version "$deb")"
for option in --help --midi-map --version; do
  arm=$(HOME=$work/home "$live" "$option" 2>&1) || fail "the ARM swirlgate $option failed: $arm"
  x86=$(HOME=$work/home "$x86_unpacked/bin/swirlgate" "$option" 2>&1) ||
    fail "the x86-64 swirlgate $option failed: $x86"
  [ -n "$arm" ] || fail "the ARM swirlgate $option printed nothing"
  [ "$arm" = "$x86" ] || fail "the ARM swirlgate $option differs from the x86-64 one:
$(diff <(echo "$x86") <(echo "$arm") | head -n 10)"
done

echo "-- the aarch64 tarball" >&2
tar -C "$work" -xzf "$arm_tarball" || { fail "cannot unpack $arm_tarball"; finish; }
unpacked=$work/$(basename "$arm_tarball" .tar.gz)
check_aarch64 "$unpacked"/vst/swirlgate.so "$unpacked"/clap/swirlgate.clap "$unpacked"/bin/* \
  "$unpacked"/vst3/swirlgate.vst3/Contents/aarch64-linux/swirlgate.so "$unpacked"/lv2/swirlgate.lv2/*.so
for f in applications/$app_id.desktop metainfo/$app_id.metainfo.xml \
  icons/hicolor/48x48/apps/$app_id.png; do
  [ -f "$unpacked/share/$f" ] || fail "the aarch64 tarball has no share/$f"
done
check_stripped "$unpacked"/vst/*.so "$unpacked"/clap/*.clap "$unpacked"/bin/*
grep -q '^KSW Swirlgate .* for Linux on aarch64$' "$unpacked/INSTALL" ||
  fail "INSTALL does not name aarch64: $(head -n 1 "$unpacked/INSTALL")"

# install_refuses WHAT UNPACKED MESSAGE [FAKE_UNAME FAKE_LONG_BIT]: install.sh exits with an
# error and MESSAGE, one line, and the home stays empty.
install_refuses() {
  local what=$1 unpacked=$2 message=$3 home fake
  home=$(mktemp -d "$work/home.XXXXXX") fake=$(mktemp -d "$work/fake.XXXXXX")
  if [ $# -gt 3 ]; then
    printf '#!/bin/sh\necho %s\n' "$4" >"$fake/uname"
    printf '#!/bin/sh\necho %s\n' "$5" >"$fake/getconf"
    chmod +x "$fake/uname" "$fake/getconf"
  fi
  if env -i HOME="$home" PATH="$fake:/usr/bin:/bin" "$unpacked/install.sh" >/dev/null 2>"$work/err"; then
    fail "$what: install.sh installed"
  fi
  expect_eq "$(cat "$work/err")" "install.sh: this archive is KSW Swirlgate for $message." \
    "$what: what install.sh said"
  expect_eq "$(cd "$home" && find . -mindepth 1 | head -n 3)" "" "$what: what install.sh put into the home"
}
if [ "$(uname -m)" = x86_64 ]; then
  install_refuses "the aarch64 archive on this machine" "$unpacked" \
    "aarch64 Linux, and this machine is x86_64"
fi
install_refuses "the aarch64 archive on a 32-bit ARM system" "$unpacked" \
  "aarch64 Linux, and this machine is aarch64 with a 32-bit system" aarch64 32
install_refuses "the x86_64 archive on an ARM machine" "$x86_unpacked" \
  "x86_64 Linux, and this machine is aarch64" aarch64 64
install_refuses "the x86_64 archive on a 32-bit system" "$x86_unpacked" \
  "x86_64 Linux, and this machine is x86_64 with a 32-bit system" x86_64 32
finish
