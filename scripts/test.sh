#!/usr/bin/env bash
# Set up, build and run every test: C++ unit tests, UI checks and unit tests, end-to-end tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"

# Tests bind the sidecar port 19720 and talk only to loopback: where the machine allows it, run
# them in a network namespace of their own so nothing else on the machine can collide with them.
isolated() {
  if [ -z "${KOVA_NO_NETNS:-}" ] && unshare --net true 2>/dev/null; then
    unshare --net bash -c 'ip link set lo up && exec "$@"' isolated "$@"
  else
    "$@"
  fi
}

echo "== unit tests (C++)"
isolated ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)" --timeout 120
echo "== ui: lint, types, unit tests"
(cd "$here/ui" && npm run --silent lint && npx tsc -b && npx vitest run)
if [ -f "$here/testing/package.json" ] && grep -q '"test"' "$here/testing/package.json"; then
  echo "== end-to-end and browser tests"
  (cd "$here/testing" && KOVABOX_BIN="$here/build/kovabox" isolated npm test --silent)
fi
echo "== all tests passed"
