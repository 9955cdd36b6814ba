#!/usr/bin/env bash
# Builds the program and its benchmarks, then measures one refresh of the download
# list against the real engine with 1,000 and with 10,000 links. Arguments go to
# the benchmark program (a Qt Test program: -functions lists what it measures);
# without any, each figure is the median of three runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target TaskListBenchmark
if [ $# -eq 0 ]; then
    set -- -median 3
fi
QT_QPA_PLATFORM=offscreen "$build/benchmarks/TaskListBenchmark" "$@"
