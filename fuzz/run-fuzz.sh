#!/usr/bin/env bash
# Builds the fuzz target with clang in a build directory of its own and runs
# it for a bounded time over the seed corpus.
#
#   fuzz/run-fuzz.sh [seconds (60)] [build directory (build-fuzz)] [cmake options...]
#
# The cmake options go to the configuration, for example
# -DPELDRA_PORTABLE_SCAN=ON to fuzz the plain scan of targets without SSE2.
#
# New inputs collect in fuzz/corpus-work (not kept in the repository); a
# finding (a crash, a failed check, a leak, a sanitizer report, a timeout)
# is saved in the build directory and makes the script exit non-zero.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${2:-$root/build-fuzz}
shift $(($# < 2 ? $# : 2))

# Debian's clang and its unversioned runtime package (libclang-rt-dev),
# whichever version they are.
compiler=$(command -v clang++ || true)
if [[ -z $compiler ]]; then
    echo "run-fuzz.sh: clang++ is needed (Debian's clang and libclang-rt-dev)" >&2
    exit 2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$compiler" -DPELDRA_FUZZ=ON -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" --target peldra_fuzz

work="$here/corpus-work"
findings="$build/fuzz-findings"
mkdir -p "$work" "$findings"

echo "fuzzing for ${seconds} s"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/peldra_fuzz" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=40000 \
    -artifact_prefix="$findings/" -print_final_stats=1 \
    "$work" "$here/corpus"
