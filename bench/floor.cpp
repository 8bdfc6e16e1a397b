// The floor for producing PATH.sort: read the file whole into huge-page
// memory with read, drop its carriage returns, write a new file beside the
// target with write and rename it over the target, as keysort does. Where a
// file stands at the target, each block's way to disk starts once it is
// written, as keysort's does, since the rename over it would wait for the
// whole file. No single-threaded program that produces PATH.sort can take
// less time.
//
//   floor IN OUT
//
// Where FLOOR_TIMES names a file, a line "READ WRITE" is appended to it: the
// seconds the read (with its page faults) and the write took, so that a run
// on cold memory can be told from a warm one.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

bool ReadAll(int fd, char* data, size_t length) {
  for (size_t done = 0; done < length;) {
    ssize_t got = read(fd, data + done, length - done);
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

// Blocks of keysort's largest write.
constexpr size_t kBlock = size_t{2} << 20;

bool WriteAll(int fd, const char* data, size_t length, bool write_back) {
  for (size_t done = 0; done < length;) {
    ssize_t put = write(fd, data + done, std::min(kBlock, length - done));
    if (put <= 0) return false;
    if (write_back) sync_file_range(fd, done, put, SYNC_FILE_RANGE_WRITE);
    done += put;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor IN OUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) return 2;
  const size_t length = info.st_size;
  const size_t whole = (length + 1 + kHugePage - 1) / kHugePage * kHugePage;
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, whole) != 0) return 2;
  madvise(block, whole, MADV_HUGEPAGE);
  char* data = static_cast<char*>(block);
  const double start = Now();
  if (!ReadAll(in, data, length)) return 2;
  close(in);
  const double read_seconds = Now() - start;

  char* kept = data;
  for (char* run = data; run < data + length;) {
    char* cr = static_cast<char*>(memchr(run, '\r', data + length - run));
    if (!cr) cr = data + length;
    memmove(kept, run, cr - run);
    kept += cr - run;
    run = cr + 1;
  }
  const std::string temp = std::string(argv[2]) + ".floor-tmp";
  const double write_start = Now();
  struct stat target;
  const bool over_a_file =
      stat(argv[2], &target) == 0 && S_ISREG(target.st_mode);
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0644);
  if (out < 0 || !WriteAll(out, data, kept - data, over_a_file) ||
      close(out) != 0 || rename(temp.c_str(), argv[2]) != 0)
    return 2;
  const double write_seconds = Now() - write_start;
  if (const char* times = getenv("FLOOR_TIMES")) {
    FILE* log = fopen(times, "a");
    if (!log) return 2;
    fprintf(log, "%.6f %.6f\n", read_seconds, write_seconds);
    if (fclose(log) != 0) return 2;
  }
  return 0;
}
