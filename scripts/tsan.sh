#!/usr/bin/env bash
# Builds the engine, play and endgame tests with ThreadSanitizer in
# build-tsan/ and runs them (the hash and learning tables are shared by the
# search threads; the play tests run the multi-threaded search and the engine
# thread; the endgame tests share a probe cache between threads and split a
# slice among generator workers).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"

"$root/scripts/setup.sh"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_TSAN=ON \
  -DKELVRA_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j2 --target kelvra_engine_tests kelvra_play_tests kelvra_endgame_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$build/tests/engine/kelvra_engine_tests"
"$build/tests/play/kelvra_play_tests"
"$build/tests/endgame/kelvra_endgame_tests" --gtest_filter='*Concurrent*:*Workers*'
