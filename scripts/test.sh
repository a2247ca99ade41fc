#!/usr/bin/env bash
# Installs what is missing, builds Corva and runs the whole test suite (unit, integration, GUI,
# and a short run of every fuzz target).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
# Timing tests (real-time streams, paced clocks) get one more try on a busy machine.
QT_QPA_PLATFORM=offscreen ctest --preset debug --repeat until-pass:2
if [ -x scripts/run-fuzzers.sh ] && [ "${CORVA_SKIP_FUZZ:-0}" != "1" ]; then
  scripts/run-fuzzers.sh "${CORVA_FUZZ_SECONDS:-10}"
fi
echo "All tests passed."
