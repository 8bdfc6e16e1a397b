// One file's job: what it is doing, the blocks it holds and what a failure
// must undo, and the steps that the sort, the sort in place and the check
// take.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_JOB_H_
#define KEYSORT_DRIVER_COMMAND_LINE_JOB_H_

#include <cstddef>
#include <cstdint>

#include "command_line/options.h"
#include "crew/memory.h"
#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/input.h"
#include "io/line_writer.h"
#include "io/output_file.h"
#include "order/text.h"
#include "runs/runs.h"
#include "sort/budget.h"
#include "sort/settings.h"
#include "sort/sort_text.h"

namespace keysort {

// The exit statuses beside 0: a file out of order, and a failure.
constexpr int kStatusDisorder = 1, kStatusFailure = 2;

// One file's work, what it is doing and what a failure must undo. Every
// block is held here, or by BigBlock, from the moment it exists.
struct Job {
  // How every file is sorted: the same for each job.
  Settings settings;
  bool in_place = false;
  // --diff: a check that writes the diff to its sort on standard output.
  bool diff = false;
  Input input;
  Sorting sorting;
  OutputFile out;
  LineBlock block;
  Step step;
  // With --output: the file the lines go to, "-" for standard output; all
  // the paths, read as one text where there are several; and whether the
  // output replaces one of them, as a sort in place replaces its file.
  const char* output = nullptr;
  char* const* paths = nullptr;
  int path_count = 1;
  bool replaces_input = false;
  // In place, or replacing an input: the file it names, and the line end
  // its lines keep.
  char* target = nullptr;
  LineEnd line_end = LineEnd::kLf;
  // Where the text did not fit its budget, its stream and the line feeds of
  // what of it was read.
  InputStream rest;
  int64_t lines_read = -1;
};

inline bool Utf8(const Job& job) { return Utf8(job.settings); }

// Whether a final line feed ends the last line, as a check reads it,
// instead of starting an empty one: in place and into --output.
inline bool FinalLineEnds(const Job& job) { return job.in_place || job.output; }

inline unsigned char* Text(Job& job) {
  return reinterpret_cast<unsigned char*>(job.input.data);
}

inline int64_t TextLength(const Job& job) { return job.input.length; }

// The file a path in place names: a symlink is followed, and the file it
// names is replaced in its own folder. Only a regular file will do.
void FindInPlaceTarget(Job& job, const char* path);

// Sorts a file into PATH.sort or the output, or standard input to standard
// output: in memory, or in runs where the text does not fit.
int SortInput(Job& job);

// Standard output for standard input; else the temporary file beside the
// target. Both, and the block the lines are gathered in, are made before the
// input is sorted, and PATH.sort's before it is read, so that an output that
// cannot be made fails at once.
void PrepareOutput(Job& job);

// A sorting of the job's text as the job orders it: its key mode's
// collation, and with --unique a check that finds equal keys.
inline void OrderAsTheJob(const Job& job, Sorting* sorting) {
  OrderAs(job.settings, sorting);
}

// What the sort in runs and the check in chunks take of the job, whose
// text ReadText found past its budget.
PastMemory PastMemoryOf(Job& job);

// Sorts in runs what ReadText left in job.rest into the output that
// PrepareOutput made, says what --unique dropped and the encoding's note
// (refused before a line is written, where the encoding is strict), and
// puts the output where it belongs. Returns 0.
int SortPastMemory(Job& job);

// BigBlock for the sort of a text that `checked` checked whole (none where
// it is null), but its first two tables of a line each (the starts, the
// order) in the blocks of the check's two (its starts, its key lengths),
// which the check has spent: the same lines, their starts as wide. Each is
// cleared first, as a fresh block is.
class SpentTables {
 public:
  explicit SpentTables(const Sorting* checked);
  void* operator()(long count, long size);

 private:
  TableSpan spare_[2] = {};
};

// CheckText of the job's first `length` bytes into `checked`, after a look
// at the first lines, which a text in no order fails at once: returns -1
// where they are out of order, the text left as it was and unchecked, for a
// caller that then sorts it; else what CheckText returns. The look's blocks
// are given back once it is done, so that it adds nothing to the peak
// memory of what follows.
int32_t CheckAfterALook(Job& job, Sorting* checked, int64_t length);

// Reads the input whole where it fits the job's budget, and returns true;
// what fails after it fails to sort it, but a text of more than kMaxLines
// lines, which the sort refuses once it has counted them (TooManyLines).
// Else returns false, the rest of the input in job.rest.
bool ReadText(Job& job);

// With --unique, drops every line whose key an earlier line has, and says
// how many went.
void DropDuplicates(Job& job);

// The note on the text that `sorting` prepared, where its encoding has one
// (none where `quiet`); with --encoding=strict, the failure instead.
void NoteEncoding(Job& job, const Sorting& sorting, bool quiet = false);

// As NoteEncoding, of a note found already.
void SayEncoding(Job& job, EncodingNote note, bool quiet = false);

// Writes the sorted lines and puts the output where it belongs.
void WriteOutput(Job& job);

// Once the lines are written: flushes them, and puts the output where it
// belongs.
void PutOutputInPlace(Job& job);

// The settings of every file of the command line, but the memory budget,
// which each job makes afresh.
Settings MakeSettings(const Options& options);

// One file's work, from a fresh job on `settings`; the blocks of the file
// before are released first. Returns its status: a failure is reported, and
// is 2.
int WorkOnFile(const Options& options, const Settings& settings,
               const char* path, int (*work)(Job&));

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_JOB_H_
