#!/usr/bin/env bash
# Configures and builds everything into build/ (the web UI included).
set -euo pipefail
cd "$(dirname "$0")/.."
# Line tables only in the debug information: back traces keep their file and line, and the build
# stays a fraction of the size on disk.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
       "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
       "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
if command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# A new build folder is made for Ninja, which starts a target's compiles without waiting for the
# libraries it links; a folder made earlier keeps the generator it was made with.
if [ ! -f build/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then
  flags+=(-G Ninja)
fi
cmake -S . -B build "${flags[@]}"
cmake --build build -j"$(nproc)"
