#!/usr/bin/env bash
# Configures and builds into ./build (or $PELLORA_BUILD_DIR); extra arguments go to cmake --build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PELLORA_BUILD_DIR:-$top/build}
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$top")}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PELLORA_BUILD_TYPE:-RelWithDebInfo} \
    ${PELLORA_CMAKE_ARGS:-} "${launcher[@]}"
fi
cmake --build "$build" -j "${PELLORA_JOBS:-$(nproc)}" "$@"
