#!/usr/bin/env bash
# Fails when a C++ file does not follow .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
# In a git checkout: tracked and new files alike; in an unpacked copy: every file below the
# source folders. Build folders are never looked at.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  list=$(find . \( -path './build*' -o -path './node_modules' -o -path './.git' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
files=()
while IFS= read -r file; do
  # a tracked file deleted in the tree is not checked
  if [ -f "$file" ]; then files+=("$file"); fi
done <<<"$list"
[ ${#files[@]} -gt 0 ] || { echo "format: no C++ files found" >&2; exit 1; }
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files follow .clang-format"

# Every thread has one owner that joins it: a plain std::thread ends the process when it is
# destroyed unjoined (an early return is enough), so only std::jthread is used.
if unowned=$(grep -n -E 'std::thread([^:]|$)|\.detach\(\)' "${files[@]}"); then
  echo "threads: use std::jthread, never std::thread or detach():" >&2
  echo "$unowned" >&2
  exit 1
fi
echo "threads: every thread is a std::jthread"
