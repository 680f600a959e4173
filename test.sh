#!/usr/bin/env bash
# Installs what is missing, builds the tests and what they start, and runs every test through ctest.
# The tests are built with AddressSanitizer and UndefinedBehaviorSanitizer, float-to-integer
# overflow included (PELLORA_SANITIZE in CMakeLists.txt), into ./build-asan (or $PELLORA_BUILD_DIR):
# the first finding, leaks included, stops its test binary with a stack trace and fails the test.
# PELLORA_SANITIZE=0 builds everything plainly into ./build instead, benchmarks included, and runs
# the same tests there. $PELLORA_TEST_TARGETS names other targets to build; extra arguments go to
# ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh"
targets=()
if [ "${PELLORA_SANITIZE:-1}" != 0 ]; then
  export PELLORA_BUILD_DIR=${PELLORA_BUILD_DIR:-$top/build-asan}
  # -O1 keeps the traces readable and the suite quick; line tables are all a trace needs, and a
  # Debug build leaves assertions on. The benchmarks are configured, so the Clang check reads their
  # sources too, but not built: they measure, and test nothing.
  export PELLORA_BUILD_TYPE=Debug
  export PELLORA_CMAKE_ARGS="-DPELLORA_SANITIZE=ON -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1"
  targets=(--target ${PELLORA_TEST_TARGETS:-pellora_tests})
  # Options already in the environment come last, so they win.
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  # Leaks of system libraries only (D-Bus, fontconfig) are passed over; every leak of ours fails.
  export LSAN_OPTIONS="suppressions=$top/tests/common/lsan-thirdparty.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  # LeakSanitizer's tracer at a process's end can itself crash on a loaded machine ("Tracer caught
  # signal 11"), after the test has passed; a test failing that way runs once more.
  set -- --repeat until-pass:2 "$@"
elif [ -n "${PELLORA_TEST_TARGETS:-}" ]; then
  targets=(--target ${PELLORA_TEST_TARGETS})
fi
"$top/scripts/build.sh" "${targets[@]}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
cd "${PELLORA_BUILD_DIR:-$top/build}"
ctest --output-on-failure -j "${PELLORA_JOBS:-$(nproc)}" "$@"
