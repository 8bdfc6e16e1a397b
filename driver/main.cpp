// keysort: sorts the lines of a headword file by their collated keys.
//
// `keysort PATH` reads PATH whole, drops every carriage return, orders the
// lines stably by the key at their start (up to "=" or "[", at most 100
// characters, compared through the collation table) and puts them in
// PATH.sort, which is whole or untouched. `-` reads standard input and
// writes standard output; `--check` only says whether the lines are in
// order; `--utf8` weighs UTF-8 characters as their KOI8-R forms weigh.
// Any failure ends the run with one line on standard error and status 2.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "big_block.h"
#include "collation.h"
#include "failure.h"
#include "input.h"
#include "messages.h"
#include "mylib.h"
#include "options.h"
#include "output_file.h"
#include "records.h"
#include "utf8_keys.h"

namespace {

constexpr int kStatusDisorder = 1;
constexpr int kStatusFailure = 2;
constexpr char kOutputSuffix[] = ".sort";
constexpr long kOutputBufferSize = 2 << 20;
constexpr int32_t kWritePrefetchDistance = 16;
constexpr int kCacheLine = 64;  // a typical line is one or two of them

constexpr char kHelp[] =
    "Usage: keysort [--check] [--utf8] [--] PATH\n"
    "       keysort --help | --version\n"
    "Sort the lines of the headword file PATH by their keys into PATH.sort.\n"
    "PATH - reads standard input and writes standard output.\n"
    "\n"
    "A key is the start of a line up to \"=\" or \"[\", at most 100 bytes.\n"
    "Latin capitals equal small letters, and KOI8-R Cyrillic sorts as\n"
    "  а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ь ы ъ э ю я\n"
    "capitals equal small letters, then ё and Ё unpaired. Bytes 0x80-0x9E\n"
    "and 0xA0 tie with the letters, \"_\" with byte 0x01, and 0 bytes at a\n"
    "key's end weigh nothing.\n"
    "Lines with equal keys keep their order, carriage returns are dropped,\n"
    "and every line feed ends a line: sorting a .sort file again adds an\n"
    "empty line.\n"
    "\n"
    "  --check    only check the order: silent with status 0 when sorted,\n"
    "             else status 1 and the first line out of order\n"
    "  --utf8     the input is UTF-8: keys of up to 100 characters, each\n"
    "             weighing as its KOI8-R form, others after them by code\n"
    "             point, invalid bytes last; a leading byte-order mark stays\n"
    "             first\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "To sort a file named --help or -, write ./--help or ./-.\n";

// The run's blocks and streams, and what it is doing, so that a failure can
// say what failed and where. Nothing is freed: every block lives until the
// process ends.
struct Run {
  Options options;
  Input input;
  char* output_path = nullptr;
  Records records{};
  SortTables tables{};
  bool byte_order_mark = false;
  Output out;
  Step step;
};

char* OutputPath(Run& run) {
  run.step.Doing("cannot name output", run.input.path);
  long length = static_cast<long>(strlen(run.input.path));
  char* path = static_cast<char*>(Calloc(length + sizeof kOutputSuffix, 1));
  memcpy(path, run.input.path, length);
  memcpy(path + length, kOutputSuffix, sizeof kOutputSuffix);
  return path;
}

// Standard output for standard input; else the temporary file beside
// PATH.sort, made before the input is read so that an unwritable folder
// fails at once.
void PrepareOutput(Run& run) {
  if (strcmp(run.input.path, "-") == 0) {
    UseStandardOutput(&run.out);
    return;
  }
  run.output_path = OutputPath(run);
  run.step.Doing("cannot create output", run.output_path);
  CreateOutput(&run.out, run.output_path);
}

int32_t* Table(int32_t entries) {
  return static_cast<int32_t*>(BigBlock(entries, sizeof(int32_t)));
}

CarriedWeights* CarriedTable(int32_t entries) {
  return static_cast<CarriedWeights*>(
      BigBlock(entries, sizeof(CarriedWeights)));
}

// Drops carriage returns and counts the lines, with a line feed put behind
// the text so that the last record ends as every other does. A UTF-8
// byte-order mark at the start is set aside. With `final_line_ends`, a final
// line feed ends the last line instead of starting an empty one. Unless
// `first_counts` is null, counts the records by their first weight.
void MeasureInput(Run& run, bool final_line_ends, int32_t* first_counts) {
  char* text = run.input.data;
  int32_t length = static_cast<int32_t>(run.input.length);
  if (run.options.utf8 && length >= kByteOrderMarkLength &&
      memcmp(text, kByteOrderMark, kByteOrderMarkLength) == 0) {
    run.byte_order_mark = true;
    text += kByteOrderMarkLength;
    length -= kByteOrderMarkLength;
  }
  length = DropCarriageReturns(text, length);
  if (final_line_ends && length > 0 && text[length - 1] == '\n') --length;
  SC_init();
  int32_t line_feeds = CountLines(text, length, run.options.utf8, first_counts);

  run.step.Doing("cannot sort", run.input.name);
  int32_t count = line_feeds + 1;
  // Each block is held in the run as soon as it exists.
  run.records = Records{text, length, count, nullptr, nullptr};
  run.records.start = Table(count);
  // Read by the UTF-8 sort and the order check only.
  if (run.options.utf8 || run.options.check)
    run.records.key_length = Table(count);
}

// Cuts the text into records, and unless `first_split` is null makes the
// sort's first split in it.
void CutInput(Run& run, const SortTables* first_split) {
  if (run.options.utf8)
    CutUtf8Records(&run.records, first_split);
  else
    CutRecords(&run.records, first_split);
}

// The scratch tables hold only the largest group of the first split, which
// the line count has counted.
void Sort(Run& run) {
  int32_t count = run.records.count;
  SortTables& tables = run.tables;
  int32_t scratch = LargestFirstGroup(tables.counts);
  tables.order = Table(count);
  tables.scratch = Table(scratch);
  tables.carried = CarriedTable(count);
  tables.carried_scratch = CarriedTable(scratch);
  if (run.options.utf8)
    tables.cursor =
        static_cast<uint16_t*>(BigBlock(count, sizeof *tables.cursor));
  CutInput(run, &tables);
  if (run.options.utf8)
    SortUtf8Records(run.records, tables);
  else
    SortRecords(run.records, tables);
}

void WriteSorted(Run& run) {
  const Records& records = run.records;
  const int32_t* order = run.tables.order;
  run.step.Doing("write failed", run.out.name);
  // No larger than the output, so that a small one needs no huge block.
  long output_length = records.length + 1L + kByteOrderMarkLength;
  BufferOutput(&run.out, std::min(kOutputBufferSize, output_length));
  if (run.byte_order_mark) Put(&run.out, kByteOrderMark, kByteOrderMarkLength);
  // Short lines are copied kShortPut bytes at a time, which the text holds
  // up to its final line feed at data[length].
  const int32_t short_put = static_cast<int32_t>(kShortPut);
  const int32_t last_short_start = records.length + 1 - short_put;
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
    int32_t length = records.LineEnd(r) - begin;
    if (length <= short_put && begin <= last_short_start)
      PutShort(&run.out, records.data + begin, length);
    else
      Put(&run.out, records.data + begin, length);
  }
  FinishOutput(&run.out, run.input.mode);
  run.step.Doing("cannot replace output", run.out.name);
  ReplaceTarget(&run.out);
}

int SortInput(Run& run) {
  PrepareOutput(run);
  ReadInput(&run.input, &run.step);
  run.step.Doing("cannot sort", run.input.name);
  run.tables.counts = Table(kCounterCount);
  MeasureInput(run, false, run.tables.counts);
  Sort(run);
  WriteSorted(run);
  return 0;
}

// Silent with status 0 when no line's key sorts before the key of the line
// above it; else names the first such line and returns kStatusDisorder.
int CheckOrder(Run& run) {
  ReadInput(&run.input, &run.step);
  MeasureInput(run, true, nullptr);
  CutInput(run, nullptr);
  const Records& records = run.records;
  int32_t r = FirstDisorder(records, run.options.utf8);
  if (r == records.count) return 0;
  fflush(stdout);
  ReportDisorder(run.input.name, r + 1L, records.data + records.start[r],
                 records.LineEnd(r) - 1 - records.start[r], run.options.utf8);
  return kStatusDisorder;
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
  ReportFailure(run.step.what, run.step.path, reason, run.options.utf8);
  return kStatusFailure;
}

// Prints an option's text; a failed write is an error like any other.
int PrintAndExit(const char* text) {
  if (fputs(text, stdout) == EOF || fflush(stdout) != 0) {
    ReportFailure("write failed", "standard output", strerror(errno), false);
    return kStatusFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  switch (options.action) {
    case Options::Action::kNoArgument:
      printf("\n Input file missing");
      return 0;
    case Options::Action::kHelp:
      return PrintAndExit(kHelp);
    case Options::Action::kVersion:
      return PrintAndExit("keysort " KEYSORT_VERSION "\n");
    case Options::Action::kMissingPath:
      fprintf(stderr, "keysort: missing path after %s\n", options.last_option);
      return kStatusFailure;
    case Options::Action::kRun:
      break;
  }
  // Static, so that the blocks it holds stay reachable until the process
  // ends, as leak checkers expect of blocks that are never freed.
  static Run run;
  run.options = options;
  NameInput(&run.input, options.path);
  try {
    return options.check ? CheckOrder(run) : SortInput(run);
  } catch (char code) {
    return Fail(run, Reason(code, errno));
  } catch (int) {
    return Fail(run, strerror(errno));
  } catch (const Refusal& refusal) {
    return Fail(run, strerror(refusal.error));
  }
}
