// Carriage returns, dropped in place.
#include "order/text.h"

#include <cstring>

namespace keysort {

int64_t CompactCarriageReturns(unsigned char* data, int64_t length) {
  unsigned char* const end = data + length;
  auto next_return = [end](unsigned char* from) {
    auto* at = static_cast<unsigned char*>(memchr(from, '\r', end - from));
    return at ? at : end;
  };
  unsigned char* kept = next_return(data);
  // Everything before the first carriage return stays where it is; after it,
  // each run between carriage returns moves down in one piece.
  for (unsigned char* run = kept; run < end;) {
    ++run;  // past the carriage return
    unsigned char* next = next_return(run);
    memmove(kept, run, next - run);
    kept += next - run;
    run = next;
  }
  return kept - data;
}

}  // namespace keysort
