// Reading the input: opened in its folder, measured or read to its end.
#include "io/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "crew/limits.h"
#include "crew/memory.h"
#include "crew/plan.h"
#include "crew/trace.h"
#include "crew/workers.h"
#include "io/attributes.h"
#include "io/failure.h"
#include "mylib.h"
#include "order/line_scan.h"
#include "order/text.h"

namespace keysort {

namespace {

constexpr long kFirstBlock = 1 << 16;

void FaultInOnCrew(const Input& input, char* block, long bytes) {
  const int crew = input.plan->ForFaultIn(bytes / static_cast<long>(kHugePage));
  if (crew == 0) return;
  const TableSpan block_span{block, static_cast<size_t>(bytes)};
  TouchTables(&block_span, 1, crew, "fault-in");
}

// File systems whose files report a size that says nothing of what they
// hold: sysfs, debugfs, tracefs, securityfs, configfs and both cgroups.
constexpr long kPseudoFileSystems[] = {0x62656572, 0x64626720, 0x74726163,
                                       0x73636673, 0x62656570, 0x0027E0EB,
                                       0x63677270};

bool OnPseudoFileSystem(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return false;
  return std::find(std::begin(kPseudoFileSystems), std::end(kPseudoFileSystems),
                   static_cast<long>(info.f_type)) !=
         std::end(kPseudoFileSystems);
}

// Whether the measured file's `length` bytes from `position` on fit
// `budget`.
bool MeasuredFits(FILE* stream, long position, long length,
                  const MemoryBudget& budget) {
  long at = 0;
  return FitsAsCounted(budget, length, [&](unsigned char* block, size_t size) {
    const ssize_t got = pread(
        fileno(stream), block,
        std::min<long>(static_cast<long>(size), length - at), position + at);
    if (got < 0) throw Refusal{errno};
    at += got;
    return static_cast<size_t>(got);
  });
}

// Reads the file from its position to its end in one read, where it fits
// `budget`; else reads nothing and returns false.
bool ReadMeasured(Input* input, FILE* stream, Step* step,
                  const MemoryBudget* budget) {
  step->Doing(kCannotMeasureInput, input->name);
  long length = FileLength(stream);
  long position = ftell(stream);
  if (position < 0) throw Refusal{errno};
  long rest = std::max(length - position, 0L);
  step->Doing(kCannotReadInput, input->name);
  if (budget && !MeasuredFits(stream, position, rest, *budget)) return false;
  step->Doing(kInputTooLarge, input->name);
  if (rest > MaxInputLength()) throw Refusal{EFBIG};
  step->Doing(kCannotReadInput, input->name);
  input->data = static_cast<char*>(BigBlock(rest + 1, 1));
  FaultInOnCrew(*input, input->data, rest + 1);
  errno = 0;
  const TracePhase noted("read");
  Fread(input->data, rest, 1, stream);
  input->length = rest;
  return true;
}

// Counts the line feeds read since the count last stood, once the text is
// long enough for its lines to matter to `budget`, and says whether the
// text read so far still fits it.
struct FitWatch {
  const MemoryBudget* budget;
  int64_t lines = 0;
  int64_t counted_to = 0;

  bool Fits(const char* data, int64_t length) {
    if (!budget || budget->FitsWholeUncounted(length)) return true;
    lines += CountLineFeeds(
        reinterpret_cast<const unsigned char*>(data) + counted_to,
        length - counted_to);
    counted_to = length;
    return budget->FitsWhole(length, lines + 1);
  }
};

// Reads to the end, doubling the block as it fills, and refuses as soon as
// the text passes MaxInputLength. Where `watch` finds the text past its
// budget, stops there and returns false.
bool ReadToEnd(Input* input, FILE* stream, Step* step, FitWatch* watch) {
  const TracePhase noted("read");
  step->Doing(kCannotReadInput, input->name);
  const long most = MaxInputLength();
  long capacity = kFirstBlock;
  input->data = static_cast<char*>(Realloc(nullptr, capacity));
  input->grown = true;
  for (;;) {
    // One byte always stays spare behind the text.
    if (input->length + 1 == capacity) {
      if (!watch->Fits(input->data, input->length)) return false;
      if (input->length > most) {
        step->Doing(kInputTooLarge, input->name);
        throw Refusal{EFBIG};
      }
      capacity = std::min(2 * capacity, most + 2);
      // A text that may still fit is read no further than a budget holds.
      if (watch->budget)
        capacity = static_cast<long>(std::min<int64_t>(
            capacity, std::max<int64_t>(watch->budget->bytes - kFixedBytes,
                                        input->length + 2)));
      input->data = static_cast<char*>(Realloc(input->data, capacity));
    }
    size_t got = fread(input->data + input->length, 1,
                       capacity - 1 - input->length, stream);
    input->length += static_cast<long>(got);
    if (got == 0) {
      if (ferror(stream)) throw Refusal{errno};
      // The budget counts the text, not the room it grew into: the rest
      // goes back before the tables are taken.
      input->data = static_cast<char*>(Realloc(input->data, input->length + 1));
      return true;
    }
  }
}

// Standard input is already open; a file is opened as `folder` says.
InputStream OpenFile(const Input& input, int folder, const char* name) {
  if (IsStandardInput(input.path)) return InputStream(stdin);
  int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Refusal{errno};
  FILE* stream = fdopen(fd, "rb");
  if (!stream) {
    int error = errno;
    close(fd);
    throw Refusal{error};
  }
  return InputStream(stream);
}

}  // namespace

long MaxInputLength() {
  return static_cast<long>(std::min<int64_t>(PhysicalMemory(), LONG_MAX - 2));
}

ssize_t ReadSome(int fd, void* into, size_t size) {
  for (;;) {
    const ssize_t got = read(fd, into, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool FitsAsCounted(const MemoryBudget& budget, long length,
                   const std::function<size_t(unsigned char*, size_t)>& read) {
  if (budget.FitsWholeUncounted(length)) return true;
  if (!budget.FitsWhole(length, 1)) return false;
  constexpr size_t kCountRead = 1 << 20;
  auto* block = static_cast<unsigned char*>(BigBlock(kCountRead, 1));
  int64_t lines = 1;
  for (;;) {
    const size_t got = read(block, kCountRead);
    if (got == 0) return true;
    lines += CountLineFeeds(block, static_cast<int64_t>(got));
    if (!budget.FitsWhole(length, lines)) return false;
  }
}

bool IsStandardInput(const char* path) { return strcmp(path, "-") == 0; }

const char* ShownInput(const char* path) {
  return IsStandardInput(path) ? "standard input" : path;
}

void NameInput(Input* input, const char* path) {
  input->path = path;
  input->name = ShownInput(path);
}

void ReleaseInput(Input* input) {
  if (input->grown) free(input->data);
  input->data = nullptr;
  input->grown = false;
}

namespace {

bool SameTimes(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool ChangedSinceRead(const Input& input, int folder, const char* name) {
  const struct stat& then = input.opened;
  struct stat now, led_to;
  return fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
         !S_ISREG(now.st_mode) || now.st_dev != then.st_dev ||
         now.st_ino != then.st_ino || now.st_size != then.st_size ||
         !SameTimes(now.st_mtim, then.st_mtim) ||
         !SameTimes(now.st_ctim, then.st_ctim) ||
         stat(input.path, &led_to) != 0 || led_to.st_dev != then.st_dev ||
         led_to.st_ino != then.st_ino;
}

const char* NameInFolder(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash) return path;
  return slash[1] ? slash + 1 : ".";
}

long MeasuredSize(const Input& input, int folder, const char* name) {
  struct stat info;
  int known = IsStandardInput(input.path) ? fstat(0, &info)
                                          : fstatat(folder, name, &info, 0);
  return known == 0 && S_ISREG(info.st_mode) && info.st_size > 0
             ? static_cast<long>(info.st_size)
             : -1;
}

InputStream OpenInput(Input* input, int folder, const char* name, Step* step) {
  step->Doing(kCannotOpenInput, input->name);
  InputStream stream = OpenFile(*input, folder, name);
  step->Doing(kCannotReadInput, input->name);
  struct stat info;
  if (fstat(fileno(stream.get()), &info) != 0) throw Refusal{errno};
  if (S_ISDIR(info.st_mode)) throw Refusal{EISDIR};
  input->opened = info;
  input->mode = IsStandardInput(input->path)
                    ? info.st_mode
                    : BitsForOwningGroup(fileno(stream.get()), info.st_mode);
  return stream;
}

bool ReadInputWithin(Input* input, int folder, const char* name, Step* step,
                     const MemoryBudget* budget, InputStream* rest,
                     int64_t* lines) {
  InputStream stream = OpenInput(input, folder, name, step);
  const struct stat& info = input->opened;
  FitWatch watch{budget};
  // Decided by what the input is, never by a failed seek: a regular file
  // that cannot seek is an error, not a stream to read from where it stands.
  const bool whole = S_ISREG(info.st_mode) && info.st_size > 0 &&
                             !OnPseudoFileSystem(fileno(stream.get()))
                         ? ReadMeasured(input, stream.get(), step, budget)
                         : ReadToEnd(input, stream.get(), step, &watch);
  // All is read, so a failed close loses nothing.
  if (whole) return true;
  *lines = input->length > 0 ? watch.lines : -1;
  *rest = std::move(stream);
  return false;
}

bool ReadStreamWithin(Input* input, InputStream stream, Step* step,
                      const MemoryBudget* budget, InputStream* rest,
                      int64_t* lines) {
  FitWatch watch{budget};
  if (ReadToEnd(input, stream.get(), step, &watch)) return true;
  *lines = input->length > 0 ? watch.lines : -1;
  *rest = std::move(stream);
  return false;
}

void FaultInBlock(const Input& input, char* block, long bytes) {
  FaultInOnCrew(input, block, bytes);
}

void ReadInput(Input* input, int folder, const char* name, Step* step) {
  InputStream rest;
  int64_t lines;
  ReadInputWithin(input, folder, name, step, nullptr, &rest, &lines);
}

}  // namespace keysort
