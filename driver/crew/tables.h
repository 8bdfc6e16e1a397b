// What a sort's crews own: the ranges of the text that the line count, the
// carriage-return drop, the cut and the check go by, and the scratch and
// counters of the sort's workers.
#ifndef KEYSORT_DRIVER_CREW_TABLES_H_
#define KEYSORT_DRIVER_CREW_TABLES_H_

#include <cstdint>

#include "order/key_mode.h"
#include "order/text_ranges.h"

namespace keysort {

// The line count's crew goes first, on `ranges` of the text; the sort's
// crew then has up to `workers`, and worker t's scratch tables hold part t,
// the t-th largest, and so every part that comes after the crew's first
// ones.
struct CrewTables {
  int workers;
  TextRanges ranges;
  int32_t* scratch;           // the workers' slices, in turn
  WeightPack* packs_scratch;  // likewise
  int32_t scratch_size;       // entries of each scratch table
  int32_t* counters;  // kWeightCount for each of the plan's most threads
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_TABLES_H_
