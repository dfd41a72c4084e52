#!/usr/bin/env bash
# Set up the machine (first time only), then configure and build into build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
. "$here/scripts/node-env.sh"
# outside the checkout, so fresh clones on this machine reuse the compiler cache
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kovabox-ccache}
# paths relative to the checkout, so clones in other folders hit the same cache entries
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_NODE="$KOVA_NODE" >/dev/null
cmake --build "$here/build" -j "${KOVA_BUILD_JOBS:-$(nproc)}"
