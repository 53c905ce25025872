# What the packaging tests share: checks that report every failure and go on, and the skip
# that CI turns into a failure. Sourced, not run.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect_eq ACTUAL EXPECTED WHAT
expect_eq() {
  [ "$1" = "$2" ] && return 0
  fail "$3: got [$1], expected [$2]"
  return 1
}
# ctest shows status 77 as a skip; in CI, where everything is built and installed, it fails.
skip_or_fail() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL (CI): $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}
require_file() { [ -e "$1" ] || skip_or_fail "no $1: $2"; }
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed" >&2
  exit 0
}

# The installed tool as a user runs it, without --plugin: it must find the installed plug-in,
# which loads with no message and the 32 shipped programs, and render a file through it.
#   check_installed_use TOOL PLUGIN PRESET_LIST WORKDIR
check_installed_use() {
  local tool=$1 plugin=$2 presets=$3 work=$4 listing names log=$4/messages.log
  rm -f "$log"
  listing=$(cd "$work" && SWIRLGATE_MESSAGE_LOG=$log "$tool" --list 2>"$work/list.err")
  expect_eq "$(head -n 1 <<<"$listing")" "$plugin" "the plug-in $tool finds"
  [ ! -s "$log" ] || fail "the installed plug-in showed messages: $(cat "$log")"
  [ ! -s "$work/list.err" ] || fail "$tool --list said: $(cat "$work/list.err")"
  expect_eq "$(sed -n 's/^  programs *//p' <<<"$listing")" "32 (current 0)" "programs listed"
  names=$(sed -n '/^  programs/,$ s/^ *[0-9][0-9]*  \(.*\)$/\1/p' <<<"$listing")
  expect_eq "$names" "$(sed -n 's/^\[\(.*\)\]$/\1/p' "$presets")" "program names of the installed plug-in"

  sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 1 sawtooth 220 gain -6 2>/dev/null ||
    { fail "sox could not make a test file"; return; }
  rm -f "$work/out.wav"
  (cd "$work" && SWIRLGATE_MESSAGE_LOG=$log "$tool" --quiet --program 5 in.wav out.wav) ||
    fail "$tool could not render a file"
  [ ! -s "$log" ] || fail "rendering showed messages: $(cat "$log")"
  expect_eq "$(soxi -c "$work/out.wav" 2>/dev/null)" 2 "channels of the rendered file"
  expect_eq "$(soxi -s "$work/out.wav" 2>/dev/null)" 44100 "frames of the rendered file"
  # The phaser changes the sound: the difference from the input is far from silent.
  local rms
  rms=$(sox -m -v 1 "$work/in.wav" -v -1 "$work/out.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
  awk -v r="${rms:-0}" 'BEGIN { exit !(r > 0.01) }' ||
    fail "the rendered file is the input unchanged (difference RMS ${rms:-none})"
}

# No file in the list carries a symbol table or debug information.
check_stripped() {
  local f
  for f in "$@"; do
    if readelf -S "$f" 2>/dev/null | grep -qE '\.(symtab|debug_[a-z]+) '; then
      fail "$f is not stripped"
    fi
  done
}

# What each install test of a Linux artefact is given: ARTEFACT PRESET_LIST. Sets artefact and
# presets, both absolute.
#   artefact_and_presets WHAT "$@"
artefact_and_presets() {
  local what=$1
  shift
  [ $# -eq 2 ] || { echo "usage: $0 ${what^^} PRESET_LIST" >&2; exit 2; }
  artefact=$(realpath -m "$1") presets=$(realpath -m "$2")
  require_file "$artefact" "the $what (scripts/package makes it)"
}

# check_vst3_bundle BUNDLE: the Linux module and moduleinfo.json installed and stripped, and
# Ardour's VST 3 scanner, where it is installed, finding the effect in it.
check_vst3_bundle() {
  local bundle=$1 scanner=/usr/lib/ardour7/ardour-vst3-scanner scan_home
  local module=Contents/$(uname -m)-linux/swirlgate.so
  for f in "$module" Contents/Resources/moduleinfo.json; do
    [ -f "$bundle/$f" ] || fail "$bundle/$f is not installed"
  done
  check_stripped "$bundle/$module"
  [ -x "$scanner" ] || return 0
  local scanned
  scan_home=$(mktemp -d "${TMPDIR:-/tmp}/swirlgate-vst3-scan.XXXXXX")
  scanned=$(HOME=$scan_home XDG_CACHE_HOME=$scan_home/cache LD_LIBRARY_PATH=/usr/lib/ardour7 \
    "$scanner" -f "$bundle" 2>&1)
  grep -q 'Found Plugin: KSW Swirlgate' <<<"$scanned" ||
    fail "Ardour's VST 3 scanner does not find KSW Swirlgate in $bundle: $scanned"
  rm -rf "$scan_home"
}

# What a real CLAP host's scanner makes of an installed swirlgate.clap: Qtractor's lists it as
# one stereo plug-in with its editor. Skipped where Qtractor is not installed.
check_clap_scanned() {
  local scanner=/usr/lib/$(uname -m)-linux-gnu/qtractor/qtractor_plugin_scan line
  [ -x "$scanner" ] || skip_or_fail "no $scanner (scripts/bootstrap installs qtractor)"
  line=$(echo "CLAP:$1" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>/dev/null)
  case "$line" in
    "CLAP|KSW Swirlgate|2:2|"*"|GUI"*"|$1|"*) ;;
    *) fail "Qtractor's scanner does not list $1 as KSW Swirlgate, 2:2, with its GUI: $line" ;;
  esac
}

# ---- The live program as desktops see it ------------------------------------------------------
app_id=com.brindlemark.swirlgate
icon_sizes="16 22 24 32 48 64 128 256"

# The version in an artefact's name: ksw-swirlgate_1.0.0-1_amd64.deb, ksw-swirlgate-1.0.0-linux-...
artefact_version() { basename "$1" | sed -n 's/^ksw-swirlgate[_-]\([0-9][0-9.]*[0-9]\)[-_].*/\1/p'; }

# check_desktop_entry FILE EXEC: desktop-file-validate finds nothing wrong (hints aside), and
# the entry starts EXEC (as the Exec key writes it) and names the program's icon.
check_desktop_entry() {
  local file=$1 exec=$2 said
  [ -f "$file" ] || { fail "$file is not installed"; return; }
  command -v desktop-file-validate >/dev/null ||
    skip_or_fail "desktop-file-validate is not installed (scripts/bootstrap installs desktop-file-utils)"
  said=$(desktop-file-validate "$file" 2>&1 | grep -v ': hint: ')
  [ -z "$said" ] || fail "desktop-file-validate $file: $said"
  expect_eq "$(sed -n 's/^Exec=//p' "$file")" "$exec" "Exec of $file"
  expect_eq "$(sed -n 's/^Icon=//p' "$file")" "$app_id" "Icon of $file"
}

# check_icons HICOLOR: a PNG of each size in the size's own folder of the theme.
check_icons() {
  local size file header
  for size in $icon_sizes; do
    file=$1/${size}x$size/apps/$app_id.png
    [ -f "$file" ] || { fail "$file is not installed"; continue; }
    # The signature, then IHDR's width and height, big-endian.
    header=$(od -An -tx1 -N24 "$file" | tr -d ' \n')
    expect_eq "${header:0:16}" 89504e470d0a1a0a "PNG signature of $file"
    expect_eq "$((16#${header:32:8}))x$((16#${header:40:8}))" "${size}x$size" "size of $file"
  done
}

# check_metainfo FILE VERSION: appstreamcli finds no error or warning (pedantic included; no
# network), and the metadata launches the desktop entry and names this release.
check_metainfo() {
  local file=$1 version=$2 said
  [ -f "$file" ] || { fail "$file is not installed"; return; }
  command -v appstreamcli >/dev/null ||
    skip_or_fail "appstreamcli is not installed (scripts/bootstrap installs appstream)"
  said=$(appstreamcli validate --no-net --pedantic --no-color "$file" 2>&1) ||
    fail "appstreamcli validate $file: $said"
  ! grep -qE '^[EW]: ' <<<"$said" || fail "appstreamcli validate $file: $said"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$file" ||
    fail "$file does not launch $app_id.desktop"
  grep -qF "<release version=\"$version\"" "$file" || fail "$file does not name release $version"
}

# check_live_program SHARE PROGRAM EXEC MANPAGE VERSION: the installed program runs and says its
# version; its desktop entry, icons and metadata are where desktops look, under SHARE; and its
# man page carries every option and every controller of the map that the program itself prints.
check_live_program() {
  local share=$1 program=$2 exec=$3 page=$4 version=$5 help text opt map line
  check_desktop_entry "$share/applications/$app_id.desktop" "$exec"
  check_icons "$share/icons/hicolor"
  check_metainfo "$share/metainfo/$app_id.metainfo.xml" "$version"
  [ -x "$program" ] || { fail "$program is not installed"; return; }
  check_stripped "$program"
  grep -qF "$version" <<<"$(timeout 20 "$program" --version 2>&1)" ||
    fail "$program --version does not say $version"
  help=$(timeout 20 "$program" --help 2>&1) || fail "$program --help failed: $help"
  [ -f "$page" ] || { fail "$page is not installed"; return; }
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b | tr -s ' ')
  for opt in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
    grep -qF -- "$opt" <<<"$text" || fail "the man page $page does not show $opt"
  done
  for opt in --program --set --connect --name --state --no-gui; do
    grep -qF -- "$opt" <<<"$help" || fail "$program --help does not show $opt"
  done
  map=$(timeout 20 "$program" --midi-map 2>/dev/null) || map=$help
  local controllers=0
  while IFS= read -r line; do
    line=$(tr -s ' ' <<<"$line" | sed 's/^ //; s/ $//')
    grep -qiE '(^| )(cc|controller) ?[0-9]' <<<"$line" || continue
    controllers=$((controllers + 1))
    grep -qF -- "$line" <<<"$text" || fail "the man page $page does not show the controller line [$line]"
  done <<<"$map"
  [ "$controllers" -gt 0 ] || fail "$program prints no map of MIDI controllers (--help, --midi-map)"
}
