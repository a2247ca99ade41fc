#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs as a user would, with
# a program folder that holds nothing: everything they need must come from the prefix.
# usage: install-test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }
for f in bin/corva-cli lib/corva/plugins/recorder.kvd share/corva/fonts/sans.kvf \
         share/corva/demo/demo.flc share/corva/demo/demo.shw share/man/man1/corva-cli.1.gz \
         share/applications/corva.desktop share/metainfo/corva.metainfo.xml; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done

if [ -f "$prefix/lib/corva/plugins/helios.kvd" ] && [ ! -f "$prefix/lib/udev/rules.d/60-corva-helios.rules" ]; then
  fail "the Helios plug-in is installed without its udev rule"
fi

export HOME=$scratch/home CORVA_HOME=$scratch/program CORVA_CONFIG_DIR=$scratch/config
unset CORVA_FONTS_DIR CORVA_PLUGIN_DIR CORVA_RELEASE_DIR CORVA_TEMP_DIR XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME" "$CORVA_HOME"
cd "$scratch"
cli=$prefix/bin/corva-cli
demo=$prefix/share/corva/demo

"$cli" info "$demo/demo.flc" | grep -q "frames" || fail "info on the installed demo framelist"
"$cli" render "$demo/demo.shw" demo.ild --to 2 >/dev/null || fail "render of the installed demo show"
"$cli" info --json demo.ild | grep -q '"frames":[1-9]' || fail "the rendered show has no frames"
"$cli" devices | grep -q '"Corva recorder"' || fail "devices does not find the installed plug-ins"
"$cli" text "CORVA 42" t.ild >/dev/null || fail "text does not find the installed fonts"
"$cli" help render | grep -q "^usage: corva-cli render" || fail "help render"

if [ -x "$prefix/bin/corva" ]; then
  [ -f "$prefix/share/icons/hicolor/48x48/apps/corva.png" ] || fail "the icon is not installed"
  [ -f "$prefix/share/man/man1/corva.1.gz" ] || fail "corva(1) is not installed"
  QT_QPA_PLATFORM=offscreen "$prefix/bin/corva" --screenshot shot.png "$demo/demo.flc" 2>/dev/null ||
    fail "corva --screenshot"
  [ -s shot.png ] || fail "corva --screenshot wrote no picture"
fi

# The program folder holds only what the programs wrote, never a copy of what they ship.
if find "$CORVA_HOME" -type f \( -name '*.kvd' -o -name '*.kvf' -o -name '*.flc' -o -name '*.shw' \) | grep -q .; then
  fail "shipped files were copied into the program folder"
fi
echo "install test passed"
