#include "mylib.h"

#include <cstdlib>

// Each wrapper has one shape: check the size, call, test, print, raise.

void* Malloc(long size) {
  if (size < 0) throw kBadSize;
  void* block = malloc(size);
  if (!block && size > 0) {
    printf("\n Error mallok %ld", size);
    throw kNoMemory;
  }
  return block;
}

void* Calloc(long count, long size) {
  // The product wraps as two's complement instead of overflowing; calloc
  // itself still refuses a request whose true size does not fit.
  long bytes = static_cast<long>(static_cast<unsigned long>(count) *
                                 static_cast<unsigned long>(size));
  if (bytes < 0) throw kBadSize;
  void* block = calloc(count, size);
  if (!block && bytes > 0) {
    printf("\n Error kallok %ld %ld", count, size);
    throw kNoMemory;
  }
  return block;
}

void* Realloc(void* block, long size) {
  if (size < 0) throw kBadSize;
  void* resized = realloc(block, size);
  if (!resized && size > 0) {
    printf("\n Error reallok %ld", size);
    throw kNoMemory;
  }
  return resized;
}

FILE* Fopen(const char* path, const char* mode) {
  FILE* stream = fopen(path, mode);
  if (!stream) throw kOpenFailed;
  return stream;
}

void Fread(void* dest, unsigned long size, unsigned long count, FILE* stream) {
  if (fread(dest, size, count, stream) != count && size * count != 0)
    throw kShortRead;
}

void Fread1(void** place, unsigned long size, unsigned long count,
            FILE* stream) {
  *place = Calloc(static_cast<long>(size), static_cast<long>(count));
  Fread(*place, size, count, stream);
}

void Fwrite(const void* data, unsigned long size, unsigned long count,
            FILE* stream) {
  if (fwrite(data, size, count, stream) != count && size * count != 0)
    throw kShortWrite;
}

long FileLength(FILE* stream) {
  long position = ftell(stream);
  if (fseek(stream, 0, SEEK_END) != 0) throw kSeekFailed;
  long length = ftell(stream);
  if (fseek(stream, position, SEEK_SET) != 0) throw kSeekFailed;
  return length;
}
