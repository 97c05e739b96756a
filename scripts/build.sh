#!/usr/bin/env bash
# Configures and builds one build type into build/<type> (Release when none is given). Further arguments go to
# CMake's configure step, except that everything after --target names the targets to build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
type="${1:-Release}"
dir="$root/build/$(echo "$type" | tr '[:upper:]' '[:lower:]')"
shift || true
configure=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--target" ]; then shift; targets=("$@"); break; fi
  configure+=("$1"); shift
done
jobs="${KELVO_JOBS:-$(nproc)}"
# A compiler cache, when the machine has one, shares objects between checkouts of the same tree.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
  configure=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "${configure[@]}")
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${configure[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$dir" -j "$jobs"
fi
