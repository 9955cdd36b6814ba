#!/usr/bin/env bash
# Builds the program, its engine and the benchmarks, then measures:
#   1. the program with its engine, from outside, at 100, 1,000 and 10,000 links
#      (benchmarks/ProgramBenchmark.cpp): CPU per refresh of the whole program and
#      of the engine, the refresh period, the engine calls of a refresh, the start
#      to the drawn list beside a bare QtQuick window, and how long a key press
#      waits. Arguments go to it: --runs N, --sizes 100,1000,10000, --seconds S
#      (idle time measured per start), --keys K, and --program-folder DIR, once
#      for each copy of an earlier build to measure side by side (DIR holds
#      Vesperfly and pyload-dist/).
#   2. inside test processes, each figure the median of three runs: one refresh
#      of the list (benchmarks/TaskListBenchmark.cpp: its time, the GUI thread's
#      share of it, the engine calls and database statements it makes), and the
#      taking of links out of texts of 1 MiB (LinkExtractionBenchmark.cpp).
#      Skipped when IN_PROCESS=0.
# Needs Xvfb (apt-get install xvfb). CPU times stand a busy machine better than
# periods and waits, so the load average is printed with the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
command -v Xvfb >/dev/null || { echo "Xvfb is missing: apt-get install xvfb" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target ProgramBenchmark TaskListBenchmark LinkExtractionBenchmark
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/benchmarks/ProgramBenchmark" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "${IN_PROCESS:-1}" != 0 ]; then
    QT_QPA_PLATFORM=offscreen "$build/benchmarks/TaskListBenchmark" -median 3
    QT_QPA_PLATFORM=offscreen "$build/benchmarks/LinkExtractionBenchmark" -median 3
fi
