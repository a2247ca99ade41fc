#!/usr/bin/env bash
# Checks the desktop entry and the AppStream metadata with the freedesktop validators. AppStream
# warnings are printed but only errors fail (the component's id is not a reverse domain name, as
# the project owns no domain). Exit 77 (skipped) when the validators are not installed.
# usage: validate-metadata.sh DESKTOP_FILE METAINFO_FILE
set -euo pipefail
if ! command -v desktop-file-validate >/dev/null || ! command -v appstreamcli >/dev/null; then
  echo "desktop-file-validate or appstreamcli not installed: skipped"
  exit 77
fi
desktop-file-validate "$1"
report=$(appstreamcli validate --no-net --format yaml "$2" || true)
echo "$report"
if grep -q "severity: error" <<<"$report"; then exit 1; fi
