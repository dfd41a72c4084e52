#!/usr/bin/env bash
# Build and start Kovabox with the test backend standing in for the sidecar.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
exec "$here/build/kovabox" "$@"
