#!/usr/bin/env bash
# The whole test run on a fresh machine: installs what is needed, then builds
# and tests a normal and a sanitizer build, and runs the fuzz targets for a
# few seconds each. Fails on the first failing test.
set -euo pipefail
cd "$(dirname "$0")/.."
# The set-up installs every tool and peer the tests need, so a test that
# would skip for a missing one fails instead, here as in CI.
export CI=${CI:-true}
scripts/setup.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "== normal build"
scripts/build.sh normal
# The sanitizer build compiles, at the lowest priority, while the normal
# tests run: they mostly wait on windows, lines and the office, and the
# compiler takes the processor time they leave.
mkdir -p build
asan_log=build/asan-build.log
echo "== asan build (in the background, log in $asan_log)"
# A session of its own, so that a failed normal test takes the whole build
# down with the script.
setsid nice -n 19 scripts/build.sh asan >"$asan_log" 2>&1 &
asan_build=$!
trap 'kill -- -"$asan_build" 2>/dev/null || true' EXIT
# A fresh build has no record of how long each test takes, and ctest would
# start them in the order they are listed, leaving the longest to the end;
# the times seen here let it start those first.
seed_costs() {
  local costs="build/$1/Testing/Temporary/CTestCostData.txt"
  [ -f "$costs" ] || { mkdir -p "${costs%/*}" && grep -v '^#' scripts/test-costs.txt >"$costs"; }
}
echo "== normal tests"
seed_costs normal
ctest --test-dir build/normal --output-on-failure -j "$(nproc)"
if ! wait "$asan_build"; then
  tail -n 100 "$asan_log"
  echo "test.sh: the asan build failed (whole log in $asan_log)" >&2
  exit 1
fi
# The fuzz targets build and run, at the lowest priority, while the asan
# tests run, for the same reason.
fuzz_log=build/fuzz.log
echo "== fuzz targets (in the background, log in $fuzz_log)"
setsid nice -n 19 scripts/fuzz.sh >"$fuzz_log" 2>&1 &
fuzz=$!
trap 'kill -- -"$fuzz" 2>/dev/null || true' EXIT
echo "== asan tests"
seed_costs asan
ctest --test-dir build/asan --output-on-failure -j "$(nproc)"
echo "== fuzz targets"
fuzz_status=0
wait "$fuzz" || fuzz_status=$?
trap - EXIT
cat "$fuzz_log"
if [ "$fuzz_status" -ne 0 ]; then
  echo "test.sh: a fuzz target failed (log above, in $fuzz_log)" >&2
  exit 1
fi
