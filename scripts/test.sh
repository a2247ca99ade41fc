#!/usr/bin/env bash
# Installs what is missing, builds Corva and runs the whole test suite (unit, integration, GUI,
# the threaded tests under ThreadSanitizer, and a short run of every fuzz target).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
# Every test must pass at its first run, except those that must measure real time (suites named
# "...RealTime", label "realtime"): they get one more try on a busy machine.
QT_QPA_PLATFORM=offscreen ctest --preset debug -LE realtime
QT_QPA_PLATFORM=offscreen ctest --preset debug -L realtime --repeat until-pass:2
# The tests that run threads (label "tsan": playback, live, DAC drivers, music, devices, editor) once
# more under ThreadSanitizer; only their programs are built. The real-time tests are left out there:
# the sanitizer slows every thread down too much for a point clock.
if [ "${CORVA_SKIP_TSAN:-0}" != "1" ]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  ctest --preset tsan
fi
if [ -x scripts/run-fuzzers.sh ] && [ "${CORVA_SKIP_FUZZ:-0}" != "1" ]; then
  scripts/run-fuzzers.sh "${CORVA_FUZZ_SECONDS:-10}"
fi
echo "All tests passed."
