#!/usr/bin/env bash
# Builds the benchmarks (the "release" preset), runs them and prints each figure as a ratio
# against its baseline from the same run.
#
#   scripts/bench.sh [extra Google Benchmark options, e.g. --benchmark_repetitions=3]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target bench_framelists

out="$(mktemp "${TMPDIR:-/tmp}/corva-bench.XXXXXX.csv")"
trap 'rm -f "$out"' EXIT
build/release/bench/bench_framelists --benchmark_out="$out" --benchmark_out_format=csv "$@"

# Real time in ms of each benchmark (the first row of a name; with repetitions, its mean).
awk -F, '
    /^name,/ { header = 1; next }
    !header { next }
    {
        name = $1; gsub(/"/, "", name)
        if (name ~ /_(median|stddev|cv)$/) next
        sub(/_mean$/, "", name)
        if (!(name in t) || $0 ~ /_mean"/) t[name] = $3
    }
    function ratio(label, a, b) {
        if ((a in t) && (b in t) && t[b] > 0)
            printf "  %-58s %8.1fx  (%s / %s)\n", label, t[a] / t[b], a, b
    }
    END {
        print ""
        print "Ratios (real time, same run):"
        ratio("load every frame of 100 000 vs open the index only", "BM_OpenAndLoadAll", "BM_OpenIndexOnly")
        ratio("full decode vs raw read of the same bytes", "BM_DecodeAll", "BM_RawRead")
        ratio("full decode vs raw read plus fresh point arrays", "BM_DecodeAll", "BM_RawReadIntoFreshPoints")
        ratio("lazy loads one by one vs reads from the open file", "BM_LazyLoadOneByOne", "BM_ReadPerFrameOpenFile")
        ratio("reopening per frame (reads only) vs the lazy loads", "BM_ReopenPerFrame", "BM_LazyLoadOneByOne")
    }' "$out"
