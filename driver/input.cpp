#include "input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "big_block.h"
#include "mylib.h"

namespace {

constexpr long kFirstBlock = 1 << 16;

bool IsStandardInput(const char* path) { return strcmp(path, "-") == 0; }

// One read of the rest of a file whose length is known.
void ReadMeasured(Input* input, FILE* stream, Step* step) {
  step->Doing("cannot measure input", input->name);
  long length = FileLength(stream);
  long position = ftell(stream);
  if (position < 0) throw Refusal{errno};
  long rest = std::max(length - position, 0L);
  step->Doing("input too large", input->name);
  if (rest > kMaxInputLength) throw Refusal{EFBIG};
  step->Doing("cannot read input", input->name);
  input->data = static_cast<char*>(BigBlock(rest + 1, 1));
  errno = 0;
  Fread(input->data, rest, 1, stream);
  input->length = rest;
}

// Reads to the end, doubling the block as it fills, and refuses as soon as
// the text passes kMaxInputLength.
void ReadToEnd(Input* input, FILE* stream, Step* step) {
  step->Doing("cannot read input", input->name);
  long capacity = kFirstBlock;
  input->data = static_cast<char*>(Realloc(nullptr, capacity));
  for (;;) {
    // One byte always stays spare behind the text.
    if (input->length + 1 == capacity) {
      if (input->length > kMaxInputLength) {
        step->Doing("input too large", input->name);
        throw Refusal{EFBIG};
      }
      capacity = std::min(2 * capacity, kMaxInputLength + 2);
      input->data = static_cast<char*>(Realloc(input->data, capacity));
    }
    size_t got = fread(input->data + input->length, 1,
                       capacity - 1 - input->length, stream);
    input->length += static_cast<long>(got);
    if (got == 0) {
      if (ferror(stream)) throw Refusal{errno};
      return;
    }
  }
}

}  // namespace

void NameInput(Input* input, const char* path) {
  input->path = path;
  input->name = IsStandardInput(path) ? "standard input" : path;
}

void ReadInput(Input* input, Step* step) {
  step->Doing("cannot open input", input->name);
  FILE* stream =
      IsStandardInput(input->path) ? stdin : Fopen(input->path, "rb");
  step->Doing("cannot read input", input->name);
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) throw Refusal{errno};
  if (S_ISDIR(info.st_mode)) throw Refusal{EISDIR};
  input->mode = info.st_mode;
  // Decided by what the input is, never by a failed seek: a regular file
  // that cannot seek is an error, not a stream to read from where it stands.
  if (S_ISREG(info.st_mode) && info.st_size > 0)
    ReadMeasured(input, stream, step);
  else
    ReadToEnd(input, stream, step);
  if (stream != stdin) fclose(stream);  // all is read; nothing can be lost
}
