// The global table and the one function that fills it.
#include "order/collation.h"

#include <cstring>

unsigned char SC[256];

void SC_init() { memcpy(SC, keysort::kDefaultCollation.weight, sizeof SC); }
