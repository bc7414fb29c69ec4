// The threshold scale of the row parts (see core/split.h).
#include "core/internal.h"

extern "C" {
int vekSplitShift = 0;
}
