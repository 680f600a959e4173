#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
cd "${PELLORA_BUILD_DIR:-$top/build}"
ctest --output-on-failure -j "${PELLORA_JOBS:-$(nproc)}" "$@"
