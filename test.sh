#!/usr/bin/env bash
# Installs what is missing, builds everything (or the targets named in $PELLORA_TEST_TARGETS)
# and runs every test through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh"
targets=()
[ -z "${PELLORA_TEST_TARGETS:-}" ] || targets=(--target ${PELLORA_TEST_TARGETS})
"$top/scripts/build.sh" "${targets[@]}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
cd "${PELLORA_BUILD_DIR:-$top/build}"
ctest --output-on-failure -j "${PELLORA_JOBS:-$(nproc)}" "$@"
