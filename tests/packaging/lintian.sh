#!/usr/bin/env bash
# Debian's package checker on the package: no error, and no warning but the ones kept below.
#   lintian.sh DEB
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DEB" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
require_file "$1" "the Debian package (scripts/package makes it)"
command -v lintian >/dev/null || skip_or_fail "lintian is not installed (scripts/bootstrap installs it)"

# Kept, each for its reason:
#   initial-upload-closes-no-bugs  the package is not uploaded to Debian's archive, so there is
#                                  no bug asking for it that its first changelog entry could close
kept='initial-upload-closes-no-bugs'

out=$(lintian --tag-display-limit 0 --display-info --display-experimental --pedantic "$1" 2>&1 |
  grep -v '^running with root privileges')
echo "$out"
while IFS= read -r line; do
  case "$line" in
    E:*) fail "lintian: $line" ;;
    W:*) tag=$(awk '{ print $3 }' <<<"$line")
         grep -qxF "$tag" <<<"$kept" || fail "lintian warning not kept: $line" ;;
  esac
done <<<"$out"
finish
