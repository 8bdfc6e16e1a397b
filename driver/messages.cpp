// The messages: each escaped and written to standard error in one piece.
#include "messages.h"

#include <cstring>

#include "mylib.h"

namespace {

// Standard error is unbuffered; a buffer of its own lets each message reach
// it in one write, so lines from concurrent runs do not interleave.
void BufferStandardError() {
  static char buffer[1 << 16];
  static bool buffered = false;
  if (!buffered) setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  buffered = true;
}

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

void PutEscapedPath(const char* path, bool utf8) {
  PutEscaped(stderr, path, strlen(path), utf8);
}

}  // namespace

void PutEscaped(FILE* stream, const char* text, size_t length, bool utf8) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool c1_control = utf8 && c == 0xC2 && i + 1 < length &&
                      (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (c1_control) {
      fprintf(stream, "\\xC2\\x%02X", static_cast<unsigned char>(text[++i]));
    } else if (c == '\\') {
      fputs("\\\\", stream);
    } else if (c == '\n') {
      fputs("\\n", stream);
    } else if (c == '\t') {
      fputs("\\t", stream);
    } else if (c == '\r') {
      fputs("\\r", stream);
    } else if (c < 0x20 || c == 0x7F) {
      fprintf(stream, "\\x%02X", c);
    } else {
      putc(c, stream);
    }
  }
}

const char* ReasonFor(char code, int error) {
  if (code == kNoMemory) return "out of memory";
  if (error != 0) return strerror(error);
  if (code == kShortRead) return "file ended early";
  if (code == kShortWrite) return "short write";
  return "size out of range";
}

void ReportFailure(const char* what, const char* path, const char* reason,
                   bool utf8, const char* left) {
  BufferStandardError();
  fprintf(stderr, "keysort: %s: ", what);
  PutEscapedPath(path, utf8);
  fprintf(stderr, ": %s", reason);
  if (left) {
    fputs("; left ", stderr);
    PutEscapedPath(left, utf8);
  }
  fputs("\n", stderr);
  fflush(stderr);
}

void ReportLine(const char* text, const char* name, const char* rest,
                bool utf8) {
  BufferStandardError();
  fprintf(stderr, "keysort: %s", text);
  PutEscapedPath(name, utf8);
  fprintf(stderr, "%s\n", rest);
  fflush(stderr);
}

void ReportDisorder(const char* name, long line, const char* text,
                    size_t length, bool utf8) {
  BufferStandardError();
  fputs("keysort: ", stderr);
  PutEscapedPath(name, utf8);
  fprintf(stderr, ":%ld: disorder: ", line);
  size_t shown = length < kDisorderShown ? length : kDisorderShown;
  // A character's continuation bytes stay with it: a cut inside one moves
  // back to where it starts, at most a whole character's length.
  if (utf8 && shown < length)
    for (size_t back = 0; back < 3 && IsContinuation(text[shown]); ++back)
      --shown;
  PutEscaped(stderr, text, shown, utf8);
  fputs(length > kDisorderShown ? "...\n" : "\n", stderr);
  fflush(stderr);
}

void ReportReplaced(const char* name, int sync_error, unsigned long links) {
  if (sync_error != 0)
    ReportFailure("note: replaced, but its folder not synced", name,
                  strerror(sync_error), false);
  if (links > 1) {
    char rest[64];
    snprintf(rest, sizeof rest, " had %lu links; the others keep the old text",
             links);
    ReportLine("note: ", name, rest);
  }
}
