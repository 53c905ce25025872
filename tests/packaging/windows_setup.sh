#!/usr/bin/env bash
# The Windows setup as a user runs it, under Wine in one prefix (32-bit or 64-bit Windows):
# silent install, the files and registry values where each DLL reads them, a host loading each
# installed DLL and the VST 3 bundle in Common Files\VST3, an upgrade over it, a silent uninstall, folders with spaces beside a user's own
# files, and folders the plug-in could not use, refused before anything is written.
#
#   windows_setup.sh STATE SETUP WIN32_BUILD WIN64_BUILD PRESET_LIST VERSION
set -uo pipefail
[ $# -eq 6 ] || { echo "usage: $0 STATE SETUP WIN32_BUILD WIN64_BUILD PRESET_LIST VERSION" >&2; exit 2; }
state=$1 setup=$2 win32_build=$3 win64_build=$4 preset_list=$5 version=$6
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

require_file "$setup" "the setup (scripts/package makes it)"
. "$state"
[ -z "${UNAVAILABLE:-}" ] || skip_or_fail "Wine cannot be started here: $UNAVAILABLE"
export WINEPREFIX DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
driver32=$win32_build/tests/windows/driver/swirlgate-wintest.exe
driver64=$win64_build/tests/windows/driver/swirlgate-wintest.exe
require_file "$driver32" "the 32-bit test host (the win32 build makes it)"
clap_driver32=$win32_build/tests/clap/windriver/swirlgate-clap-wintest.exe
clap_driver64=$win64_build/tests/clap/windriver/swirlgate-clap-wintest.exe
[ "$WINEARCH" = win32 ] || require_file "$driver64" "the 64-bit test host (the win64 build makes it)"

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KSW Swirlgate'
bank_key='HKLM\SOFTWARE\brindlemark\Swirlgate1'
if [ "$WINEARCH" = win32 ]; then
  # bits:folder of each plug-in the setup installs by default
  defaults=("32:C:\\Program Files\\VstPlugins\\KSW Swirlgate")
  main_view=32
  # bits:bundle of the VST 3 edition, where each kind of host looks
  vst3_bundles=("32:C:\\Program Files\\Common Files\\VST3\\swirlgate.vst3")
else
  defaults=("64:C:\\Program Files\\VstPlugins\\KSW Swirlgate"
            "32:C:\\Program Files (x86)\\VstPlugins\\KSW Swirlgate")
  main_view=64
  vst3_bundles=("64:C:\\Program Files\\Common Files\\VST3\\swirlgate.vst3"
                "32:C:\\Program Files (x86)\\Common Files\\VST3\\swirlgate.vst3")
fi
vst3_driver32=$win32_build/tests/vst3/windows/swirlgate-vst3-wintest.exe
vst3_driver64=$win64_build/tests/vst3/windows/swirlgate-vst3-wintest.exe

win() { timeout -k 10 120 wine "$@" </dev/null; }
# As a user types it: NSIS takes /D=, the last option, unquoted, spaces and all, so the words
# of the folder go to Wine one by one and come out on the command line as typed.
setup_into() {
  local folder=$1
  shift
  # shellcheck disable=SC2086
  win "$setup" /S "$@" /D=$folder
}
unix_path() { local p=${1#[Cc]:\\}; echo "$WINEPREFIX/drive_c/${p//\\//}"; }
# The "path" value in one registry view, or nothing.
bank_value() {
  win reg query "$bank_key" /v path "/reg:$1" 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *path *REG_SZ *//p'
}
entry_value() {
  win reg query "$uninstall_key" /v "$1" "/reg:$main_view" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
clean_prefix() {
  for view in 32 64; do
    win reg delete 'HKLM\SOFTWARE\brindlemark' /f "/reg:$view" >/dev/null 2>&1
    win reg delete "$uninstall_key" /f "/reg:$view" >/dev/null 2>&1
  done
  rm -rf "$WINEPREFIX/drive_c/Program Files/VstPlugins" \
    "$WINEPREFIX/drive_c/Program Files (x86)/VstPlugins" "$WINEPREFIX/drive_c/My Plugins" \
    "$WINEPREFIX/drive_c/Program Files/Common Files/CLAP/swirlgate.clap" \
    "$WINEPREFIX/drive_c/Program Files (x86)/Common Files/CLAP/swirlgate.clap" \
    "$WINEPREFIX/drive_c/Program Files/Common Files/VST3/swirlgate.vst3" \
    "$WINEPREFIX/drive_c/Program Files (x86)/Common Files/VST3/swirlgate.vst3"
}
trap clean_prefix EXIT

mapfile -t shipped < <(sed -n 's/^\[\(.*\)\]$/\1/p' "$preset_list")
[ ${#shipped[@]} -eq 32 ] || fail "the preset list names ${#shipped[@]} programs, not 32"

# A host loads the DLL of the given bits from the folder: says nothing, starts on program 0,
# and holds the 32 shipped programs in order.
check_loads() {
  local bits=$1 folder=$2 driver out
  driver=$([ "$bits" = 32 ] && echo "$driver32" || echo "$driver64")
  out=$(win "$driver" programs "$folder\\swirlgate.dll" | tr -d '\r')
  if grep -q '^message' <<<"$out"; then
    fail "$bits-bit DLL in $folder showed a message: $(grep '^message' <<<"$out")"
  fi
  expect_eq "$(sed -n 's/^= current //p' <<<"$out")" 0 "$bits-bit DLL in $folder: current program"
  local names
  names=$(sed -n 's/^= program [0-9]* "\(.*\)".*/\1/p' <<<"$out")
  expect_eq "$names" "$(printf '%s\n' "${shipped[@]}")" "$bits-bit DLL in $folder: program names"
}

# Where CLAP hosts of the given bits look: the Common Files folder of their kind of program.
clap_folder() {
  if [ "$WINEARCH" = win32 ] || [ "$1" = 64 ]; then
    echo "C:\\Program Files\\Common Files\\CLAP"
  else
    echo "C:\\Program Files (x86)\\Common Files\\CLAP"
  fi
}

# The CLAP edition of the given bits, where its hosts look, as our CLAP test host loads it.
check_clap() {
  local bits=$1 folder driver out
  folder=$(clap_folder "$bits")
  [ -f "$(unix_path "$folder")/swirlgate.clap" ] || { fail "swirlgate.clap missing in $folder"; return; }
  driver=$([ "$bits" = 32 ] && echo "$clap_driver32" || echo "$clap_driver64")
  [ -f "$driver" ] || return 0
  out=$(win "$driver" describe "$folder\\swirlgate.clap" | tr -d '\r')
  grep -q '^= plugin|com.brindlemark.ksw-swirlgate|KSW Swirlgate|' <<<"$out" ||
    fail "the $bits-bit swirlgate.clap in $folder does not load: $out"
  expect_eq "$(grep -c '^= preset|' <<<"$out")" 32 "presets of the $bits-bit swirlgate.clap"
}

# Everything an install into these bits:folder pairs leaves: the two files in each folder, the
# value in the view that DLL reads, and the entry in the list of installed programs.
check_installed() {
  local pair bits folder
  for pair in "$@"; do
    bits=${pair%%:*} folder=${pair#*:}
    for f in swirlgate.dll ksw-swirlgate-def.fxb; do
      [ -f "$(unix_path "$folder")/$f" ] || fail "$f missing in $folder"
    done
    if objdump -h "$(unix_path "$folder")/swirlgate.dll" 2>/dev/null | grep -q ' \.debug_'; then
      fail "the $bits-bit DLL in $folder is not stripped"
    fi
    expect_eq "$(bank_value "$bits")" "$folder" "path value in the $bits-bit registry view"
    check_loads "$bits" "$folder"
    check_clap "$bits"
  done
  local main=${1#*:}
  expect_eq "$(entry_value DisplayName)" "KSW Swirlgate" "uninstall entry name"
  expect_eq "$(entry_value DisplayVersion)" "$version" "uninstall entry version"
  expect_eq "$(entry_value Publisher)" brindlemark "uninstall entry publisher"
  expect_eq "$(entry_value InstallLocation)" "$main" "uninstall entry location"
  expect_eq "$(entry_value QuietUninstallString)" "\"$main\\uninstall-swirlgate.exe\" /S" "quiet uninstall"
  expect_eq "$(entry_value UninstallString)" "\"$main\\uninstall-swirlgate.exe\"" "uninstall command"
  [ "$(($(entry_value EstimatedSize)))" -gt 500 ] || fail "uninstall entry size $(entry_value EstimatedSize) KB"
  [ -f "$(unix_path "$main")/uninstall-swirlgate.exe" ] || fail "no uninstaller in $main"
}

# The VST 3 bundle in each place a host of those bits looks, with both modules, and a VST 3
# host of those bits finding the 32 shipped programs in it.
check_vst3_installed() {
  local pair bits bundle driver out
  for pair in "${vst3_bundles[@]}"; do
    bits=${pair%%:*} bundle=${pair#*:}
    for f in Contents/x86-win/swirlgate.vst3 Contents/x86_64-win/swirlgate.vst3 \
      Contents/Resources/moduleinfo.json; do
      [ -f "$(unix_path "$bundle")/$f" ] || fail "$f missing in $bundle"
    done
    driver=$([ "$bits" = 32 ] && echo "$vst3_driver32" || echo "$vst3_driver64")
    [ -f "$driver" ] || { skip_or_fail "no $driver (the win$bits build makes it)"; continue; }
    out=$(win "$driver" listing "$bundle" | tr -d '\r')
    expect_eq "$(grep -c '^program ' <<<"$out")" 32 "programs a $bits-bit VST 3 host finds in $bundle"
    grep -qx 'vendor brindlemark' <<<"$out" || fail "no vendor from $bundle: $(head -n 3 <<<"$out")"
  done
}

check_vst3_gone() {
  local pair bundle
  for pair in "${vst3_bundles[@]}"; do
    bundle=${pair#*:}
    [ ! -e "$(unix_path "$bundle")" ] || fail "$bundle left after uninstalling"
  done
}

# The quiet uninstall command as the system's list runs it. The uninstaller goes on from a copy
# of itself, so its end shows as its folder's files going away.
uninstall() {
  local command main
  command=$(entry_value QuietUninstallString)
  main=$(entry_value InstallLocation)
  [ -n "$command" ] || { fail "no quiet uninstall command to run"; return; }
  win "$main\\uninstall-swirlgate.exe" /S
  for _ in $(seq 100); do
    [ -e "$(unix_path "$main")/uninstall-swirlgate.exe" ] || [ -n "$(entry_value DisplayName)" ] || break
    sleep 0.2
  done
  sleep 1
}

check_gone() {
  local pair bits folder
  for pair in "$@"; do
    bits=${pair%%:*} folder=${pair#*:}
    for f in swirlgate.dll ksw-swirlgate-def.fxb uninstall-swirlgate.exe LICENSE-swirlgate.txt; do
      [ ! -e "$(unix_path "$folder")/$f" ] || fail "$f left in $folder"
    done
    expect_eq "$(bank_value "$bits")" "" "path value in the $bits-bit view after uninstalling"
    [ ! -e "$(unix_path "$(clap_folder "$bits")")/swirlgate.clap" ] ||
      fail "swirlgate.clap left in $(clap_folder "$bits")"
  done
  expect_eq "$(entry_value DisplayName)" "" "uninstall entry after uninstalling"
  for view in 32 64; do
    win reg query 'HKLM\SOFTWARE\brindlemark' "/reg:$view" >/dev/null 2>&1 &&
      fail "HKLM\\SOFTWARE\\brindlemark left in the $view-bit view"
  done
}

clean_prefix

echo "-- silent install into the default folders, and each installed DLL loaded" >&2
win "$setup" /S
expect_eq "$?" 0 "setup /S exit status"
check_installed "${defaults[@]}"
check_vst3_installed

echo "-- the setup again over the installed copy" >&2
win "$setup" /S
expect_eq "$?" 0 "second setup /S exit status"
check_installed "${defaults[@]}"
check_vst3_installed

echo "-- silent uninstall, then a new instance" >&2
uninstall
check_gone "${defaults[@]}"
check_vst3_gone
for pair in "${defaults[@]}"; do
  [ ! -e "$(unix_path "${pair#*:}")" ] || fail "folder ${pair#*:} left after uninstalling"
  parent=$(dirname "$(unix_path "${pair#*:}")")
  [ ! -e "$parent" ] || fail "folder $parent, which the setup made, left after uninstalling"
done
# The installed DLLs are gone, so the build's own shows what a host would now see.
if [ "$WINEARCH" = win32 ]; then driver=$driver32 build=$win32_build; else driver=$driver64 build=$win64_build; fi
out=$(win "$driver" programs "Z:${build//\//\\}\\vst2\\swirlgate.dll" | tr -d '\r')
expect_eq "$(grep -c '^message' <<<"$out")" 2 "messages of a new instance after uninstalling"
grep -q '^message.*registry key could not be opened' <<<"$out" || fail "no registry message: $out"
grep -q '^message.*preset file ksw-swirlgate-def.fxb could not be opened' <<<"$out" ||
  fail "no preset file message: $out"

echo "-- over a copy in the default folders, into folders with spaces, one the user's own" >&2
win "$setup" /S
own="C:\\My Plugins\\Swirl gate"
mkdir -p "$(unix_path "$own")"
echo "mine" >"$(unix_path "$own")/notes.txt"
if [ "$WINEARCH" = win32 ]; then
  spaced=("32:$own")
  # A closing backslash names the same folder.
  setup_into "$own\\"
else
  other="C:\\My Plugins\\Swirl gate 32"
  spaced=("64:$own" "32:$other")
  setup_into "$own\\" "/DIR32=$other\\"
fi
expect_eq "$?" 0 "setup into folders with spaces"
check_installed "${spaced[@]}"
for pair in "${defaults[@]}"; do
  [ ! -e "$(unix_path "${pair#*:}")" ] || fail "the copy in ${pair#*:} was not removed"
done
uninstall
check_gone "${spaced[@]}"
expect_eq "$(cat "$(unix_path "$own")/notes.txt" 2>/dev/null)" mine "the user's file beside the plug-in"
[ "$WINEARCH" = win32 ] || [ ! -e "$(unix_path "$other")" ] || fail "$other, made by the setup, left"

echo "-- folders the plug-in could not use" >&2
# 199 characters, the longest the plug-in reads.
long="C:\\$(printf 'a%.0s' $(seq 196))"
long32="C:\\$(printf 'b%.0s' $(seq 196))"
if [ "$WINEARCH" = win32 ]; then
  setup_into "$long"
  expect_eq "$?" 0 "setup into a folder of 199 characters"
  check_loads 32 "$long"
else
  setup_into "$long" "/DIR32=$long32"
  expect_eq "$?" 0 "setup into folders of 199 characters"
  check_loads 64 "$long"
  check_loads 32 "$long32"
fi
uninstall
refused=("C:\\${long:3}b" "relative\\folder")
acp=$(win reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
  tr -d '\r' | sed -n 's/^ *ACP *REG_SZ *//p')
# Cyrillic has no place in the Western code page; a UTF-8 code page would hold it.
[ "$acp" = 1252 ] && refused+=("C:\\Плагины")
said_file=$(mktemp)
trap 'rm -f "$said_file"; clean_prefix' EXIT
for folder in "${refused[@]}"; do
  for option in "/D=" "/DIR32="; do
    [ "$option" = "/DIR32=" ] && [ "$WINEARCH" = win32 ] && continue
    # Into a file, not a pipe: Wine's helper processes inherit the setup's standard error and
    # would hold a pipe open long after the setup has ended.
    if [ "$option" = "/D=" ]; then
      setup_into "$folder" 2>"$said_file" >/dev/null
    else
      win "$setup" /S "$option$folder" 2>"$said_file" >/dev/null
    fi
    expect_eq "$?" 2 "setup $option$folder exit status"
    said=$(cat "$said_file")
    # A script that runs the setup learns why, in one line that names the folder (in the ANSI
    # code page, which is why a Cyrillic one is refused: it cannot show there either).
    named=$folder
    [[ "$folder" =~ ^[[:print:]]*$ ]] && LC_ALL=C grep -q '^[ -~]*$' <<<"$folder" || named=
    grep -qF "KSW Swirlgate setup: The folder $named" <<<"$said" ||
      fail "setup $option$folder said nothing that names the folder: $said"
    expect_eq "$(entry_value DisplayName)" "" "uninstall entry after refusing $option$folder"
    for view in 32 64; do
      expect_eq "$(bank_value "$view")" "" "path value after refusing $option$folder"
    done
    [ ! -e "$WINEPREFIX/drive_c/Program Files/VstPlugins" ] ||
      fail "setup $option$folder made a folder"
    [ "$folder" = "relative\\folder" ] || [ ! -e "$(unix_path "$folder")" ] ||
      fail "setup $option$folder made its folder"
  done
done

finish
