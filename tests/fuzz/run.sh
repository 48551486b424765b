#!/usr/bin/env bash
# Runs a fuzz target for SECONDS (default 60) on a corpus seeded from BUILD_DIR and the
# repository (make_corpus.sh). New inputs it finds stay in BUILD_DIR/fuzz/NAME/corpus for the
# next run (NAME: the target without _fuzz); a crash, leak or undefined behaviour ends the run
# with the input saved as BUILD_DIR/fuzz/NAME/crash-* and a non-zero status.
# Usage: run.sh FUZZ_EXE BUILD_DIR [SECONDS] [more libFuzzer options]
set -euo pipefail
exe=$1
build=$2
seconds=${3:-60}
shift $(( $# < 3 ? $# : 3 ))
target=$(basename "$exe")
work=$build/fuzz/${target%_fuzz}
"$(dirname "$0")/make_corpus.sh" "$build" "$work/seeds" "$target"
mkdir -p "$work/corpus"
exec "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@" "$work/corpus" "$work/seeds"
