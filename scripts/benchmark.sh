#!/usr/bin/env bash
# Builds the program and its benchmarks, then measures one refresh of the download
# list against the real engine with 1,000 and with 10,000 links, and the taking
# of links out of texts of 1 MiB. Arguments go to each benchmark program (Qt Test
# programs: -functions lists what they measure); without any, each figure is the
# median of three runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target TaskListBenchmark LinkExtractionBenchmark
if [ $# -eq 0 ]; then
    set -- -median 3
fi
QT_QPA_PLATFORM=offscreen "$build/benchmarks/TaskListBenchmark" "$@"
QT_QPA_PLATFORM=offscreen "$build/benchmarks/LinkExtractionBenchmark" "$@"
