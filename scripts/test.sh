#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite: the Release build, then the same suites under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every decoder's fuzzer for a bounded time.
# Exit status 0 only when every test passed and no fuzzer found a crash.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
export KELVO_PLATFORM=headless SDL_AUDIODRIVER=dummy
status=0
for type in Release Asan; do
  echo "== $type build"
  "$root/scripts/build.sh" "$type" -DKELVO_BUILD_BENCHMARKS=$([ "$type" = Release ] && echo ON || echo OFF)
  dir="$root/build/$(echo "$type" | tr '[:upper:]' '[:lower:]')"
  echo "== $type tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" || status=1
done
echo "== fuzzing (clang, sanitizers, ${KELVO_FUZZ_SECONDS:-10} s per decoder)"
KELVO_FUZZ_SECONDS="${KELVO_FUZZ_SECONDS:-10}" "$root/scripts/fuzz.sh" || status=1
exit $status
