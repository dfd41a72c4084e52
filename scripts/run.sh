#!/usr/bin/env bash
# Build and start Kovabox with the test backend standing in for the sidecar.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
# the test backend runs on the same Node.js as the build
. "$here/scripts/node-env.sh"
# The shell starts <exe dir>/resources/bun run <exe dir>/resources/sidecar/dist/index.js.
res="$here/build/resources"
mkdir -p "$res/sidecar/dist"
ln -sfn "$here/testing/fake-bun/bun" "$res/bun"
ln -sfn "$here/testing/fake-sidecar/index.js" "$res/sidecar/dist/index.js"
exec "$here/build/kovabox" "$@"
