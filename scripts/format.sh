#!/usr/bin/env bash
# Applies clang-format to every C++ file of the project (--check: only report).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mapfile -t files < <(cd "$root" && git ls-files '*.cpp' '*.h')
cd "$root"
if [[ "${1:-}" == "--check" ]]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
