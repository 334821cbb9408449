#!/usr/bin/env bash
# Where the time of one frame goes in the running program, under Wine:
#   bash tools/frame-loop-bench.sh [WIDTHxHEIGHT ...]     (default 1200x900 1920x1080)
# Builds the Windows x86_64 tree's frame-loop benchmark (bench/frame_loop), starts a
# private Wine session with a screen large enough for the largest picture, runs the
# benchmark there and prints its table. Timings are noisy on a busy machine: run it
# when the machine is quiet, or more than once.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/flavours.sh"
flavour_build win64 milaro_frame_loop_bench
build=$build/win64
home=$build/wine-frame-loop
export MILARO_WINE_SCREEN=2560x1600
"$top/tools/wine/session.sh" start "$home"
trap '"$top/tools/wine/session.sh" stop "$home"' EXIT
"$top/tools/wine/run.sh" "$home" "$build/bench/frame_loop/milaro_frame_loop_bench.exe" "$@"
