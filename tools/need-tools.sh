#!/usr/bin/env bash
# Makes sure the tools a build needs are on this (Debian) machine.
#
#   tools/need-tools.sh            cmake, make and g++: enough for zelk and the demo
#   tools/need-tools.sh --tests    also GoogleTest (libgtest-dev, libgmock-dev),
#                                  gfortran and groff-base (the manual page's
#                                  check), for the test suite
#
# A program counts as present when it is on the PATH, a library or other
# package when dpkg knows it as installed. Run as root, it installs what is missing
# with apt-get; otherwise it installs nothing and stops with status 1 and
# the apt-get line to run as root. Nothing missing: status 0, no output.
#
# For its own tests: ZELK_TOOLS_MISSING="PKG ..." counts those packages as
# missing, ZELK_TOOLS_UID stands in for the user id and ZELK_TOOLS_APT_GET
# for the apt-get command.
set -euo pipefail

programs=(cmake make g++)
libraries=()
case "${1:-}" in
  "") ;;
  --tests) programs+=(gfortran); libraries+=(libgtest-dev libgmock-dev groff-base) ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

assumed=" ${ZELK_TOOLS_MISSING:-} "
missing=()
for p in "${programs[@]}"; do
  if [[ "$assumed" == *" $p "* ]] || ! command -v "$p" >/dev/null 2>&1; then missing+=("$p"); fi
done
for p in "${libraries[@]}"; do
  if [[ "$assumed" == *" $p "* ]] || ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

apt_get="${ZELK_TOOLS_APT_GET:-apt-get}"
if [ "${ZELK_TOOLS_UID:-$(id -u)}" != 0 ]; then
  echo "need-tools: missing ${missing[*]}; install as root with:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "need-tools: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"$apt_get" update -q >&2
"$apt_get" install -y -q "${missing[@]}" >&2
