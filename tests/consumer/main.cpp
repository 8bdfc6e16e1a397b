// A program built against an installed mylib.
#include <mylib.h>

#include <cstdio>

int main() {
  t_String line;
  // mylib has no escape for "%": a specification runs to its conversion
  // letter, so the percent sign goes in as a character.
  line.mysprintf("%s has %d entries, %.1f%c done", "words.koi8", 42, 99.5, '%');
  puts(line);
  return 0;
}
