#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) into build/fuzz and runs
# each for a bounded time from its seed corpus. Exit status non-zero when any target finds a crash.
#   KELVO_FUZZ_SECONDS  seconds per target (default 20)
#   KELVO_FUZZ_TARGETS  space-separated subset of targets (default: all)
#   KELVO_FUZZ_CFLAGS   extra compiler flags for the fuzz build
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build/fuzz"
seconds="${KELVO_FUZZ_SECONDS:-20}"
targets="${KELVO_FUZZ_TARGETS:-dds png jpeg jp2 bmp webp gif tiff tga ppm hdr exr archive}"
jobs="${KELVO_JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Asan \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link ${KELVO_FUZZ_CFLAGS:-}" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link ${KELVO_FUZZ_CFLAGS:-}" \
  -DKELVO_BUILD_FUZZERS=ON -DKELVO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target $(for t in $targets; do printf 'fuzz-%s ' "$t"; done)

status=0
for t in $targets; do
  work="$dir/corpus/$t"
  mkdir -p "$work" "$dir/findings/$t"
  cp -n "$root/Tests/Fuzz/corpus/$t/"* "$work/" 2>/dev/null || true
  echo "== fuzz-$t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$dir/fuzz/fuzz-$t" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
      -artifact_prefix="$dir/findings/$t/" -print_final_stats=0 >"$dir/fuzz-$t.log" 2>&1; then
    echo "fuzz-$t: FOUND A CRASH (see $dir/fuzz-$t.log and $dir/findings/$t/)"
    tail -40 "$dir/fuzz-$t.log"
    status=1
  else
    grep -E "^#[0-9]+.*DONE|Done [0-9]+ runs" "$dir/fuzz-$t.log" | tail -1 || true
  fi
done
exit $status
