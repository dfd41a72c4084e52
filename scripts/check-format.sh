#!/usr/bin/env bash
# Fails, naming each file, when a file is not laid out as its formatter would lay it out.
# scripts/format.sh fixes them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/format-files.sh"
. "$here/scripts/node-env.sh"
kova_need_tools

unformatted=$(cd "$here" && kova_cpp_files | xargs -r -d '\n' -n 1 -P "$(nproc)" sh -c \
  '"$0" --style=file "$1" | cmp -s - "$1" || printf "%s\n" "$1"' "$kova_clang_format" | sort)
# prettier names the files that differ and exits 1 for them; other statuses are its own errors
ui=$(cd "$here/ui" && node_modules/.bin/prettier --list-different --cache .) || [ $? -eq 1 ]
ui=$(printf '%s' "$ui" | sed '/^$/d; s|^|ui/|')

if [ -n "$unformatted$ui" ]; then
  echo "not formatted (run: bash scripts/format.sh):" >&2
  printf '%s\n' "$unformatted" "$ui" | sed '/^$/d; s/^/  /' >&2
  exit 1
fi
