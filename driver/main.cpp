// keysort: sorts the lines of a headword file by their collated keys.
//
// `keysort PATH` reads PATH whole, drops every carriage return, orders the
// lines stably by the key at their start (up to "=" or "[", at most 100
// bytes, compared through the collation table) and writes them to PATH.sort.
// Any failure ends the run with one line on standard error and status 2,
// leaving no output file behind.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "collation.h"
#include "mylib.h"
#include "output_file.h"
#include "records.h"
#include "failure.h"

namespace {

constexpr int kStatusFailure = 2;
constexpr char kOutputSuffix[] = ".sort";
// Record offsets and counts are signed 32-bit, and the text needs one byte
// more for the closing line feed, so every count stays below INT32_MAX.
constexpr long kMaxInputLength = INT32_MAX - 1;
constexpr long kOutputBufferSize = 1 << 20;
constexpr int32_t kWritePrefetchDistance = 16;
constexpr int kCacheLine = 64;  // a typical line is one or two of them

constexpr char kHelp[] =
    "Usage: keysort PATH\n"
    "Sort the lines of the headword file PATH by their keys into PATH.sort.\n"
    "\n"
    "A key is the start of a line up to \"=\" or \"[\", at most 100 bytes.\n"
    "Latin capitals equal small letters, KOI8-R Cyrillic sorts in alphabet\n"
    "order, lines with equal keys keep their order, and carriage returns are\n"
    "dropped.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "To sort a file named --help, write ./--help.\n";

// The run's blocks and streams, and what it is doing, so that a failure can
// say what failed and where. Nothing is freed: every block lives until the
// process ends.
struct Run {
  const char* input = nullptr;
  char* output = nullptr;
  char* data = nullptr;
  Records records{};
  SortTables tables{};
  Output out;
  mode_t input_mode = 0;
  const char* step = "";
  const char* path = nullptr;

  void Doing(const char* what, const char* where) {
    step = what;
    path = where;
  }
};

char* OutputPath(Run& run) {
  run.Doing("cannot name output", run.input);
  long length = static_cast<long>(strlen(run.input));
  char* path = static_cast<char*>(Calloc(length + sizeof kOutputSuffix, 1));
  memcpy(path, run.input, length);
  memcpy(path + length, kOutputSuffix, sizeof kOutputSuffix);
  return path;
}

// The input's permission bits; a directory is refused.
mode_t InputMode(FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) throw Refusal{errno};
  if (S_ISDIR(info.st_mode)) throw Refusal{EISDIR};
  return info.st_mode;
}

// Reads the whole input into run.data, one block with a spare byte behind
// the text.
long ReadWhole(Run& run) {
  run.Doing("cannot open input", run.input);
  FILE* stream = Fopen(run.input, "rb");
  run.Doing("cannot read input", run.input);
  run.input_mode = InputMode(stream);
  run.Doing("cannot measure input", run.input);
  long length = FileLength(stream);
  run.Doing("input too large", run.input);
  if (length > kMaxInputLength) throw Refusal{EFBIG};
  run.Doing("cannot read input", run.input);
  run.data = static_cast<char*>(Calloc(length + 1, 1));
  errno = 0;
  Fread(run.data, length, 1, stream);
  fclose(stream);  // everything is read; nothing can be lost here
  return length;
}

int32_t* Table(int32_t entries) {
  return static_cast<int32_t*>(Calloc(entries, sizeof(int32_t)));
}

uint64_t* CarriedTable(int32_t entries) {
  return static_cast<uint64_t*>(Calloc(entries, sizeof(uint64_t)));
}

void WriteSorted(Run& run, const int32_t* order) {
  const Records& records = run.records;
  FILE* stream = run.out.stream;
  run.Doing("write failed", run.out.name);
  BufferOutput(&run.out, kOutputBufferSize);
  for (int32_t i = 0; i < records.count; ++i) {
    // Lines are read in sorted order, all over the text: ask early for their
    // starts, then for the lines themselves.
    if (i + 2 * kWritePrefetchDistance < records.count)
      __builtin_prefetch(records.start + order[i + 2 * kWritePrefetchDistance]);
    if (i + kWritePrefetchDistance < records.count) {
      const char* ahead =
          records.data + records.start[order[i + kWritePrefetchDistance]];
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + kCacheLine);
    }
    int32_t r = order[i];
    int32_t begin = records.start[r];
    Fwrite(records.data + begin, 1, records.LineEnd(r) - begin, stream);
  }
  FinishOutput(&run.out, run.input_mode);
  run.Doing("cannot replace output", run.out.name);
  ReplaceTarget(&run.out);
}

void SortFile(Run& run) {
  run.output = OutputPath(run);
  run.Doing("cannot create output", run.output);
  CreateOutput(&run.out, run.output);
  long file_length = ReadWhole(run);

  int32_t line_feeds;
  int32_t length = DropCarriageReturns(
      run.data, static_cast<int32_t>(file_length), &line_feeds);
  run.data[length] = '\n';

  run.Doing("cannot sort", run.input);
  Records& records = run.records;
  records = Records{run.data, length, line_feeds + 1, nullptr, nullptr};
  SortTables& tables = run.tables;
  records.start = Table(records.count);
  tables.counts = Table(kCounterCount);
  records.key_length = Table(records.count);
  tables.order = Table(records.count);
  tables.scratch = Table(records.count);
  tables.carried = CarriedTable(records.count);
  tables.carried_scratch = CarriedTable(records.count);

  CutRecords(&records);
  SC_init();
  SortRecords(records, tables);
  WriteSorted(run, tables.order);
}

const char* Reason(char code, int error) {
  if (code == kNoMemory) return "out of memory";
  if (error != 0) return strerror(error);
  if (code == kShortRead) return "file ended early";
  if (code == kShortWrite) return "short write";
  return "size out of range";
}

// Flushes standard output first, so that a message a library function
// printed before raising is seen before the one line on standard error. The
// temporary output goes; an older output was never touched.
int Fail(Run& run, const char* reason) {
  fflush(stdout);
  DiscardOutput(&run.out);
  fprintf(stderr, "keysort: %s: %s: %s\n", run.step, run.path, reason);
  return kStatusFailure;
}

// Prints an option's text; a failed write is an error like any other.
int PrintAndExit(const char* text) {
  if (fputs(text, stdout) == EOF || fflush(stdout) != 0) {
    fprintf(stderr, "keysort: write failed: standard output: %s\n",
            strerror(errno));
    return kStatusFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printf("\n Input file missing");
    return 0;
  }
  // Only an exact first argument is an option; anything else is a path.
  if (strcmp(argv[1], "--help") == 0) return PrintAndExit(kHelp);
  if (strcmp(argv[1], "--version") == 0)
    return PrintAndExit("keysort " KEYSORT_VERSION "\n");
  // Static, so that the blocks it holds stay reachable until the process
  // ends, as leak checkers expect of blocks that are never freed.
  static Run run;
  run.input = argv[1];
  try {
    SortFile(run);
    return 0;
  } catch (char code) {
    return Fail(run, Reason(code, errno));
  } catch (int) {
    return Fail(run, strerror(errno));
  } catch (const Refusal& refusal) {
    return Fail(run, strerror(refusal.error));
  }
}
