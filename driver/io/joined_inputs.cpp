// The joined stream: a stdio stream of our own whose reads take each input
// in turn, straight into the reader's buffer.
#include "io/joined_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "crew/memory.h"
#include "io/attributes.h"
#include "io/failure.h"
#include "io/input.h"
#include "order/line_scan.h"
#include "order/text.h"
#include "order/utf8_keys.h"

namespace keysort {

struct JoinedInputs {
  char* const* paths = nullptr;
  int count = 0;
  bool utf8 = false;
  Step* step = nullptr;
  // Each input's descriptor while it is open: a regular file but the first
  // is closed once measured and opened again when its turn comes, so that
  // inputs past the descriptors a process may hold are read all the same.
  int* fds = nullptr;
  struct stat* opened = nullptr;  // what each was when measured
  bool changed = false;           // one reopened is no longer that file
  int at = 0;                     // the input being read
  // Whether a byte of it that makes text was given (not a carriage return,
  // nor the first input's byte-order mark), and the last such byte: an
  // input ends its last line where that is a line feed.
  bool started = false;
  char last = '\n';
  bool looked = false;  // its first bytes were looked at for a mark
  unsigned char first[kByteOrderMarkLength] = {};
  size_t first_length = 0, first_given = 0;
  bool first_is_mark = false;  // they are the first input's mark, kept
};

namespace {

ssize_t ReadCurrent(JoinedInputs* j, void* into, size_t size) {
  return ReadSome(j->fds[j->at], into, size);
}

// With --utf8, takes the first bytes of every input aside: a byte-order
// mark is dropped, but the first input's, which is the text's own.
bool LookAtStart(JoinedInputs* j) {
  j->looked = true;
  j->first_length = j->first_given = 0;
  j->first_is_mark = false;
  if (!j->utf8) return true;
  while (j->first_length < sizeof j->first) {
    const ssize_t got = ReadCurrent(j, j->first + j->first_length,
                                    sizeof j->first - j->first_length);
    if (got < 0) return false;
    if (got == 0) break;
    j->first_length += static_cast<size_t>(got);
  }
  if (StartsWithByteOrderMark(j->first, j->first_length)) {
    if (j->at == 0)
      j->first_is_mark = true;
    else
      j->first_length = 0;
  }
  return true;
}

// Notes the text among `got` bytes given: carriage returns make none, since
// they are dropped wherever they stand.
void NoteGiven(JoinedInputs* j, const char* given, ssize_t got) {
  while (got > 0 && given[got - 1] == '\r') --got;
  if (got == 0) return;
  j->started = true;
  j->last = given[got - 1];
}

void EndInput(JoinedInputs* j) {
  if (!IsStandardInput(j->paths[j->at])) close(j->fds[j->at]);
  j->fds[j->at] = -1;
  ++j->at;
  j->started = j->looked = false;
  j->last = '\n';
}

// Opens the input whose turn it is again, where it was closed once
// measured: it must be the file that was measured.
bool Reopen(JoinedInputs* j) {
  const int fd = open(j->paths[j->at], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now;
  const struct stat& then = j->opened[j->at];
  if (fstat(fd, &now) != 0 || now.st_dev != then.st_dev ||
      now.st_ino != then.st_ino || now.st_size != then.st_size) {
    close(fd);
    j->changed = true;
    errno = ESTALE;
    return false;
  }
  j->fds[j->at] = fd;
  return true;
}

ssize_t ReadJoined(void* cookie, char* into, size_t size) {
  auto* j = static_cast<JoinedInputs*>(cookie);
  while (j->at < j->count) {
    j->step->Doing(kCannotReadInput, ShownInput(j->paths[j->at]));
    if (j->fds[j->at] < 0 && !Reopen(j)) return -1;
    if (!j->looked && !LookAtStart(j)) return -1;
    ssize_t got;
    if (j->first_given < j->first_length) {
      got = static_cast<ssize_t>(
          std::min(size, j->first_length - j->first_given));
      memcpy(into, j->first + j->first_given, got);
      j->first_given += got;
      if (j->first_is_mark) return got;
    } else {
      got = ReadCurrent(j, into, size);
      if (got < 0) return -1;
    }
    if (got > 0) {
      NoteGiven(j, into, got);
      return got;
    }
    // Its end: a last line without its line feed gets one.
    const bool unended = j->started && j->last != '\n';
    EndInput(j);
    if (unended) {
      into[0] = '\n';
      return 1;
    }
  }
  return 0;
}

Refusal ReadRefusal(const JoinedInputs& j) {
  return j.changed ? Refusal{0, "changed while reading"} : Refusal{errno};
}

int CloseJoined(void* cookie) {
  auto* j = static_cast<JoinedInputs*>(cookie);
  for (int i = j->at; i < j->count; ++i)
    if (j->fds[i] >= 0 && !IsStandardInput(j->paths[i])) close(j->fds[i]);
  j->at = j->count;
  return 0;
}

// Opens input i into fds[i], and adds its bytes to *length while every one
// so far is a regular file.
void OpenOne(JoinedInputs* j, int i, Input* input, long* length) {
  const char* path = j->paths[i];
  j->step->Doing(kCannotOpenInput, ShownInput(path));
  const int fd = IsStandardInput(path) ? 0 : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Refusal{errno};
  j->fds[i] = fd;
  j->step->Doing(kCannotReadInput, ShownInput(path));
  struct stat info;
  if (fstat(fd, &info) != 0) throw Refusal{errno};
  if (S_ISDIR(info.st_mode)) throw Refusal{EISDIR};
  j->opened[i] = info;
  if (i > 0 && S_ISREG(info.st_mode) && !IsStandardInput(path)) {
    close(fd);
    j->fds[i] = -1;
  }
  if (i == 0) {
    input->opened = info;
    input->mode = IsStandardInput(path) ? info.st_mode
                                        : BitsForOwningGroup(fd, info.st_mode);
  }
  // A regular file of no bytes may be one of /proc that holds some.
  if (*length >= 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    *length += static_cast<long>(info.st_size) + 1;
  else
    *length = -1;
}

}  // namespace

JoinedInputs* OpenJoinedInputs(Input* input, char* const* paths, int count,
                               bool utf8, Step* step, long* length) {
  auto* j = new (BigBlock(1, sizeof(JoinedInputs))) JoinedInputs;
  j->paths = paths;
  j->count = count;
  j->utf8 = utf8;
  j->step = step;
  j->fds = static_cast<int*>(BigBlock(count, sizeof(int)));
  j->opened = static_cast<struct stat*>(BigBlock(count, sizeof(struct stat)));
  for (int i = 0; i < count; ++i) j->fds[i] = -1;
  *length = 0;
  try {
    for (int i = 0; i < count; ++i) OpenOne(j, i, input, length);
  } catch (...) {
    CloseJoined(j);
    throw;
  }
  step->Doing(kCannotReadInput, input->name);
  return j;
}

void CloseJoinedInputs(JoinedInputs* joined) { CloseJoined(joined); }

bool JoinedFits(JoinedInputs* joined, long length, const MemoryBudget& budget) {
  return FitsAsCounted(budget, length, [&](unsigned char* block, size_t size) {
    const ssize_t got =
        ReadJoined(joined, reinterpret_cast<char*>(block), size);
    if (got < 0) throw ReadRefusal(*joined);
    return static_cast<size_t>(got);
  });
}

void ReadJoinedWhole(Input* input, JoinedInputs* joined, long length) {
  input->data = static_cast<char*>(BigBlock(length + 1, 1));
  FaultInBlock(*input, input->data, length + 1);
  input->length = 0;
  for (;;) {
    // One byte past `length` is room enough to find a file that grew.
    const ssize_t got =
        ReadJoined(joined, input->data + input->length,
                   static_cast<size_t>(length + 1 - input->length));
    if (got < 0) throw ReadRefusal(*joined);
    if (got == 0) return;
    input->length += static_cast<long>(got);
    if (input->length > length) throw Refusal{0, "changed while reading"};
  }
}

InputStream JoinedStream(JoinedInputs* joined) {
  FILE* stream =
      fopencookie(joined, "r", {ReadJoined, nullptr, nullptr, CloseJoined});
  if (!stream) {
    const int error = errno;
    CloseJoined(joined);
    throw Refusal{error};
  }
  return InputStream(stream);
}

}  // namespace keysort
