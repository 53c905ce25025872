#!/usr/bin/env bash
# The Debian package installed for real with apt-get, used as a user would (a host loading
# /usr/lib/vst/swirlgate.so, /usr/bin/swirlgate-render rendering a file), then purged. The
# machine is left as it was found, also when a check fails: the package and anything apt-get
# brought in with it are purged on the way out. It will not run where the package, or a file
# it would install, is there already, since purging would then take away what is not ours.
#
#   deb_install.sh DEB PRESET_LIST
set -uo pipefail
. "$(dirname "$0")/common.sh"
artefact_and_presets "Debian package" "$@"
deb=$artefact
package=ksw-swirlgate

[ "$(id -u)" -eq 0 ] || skip_or_fail "installing a package needs root"
command -v apt-get >/dev/null || skip_or_fail "no apt-get: not a Debian system"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null)
case "$status" in
  "" | un*) ;;
  *) echo "REFUSED: $package is already on this machine ($status), installed from elsewhere;" \
       "this test installs and purges it, so it leaves it alone" >&2
     exit 1 ;;
esac
mapfile -t contents < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$')
for path in "${contents[@]}"; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then
    echo "REFUSED: $path is on this machine already and purging the package would remove it" >&2
    exit 1
  fi
done
existing_dirs=()
for path in "${contents[@]}"; do [ -d "$path" ] && existing_dirs+=("$path"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/swirlgate-deb-test.XXXXXX")
# What apt-get would bring in besides the package, to take away again. Only these: other people
# may install packages on this machine meanwhile.
brought_in=$(apt-get -s -q install --no-install-recommends "$deb" 2>/dev/null |
  awk '/^Inst / && $2 != "'"$package"'" { print $2 }')
apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >>"$work/apt.log" 2>&1
}
restore() {
  dpkg-query -W "$package" >/dev/null 2>&1 && apt purge "$package"
  # shellcheck disable=SC2086
  [ -z "$brought_in" ] || apt purge $brought_in
  rm -rf "$work"
}
trap restore EXIT

echo "-- apt-get install $deb" >&2
if ! apt install --no-install-recommends "$deb"; then
  cat "$work/apt.log" >&2
  fail "apt-get install failed"
  finish
fi
expect_eq "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package")" "ii " "package status"

for f in /usr/lib/vst/swirlgate.so /usr/share/swirlgate/ksw-swirlgate-def.fxb \
  /etc/xdg/swirlgate/registry.reg /usr/bin/swirlgate-render /usr/bin/swirlgate-bank \
  /usr/share/man/man1/swirlgate-render.1.gz /usr/share/man/man1/swirlgate-bank.1.gz \
  /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.Debian.gz; do
  [ -f "$f" ] || fail "$f is not installed"
done
grep -qx '"path"="/usr/share/swirlgate"' /etc/xdg/swirlgate/registry.reg ||
  fail "the registry store does not name /usr/share/swirlgate: $(cat /etc/xdg/swirlgate/registry.reg)"
dpkg-query -W -f='${Conffiles}\n' "$package" | grep -q '^ /etc/xdg/swirlgate/registry.reg ' ||
  fail "the registry store is not a conffile"
check_stripped /usr/lib/vst/swirlgate.so /usr/bin/swirlgate-render /usr/bin/swirlgate-bank
man -l /usr/share/man/man1/swirlgate-render.1.gz 2>/dev/null | grep -q -- '--plugin' ||
  fail "the man page of swirlgate-render does not show its options"

# Every library an installed binary needs comes from a package that Depends names, so that apt
# brings it onto a machine that lacks it (this one has them all, so running proves nothing).
depends=$(dpkg-query -W -f='${Depends}' "$package")
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
# ldconfig's name for the package's architecture.
case $(dpkg-deb -f "$deb" Architecture) in
  amd64) abi=x86-64 ;;
  arm64) abi=AArch64 ;;
  *) abi=$(dpkg-deb -f "$deb" Architecture) ;;
esac
for path in "${contents[@]}"; do
  [ -f "$path" ] && [ "$(head -c 4 "$path")" = $'\x7fELF' ] || continue
  for soname in $(readelf -d "$path" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    lib=$(ldconfig -p | awk -v s="$soname" -v abi="$abi" '$1 == s && index($0, abi) { print $NF; exit }')
    owner=$(dpkg -S "$(realpath "$lib" 2>/dev/null)" "$lib" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] || { fail "no package on this machine has $soname, which $path needs"; continue; }
    grep -qxF "$owner" <<<"$depended" ||
      fail "$path needs $soname from $owner, which Depends does not name: $depends"
  done
done

# A user of this machine, with no store of their own: the package's store is the one read.
mkdir -p "$work/home"
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_CONFIG_DIRS SWIRLGATE_REGISTRY_DIR
echo "-- /usr/bin/swirlgate-render with the installed plug-in" >&2
check_installed_use /usr/bin/swirlgate-render /usr/lib/vst/swirlgate.so "$presets" "$work"

echo "-- the live program, its desktop entry, icons, metadata and man page" >&2
check_live_program /usr/share /usr/bin/swirlgate swirlgate /usr/share/man/man1/swirlgate.1.gz \
  "$(artefact_version "$deb")"

echo "-- the LV2 bundle" >&2
lv2=/usr/lib/lv2/swirlgate.lv2
for f in manifest.ttl swirlgate.ttl presets.ttl swirlgate_dsp.so swirlgate_ui.so; do
  [ -f "$lv2/$f" ] || fail "$lv2/$f is not installed"
done
check_stripped "$lv2/swirlgate_dsp.so" "$lv2/swirlgate_ui.so"
command -v lv2info >/dev/null || skip_or_fail "lv2info is not installed (scripts/bootstrap installs lilv-utils)"
described=$(LV2_PATH=/usr/lib/lv2 lv2info urn:brindlemark:ksw-swirlgate 2>&1) || true
grep -q 'Name: *KSW Swirlgate' <<<"$described" ||
  fail "lv2info does not find KSW Swirlgate in /usr/lib/lv2: $(head -n 3 <<<"$described")"

echo "-- the VST 3 bundle" >&2
check_vst3_bundle /usr/lib/vst3/swirlgate.vst3

echo "-- the CLAP edition" >&2
clap=/usr/lib/clap/swirlgate.clap
[ -f "$clap" ] || fail "$clap is not installed"
check_stripped "$clap"
check_clap_scanned "$clap"

echo "-- apt-get purge $package" >&2
apt purge "$package" || fail "apt-get purge failed: $(tail -n 5 "$work/apt.log")"
dpkg-query -W "$package" >/dev/null 2>&1 && fail "dpkg still knows $package after purging"
for path in "${contents[@]}"; do
  [ -e "$path" ] || continue
  if [ -d "$path" ]; then
    printf '%s\n' "${existing_dirs[@]}" | grep -qxF "$path" || fail "folder $path left after purging"
  else
    fail "$path left after purging"
  fi
done

finish
