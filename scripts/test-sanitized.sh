#!/usr/bin/env bash
# Builds the whole project and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs every test there:
# a memory fault or undefined behaviour anywhere fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# unixODBC's settings library leaks what it parsed and is unloaded with the
# ODBC driver before the leak report, which then cannot name it: keep it
# loaded so its leaks are recognised (and suppressed) as its own.
keep_loaded="-Wl,--no-as-needed,-l:libodbcinst.so.2,--as-needed"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPAVESSA_SANITIZE=ON \
      -DCMAKE_C_FLAGS="-O1" -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_EXE_LINKER_FLAGS="$keep_loaded"
cmake --build build-asan -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
# Leaks are checked too; the suppressions name only leaks inside system
# libraries (unixODBC, the PostgreSQL ODBC driver, D-Bus under X) that the
# program cannot free.
# Every test runs: none needs to be left out under the sanitizers.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-asan
ctest --output-on-failure --timeout 1800
