#!/bin/sh
# Installs KSW Swirlgate from this folder: for you alone by default, for everyone with --system.
# Keeps a list of what it put in place (and of the folders it made), which uninstall.sh reads,
# so that installing twice changes nothing and uninstalling removes only that.
set -eu

here=$(cd "$(dirname "$0")" && pwd)

# The binaries run on one kind of processor, under a 64-bit system: nothing is copied elsewhere.
# Raspberry Pi OS's 32-bit edition runs on a 64-bit kernel, which uname names aarch64 too.
archive_machine=@MACHINE@
machine=$(uname -m)
[ "$(getconf LONG_BIT 2>/dev/null || echo 64)" = 64 ] || machine="$machine with a 32-bit system"
if [ "$machine" != "$archive_machine" ]; then
  echo "install.sh: this archive is KSW Swirlgate for $archive_machine Linux, and this machine is $machine." >&2
  exit 1
fi
folders_only=true
. "$here/uninstall.sh"

# Folders that do not exist yet are made, parents first, and remembered.
make_dir() {
  [ -d "$1" ] && return 0
  make_dir "$(dirname "$1")"
  mkdir "$1"
  printf 'dir %s\n' "$1" >>"$new_manifest"
}

# copy SOURCE DEST MODE
copy() {
  make_dir "$(dirname "$2")"
  rm -f "$2.new"
  cp "$1" "$2.new"
  chmod "$3" "$2.new"
  mv -f "$2.new" "$2"
  printf 'file %s\n' "$2" >>"$new_manifest"
}

new_manifest=$(mktemp "${TMPDIR:-/tmp}/ksw-swirlgate-install.XXXXXX")
# Each line once, in the order first done: folders stay after their parents. Written also when
# a step fails, so that uninstall.sh can take away what got in place before it.
save_manifest() {
  if [ -d "$data" ]; then
    awk '!seen[$0]++' "$new_manifest" >"$manifest.new" && mv -f "$manifest.new" "$manifest"
  fi
  rm -f "$new_manifest"
}
trap save_manifest EXIT
# A second install keeps what the first one made and found.
[ -f "$manifest" ] && cat "$manifest" >>"$new_manifest"
make_dir "$data"

for f in "$here"/vst/*; do copy "$f" "$vst/$(basename "$f")" 0644; done
for f in "$here"/bin/*; do copy "$f" "$bin/$(basename "$f")" 0755; done
for f in "$here"/man/man1/*; do copy "$f" "$man/$(basename "$f")" 0644; done
if [ -d "$here/lv2" ]; then
  (cd "$here/lv2" && find . -type f) | while IFS= read -r f; do
    copy "$here/lv2/$f" "$lv2/${f#./}" 0644
  done
fi
if [ -d "$here/vst3" ]; then
  (cd "$here/vst3" && find . -type f) | while IFS= read -r f; do
    case "$f" in */"$archive_machine"-linux/*) mode=0755 ;; *) mode=0644 ;; esac
    copy "$here/vst3/$f" "$vst3/${f#./}" "$mode"
  done
fi
if [ -d "$here/clap" ]; then
  for f in "$here"/clap/*; do copy "$f" "$clap/$(basename "$f")" 0644; done
fi
if [ -d "$here/share" ]; then
  (cd "$here/share" && find icons metainfo -type f) | while IFS= read -r f; do
    copy "$here/share/$f" "$share/$f" 0644
  done
  # The menu starts the program by its full path: ~/.local/bin is often not on a desktop
  # session's PATH. Quoted as desktop entries quote arguments where the path needs it.
  case "$bin" in
    *[!A-Za-z0-9/._+-]*)
      exec_path=\"$(printf '%s' "$bin/swirlgate" | sed 's/[\\"`$]/\\&/g; s/%/%%/g; s/\\/\\\\/g')\" ;;
    *) exec_path=$bin/swirlgate ;;
  esac
  for f in "$here"/share/applications/*.desktop; do
    entry=$(mktemp "${TMPDIR:-/tmp}/ksw-swirlgate-entry.XXXXXX")
    while IFS= read -r line; do
      case "$line" in
        Exec=swirlgate*) printf 'Exec=%s%s\n' "$exec_path" "${line#Exec=swirlgate}" ;;
        *) printf '%s\n' "$line" ;;
      esac
    done <"$f" >"$entry"
    copy "$entry" "$share/applications/$(basename "$f")" 0644
    rm -f "$entry"
  done
  refresh_icon_cache
fi
copy "$here/uninstall.sh" "$data/uninstall.sh" 0755

# The registry store tells the plug-in where its bank is. One that was there before is kept
# aside, once, and put back when uninstalling.
store_file=$store/registry.reg
if ! grep -q '^store ' "$new_manifest"; then
  if [ -f "$store_file" ]; then
    cp -p "$store_file" "$data/registry.reg.before"
    echo "store kept" >>"$new_manifest"
  else
    echo "store made" >>"$new_manifest"
  fi
fi
make_dir "$store"
if ! "$bin/swirlgate-bank" register --store "$store" "$vst"; then
  echo "install.sh: swirlgate-bank could not tell the plug-in where its bank is;" \
    "INSTALL lists the libraries the tools need. ./uninstall.sh removes what was copied." >&2
  exit 1
fi

echo "KSW Swirlgate is installed: the plug-in in $vst, the VST 3 edition in $vst3, the tools in $bin."
[ ! -d "$here/share" ] || echo "The live program, swirlgate, is in your desktop's menu as KSW Swirlgate."
case ":${PATH:-}:" in
  *":$bin:"*) ;;
  *) echo "Add $bin to your PATH to run swirlgate-render and swirlgate-bank by name." ;;
esac
