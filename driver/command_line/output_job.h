// Every path into one output (-o FILE): sorted together, or merged where
// each is in order already.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_OUTPUT_JOB_H_
#define KEYSORT_DRIVER_COMMAND_LINE_OUTPUT_JOB_H_

#include "command_line/job.h"

namespace keysort {

// Sorts the job's paths as one text into its output, stably: among equal
// keys an earlier path's lines first. An output that names the only input
// sorts it in place; one that names one of several inputs replaces it as a
// sort in place would, its owner, group and attributes kept or refused.
int SortIntoOutput(Job& job);

// Merges the job's paths, each in order, into its output as they are read,
// in flat memory; stops at a line out of order with the check's report and
// status 2, the output as it was.
int MergeIntoOutput(Job& job);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_OUTPUT_JOB_H_
