#!/usr/bin/env bash
# Builds the modules twice with each toolchain, in two different directories at two different
# times, and fails unless each module comes out byte for byte the same.
#   build_twice.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

build() {  # toolchain-file build-dir
    cmake -S "$src" -B "$2" -G Ninja --toolchain "$src/cmake/$1" -DCMAKE_BUILD_TYPE=Release \
        -DGAUGE_MODULES_ONLY=ON -DGAUGE_DIST_DIR="$2/dist" >"$2.log" 2>&1 &&
        cmake --build "$2" >>"$2.log" 2>&1 || { cat "$2.log"; exit 1; }
}

status=0
for toolchain in mingw-i686.cmake llvm-msvc-i686.cmake; do
    first="$work/first-${toolchain%.cmake}"
    second="$work/a/longer/path/second-${toolchain%.cmake}"
    mkdir -p "$(dirname "$second")"
    build "$toolchain" "$first"
    sleep 2  # a timestamp, if one slipped in, would differ
    build "$toolchain" "$second"
    for module in QEL_M9R.vor1.gau QEL_M9R.radalt.gau; do
        if cmp -s "$first/modules/$module" "$second/modules/$module"; then
            echo "same bytes: $module ($toolchain) $(sha256sum <"$first/modules/$module" | cut -c1-16)"
        else
            echo "DIFFERENT: $module built with $toolchain in two directories"
            cmp -l "$first/modules/$module" "$second/modules/$module" | head -5
            status=1
        fi
    done
done
exit $status
