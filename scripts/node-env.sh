# Sourced by the scripts: puts a Node.js that the web toolchain supports first on PATH and sets
# KOVA_NODE to it. The system's is kept when it is new enough; otherwise the one setup.sh unpacked
# from the npm registry (scripts/node-version) under ~/.cache/kovabox-node/<version> is used.
# Vite and its bundler need Node.js ^20.19.0 or >= 22.12.0.
kova_node_version=$(cat "$(dirname "${BASH_SOURCE[0]}")/node-version")
kova_node_home=${XDG_CACHE_HOME:-$HOME/.cache}/kovabox-node/$kova_node_version

# kova_node_ok <node>: the given node runs and is a version the toolchain supports.
kova_node_ok() {
  "$1" -e 'const [a, b] = process.versions.node.split(".").map(Number);
process.exit((a === 20 && b >= 19) || (a === 22 && b >= 12) || a > 22 ? 0 : 1)' 2>/dev/null
}

if ! { command -v node >/dev/null && kova_node_ok node; } && [ -x "$kova_node_home/bin/node" ]; then
  export PATH="$kova_node_home/bin:$PATH"
fi
KOVA_NODE=$(command -v node || true)
export KOVA_NODE
