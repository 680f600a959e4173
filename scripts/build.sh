#!/usr/bin/env bash
# Configures and builds into ./build (or $PELLORA_BUILD_DIR); extra arguments go to cmake --build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PELLORA_BUILD_DIR:-$top/build}
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$top")}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Without these ccache passes over every source compiled with a precompiled header.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
# A build folder configured for another checkout (a moved or copied tree) would build that tree's
# sources: start its configuration afresh from this one.
cache="$build/CMakeCache.txt"
if [ -f "$cache" ]; then
  home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  if [ -n "$home" ] && [ "$(cd "$home" 2>/dev/null && pwd -P)" != "$(cd "$top" && pwd -P)" ]; then
    echo "The build folder $build was configured for $home; configuring it afresh for $top."
    rm -rf "$cache" "$build/CMakeFiles" "$build/build.ninja"
  fi
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PELLORA_BUILD_TYPE:-RelWithDebInfo} \
    ${PELLORA_CMAKE_ARGS:-} "${launcher[@]}"
fi
cmake --build "$build" -j "${PELLORA_JOBS:-$(nproc)}" "$@"
