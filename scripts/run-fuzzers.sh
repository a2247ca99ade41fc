#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang, ASan, UBSan, at -O1 as fuzz targets
# usually are; unoptimised, the sanitised readers run up to twenty times slower) and runs each one
# briefly on a copy of its seed corpus, so the seeds kept in git never change. Fails on the first
# crash, leak, timeout or out-of-memory.
#
#   scripts/run-fuzzers.sh [SECONDS_PER_TARGET]     (default 20; also CORVA_FUZZ_SECONDS)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${CORVA_FUZZ_SECONDS:-20}}"
build="$root/build/fuzz"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "run-fuzzers: clang++ is needed for the fuzz targets (apt-get install clang)" >&2
    exit 1
fi

cd "$root"
cmake --preset fuzz >/dev/null
# Only the fuzz targets (one per fuzz/<name>.cpp) and what they link.
build_targets=()
for src in "$root"/fuzz/*.cpp; do
    build_targets+=("$(basename "$src" .cpp)")
done
cmake --build --preset fuzz --target "${build_targets[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/corva-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

shopt -s nullglob
targets=()
for name in "${build_targets[@]}"; do
    exe="$build/fuzz/$name"
    [[ -f "$exe" && -x "$exe" ]] && targets+=("$exe")
done
if [[ ${#targets[@]} -eq 0 ]]; then
    echo "run-fuzzers: no fuzz targets built in $build/fuzz" >&2
    exit 1
fi

failed=0
for exe in "${targets[@]}"; do
    name="$(basename "$exe")"
    corpus="$work/$name/corpus"
    mkdir -p "$corpus" "$work/$name/artifacts"
    if [[ -d "$root/fuzz/corpus/$name" ]]; then
        cp -r "$root/fuzz/corpus/$name/." "$corpus/"
    fi
    # A target may add or override options in a "// fuzz-flags:" line of its source (a tighter
    # per-input time limit, longer inputs); libFuzzer takes the last of a repeated option.
    extra=()
    if [[ -f "$root/fuzz/$name.cpp" ]]; then
        read -r -a extra <<<"$(sed -n 's|^// fuzz-flags:||p' "$root/fuzz/$name.cpp" | head -n 1)"
    fi
    echo "== $name: ${seconds}s ${extra[*]}"
    # Whatever a target puts in the temporary folder goes to the scratch folder too.
    if ! TMPDIR="$work/$name" LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
            "$exe" "$corpus" \
            -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
            -artifact_prefix="$work/$name/artifacts/" -print_final_stats=1 ${extra[@]+"${extra[@]}"} \
            >"$work/$name/log" 2>&1; then
        echo "run-fuzzers: $name failed" >&2
        tail -n 60 "$work/$name/log" >&2
        mkdir -p "$build/crashes/$name"
        cp -r "$work/$name/artifacts/." "$build/crashes/$name/" 2>/dev/null || true
        echo "run-fuzzers: the failing inputs are kept in $build/crashes/$name" >&2
        failed=1
    else
        grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units)" "$work/$name/log" | tail -n 2 || true
    fi
done
exit "$failed"
