// The variant entries of every dispatched export, declared from the one export list.
#pragma once

#include "core/internal.h"

#define VEK_DECLARE_ENTRY(v, ret, name, params) VEK_INTERNAL ret v##_##name params;
#define VEK_EXPORT(ret, name, params, args)                                                                  \
    VEK_INTERNAL ret(*const name##_arraddr[5]) params;                                                       \
    VEK_DECLARE_ENTRY(mx, ret, name, params)                                                                 \
    VEK_DECLARE_ENTRY(m7, ret, name, params)                                                                 \
    VEK_DECLARE_ENTRY(u8, ret, name, params)                                                                 \
    VEK_DECLARE_ENTRY(y8, ret, name, params)                                                                 \
    VEK_DECLARE_ENTRY(a2, ret, name, params)
#include "core/exports.def"
#undef VEK_EXPORT
#undef VEK_DECLARE_ENTRY

// The process-wide variant index: 0 mx, 1 m7, 2 u8, 3 y8, 4 a2.
VEK_INTERNAL int vekJumpIndexForMergedLibs;
