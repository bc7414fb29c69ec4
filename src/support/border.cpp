#include "core/variant.h"
