#!/usr/bin/env bash
# scripts/build.sh KIND: configures and builds build/KIND, where KIND is
# "normal" or "asan" (AddressSanitizer + UndefinedBehaviorSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$kind" in
  normal) ;;
  # -O1 with line tables only: the sanitized build compiles in less than
  # half the time of -O2 -g, runs about as fast, and its reports still name
  # their source lines.
  asan) flags+=(-DSTATION_SANITIZE=ON -DSTATION_BENCH=OFF
                "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
  *) echo "build.sh: unknown build kind '$kind' (normal or asan)" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" "${flags[@]}" >/dev/null
cmake --build "build/$kind" -j "$(nproc)"
