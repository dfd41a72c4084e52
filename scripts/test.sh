#!/usr/bin/env bash
# Set up, build and run every test: C++ unit tests, UI checks and unit tests, end-to-end tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
echo "== unit tests (C++)"
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)" --timeout 120
echo "== ui: lint, types, unit tests"
(cd "$here/ui" && npm run --silent lint && npx tsc -b && npx vitest run)
if [ -f "$here/testing/package.json" ] && grep -q '"test"' "$here/testing/package.json"; then
  echo "== end-to-end and browser tests"
  (cd "$here/testing" && KOVABOX_BIN="$here/build/kovabox" npm test --silent)
fi
echo "== all tests passed"
