#!/usr/bin/env bash
# Installs what is missing, builds Corva and runs it on the bundled demo show.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target corva corva-cli
exe="$root/build/release/corva"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "Corva is built, but this machine has no display (neither DISPLAY nor WAYLAND_DISPLAY is set)."
  echo "Run it under a virtual X server instead:"
  echo "    xvfb-run -a $exe data/demo.shw"
  echo "or save a picture of the window without any display:"
  echo "    QT_QPA_PLATFORM=offscreen $exe --screenshot corva.png data/demo.shw"
  exit 0
fi
# The demo show unless a file is named.
if [ $# -eq 0 ]; then set -- data/demo.shw; fi
exec "$exe" "$@"
