#!/usr/bin/env bash
# Installs what is missing, builds every target into build/ and runs every test there; then
# builds the tests and the deliverables again with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ and runs the tests but the fuzz targets (sanitized already) there too.
# Warnings are errors in both builds. Arguments go to both ctest runs (-R NAME, -LE fuzz, ...).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DDUVO_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
cmake -S . -B build-sanitize -G Ninja -DDUVO_WERROR=ON -DDUVO_SANITIZE=ON >/dev/null
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" -LE fuzz "$@"
