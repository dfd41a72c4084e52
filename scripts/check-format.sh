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

# .editorconfig, for every text file: no tab indents, no trailing blanks (Markdown may end a line
# with two), no CR line ends (release notes keep theirs), a final newline.
grep_text() { git -C "$here" grep --untracked -I -l -E "$@" || [ $? -eq 1 ]; }
text=$(grep_text '' -- ':!releases/*.md')
no_newline=$(cd "$here" && printf '%s\n' "$text" | while IFS= read -r f; do
  [ -z "$f" ] || [ -z "$(tail -c1 "$f")" ] || printf '%s\n' "$f"
done)
editor=$( {
  grep_text $'^\t' | sed 's/$/: indented with a tab/'
  grep_text '[[:blank:]]$' -- ':!*.md' | sed 's/$/: trailing blanks/'
  grep_text $'\r' -- ':!releases/*.md' | sed 's/$/: CR line ends/'
  printf '%s' "$no_newline" | sed '/^$/d; s/$/: no newline at the end/'
} | sort)

if [ -n "$unformatted$ui$editor" ]; then
  echo "not formatted (run: bash scripts/format.sh):" >&2
  printf '%s\n' "$unformatted" "$ui" "$editor" | sed '/^$/d; s/^/  /' >&2
  exit 1
fi
