#!/usr/bin/env bash
# Seeds a corpus for the readers' fuzz target: our built modules (both toolchains, and the
# C-runtime-linked builds), every fixture module, and the fixture pictures on their own.
# Usage: make_corpus.sh BUILD_DIR CORPUS_DIR
set -euo pipefail
build=$1
corpus=$2
mkdir -p "$corpus"
shopt -s nullglob
for f in "$build"/modules/*.gau "$build"/llvm-msvc/modules/*.gau "$build"/with-runtime/*.gau \
         "$build"/fixtures/*.gau "$build"/fixtures/*/*.gau "$build"/fixtures/*.dib "$build"/fixtures/*/*.dib; do
  # Named by content, so that running it again adds nothing twice.
  cp -n "$f" "$corpus/$(sha1sum "$f" | cut -c1-16)"
done
echo "make_corpus: $(ls "$corpus" | wc -l) inputs in $corpus"
