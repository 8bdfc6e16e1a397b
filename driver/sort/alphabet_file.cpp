// The rules file read with plain system calls, so that the library needs
// nothing of the tool's own.
#include "sort/alphabet_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace keysort {

namespace {

// Reads up to `room` bytes of `fd` into text; returns 0 or the error.
int ReadUpTo(int fd, char* text, size_t room, size_t* length) {
  *length = 0;
  while (*length < room) {
    const ssize_t got = read(fd, text + *length, room - *length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    *length += static_cast<size_t>(got);
  }
  return 0;
}

int ReadOpened(int fd, char* text, size_t* length) {
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISREG(info.st_mode) && info.st_size > kMaxAlphabetFile) return EFBIG;
  // One byte past the limit tells a file that holds more.
  const int error = ReadUpTo(fd, text, kMaxAlphabetFile + 1, length);
  if (error) return error;
  return *length > static_cast<size_t>(kMaxAlphabetFile) ? EFBIG : 0;
}

}  // namespace

int ReadAlphabetFile(const char* path, char* text, size_t* length) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ReadOpened(fd, text, length);
  close(fd);
  return error;
}

}  // namespace keysort
