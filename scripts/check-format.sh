#!/usr/bin/env bash
# Fails, naming each file, when a file is not laid out as its formatter would lay it out.
# scripts/format.sh fixes them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/format-files.sh"
. "$here/scripts/node-env.sh"
kova_need_tools

# clang-format names each file that differs in a "code should be clang-formatted" error
status=0
out=$(cd "$here" && kova_cpp_files |
  xargs -r -d '\n' -n 32 -P "$(nproc)" "$kova_clang_format" --dry-run --Werror --style=file 2>&1) || status=$?
unformatted=$(printf '%s\n' "$out" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ -z "$unformatted" ]; then
  printf '%s\n' "$out" >&2
  exit 1
fi
# prettier names the files that differ and exits 1 for them; other statuses are its own errors
ui=$(cd "$here/ui" && node_modules/.bin/prettier --list-different --cache .) || [ $? -eq 1 ]
ui=$(printf '%s' "$ui" | sed '/^$/d; s|^|ui/|')

if [ -n "$unformatted$ui" ]; then
  echo "not formatted (run: bash scripts/format.sh):" >&2
  printf '%s\n' "$unformatted" "$ui" | sed '/^$/d; s/^/  /' >&2
  exit 1
fi
