#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a temporary prefix, checks that the
# tree is complete, and builds and runs the consumers against it: mylib's
# and libkeysort's, with find_package and with pkg-config, libkeysort's
# shared and static.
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
            include/keysort/mylib.h \
            "$libdir/keysort/libmylib.a" "$libdir/pkgconfig/mylib.pc" \
            "$libdir/cmake/mylib/mylibConfig.cmake" \
            "$libdir/cmake/mylib/mylibConfigVersion.cmake" \
            include/keysort.h "$libdir/libkeysort.a" "$libdir/libkeysort.so" \
            "$libdir/pkgconfig/keysort.pc" "$libdir/cmake/keysort/keysortConfig.cmake" \
            "$libdir/keysort/keysort.so"; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

expected='words.koi8 has 42 entries, 99.5% done'

cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
[ "$("$work/cmake-build/consumer")" = "$expected" ] || { echo "find_package consumer printed the wrong text"; exit 1; }

# The shared library by its SONAME, which the consumer asks for.
soname=$(objdump -p "$prefix/$libdir/libkeysort.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libkeysort.so.0" ] && [ -e "$prefix/$libdir/$soname" ] ||
  { echo "libkeysort's SONAME is [$soname]"; exit 1; }
objdump -p "$work/cmake-build/key_consumer" | grep -q "NEEDED *$soname" ||
  { echo "the shared consumer does not need $soname"; exit 1; }
! objdump -p "$work/cmake-build/static_key_consumer" | grep -q "NEEDED *libkeysort" ||
  { echo "the static consumer needs the shared library"; exit 1; }
# It prints nothing: none of mylib's wrappers, which print, is inside; and
# only the C API is seen.
! nm -C "$prefix/$libdir/libkeysort.so" | grep -qE "\b(Malloc|Calloc|Realloc|Fopen)\(" ||
  { echo "libkeysort holds mylib's printing wrappers"; exit 1; }
[ "$(nm -D --defined-only "$prefix/$libdir/libkeysort.so" | awk '{ print $3 }' | grep -vc '^keysort_')" = 0 ] ||
  { echo "libkeysort shows more than its C API"; exit 1; }
key_expected='0.1.0 5 after'
for consumer in key_consumer static_key_consumer; do
  [ "$("$work/cmake-build/$consumer")" = "$key_expected" ] ||
    { echo "find_package $consumer printed the wrong text"; exit 1; }
done

# A project of C alone links the static library through its target.
cmake -S "$here/c_only" -B "$work/c-only-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/c-only-build" >/dev/null ||
  { echo "a C-only project could not link keysort::keysort_static"; exit 1; }
[ "$("$work/c-only-build/static_key_consumer")" = "$key_expected" ] ||
  { echo "the C-only static consumer printed the wrong text"; exit 1; }

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 "$here/main.cpp" $(pkg-config --cflags --libs mylib) -o "$work/pc-consumer"
[ "$("$work/pc-consumer")" = "$expected" ] || { echo "pkg-config consumer printed the wrong text"; exit 1; }
# shellcheck disable=SC2046
cc "$here/key_consumer.c" $(pkg-config --cflags --libs keysort) -o "$work/pc-key-consumer"
[ "$(LD_LIBRARY_PATH=$prefix/$libdir "$work/pc-key-consumer")" = "$key_expected" ] ||
  { echo "pkg-config shared key consumer printed the wrong text"; exit 1; }
# shellcheck disable=SC2046
cc -static-libgcc "$here/key_consumer.c" $(pkg-config --cflags keysort) \
  "$prefix/$libdir/libkeysort.a" $(pkg-config --static --libs-only-l keysort | sed 's/-lkeysort//') \
  -o "$work/pc-static-key-consumer"
[ "$("$work/pc-static-key-consumer")" = "$key_expected" ] ||
  { echo "pkg-config static key consumer printed the wrong text"; exit 1; }

[ "$("$prefix/bin/keysort" --version | head -n 1)" = "keysort $(pkg-config --modversion mylib)" ] || { echo "versions differ"; exit 1; }
echo "installed tree complete; consumers built and run every way"
