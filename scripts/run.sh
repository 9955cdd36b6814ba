#!/usr/bin/env bash
# Builds the program, its stand-in engine and the browser plug-in, then starts
# the program, which starts its engine itself. Arguments go to the program
# (/minimized, -link <text>, ...). Without a display it runs on a virtual one.
# BUILD_DIR chooses the build folder (default build/), CMAKE_BUILD_PARALLEL_LEVEL
# the number of build jobs (default one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target Vesperfly pyLoadCore npVesperfly
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display here; the program runs on a virtual one (Ctrl+C ends it)" >&2
    exec xvfb-run -a "$build/Vesperfly" "$@"
fi
exec "$build/Vesperfly" "$@"
