#!/bin/sh
# Removes what install.sh installed, as its list says: the files, the registry store it made (or
# the one it found, put back as it was) and the folders it made, once they are empty. Anything
# else in those folders stays.
set -eu

usage() {
  echo "usage: $(basename "$0") [--system]"
  echo "  without --system: what was installed for you; with it, for everyone (as root)"
}

system=false
for arg in "$@"; do
  case "$arg" in
    --system) system=true ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

if $system; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0"): --system changes the whole machine; run it as root (sudo)" >&2
    exit 2
  fi
  vst=/usr/local/lib/vst bin=/usr/local/bin man=/usr/local/share/man/man1
  lv2=/usr/local/lib/lv2 vst3=/usr/local/lib/vst3 clap=/usr/local/lib/clap
  store=/etc/xdg/swirlgate
  data=/usr/local/share/ksw-swirlgate
  share=/usr/local/share
else
  if [ -z "${HOME:-}" ]; then
    echo "$(basename "$0"): HOME is not set, so there is no place of your own" >&2
    exit 2
  fi
  # Relative XDG folders are not valid, and the plug-in ignores them too.
  config=${XDG_CONFIG_HOME:-}
  case "$config" in /*) ;; *) config=$HOME/.config ;; esac
  share=${XDG_DATA_HOME:-}
  case "$share" in /*) ;; *) share=$HOME/.local/share ;; esac
  vst=$HOME/.vst bin=$HOME/.local/bin man=$share/man/man1
  lv2=$HOME/.lv2 vst3=$HOME/.vst3 clap=$HOME/.clap store=$config/swirlgate
  data=$share/ksw-swirlgate
fi
manifest=$data/installed

# Desktops that keep a cache of the hicolor theme's icons find the program's icon only once the
# cache is made again. Where there is no cache, they read the folders, and none is made.
refresh_icon_cache() {
  if [ -f "$share/icons/hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null; then
    gtk-update-icon-cache -q -t -f "$share/icons/hicolor" || true
  fi
}

# install.sh takes its folders from here.
if [ "${folders_only:-}" = true ]; then return 0; fi

if [ ! -f "$manifest" ]; then
  echo "KSW Swirlgate is not installed here (no $manifest); nothing to do."
  exit 0
fi

while IFS= read -r line; do
  case "$line" in
    "file "*) rm -f "${line#file }" ;;
  esac
done <"$manifest"

if grep -qx 'store kept' "$manifest"; then
  [ ! -f "$data/registry.reg.before" ] || mv -f "$data/registry.reg.before" "$store/registry.reg"
elif grep -qx 'store made' "$manifest"; then
  rm -f "$store/registry.reg"
fi

# Deepest first; a folder that still holds something of someone else's stays.
dirs=$(sed -n 's/^dir //p' "$manifest")
rm -f "$manifest"
printf '%s\n' "$dirs" | sed '1!G;h;$!d' | while IFS= read -r dir; do
  [ -n "$dir" ] && rmdir "$dir" 2>/dev/null || true
done
refresh_icon_cache
echo "KSW Swirlgate is removed."
