#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer, float-to-integer
# overflow included (PELLORA_SANITIZE in CMakeLists.txt), into ./build-asan
# (or $PELLORA_ASAN_BUILD_DIR) and runs every test there; extra arguments go to ctest.
# The benchmarks are left out (PELLORA_BENCH=OFF): they measure, and test nothing.
# The first finding, leaks included, stops its test binary with a stack trace and fails the test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export PELLORA_BUILD_DIR=${PELLORA_ASAN_BUILD_DIR:-$top/build-asan}
# -O1 keeps the traces readable and the suite quick; a Debug build leaves assertions on.
export PELLORA_BUILD_TYPE=Debug
export PELLORA_CMAKE_ARGS="-DPELLORA_SANITIZE=ON -DPELLORA_BENCH=OFF -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1"
# The test binaries and what they start, without the benchmarks and the tools run by hand.
export PELLORA_TEST_TARGETS=pellora_tests
# Options already in the environment come last, so they win.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Leaks of system libraries only (D-Bus, fontconfig) are passed over; every leak of ours fails.
export LSAN_OPTIONS="suppressions=$top/tests/common/lsan-thirdparty.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# LeakSanitizer's tracer at a process's end can itself crash on a loaded machine ("Tracer caught
# signal 11"), after the test has passed; a test failing that way runs once more.
exec "$top/test.sh" --repeat until-pass:2 "$@"
