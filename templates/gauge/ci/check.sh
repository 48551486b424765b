#!/bin/sh
# Builds @NAME@.gau with every toolchain there is here, runs its test, checks each built
# module with `gaugehost check`, the host's contract, and compares its named states
# (tests/states.csv) with their stored pictures (tests/states/). Exits non-zero on the first
# failure.
#   GAUGEHOST   the gaugehost to run; default: gaugehost on the PATH, else the one that wrote
#               this project (@GAUGEHOST@)
set -eu
cd "$(dirname "$0")/.."
if [ -n "${GAUGEHOST:-}" ]; then
    gaugehost=$GAUGEHOST
elif command -v gaugehost >/dev/null 2>&1; then
    gaugehost=gaugehost
elif [ -x '@GAUGEHOST@' ]; then
    gaugehost='@GAUGEHOST@'
else
    echo "check.sh: no gaugehost found: run GAUGEHOST=/path/to/gaugehost sh ci/check.sh" >&2
    exit 2
fi

# Each module built is checked and its states compared with the stored pictures; the first
# time, when there are none, they are written from this build for you to look at and keep.
check_module() {
    "$gaugehost" check "$1"
    if [ ! -d tests/states ]; then
        "$gaugehost" states "$1" --states tests/states.csv -o tests/states
        echo "check.sh: wrote the states' pictures into tests/states/ (gallery.png shows them all): look at them and keep them with the project"
    fi
    "$gaugehost" states "$1" --states tests/states.csv --expect tests/states -o "$2/states"
}

cmake --preset mingw
cmake --build --preset mingw
ctest --preset mingw
check_module build/mingw/@NAME@.gau build/mingw

# LLVM in its MSVC mode, the toolchain ABI of Visual Studio, where it is installed.
llvm=${GAUGE_LLVM_BIN:-/usr/lib/llvm-19/bin}
if [ -x "$llvm/clang" ] && [ -x "$llvm/lld-link" ]; then
    cmake --preset llvm-msvc -DGAUGE_LLVM_BIN="$llvm"
    cmake --build --preset llvm-msvc
    check_module build/llvm-msvc/@NAME@.gau build/llvm-msvc
else
    echo "check.sh: no LLVM in $llvm; the llvm-msvc build is left out"
fi
echo "check.sh: @NAME@.gau builds, loads, passes gaugehost check and draws its states as stored"
