#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a temporary prefix, checks that the
# tree is complete, and builds and runs the consumer against it twice: with
# find_package(mylib CONFIG) and with pkg-config.
set -euo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(cd "$prefix" && ls -d lib*/ | head -n 1)
libdir=${libdir%/}
for file in bin/keysort share/man/man1/keysort.1 share/doc/keysort/LICENSE \
            share/bash-completion/completions/keysort \
            share/zsh/vendor-completions/_keysort \
            share/fish/vendor_completions.d/keysort.fish \
            include/mylib.h \
            "$libdir/libmylib.a" "$libdir/pkgconfig/mylib.pc" \
            "$libdir/cmake/mylib/mylibConfig.cmake" \
            "$libdir/cmake/mylib/mylibConfigVersion.cmake"; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

expected='words.koi8 has 42 entries, 99.5% done'

cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
[ "$("$work/cmake-build/consumer")" = "$expected" ] || { echo "find_package consumer printed the wrong text"; exit 1; }

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 "$here/main.cpp" $(pkg-config --cflags --libs mylib) -o "$work/pc-consumer"
[ "$("$work/pc-consumer")" = "$expected" ] || { echo "pkg-config consumer printed the wrong text"; exit 1; }

[ "$("$prefix/bin/keysort" --version | head -n 1)" = "keysort $(pkg-config --modversion mylib)" ] || { echo "versions differ"; exit 1; }
echo "installed tree complete; consumer built both ways"
