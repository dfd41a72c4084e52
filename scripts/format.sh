#!/usr/bin/env bash
# Formats the tree in place: C and C++ with clang-format (.clang-format), the UI with prettier
# (ui/.prettierrc.json). Running it again changes nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/format-files.sh"
. "$here/scripts/node-env.sh"
kova_need_tools
(cd "$here" && kova_cpp_files | xargs -r -d '\n' -n 16 -P "$(nproc)" "$kova_clang_format" -i --style=file)
(cd "$here/ui" && node_modules/.bin/prettier --write --cache --log-level warn .)
