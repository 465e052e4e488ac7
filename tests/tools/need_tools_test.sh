#!/usr/bin/env bash
# tools/need-tools.sh: a non-root user gets the apt-get line and status 1 at
# once, root gets the missing packages installed, the demo's set asks for no
# test tools. apt-get itself is a stub that records its arguments.
set -uo pipefail
script="$1/tools/need-tools.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$(dirname "$0")/calls"
[ -z "${APT_FAILS:-}" ]
STUB
chmod +x "$work/apt-get"
failures=0

# check NAME EXPECTED-STATUS EXPECTED-STDERR EXPECTED-CALLS -- COMMAND...
check() {
  local name="$1" status="$2" err="$3" calls="$4"
  shift 5
  rm -f "$work/calls"
  local got_err got_status got_calls
  got_err="$(ZELK_TOOLS_APT_GET="$work/apt-get" "$@" 2>&1 >/dev/null)"
  got_status=$?
  got_calls="$(cat "$work/calls" 2>/dev/null)"
  if [ "$got_status" != "$status" ] || [ "$got_err" != "$err" ] || [ "$got_calls" != "$calls" ]; then
    echo "FAILED: $name: status $got_status (expected $status)" >&2
    echo "  stderr: [$got_err]" >&2
    echo "  expected: [$err]" >&2
    echo "  apt-get calls: [$got_calls] expected [$calls]" >&2
    failures=$((failures + 1))
  fi
}

check "not root, test tools missing" 1 \
  "need-tools: missing g++ gfortran libgmock-dev; install as root with:
  apt-get update && apt-get install -y g++ gfortran libgmock-dev" "" -- \
  env ZELK_TOOLS_UID=1000 ZELK_TOOLS_MISSING="g++ gfortran libgmock-dev" "$script" --tests

check "root, gfortran and GoogleTest missing" 0 "need-tools: installing gfortran libgtest-dev" \
  "update -q
install -y -q gfortran libgtest-dev" -- \
  env ZELK_TOOLS_UID=0 ZELK_TOOLS_MISSING="gfortran libgtest-dev" "$script" --tests

check "root, apt-get fails" 1 "need-tools: installing cmake" "update -q" -- \
  env APT_FAILS=1 ZELK_TOOLS_UID=0 ZELK_TOOLS_MISSING="cmake" "$script"

check "the demo needs no test tools" 0 "" "" -- \
  env ZELK_TOOLS_UID=1000 ZELK_TOOLS_MISSING="gfortran libgtest-dev libgmock-dev" "$script"

check "unknown argument" 2 "usage: $script [--tests]" "" -- "$script" --all

# A real user id other than root, where this runs as root. That user may be
# refused the clone's folders (a clone under a folder of mode 700), so the
# script runs from a copy in a folder of its own that every user may read,
# and from there.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  shared="$(mktemp -d)"
  trap 'rm -rf "$work" "$shared"' EXIT
  chmod 755 "$shared"
  cp "$script" "$shared/need-tools.sh"
  chmod 755 "$shared/need-tools.sh"
  check "user nobody" 1 \
    "need-tools: missing cmake; install as root with:
  apt-get update && apt-get install -y cmake" "" -- \
    setpriv --reuid=65534 --regid=65534 --clear-groups \
    env --chdir="$shared" ZELK_TOOLS_MISSING=cmake "$shared/need-tools.sh"
fi

[ "$failures" = 0 ]
