#!/usr/bin/env bash
# Installs what is missing, then runs three halves, each whatever the others gave:
#   plain:    builds every target into build/ and runs every test there;
#   sanitize: builds the tests and the deliverables again with AddressSanitizer and
#             UndefinedBehaviorSanitizer into build-sanitize/ and runs the tests but the fuzz
#             targets (sanitized already) there;
#   release:  compiles the three deliverables in Release into build-release/ (no tests).
# Warnings are errors in every build. Arguments go to both ctest runs (-R NAME, -L LABEL, ...).
# At the end it names each half that failed, its failed tests and how to rerun them, and exits
# non-zero when any half failed.
set -uo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh || exit 1

jobs="$(nproc)"
failed=()  # one line each: what failed and how to rerun it

# build DIR CMAKE-OPTIONS...: configures and builds DIR; false when either fails.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DDUVO_WERROR=ON "$@" >/dev/null && cmake --build "$dir"
}

# tests HALF DIR CTEST-OPTIONS...: runs ctest in DIR; on failure records its failed tests.
tests() {
  local half=$1 dir=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" && return 0
  local names="" list="$dir/Testing/Temporary/LastTestsFailed.log"
  [[ -f $list ]] && names="$(cut -d: -f2- "$list" | tr '\n' ' ')"
  failed+=("$half: tests failed: ${names:-(see above)}"$'\n'"    rerun: ctest --test-dir $dir --rerun-failed --output-on-failure")
}

echo "== test.sh: plain build and tests (build/)" >&2
if build build; then
  tests plain build "$@"
else
  failed+=("plain: the build failed"$'\n'"    rerun: cmake --build build")
fi

echo "== test.sh: sanitizer build and tests (build-sanitize/)" >&2
if build build-sanitize -DDUVO_SANITIZE=ON; then
  tests sanitize build-sanitize -LE fuzz "$@"
else
  failed+=("sanitize: the build failed"$'\n'"    rerun: cmake --build build-sanitize")
fi

echo "== test.sh: Release build of the deliverables (build-release/)" >&2
if ! (cmake -S . -B build-release -G Ninja -DDUVO_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null &&
      cmake --build build-release --target duvo686 duvoich-i865 duvoich-i810); then
  failed+=("release: the build failed"$'\n'"    rerun: cmake --build build-release --target duvo686 duvoich-i865 duvoich-i810")
fi

if ((${#failed[@]})); then
  echo >&2
  echo "test.sh: FAILED" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test.sh: every build and every test passed" >&2
