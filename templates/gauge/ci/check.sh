#!/bin/sh
# Builds @NAME@.gau with every toolchain there is here, runs its test, and checks each built
# module with `gaugehost check`, the host's contract. Exits non-zero on the first failure.
#   GAUGEHOST   the gaugehost to run (default: gaugehost on the PATH; on Linux, the wrapper
#               that runs gaugehost.exe under Wine)
set -eu
cd "$(dirname "$0")/.."
gaugehost=${GAUGEHOST:-gaugehost}

cmake --preset mingw
cmake --build --preset mingw
ctest --preset mingw
"$gaugehost" check build/mingw/@NAME@.gau

# LLVM in its MSVC mode, the toolchain ABI of Visual Studio, where it is installed.
llvm=${GAUGE_LLVM_BIN:-/usr/lib/llvm-19/bin}
if [ -x "$llvm/clang" ] && [ -x "$llvm/lld-link" ]; then
    cmake --preset llvm-msvc -DGAUGE_LLVM_BIN="$llvm"
    cmake --build --preset llvm-msvc
    "$gaugehost" check build/llvm-msvc/@NAME@.gau
else
    echo "check.sh: no LLVM in $llvm; the llvm-msvc build is left out"
fi
echo "check.sh: @NAME@.gau builds, loads and passes gaugehost check"
