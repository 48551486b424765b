#!/bin/sh
# Builds @NAME@.gau with every toolchain there is here, runs its test, checks each built
# module with `gaugehost check`, the host's contract, tests its needles by value with the
# cases of each tests/*scales.csv (`gaugehost scales`), and compares the named states of each
# tests/*states.csv with the stored pictures of the folder of its name (tests/states.csv with
# tests/states/, tests/clock-states.csv with tests/clock-states/). A line `# gauge: NAME` in a
# cases or states file names the gauge it is of; without one it is of the first gauge.
# Exits non-zero on the first failure.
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

# The gauge a cases or states file names with a line `# gauge: NAME`; empty for the first gauge.
gauge_of() {
    sed -n '/^#[[:space:]]*gauge:/{s/^#[[:space:]]*gauge:[[:space:]]*//;s/[[:space:]]*$//;p;q;}' "$1"
}

# Each module built is checked, its needles tested by value (every cases file run before
# stopping, as every states file is) and each states file's states compared with their stored
# pictures; the first time, when a file's folder is not there, they are written from this
# build into it, for you to look at and keep. To store them afresh, remove the folder.
check_module() {
    module=$1 out=$2 differs=0
    "$gaugehost" check "$module"
    for csv in tests/*scales.csv; do
        [ -f "$csv" ] || continue
        gauge=$(gauge_of "$csv")
        if [ -n "$gauge" ]; then set -- --gauge "$gauge"; else set --; fi
        "$gaugehost" scales "$module" "$@" --cases "$csv" || differs=$?
    done
    for csv in tests/*states.csv; do
        [ -f "$csv" ] || continue
        stored=${csv%.csv}
        gauge=$(gauge_of "$csv")
        if [ -n "$gauge" ]; then set -- --gauge "$gauge"; else set --; fi
        if [ ! -d "$stored" ]; then
            "$gaugehost" states "$module" "$@" --states "$csv" -o "$stored"
            echo "check.sh: wrote the states' pictures into $stored/ (gallery.png shows them all): look at them and keep them with the project"
        fi
        # Every file compared before stopping, so that all states that differ are named.
        "$gaugehost" states "$module" "$@" --states "$csv" --expect "$stored" -o "$out/${stored#tests/}" || differs=$?
    done
    [ "$differs" -eq 0 ] || exit "$differs"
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
echo "check.sh: @NAME@.gau builds, loads, passes gaugehost check, turns its needles as its cases say and draws its states as stored"
