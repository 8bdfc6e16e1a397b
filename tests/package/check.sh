#!/usr/bin/env bash
# Builds the Debian packages and checks them as a user would: lintian finds
# no error or warning; apt-get installs them all; the installed keysort
# sorts the shipped example and has its manual; the consumers build against
# the installed libraries with find_package and with pkg-config; the SQLite
# extension loads where the sqlite3 shell is; apt-get purge leaves none of
# the packages' files behind. Needs root, apt-get, cpack,
# lintian, dpkg-dev and file. The packages are purged however it ends.
#
#   check.sh SOURCE_DIR [OUT_DIR]    (the .deb files stay in OUT_DIR)
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
out=$(realpath -m "${2:-$work/out}")
purge() {
  apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap purge EXIT
fail() { echo "FAILED: $*"; exit 1; }
packages=(keysort keysort-dev libkeysort0 libsqlite3-mod-keysort)
for package in "${packages[@]}"; do
  if dpkg -s "$package" >/dev/null 2>&1; then
    packages=()
    fail "keysort's packages are installed already: purge them first"
  fi
done

# The build as Debian builds packages: its hardening flags, under /usr.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
  cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DKEYSORT_DEBIAN=ON -DKEYSORT_TESTS=OFF >/dev/null
cmake --build "$work/build" --parallel "$(nproc)" >/dev/null
mkdir -p "$out"
(cd "$work/build" && cpack -G DEB -B "$out" >/dev/null)
# cpack works in a folder of its own there, which is not a package.
rm -rf "$out/_CPack_Packages"
debs=()
for package in "${packages[@]}"; do debs+=("$out/${package}_"*.deb); done
for deb in "${debs[@]}"; do [ -f "$deb" ] || fail "no package: $deb"; done
version=$("$work/build/keysort" --version | head -n 1 | cut -d' ' -f2)
[ "$(dpkg-deb -f "${debs[0]}" Version)" = "$version-1" ] ||
  fail "the package's version is not the program's $version"

lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" ||
  fail "lintian found errors or warnings"

apt-get install -y -qq "${debs[@]}" >/dev/null || fail "apt-get install"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ "$(keysort --version | head -n 1)" = "keysort $version" ] ||
  fail "the installed keysort is not $version"
for file in /usr/bin/keysort /usr/share/man/man1/keysort.1.gz \
            /usr/share/doc/keysort/copyright /usr/share/doc/keysort/changelog.Debian.gz \
            /usr/share/bash-completion/completions/keysort \
            /usr/share/zsh/vendor-completions/_keysort \
            /usr/share/fish/vendor_completions.d/keysort.fish \
            /usr/include/keysort/mylib.h "/usr/lib/$multiarch/keysort/libmylib.a" \
            /usr/share/doc/keysort-dev/copyright \
            /usr/include/keysort.h "/usr/lib/$multiarch/libkeysort.so.0" \
            "/usr/lib/$multiarch/libkeysort.so" "/usr/lib/$multiarch/libkeysort.a" \
            "/usr/lib/$multiarch/keysort/keysort.so"; do
  dpkg -L "${packages[@]}" | grep -qx "$file" || fail "not in the packages: $file"
  test -f "$file" || fail "not installed: $file"
done
zcat /usr/share/man/man1/keysort.1.gz | grep -q '^\.TH KEYSORT 1' ||
  fail "the installed manual is not keysort's"
cp "$source_dir/examples/headwords.txt" "$work/"
keysort "$work/headwords.txt" || fail "the installed keysort could not sort the example"
iconv -f KOI8-R -t UTF-8 "$work/headwords.txt.sort" | grep -q "^Ёлка=fir tree" ||
  fail "the installed keysort did not sort the example"

# The consumer against the installed library, both ways.
expected='words.koi8 has 42 entries, 99.5% done'
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" >/dev/null
cmake --build "$work/consumer" >/dev/null
[ "$("$work/consumer/consumer")" = "$expected" ] || fail "the find_package consumer"
# shellcheck disable=SC2046
c++ -std=c++17 "$source_dir/tests/consumer/main.cpp" $(pkg-config --cflags --libs mylib) \
  -o "$work/pc-consumer" || fail "the pkg-config consumer did not build"
[ "$("$work/pc-consumer")" = "$expected" ] || fail "the pkg-config consumer"
key_expected="$version 5 after"
for consumer in key_consumer static_key_consumer; do
  [ "$("$work/consumer/$consumer")" = "$key_expected" ] || fail "the find_package $consumer"
done
cmake -S "$source_dir/tests/consumer/c_only" -B "$work/c-only" >/dev/null
cmake --build "$work/c-only" >/dev/null || fail "the C-only consumer did not link"
[ "$("$work/c-only/static_key_consumer")" = "$key_expected" ] || fail "the C-only consumer"
# shellcheck disable=SC2046
cc "$source_dir/tests/consumer/key_consumer.c" $(pkg-config --cflags --libs keysort) \
  -o "$work/pc-key-consumer" || fail "the pkg-config key consumer did not build"
[ "$("$work/pc-key-consumer")" = "$key_expected" ] || fail "the pkg-config key consumer"
if command -v sqlite3 >/dev/null; then
  [ "$(sqlite3 :memory: ".load /usr/lib/$multiarch/keysort/keysort" \
        "SELECT hex(keysort_key('Ab=1'));")" = 6162 ] ||
    fail "the installed SQLite extension"
fi

# The packages' own files, not the folders they share with others, gone
# after the purge.
files=$(dpkg -L "${packages[@]}" | while read -r f; do [ -d "$f" ] || echo "$f"; done)
apt-get purge -y -qq "${packages[@]}" >/dev/null || fail "apt-get purge"
left=$(for f in $files; do [ -e "$f" ] && echo "$f"; done || true)
[ -z "$left" ] || fail "left after purge: $left"
echo "packages lintian-clean, installed, used and purged clean: ${debs[*]##*/}"
