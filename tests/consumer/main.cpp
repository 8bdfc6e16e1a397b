// A program built against an installed mylib.
#include <mylib.h>

#include <cstdio>

int main() {
  t_String line;
  line.mysprintf("%s has %d entries, %.1f%% done", "words.koi8", 42, 99.5);
  puts(line);
  return 0;
}
