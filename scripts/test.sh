#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite: the Release build, then the same suites under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every decoder's fuzzer for a bounded time.
# Exit status 0 only when every test passed and no fuzzer found a crash.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
export KELVO_PLATFORM=headless SDL_AUDIODRIVER=dummy
status=0
passed=0
failed=0
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for type in Release Asan; do
  echo "== $type build"
  "$root/scripts/build.sh" "$type" -DKELVO_BUILD_BENCHMARKS=$([ "$type" = Release ] && echo ON || echo OFF)
  dir="$root/build/$(echo "$type" | tr '[:upper:]' '[:lower:]')"
  echo "== $type tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log" || status=1
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then status=1; continue; fi
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - bad)); failed=$((failed + bad))
  [ "$bad" -eq 0 ] || status=1
done
# The code that runs on several threads once more under ThreadSanitizer: the notifier and the exit-event word,
# the log, the block encoders' workers (exact and high quality), the banded and streamed exports, and
# cubemap-export's loading threads.
echo "== Tsan build (threaded parts)"
"$root/scripts/build.sh" Tsan -DKELVO_BUILD_BENCHMARKS=OFF --target CoreTests ImageTests AppTests
echo "== Tsan tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build/tsan" --output-on-failure -j "$(nproc)" \
    -R '^(ExitCheckTest|NotifierTest|LoggerTest\.ParagraphsFromTwoThreads|BCTest|BC1HighQualityTest\.SameBytes|CubeMapExportTest|CubeMapExportToolTest|ResampleTest)' 2>&1 | tee "$log" || status=1
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
if [ -n "$summary" ]; then
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - bad)); failed=$((failed + bad))
  [ "$bad" -eq 0 ] || status=1
else
  status=1
fi

echo "== fuzzing (clang, sanitizers, ${KELVO_FUZZ_SECONDS:-10} s per decoder)"
if KELVO_FUZZ_SECONDS="${KELVO_FUZZ_SECONDS:-10}" "$root/scripts/fuzz.sh"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); status=1
fi
echo "tests: $passed passed, $failed failed"
exit $status
