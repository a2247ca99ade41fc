#!/usr/bin/env bash
# Fails when a library below gui/ (and the plug-ins) includes a Qt header.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
hits=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]+/)' \
  core show output editor live music app plugins 2>/dev/null || true)
if [ -n "$hits" ]; then
  echo "Qt headers included below gui/:"
  echo "$hits"
  exit 1
fi
echo "no Qt below gui/"
