# Sourced by format.sh and check-format.sh: the files each formatter owns, and its command.
# clang-format's output differs between versions: the layout is the one of Debian 12's, 14.
kova_clang_format=${KOVA_CLANG_FORMAT:-clang-format-14}

# The C and C++ sources, tracked or new (not ignored), one per line.
kova_cpp_files() {
  git -C "$here" ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
    while IFS= read -r f; do [ -f "$here/$f" ] && printf '%s\n' "$f"; done
}

kova_need_tools() {
  if ! command -v "$kova_clang_format" >/dev/null; then
    echo "format: $kova_clang_format is missing (scripts/setup.sh installs it)" >&2
    return 1
  fi
  if [ ! -x "$here/ui/node_modules/.bin/prettier" ]; then
    echo "format: prettier is missing in ui/node_modules (scripts/setup.sh installs it)" >&2
    return 1
  fi
}
