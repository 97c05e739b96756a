#!/usr/bin/env bash
# Sets up the machine, builds everything (Release) and starts the tool from its run folder.
# Arguments are passed to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" Release
run="$root/build/release/run"
cd "$run"
exec ./CubeMapBuilder "$@"
