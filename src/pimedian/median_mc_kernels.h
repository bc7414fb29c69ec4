// Defines the kernels of median_mc.h for one element type in a variant source.
#pragma once

#include "pimedian/median_mc.h"
#include "pimedian/median_mc_engine.h"

namespace median = vek::VEK_VARIANT::median;

// v is ignored: VEK_V gives the build's own prefix.
#define VEK_MEDIAN_MC_DEFINE(v, name, T, ...)                                                                \
    extern "C" void VEK_V(name)(const T* pSrc, int srcStep, T* pDst, int dstStep, int width, int height) {   \
        __VA_ARGS__::run(pSrc, srcStep, pDst, dstStep, width, height);                                       \
    }
