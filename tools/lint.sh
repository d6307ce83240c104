#!/usr/bin/env bash
# The checks the repo declares, as CI runs them: tools/lint.sh format | tidy BUILD_DIR
#   format          every C++ file of the tree formatted as .clang-format says (clang-format)
#   tidy BUILD_DIR  every C++ file in BUILD_DIR's compile_commands.json clean under the checks
#                   .clang-tidy enables, each finding an error (a clang build's directory), and
#                   so is every header of the tree's folders that those files include
#                   LINT_JOBS=N: files checked at once (all cores unless told)
#   codemap         every file git tracks named in CODE-MAP (a path, a pattern, or a folder/)
# Exits 1 on a finding, after showing it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every top-level folder that holds C++ sources, as git knows the tree (every file on disk
# outside the build directories elsewhere), so that a new folder is checked without a word here.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    dirs=$( (git ls-files '*.cpp' '*.hpp'; git ls-files --others --exclude-standard '*.cpp' '*.hpp') |
        grep / | cut -d/ -f1 | sort -u | tr '\n' ' ')
else
    dirs=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print |
        grep -v '^\./[^/]*$' | cut -d/ -f2 | sort -u | tr '\n' ' ')
fi

case "${1:-}" in
    format)
        # shellcheck disable=SC2086
        find $dirs -name '*.cpp' -o -name '*.hpp' | sort | xargs clang-format --dry-run -Werror
        echo "format: clean"
        ;;
    tidy)
        build_dir=${2:?usage: $0 tidy BUILD_DIR}
        [ -f "$build_dir/compile_commands.json" ] || {
            echo "no $build_dir/compile_commands.json (configure a build there first)" >&2
            exit 2
        }
        # The same folders pick the sources to check and the headers whose findings count: the
        # tree's own, not the system's, gtest's or a build directory's generated ones.
        # shellcheck disable=SC2086
        regex="^$(pwd)/($(echo $dirs | tr ' ' '|'))/"
        log=$(mktemp)
        trap 'rm -f "$log"' EXIT
        # .clang-tidy makes every finding an error, so that run-clang-tidy fails on one.
        if ! run-clang-tidy -p "$build_dir" -quiet -j "${LINT_JOBS:-$(nproc)}" \
            -header-filter "$regex" "$regex" >"$log" 2>&1; then
            sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E 'warning:|error:' | sort -u
            echo "tidy: findings (the list above)" >&2
            exit 1
        fi
        echo "tidy: clean"
        ;;
    codemap)
        if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            echo "codemap: not a git checkout, nothing to compare"
            exit 0
        fi
        # The names before a line's description, "a, b" for two; patterns as the shell has them.
        mapfile -t patterns < <(sed -n 's/^\([^ ,][^ ,]*\(, [^ ,][^ ,]*\)*\) .*/\1/p' CODE-MAP |
            sed 's/, /\n/g')
        missing=0
        while IFS= read -r f; do
            found=0
            for p in "${patterns[@]}"; do
                # shellcheck disable=SC2053
                if [[ $p == */ && $f == "$p"* ]] || [[ $f == $p ]]; then
                    found=1
                    break
                fi
            done
            [ $found = 1 ] || { echo "not in CODE-MAP: $f"; missing=1; }
        done < <(git ls-files)
        [ $missing = 0 ] || exit 1
        echo "codemap: every file named"
        ;;
    *)
        echo "usage: $0 format | tidy BUILD_DIR | codemap" >&2
        exit 2
        ;;
esac
