#!/usr/bin/env bash
# Seeds a corpus for one fuzz target.
#   readers_fuzz: our built modules (both toolchains, and the C-runtime-linked builds), every
#     fixture module, and the fixture pictures on their own.
#   formats_fuzz: each file behind the digit that picks its format (formats_fuzz.cpp): the
#     repository's panels, flight profiles, states files, scale cases, stored traces, names files and pictures, the
#     fixture bitmaps and map files, and the small broken ones of tests/fuzz/seeds (pictures drawn by
#     seed_pictures.py, since no picture is kept as a binary).
# Usage: make_corpus.sh BUILD_DIR CORPUS_DIR [TARGET]
set -euo pipefail
build=$1
corpus=$2
target=${3:-readers_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
mkdir -p "$corpus"
shopt -s nullglob

# Named by content, so that running it again adds nothing twice.
add() {  # add PREFIX FILE: the file behind PREFIX (empty: as it is)
  local tmp
  tmp=$(mktemp)
  { printf '%s' "$1"; cat "$2"; } >"$tmp"
  mv -n "$tmp" "$corpus/$(sha1sum "$tmp" | cut -c1-16)"
  rm -f "$tmp"
}

case $target in
readers_fuzz)
  for f in "$build"/modules/*.gau "$build"/llvm-msvc/modules/*.gau "$build"/with-runtime/*.gau \
           "$build"/fixtures/*.gau "$build"/fixtures/*/*.gau "$build"/fixtures/*.dib "$build"/fixtures/*/*.dib; do
    add "" "$f"
  done
  ;;
formats_fuzz)
  pictures=$build/fuzz/seed-pictures
  mkdir -p "$pictures"
  /usr/bin/python3 "$here/seed_pictures.py" "$pictures" "$build"/fixtures/*.dib
  for f in "$source"/examples/panels/*.json "$source"/tests/fixtures/panels/*.json "$here"/seeds/panel/*; do add 0 "$f"; done
  for f in "$source"/examples/profiles/*.csv "$source"/examples/panels/approach.csv "$here"/seeds/flight/*; do add 1 "$f"; done
  for f in "$source"/tests/states/*.csv "$source"/templates/gauge/tests/states.csv "$source"/examples/panels/states.csv \
           "$here"/seeds/states/*; do add 2 "$f"; done
  # The stored traces cut to their first rows: the whole of one is more than a seed needs.
  for f in "$source"/tests/play/traces/*.csv; do
    head -n 12 "$f" >"$pictures/trace.csv"
    add 3 "$pictures/trace.csv"
  done
  for f in "$here"/seeds/trace/*; do add 3 "$f"; done
  for f in "$source"/tests/scales/*.csv "$source"/templates/gauge/tests/scales.csv; do add 8 "$f"; done
  for f in "$build"/fixtures/*.map "$build"/new-project/project/build/*/*.map "$here"/seeds/map/*; do add 6 "$f"; done
  for f in "$source"/host/format/our_names.csv "$source"/templates/gauge/names.csv "$source"/tests/fixtures/names/*.csv; do add 7 "$f"; done
  for f in "$source"/tests/states/*/*.png "$pictures"/*.png "$pictures"/*.bmp; do
    add 4 "$f"
    add 5 "$f"
  done
  ;;
*)
  echo "make_corpus: no corpus for $target" >&2
  exit 2
  ;;
esac
echo "make_corpus: $(ls "$corpus" | wc -l) inputs in $corpus"
