// Variant tables and exported entries, generated from the export list. Each entry is a tail call through
// the slot of the variant index, so arguments reach the variant exactly as the caller passed them.
#include "core/dispatch.h"

extern "C" {
__attribute__((visibility("hidden"))) int vekJumpIndexForMergedLibs = 0;

#define VEK_EXPORT(ret, name, params, args)                                                                  \
    ret(*const name##_arraddr[5]) params = {mx_##name, m7_##name, u8_##name, y8_##name, a2_##name};          \
    VEK_API ret name params {                                                                                \
        return name##_arraddr[static_cast<unsigned>(vekJumpIndexForMergedLibs)] args;                        \
    }
#include "core/exports.def"
#undef VEK_EXPORT
}
