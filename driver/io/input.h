// Reading the input whole into one block.
//
// A regular file that reports a length is read with one read, from the
// stream's position to its end, into a block that a crew has faulted in
// first where it spans a few huge pages; anything else (a pipe, a FIFO, a
// terminal, a file of /proc that reports 0, a file of sysfs and its kin, which
// report a size they need not hold) is read to its end in a block that grows.
#ifndef KEYSORT_DRIVER_IO_INPUT_H_
#define KEYSORT_DRIVER_IO_INPUT_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "crew/plan.h"
#include "io/failure.h"
#include "sort/budget.h"

namespace keysort {

// The longest input read: as much as memory holds, since the text is read
// whole. A longer file is refused before its read, a longer stream as soon
// as it passes this.
long MaxInputLength();

struct Input {
  const char* path = nullptr;  // "-" for standard input
  const char* name = nullptr;  // for messages: the path or "standard input"
  char* data = nullptr;        // the text, then at least one spare byte
  long length = 0;             // bytes of text
  bool grown = false;          // data came from Realloc, not BigBlock
  struct stat opened {};       // the input as it was opened
  // Its permission bits as a file made from it may take them: with no more
  // for the owning group than an ACL grants it.
  mode_t mode = 0;
  // The threads that fault a measured block in before the read: the job's
  // plan.
  const ThreadPlan* plan = nullptr;
};

// The one read of every reader: up to `size` bytes of `fd` into `into`,
// read again where a signal interrupts it; what read returns otherwise, -1
// with errno for a failure.
ssize_t ReadSome(int fd, void* into, size_t size);

// Whether `length` bytes of text, which `read(block, size)` gives block by
// block (0 at their end; it raises for a failure), fit `budget` as
// MemoryBudget::FitsWhole tells: at once where however many lines they
// hold would, else by their line feeds, counted only until they are too
// many.
bool FitsAsCounted(const MemoryBudget& budget, long length,
                   const std::function<size_t(unsigned char*, size_t)>& read);

// Whether `path` names standard input ("-"), and the name messages give it.
bool IsStandardInput(const char* path);
const char* ShownInput(const char* path);

// Sets input->name for `path`.
void NameInput(Input* input, const char* path);

// Frees a text that grew by Realloc; BigBlock's go with ReleaseBigBlocks.
void ReleaseInput(Input* input);

// Whether the file `name` in `folder` is no longer what the input read: the
// name no longer names that regular file itself (a symlink swapped in, say),
// its size, modification or change time moved, or the path the input was
// given by leads elsewhere.
bool ChangedSinceRead(const Input& input, int folder, const char* name);

// Files are opened as `name` in `folder`: a descriptor of the folder, or
// AT_FDCWD with the path as given. Standard input is standard input.

// The last part of `path`, "." for a path that ends in "/": its name in the
// folder that the rest of it names.
const char* NameInFolder(const char* path);

// The size of the input when it is a regular file that reports one, else -1.
long MeasuredSize(const Input& input, int folder, const char* name);

// The input's stream, closed on every way out of its reading; standard
// input stays open.
struct CloseUnlessStandardInput {
  void operator()(FILE* stream) const {
    if (stream != stdin) fclose(stream);
  }
};
using InputStream = std::unique_ptr<FILE, CloseUnlessStandardInput>;

// Opens the input and notes what it opened in input->opened and
// input->mode. Names its steps in `step`. Raises Refusal (EISDIR for a
// directory, or the open's error).
InputStream OpenInput(Input* input, int folder, const char* name, Step* step);

// Reads the input whole into input->data, where its text, as its length
// and, past what that settles, a count of its lines estimate it, fits
// `budget` (any text where it is null), and returns true. Else returns
// false with the input's stream in `rest`: a file left unread, at its
// position, and `lines` -1; a stream read as far as its text fitted, that
// start of it in input->data and its line feeds in `lines`. The same
// refusals as ReadInput.
bool ReadInputWithin(Input* input, int folder, const char* name, Step* step,
                     const MemoryBudget* budget, InputStream* rest,
                     int64_t* lines);

// As ReadInputWithin, for an open stream of unknown length.
bool ReadStreamWithin(Input* input, InputStream stream, Step* step,
                      const MemoryBudget* budget, InputStream* rest,
                      int64_t* lines);

// Faults a block of `bytes` in on the input's plan's crew, where it spans
// a few huge pages, before a read into it.
void FaultInBlock(const Input& input, char* block, long bytes);

// Reads the input into input->data, which is held there from the moment each
// block is allocated. Names its steps in `step`. Raises Refusal (EISDIR for
// a directory, EFBIG past MaxInputLength, the open's or the read's error)
// or what the library's wrappers raise.
void ReadInput(Input* input, int folder, const char* name, Step* step);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_INPUT_H_
