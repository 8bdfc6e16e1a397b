#!/usr/bin/env bash
# CONTRIBUTING's map names every source unit of the driver, as `name`,
# `name.h` or `name.cpp`: a file added without its line fails here.
#
#   map.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
cd "$source_dir"
missing=()
for unit in $(find driver -name '*.cpp' -o -name '*.h' | sed 's|.*/||; s|\.[a-z]*$||' | sort -u); do
  grep -qE "\`$unit(\.h|\.cpp)?\`" CONTRIBUTING.md || missing+=("$unit")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "FAILED: CONTRIBUTING.md's map does not name: ${missing[*]}"
  exit 1
fi
echo "CONTRIBUTING.md's map names every driver unit"
