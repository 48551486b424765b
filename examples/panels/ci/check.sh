#!/bin/sh
# Checks the panel approach.json: builds and checks each gauge project in gauges/ with its own
# ci/check.sh, runs gaugehost check on the panel (every module it places, each once, then the
# panel's own checks), compares each named state of states.csv with its stored picture in
# states/, and plays the flight approach.csv, comparing every update with the stored trace
# approach.trace.csv. A state that differs is named with the placements whose pixels changed.
# Exits non-zero when anything fails, after every comparison has been made.
#   GAUGEHOST   the gaugehost to run; default: gaugehost on the PATH, else the one that wrote
#               this project (../../gaugehost)
#   CHECK_OUT   the folder for what the run draws and traces; default build
set -eu
cd "$(dirname "$0")/.."
if [ -n "${GAUGEHOST:-}" ]; then
    gaugehost=$GAUGEHOST
elif command -v gaugehost >/dev/null 2>&1; then
    gaugehost=gaugehost
elif [ -x '../../gaugehost' ]; then
    gaugehost='../../gaugehost'
else
    echo "check.sh: no gaugehost found: run GAUGEHOST=/path/to/gaugehost sh ci/check.sh" >&2
    exit 2
fi

# Your own gauges first, so that the panel places the modules they build now.
for script in gauges/*/ci/check.sh; do
    [ -f "$script" ] || continue
    GAUGEHOST=$gaugehost sh "$script"
done

"$gaugehost" check approach.json

# The first time, when states/ or the trace is not there, they are written from this run,
# for you to look at and keep. To store them afresh, remove them.
differs=0
if [ ! -d states ]; then
    "$gaugehost" states approach.json --states states.csv -o states
    echo "check.sh: wrote the states' pictures into states/ (gallery.png shows them all): look at them and keep them with the project"
fi
out=${CHECK_OUT:-build}
mkdir -p "$out"
"$gaugehost" states approach.json --states states.csv --expect states -o "$out/states" || differs=$?
if [ ! -f approach.trace.csv ]; then
    "$gaugehost" play approach.json --profile approach.csv --trace approach.trace.csv --plot "$out/approach.svg"
    echo "check.sh: wrote the flight's trace into approach.trace.csv ($out/approach.svg plots it): look at it and keep it with the project"
fi
"$gaugehost" play approach.json --profile approach.csv --expect approach.trace.csv --trace "$out/approach.trace.csv" \
    --plot "$out/approach.svg" || differs=$?
[ "$differs" -eq 0 ] || exit "$differs"
echo "check.sh: approach.json passes gaugehost check, draws its states as stored and flies approach.csv as traced"
