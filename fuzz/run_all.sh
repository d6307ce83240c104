#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a while: fuzz/run_all.sh BUILD_DIR SECONDS
# One line per target; a crash, a failed check, undefined behaviour or a hang of one input makes
# the script exit 1 (after the other targets have run), with the end of that target's output and
# the input that did it kept in BUILD_DIR/fuzz-artifacts/.
set -uo pipefail

if [ $# -ne 2 ] || ! [[ $2 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build_dir=$1
seconds=$2
corpus_root="$(cd "$(dirname "$0")" && pwd)/corpus"

mapfile -t targets < <(find "$build_dir" -maxdepth 2 -type f -name '*_fuzz' -perm -u+x | sort)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build_dir (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
    exit 2
fi

artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Undefined behaviour counts as a crash.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# The targets run side by side (each takes one core), and are reported in order once all are done.
run_one() {  # run_one TARGET: its log and exit status in the scratch directory
    local target=$1 name corpus dirs
    name=$(basename "$target")
    # New inputs go to a scratch directory first in line; the seeds in the tree stay as they are.
    corpus="$work/$name"
    mkdir -p "$corpus"
    dirs=("$corpus")
    [ -d "$corpus_root/$name" ] && dirs+=("$corpus_root/$name")
    "$target" -max_total_time="$seconds" -print_final_stats=0 -timeout=10 \
        -artifact_prefix="$artifacts/$name-" "${dirs[@]}" >"$work/$name.log" 2>&1
    echo $? >"$work/$name.status"
}
for target in "${targets[@]}"; do run_one "$target" & done
wait

failed=0
for target in "${targets[@]}"; do
    name=$(basename "$target")
    log="$work/$name.log"
    if [ "$(cat "$work/$name.status")" = 0 ]; then
        runs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | awk '{print $2, $5}')
        read -r n s <<<"${runs:-0 0}"
        echo "ok    $name: $n runs in $s s ($((n / (s > 0 ? s : 1))) execs/s)"
    else
        tail -n 30 "$log"
        echo "FAIL  $name: see the input in $artifacts/"
        failed=1
    fi
done
exit $failed
