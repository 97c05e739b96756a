#!/usr/bin/env bash
# Configures and builds one build type into build/<type> (Release when none is given).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
type="${1:-Release}"
dir="$root/build/$(echo "$type" | tr '[:upper:]' '[:lower:]')"
shift || true
jobs="${KELVO_JOBS:-$(nproc)}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
