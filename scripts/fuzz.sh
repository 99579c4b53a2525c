#!/usr/bin/env bash
# Builds the fuzz targets (the batch options, the alias file, the typed date
# text, the EFD-Contribuições file) with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ and runs each for a bounded time, FUZZ_SECONDS (60) each,
# from the seeds in fuzz/corpus/. A crash fails the run and leaves its input
# in build-fuzz/; it then belongs in the target's regular test as a case.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

seconds="${FUZZ_SECONDS:-60}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF -DPAVESSA_FUZZ=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
targets=(fuzz_batch_options fuzz_alias_file fuzz_date_text fuzz_efd_file)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

export LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
for target in "${targets[@]}"; do
    corpus="build-fuzz/corpus/$target"
    mkdir -p "$corpus"
    cp fuzz/corpus/"$target"/* "$corpus"/
    echo "== $target ($seconds s)"
    "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/$target-" "$corpus"
done
