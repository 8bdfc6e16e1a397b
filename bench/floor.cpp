// The physical floor for keysort: read a file whole, drop its carriage
// returns, write it back. No sort can take less time.
//
//   floor IN OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor IN OUT\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in || fseek(in, 0, SEEK_END) != 0) return 2;
  long length = ftell(in);
  rewind(in);
  char* data = static_cast<char*>(malloc(length + 1));
  if (!data || fread(data, 1, length, in) != static_cast<size_t>(length))
    return 2;
  fclose(in);

  char* kept = data;
  for (char* run = data; run < data + length;) {
    char* cr = static_cast<char*>(memchr(run, '\r', data + length - run));
    if (!cr) cr = data + length;
    memmove(kept, run, cr - run);
    kept += cr - run;
    run = cr + 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out ||
      fwrite(data, 1, kept - data, out) != static_cast<size_t>(kept - data) ||
      fclose(out) != 0)
    return 2;
  return 0;
}
