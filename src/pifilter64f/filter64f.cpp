// Double-kernel filter: argument checks, the caller's buffer cut into per-thread slots, the row bands and
// the direct loop. The u8 and y8 builds hand bands with kernels at least 3 wide and regions at least 16
// wide to the vector kernel; mx and m7 run the direct loop on the caller's thread.
#include "core/variant.h"

#include "core/bands.h"
#include "core/core.h"
#include "core/dispatch.h"
#include "core/elem.h"
#include "core/keepfirst.h"
#include "core/rows.h"
#include "pifilter64f/filter64f.h"

#include <climits>
#include <cstring>

VEK_NS_BEGIN
namespace {

// Every output sums its window rows from the top and, within a row, columns from the left, starting from
// +0.0, with the kernel read backwards. Rows are addressed by the steps in bytes, like the vector kernel,
// so that both paths read the same pixels whatever the steps.
void directLoop(const char* org, ptrdiff_t ss, char* dst, ptrdiff_t ds, int w, int h, const double* kernel,
                int kw, int kh) {
    const double* klast = kernel + (static_cast<ptrdiff_t>(kw) * kh - 1);
    for (int y = 0; y < h; ++y) {
        const char* srow = org + y * ss;
        char* drow = dst + y * ds;
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (int i = 0; i < kh; ++i) {
                const char* s = srow + i * ss + 8 * static_cast<ptrdiff_t>(x);
                const double* k = klast - static_cast<ptrdiff_t>(i) * kw;
                for (int j = 0; j < kw; ++j, s += 8) {
                    const double c = k[-j];
                    a0 = addKeepFirst(a0, mulKeepFirst(loadElemAt<double>(s), c));
                    a1 = addKeepFirst(a1, mulKeepFirst(loadElemAt<double>(s + 8), c));
                    a2 = addKeepFirst(a2, mulKeepFirst(loadElemAt<double>(s + 16), c));
                    a3 = addKeepFirst(a3, mulKeepFirst(loadElemAt<double>(s + 24), c));
                }
            }
            char* d = drow + 8 * static_cast<ptrdiff_t>(x);
            storeElemAt(d, a0);
            storeElemAt(d + 8, a1);
            storeElemAt(d + 16, a2);
            storeElemAt(d + 24, a3);
        }
        for (; x < w; ++x) {
            double acc = 0.0;
            for (int i = 0; i < kh; ++i) {
                const char* s = srow + i * ss + 8 * static_cast<ptrdiff_t>(x);
                const double* k = klast - static_cast<ptrdiff_t>(i) * kw;
                for (int j = 0; j < kw; ++j, s += 8)
                    acc = addKeepFirst(acc, mulKeepFirst(loadElemAt<double>(s), k[-j]));
            }
            storeElemAt(drow + 8 * static_cast<ptrdiff_t>(x), acc);
        }
    }
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

int VEK_V(piFilter_64f_C1R)(const Vek64f* pSrc, Vek64f* pDst, int srcStep, int dstStep, int width, int height,
                            const Vek64f* pKernel, int kw, int kh, int ax, int ay, Vek8u* pSlot) {
    // The anchor is unchecked: form the window origin's displacement in 64 bits.
    const char* org = reinterpret_cast<const char*>(pSrc) -
                      (static_cast<int64_t>(kh) - 1 - ay) * static_cast<ptrdiff_t>(srcStep) -
                      (static_cast<int64_t>(kw) - 1 - ax) * 8;
#if VEK_LEVEL >= 2
    if (pSlot && kw >= 3 && width >= 16) {
        const ptrdiff_t e = static_cast<ptrdiff_t>(kw) + 2 - (kw & 1);
        double* copyA = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(pSlot) + 15) & ~uintptr_t{15});
        double* copyB = copyA + kh * e;
        std::memset(copyA, 0, sizeof(double) * 2 * kh * e);
        for (int r = 0; r < kh; ++r) {
            const double* krow = pKernel + static_cast<ptrdiff_t>(kh - 1 - r) * kw;
            for (int k = 0; k < kw; ++k) {
                copyA[r * e + k] = krow[kw - 1 - k];
                copyB[r * e + k + 1] = krow[kw - 1 - k];
            }
        }
        VEK_V(ownFilter_64f_C1R)
        (reinterpret_cast<const Vek64f*>(org), srcStep, pDst, dstStep, width, height, copyA, kw, kh,
         reinterpret_cast<Vek32s*>(copyB + kh * e));
        return 0;
    }
#else
    (void)pSlot;
#endif
    vek::VEK_VARIANT::directLoop(org, srcStep, reinterpret_cast<char*>(pDst), dstStep, width, height, pKernel,
                                 kw, kh);
    return 0;
}

VekStatus VEK_V(vekiFilter_64f_C1R)(const Vek64f* pSrc, int srcStep, Vek64f* pDst, int dstStep,
                                    VekImageSize dstRoiSize, const Vek64f* pKernel, VekImageSize kernelSize,
                                    VekImagePoint anchor, Vek8u* pBuffer) {
    if (!pSrc || !pDst || !pKernel) return vekStsNullPtrErr;
    const int w = dstRoiSize.width, h = dstRoiSize.height, kw = kernelSize.width, kh = kernelSize.height;
    if (w <= 0 || h <= 0 || kw <= 0 || kh <= 0) return vekStsSizeErr;
    if (srcStep < 8 * (static_cast<int64_t>(w) + kw - 1)) return vekStsStepErr;
    if (dstStep < 8 * static_cast<int64_t>(w)) return vekStsStepErr;
#if VEK_LEVEL >= 2
    if (!pBuffer) return vekStsNullPtrErr;
    const int threads = ownGetNumThreads();
    const uint64_t slotBytes = vekFilter64fSlotBytes(kw, kh);
    forBands(h, threads, w >= 64 && h >= 64 && threads > 1, BandPolicy::RemainderLast,
             [&](Band b, int t, int) {
                 VEK_V(piFilter_64f_C1R)
                 (rowAt(pSrc, srcStep, b.first), rowAt(pDst, dstStep, b.first), srcStep, dstStep, w, b.rows,
                  pKernel, kw, kh, anchor.x, anchor.y, pBuffer + static_cast<uint64_t>(t) * slotBytes);
             });
#else
    (void)pBuffer;
    VEK_V(piFilter_64f_C1R)(pSrc, pDst, srcStep, dstStep, w, h, pKernel, kw, kh, anchor.x, anchor.y, nullptr);
#endif
    return vekStsNoErr;
}

VekStatus VEK_V(vekiFilterGetBufSize_64f_C1R)(VekImageSize kernelSize, int roiWidth, int* pSize) {
    if (!pSize) return vekStsNullPtrErr;
    if (kernelSize.width <= 0 || kernelSize.height <= 0 || roiWidth <= 0) return vekStsSizeErr;
#if VEK_LEVEL >= 2
    // One slot per band, as many as the current setting; a total beyond the int range cannot be reported.
    const uint64_t slotBytes = vekFilter64fSlotBytes(kernelSize.width, kernelSize.height);
    const int threads = ownGetNumThreads();
    if (slotBytes == 0 || slotBytes > static_cast<uint64_t>(INT_MAX) / static_cast<unsigned>(threads))
        return vekStsSizeErr;
    *pSize = static_cast<int>(slotBytes * static_cast<unsigned>(threads));
#else
    *pSize = 0;
#endif
    return vekStsNoErr;
}
}
