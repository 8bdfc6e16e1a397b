// An alphabet read, whole, from its file, and made a collation.
#include "command_line/alphabet_option.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/escape.h"
#include "io/messages.h"
#include "mylib.h"
#include "sort/alphabet.h"

namespace keysort {
namespace {

struct CloseStream {
  void operator()(FILE* stream) const { fclose(stream); }
};

// The file's text into a block from Calloc, at most kMaxAlphabetFile bytes,
// its length in *length; null with errno set where it cannot be read.
char* ReadWhole(const char* path, size_t* length) {
  std::unique_ptr<FILE, CloseStream> stream;
  try {
    stream.reset(Fopen(path, "rb"));
  } catch (char) {
    return nullptr;
  }
  struct stat info;
  if (fstat(fileno(stream.get()), &info) != 0) return nullptr;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  if (S_ISREG(info.st_mode) && info.st_size > kMaxAlphabetFile) {
    errno = EFBIG;
    return nullptr;
  }
  auto* text = static_cast<char*>(Calloc(kMaxAlphabetFile + 1, 1));
  *length = fread(text, 1, kMaxAlphabetFile + 1, stream.get());
  if (ferror(stream.get()) || *length > static_cast<size_t>(kMaxAlphabetFile)) {
    const int error = ferror(stream.get()) ? errno : EFBIG;
    free(text);
    errno = error;
    return nullptr;
  }
  return text;
}

}  // namespace

bool TakeAlphabet(Options* options) {
  if (!options->alphabet) return true;
  const KeyMode mode = options->utf8 ? KeyMode::kUtf8 : KeyMode::kBytes;
  // One order a process: it outlives every file's run.
  static Collation collation;
  AlphabetError error;
  const char* built_in = BuiltInAlphabet(options->alphabet, mode);
  if (built_in) {
    if (!MakeCollation(built_in, strlen(built_in), mode, &collation, &error))
      abort();  // the built-in rules are tested to be taken
    options->collation = &collation;
    if (collation.reads_koi8u) ShowKoi8uLetters();
    return true;
  }
  size_t length = 0;
  char* text = ReadWhole(options->alphabet, &length);
  if (!text) {
    ReportFailure("cannot read alphabet", options->alphabet, strerror(errno),
                  options->utf8);
    return false;
  }
  const bool made = MakeCollation(text, length, mode, &collation, &error);
  free(text);
  if (!made) {
    ReportInvalidAlphabet(options->alphabet, error.line, error.reason,
                          options->utf8);
    return false;
  }
  options->collation = &collation;
  if (collation.reads_koi8u) ShowKoi8uLetters();
  return true;
}

}  // namespace keysort
