#!/usr/bin/env bash
# Inputs a second of every fuzz target, for one or more fuzz builds, measured in the same run so
# that their ratio means something on a shared, noisy machine. Each build runs the way
# scripts/run-fuzzers.sh runs it: its own tree's seeds and "// fuzz-flags:" line. The builds take
# turns target by target, so drifting machine load falls on all of them alike.
#
#   bench/fuzz-rates.sh SECONDS TREE [TREE ...]     (each TREE has build/fuzz built)
#
# CORVA_FUZZ_TARGETS="a b" measures only those targets.
#
# Prints one line per target: the rate of each tree, then last/first.
set -uo pipefail

seconds="$1"; shift
trees=("$@")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/corva-fuzz-rates.XXXXXX")"
trap 'rm -rf "$work"' EXIT

rate() { # TREE NAME -> exec/s, or "-" when the target is missing there
    local tree="$1" name="$2" exe="$1/build/fuzz/fuzz/$2"
    [[ -x "$exe" ]] || { echo "-"; return; }
    local dir="$work/$name.$RANDOM"
    mkdir -p "$dir/corpus"
    [[ -d "$tree/fuzz/corpus/$name" ]] && cp -r "$tree/fuzz/corpus/$name/." "$dir/corpus/"
    local extra=()
    [[ -f "$tree/fuzz/$name.cpp" ]] &&
        read -r -a extra <<<"$(sed -n 's|^// fuzz-flags:||p' "$tree/fuzz/$name.cpp" | head -n 1)"
    TMPDIR="$dir" LSAN_OPTIONS="suppressions=$tree/fuzz/lsan.supp" \
        "$exe" "$dir/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -max_len=65536 "${extra[@]}" -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log" 2>&1
    local n
    n="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" | grep -o '[0-9]*$')"
    if [[ -z "$n" ]]; then
        n="$(grep -E '^#[0-9]+' "$dir/log" | tail -n 1 | sed -E 's/^#([0-9]+).*/\1/')"
    fi
    echo $(( ${n:-0} / seconds ))
}

names=()
if [[ -n "${CORVA_FUZZ_TARGETS:-}" ]]; then
    read -r -a names <<<"$CORVA_FUZZ_TARGETS"
else
    for src in "$root"/fuzz/*.cpp; do names+=("$(basename "$src" .cpp)"); done
fi
printf '%-20s' target; for t in "${trees[@]}"; do printf '%12s' "$(basename "$t")"; done; echo "   last/first"
for name in "${names[@]}"; do
    rates=()
    for t in "${trees[@]}"; do rates+=("$(rate "$t" "$name")"); done
    printf '%-20s' "$name"; for r in "${rates[@]}"; do printf '%12s' "$r"; done
    first="${rates[0]}"; last="${rates[${#rates[@]}-1]}"
    if [[ "$first" =~ ^[0-9]+$ && "$last" =~ ^[0-9]+$ && "$first" -gt 0 ]]; then
        awk -v a="$first" -v b="$last" 'BEGIN { printf "   %.1fx\n", b / a }'
    else
        echo "   -"
    fi
done
