#!/bin/sh
# dist/gaugehost.exe stands alone for Windows users: it imports the system DLLs the docs name, and
# copied into an empty folder by itself it runs and checks a module there.
#   standalone_gaugehost.sh DIST_DIR WORK_DIR WINE_RUN
set -eu
dist=$1 work=$2 wine_run=$3
rm -rf "$work"
mkdir -p "$work"
cp "$dist/gaugehost.exe" "$dist/QEL_M9R.vor1.gau" "$work/"

# The DLLs README.md and docs/gaugehost.md name, each of which every Windows has:
# KERNEL32 (files, processes, the guard), USER32 and GDI32 (view's window), msvcrt (the C
# runtime). Anything else would have to be shipped beside it (libstdc++-6.dll,
# libwinpthread-1.dll, a vcruntime), or at least be named there.
imports=$(i686-w64-mingw32-objdump -p "$work/gaugehost.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
status=0
for dll in $imports; do
    case $dll in
        kernel32.dll|user32.dll|gdi32.dll|msvcrt.dll) echo "imports $dll: a system DLL the docs name" ;;
        *) echo "FAILED: gaugehost.exe imports $dll, which README.md and docs/gaugehost.md do not name"; status=1 ;;
    esac
done
[ -n "$imports" ] || { echo "FAILED: no import table read from gaugehost.exe"; status=1; }

# Run from the folder it was copied to, as a Windows user runs it, with a relative path.
cd "$work"
"$wine_run" gaugehost.exe check QEL_M9R.vor1.gau >check.txt 2>&1 || { cat check.txt; echo "FAILED: check from the copy"; status=1; }
tail -1 check.txt
exit $status
