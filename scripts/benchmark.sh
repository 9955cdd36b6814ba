#!/usr/bin/env bash
# Builds the program and its benchmarks, then measures one refresh of the download
# list against the real engine with 1,000 and with 10,000 links. Extra arguments
# go to the benchmark (for example -iterations 20).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target TaskListBenchmark
QT_QPA_PLATFORM=offscreen "$build/benchmarks/TaskListBenchmark" "$@"
