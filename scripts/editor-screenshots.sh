#!/bin/bash
# Remakes the README's pictures of the editor (docs/editor-start.png, docs/editor-export.png) from a real window:
# runs the editor's real-server test (Xvfb, openbox, xdotool), which drives the program as a user would and keeps
# its screen grabs when KELVO_EDITOR_SCREENSHOTS names a folder; then copies two of them, stripped, into docs/.
# The other grabs (the six pictures before the mirrors, the save dialog) stay in the folder given as $1, if any.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$(mktemp -d)}"
mkdir -p "$out"
KELVO_JOBS="${KELVO_JOBS:-2}" bash "$top/scripts/build.sh" Release --target EditorX11Tests
(cd "$top/build/release/Tests" && KELVO_EDITOR_SCREENSHOTS="$out" ./EditorX11Tests --gtest_filter='EditorX11Test.Dropped*')
convert "$out/start.png" -strip "$top/docs/editor-start.png"
convert "$out/message.png" -strip "$top/docs/editor-export.png"
ls -l "$top/docs/editor-start.png" "$top/docs/editor-export.png"
