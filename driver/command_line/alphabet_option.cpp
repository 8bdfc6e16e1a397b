// An alphabet read, whole, from its file, and made a collation.
#include "command_line/alphabet_option.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/escape.h"
#include "io/messages.h"
#include "mylib.h"
#include "sort/alphabet.h"
#include "sort/alphabet_file.h"
#include "sort/make_collation.h"

namespace keysort {
namespace {

// The file's text into a block from Calloc, its length in *length; null
// with errno set where it cannot be read.
char* ReadWhole(const char* path, size_t* length) {
  auto* text = static_cast<char*>(Calloc(kMaxAlphabetFile + 1, 1));
  const int error = ReadAlphabetFile(path, text, length);
  if (error == 0) return text;
  free(text);
  errno = error;
  return nullptr;
}

}  // namespace

bool TakeAlphabet(Options* options) {
  if (!options->alphabet) return true;
  const KeyMode mode = options->utf8 ? KeyMode::kUtf8 : KeyMode::kBytes;
  // One order a process: it outlives every file's job.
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
