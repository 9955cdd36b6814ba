#!/usr/bin/env bash
# Builds the program, the engine and the tests, then runs every test headless.
# BUILD_DIR chooses the build folder (default build/); CMAKE_BUILD_PARALLEL_LEVEL
# the number of build jobs (default one per processor); VESPERFLY_WERROR=ON makes
# warnings errors; VESPERFLY_SANITIZE=ON builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (use a build folder of its own for that).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESPERFLY_WERROR="${VESPERFLY_WERROR:-OFF}" -DVESPERFLY_SANITIZE="${VESPERFLY_SANITIZE:-OFF}"
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
