#!/usr/bin/env bash
# Set up, build and run every test: C++ unit tests, UI checks and unit tests, end-to-end tests.
# Every step runs even when an earlier one failed, so one run shows everything that is red; the
# summary at the end names the failing steps, and the exit status is non-zero when any failed.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# Tests bind the sidecar port 19720 and talk only to loopback: where the machine allows it, run
# them in a network namespace of their own so nothing else on the machine can collide with them.
isolated() {
  if [ -z "${KOVA_NO_NETNS:-}" ] && unshare --net true 2>/dev/null; then
    unshare --net bash -c 'ip link set lo up && exec "$@"' isolated "$@"
  else
    "$@"
  fi
}

failed=()
# step <name> <command...>: runs the command, notes the step when it fails.
step() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    return 0
  else
    local rc=$?
    echo "== $name: FAILED (exit status $rc)"
    failed+=("$name (exit status $rc)")
    return "$rc"
  fi
}
# skip <name> <why>: a step that cannot run counts as failing.
skip() {
  echo "== $1: NOT RUN ($2)"
  failed+=("$1 (not run: $2)")
}

built=yes
step "build" bash "$here/scripts/build.sh" || built=no
# the UI checks and the test runner use the Node.js that setup chose
. "$here/scripts/node-env.sh"

if [ "$built" = yes ]; then
  step "unit tests (C++)" isolated ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)" --timeout 120
else
  skip "unit tests (C++)" "the build failed"
fi

# within <dir> <command...>: the command, run in <dir>.
within() { (cd "$1" && shift && "$@"); }

step "format" bash "$here/scripts/check-format.sh"
step "ui: lint" within "$here/ui" npm run --silent lint
step "ui: types" within "$here/ui" npx tsc -b
step "ui: unit tests" within "$here/ui" npx vitest run

if [ -f "$here/testing/package.json" ] && grep -q '"test"' "$here/testing/package.json"; then
  if [ "$built" = yes ]; then
    step "end-to-end and browser tests" \
      within "$here/testing" isolated env KOVABOX_BIN="$here/build/kovabox" npm test --silent
  else
    skip "end-to-end and browser tests" "the build failed"
  fi
fi

echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "== all tests passed"
  exit 0
fi
echo "== ${#failed[@]} step(s) failed:"
printf '   - %s\n' "${failed[@]}"
exit 1
