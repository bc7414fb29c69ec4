// Exact quarter turns: the region cut to the source image, its corners mapped in integers, the intersection
// with the destination region, and the copy kernels of every element width and layout.
#include "core/variant.h"

#include "core/rows.h"
#include "core/split.h"

#include "geometry/warp.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

VEK_NS_BEGIN
namespace {

// E bytes per element, Ch elements per pixel of which Cp are copied (AC4 steps over the alpha element).
// Addresses are formed per row from the start and 64-bit offsets, so none points outside the images.
template <int E, int Ch, int Cp>
void rot180(const void* pSrc, void* pDst, int rows, int cols, int srcStep, int dstStep) {
    constexpr int64_t px = E * Ch;
    const uint8_t* s0 = static_cast<const uint8_t*>(pSrc);
    uint8_t* d0 = static_cast<uint8_t*>(pDst);
    for (int i = 0; i < rows; ++i) {
        const uint8_t* s = rowAt(s0, srcStep, -i);
        uint8_t* d = rowAt(d0, dstStep, i);
        for (int j = 0; j < cols; ++j)
            std::memcpy(d + j * px, s - j * px, E * Cp);
    }
}

// Interleaves of P-byte lanes: the low and high halves of a and b, lane by lane.
template <int P> inline __m128i unpackLo(__m128i a, __m128i b) {
    if constexpr (P == 1) return _mm_unpacklo_epi8(a, b);
    if constexpr (P == 2) return _mm_unpacklo_epi16(a, b);
    if constexpr (P == 4) return _mm_unpacklo_epi32(a, b);
    if constexpr (P == 8) return _mm_unpacklo_epi64(a, b);
}
template <int P> inline __m128i unpackHi(__m128i a, __m128i b) {
    if constexpr (P == 1) return _mm_unpackhi_epi8(a, b);
    if constexpr (P == 2) return _mm_unpackhi_epi16(a, b);
    if constexpr (P == 4) return _mm_unpackhi_epi32(a, b);
    if constexpr (P == 8) return _mm_unpackhi_epi64(a, b);
}

// Transposes N x N lanes of P bytes (N = 16 / P): log2(N) rounds of interleaving row i with row i + N / 2.
template <int P> inline void transpose(__m128i* v) {
    constexpr int N = 16 / P;
    for (int step = 1; step < N; step *= 2) {
        __m128i t[N];
        for (int i = 0; i < N / 2; ++i) {
            t[2 * i] = unpackLo<P>(v[i], v[i + N / 2]);
            t[2 * i + 1] = unpackHi<P>(v[i], v[i + N / 2]);
        }
        for (int i = 0; i < N; ++i)
            v[i] = t[i];
    }
}

// One block of destination columns: pixel j of row i comes from start + i * srcColStep pixels
// + j * srcLineStep bytes.
template <int E, int Ch, int Cp>
void rot90Scalar(const uint8_t* s0, uint8_t* d0, int i0, int i1, int j0, int j1, int64_t line,
                 int64_t dstStep, int srcColStep) {
    constexpr int64_t px = E * Ch;
    for (int i = i0; i < i1; ++i) {
        const uint8_t* s = s0 + int64_t{i} * srcColStep * px;
        uint8_t* d = rowAt(d0, dstStep, i);
        for (int j = j0; j < j1; ++j)
            std::memcpy(d + j * px, s + j * line, E * Cp);
    }
}

// Whole pixels of 1 to 8 bytes go through 16-byte tiles: N source rows of N pixels each (contiguous along
// the source row, in reverse destination-row order for srcColStep -1) are transposed into N destination
// rows. Every lane loaded is a pixel of the block; the rest of the block is copied pixel by pixel.
template <int E, int Ch, int Cp>
void rot90Block(const void* pSrc, void* pDst, int rows, int cols, int srcLineStep, int dstStep,
                int srcColStep) {
    const uint8_t* s0 = static_cast<const uint8_t*>(pSrc);
    uint8_t* d0 = static_cast<uint8_t*>(pDst);
    const int64_t line = srcLineStep, dStep = dstStep;
    constexpr int P = E * Ch;
    if constexpr (Cp == Ch && (P == 1 || P == 2 || P == 4 || P == 8)) {
        constexpr int N = 16 / P;
        int i = 0;
        for (; i + N <= rows; i += N) {
            const int64_t lead = srcColStep > 0 ? int64_t{i} * P : -(int64_t{i} + N - 1) * P;
            int j = 0;
            for (; j + N <= cols; j += N) {
                __m128i v[N];
                for (int k = 0; k < N; ++k)
                    v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + (j + k) * line + lead));
                transpose<P>(v);
                for (int k = 0; k < N; ++k) {
                    const int64_t r = srcColStep > 0 ? i + k : i + N - 1 - k;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowAt(d0, dStep, r) + j * P), v[k]);
                }
            }
            rot90Scalar<E, Ch, Cp>(s0, d0, i, i + N, j, cols, line, dStep, srcColStep);
        }
        rot90Scalar<E, Ch, Cp>(s0, d0, i, rows, 0, cols, line, dStep, srcColStep);
    } else {
        rot90Scalar<E, Ch, Cp>(s0, d0, 0, rows, 0, cols, line, dStep, srcColStep);
    }
}

typedef void (*BlockFn)(const void*, void*, int, int, int, int, int);

// Strips of B destination columns over all rows keep the B source rows of a strip in cache.
template <int B, int64_t Px>
void rot90Strips(BlockFn block, const void* pSrc, void* pDst, int rows, int cols, int srcLineStep,
                 int dstStep, int srcColStep) {
    const uint8_t* s = static_cast<const uint8_t*>(pSrc);
    uint8_t* d = static_cast<uint8_t*>(pDst);
    int off = 0;
    for (; off + B <= cols; off += B) {
        if (off) {
            s += int64_t{B} * srcLineStep;
            d += B * Px;
        }
        block(s, d, rows, B, srcLineStep, dstStep, srcColStep);
    }
    if (off < cols) {
        if (off) {
            s += int64_t{B} * srcLineStep;
            d += B * Px;
        }
        block(s, d, rows, cols - off, srcLineStep, dstStep, srcColStep);
    }
}

// Bytes copied from which a quarter turn is cut into parts (1 MB, about 0.1 ms on one thread), and the
// grain: parts start on whole tiles of the widest transposing block (16 rows).
constexpr int64_t kQuarterSplitBytes = 1048576;
constexpr int kQuarterGrain = 16;

} // namespace
VEK_NS_END

typedef void (*VekRotateEntry)(void);
typedef void (*VekRotate180Fn)(const void*, void*, int, int, int, int);
typedef void (*VekRotate90Fn)(const void*, void*, int, int, int, int, int);

// Kernel names: W the element width in bits, L the layout.
#define VEK_ROT_INTERLEAVED(W, L, Ch, Cp, B)                                                                 \
    extern "C" void VEK_V(ownpi_Rotate180_##W##_##L##R)(const void* pSrc, void* pDst, int rows, int cols,    \
                                                        int srcStep, int dstStep) {                          \
        vek::VEK_VARIANT::rot180<W / 8, Ch, Cp>(pSrc, pDst, rows, cols, srcStep, dstStep);                   \
    }                                                                                                        \
    extern "C" void VEK_V(ownpi_Rotate90_B_##W##_##L##R)(const void* pSrc, void* pDst, int rows, int cols,   \
                                                         int srcLineStep, int dstStep, int srcColStep) {     \
        vek::VEK_VARIANT::rot90Block<W / 8, Ch, Cp>(pSrc, pDst, rows, cols, srcLineStep, dstStep,            \
                                                    srcColStep);                                             \
    }                                                                                                        \
    extern "C" void VEK_V(ownpi_Rotate90_##W##_##L##R)(const void* pSrc, void* pDst, int rows, int cols,     \
                                                       int srcLineStep, int dstStep, int srcColStep) {       \
        vek::VEK_VARIANT::rot90Strips<B, W / 8 * Ch>(VEK_V(ownpi_Rotate90_B_##W##_##L##R), pSrc, pDst, rows, \
                                                     cols, srcLineStep, dstStep, srcColStep);                \
    }
#define VEK_ROT_PLANAR(W, L, N)                                                                              \
    extern "C" void VEK_V(ownpi_Rotate180_##W##_##L##R)(const void* pSrc, void* pDst, int rows, int cols,    \
                                                        int srcStep, int dstStep) {                          \
        for (int p = 0; p < N; ++p)                                                                          \
            VEK_V(ownpi_Rotate180_##W##_C1R)                                                                 \
        (static_cast<const void* const*>(pSrc)[p], static_cast<void* const*>(pDst)[p], rows, cols, srcStep,  \
         dstStep);                                                                                           \
    }                                                                                                        \
    extern "C" void VEK_V(ownpi_Rotate90_##W##_##L##R)(const void* pSrc, void* pDst, int rows, int cols,     \
                                                       int srcLineStep, int dstStep, int srcColStep) {       \
        for (int p = 0; p < N; ++p)                                                                          \
            VEK_V(ownpi_Rotate90_##W##_C1R)                                                                  \
        (static_cast<const void* const*>(pSrc)[p], static_cast<void* const*>(pDst)[p], rows, cols,           \
         srcLineStep, dstStep, srcColStep);                                                                  \
    }
#define VEK_ROT_WIDTH(W)                                                                                     \
    VEK_ROT_INTERLEAVED(W, C1, 1, 1, 32)                                                                     \
    VEK_ROT_INTERLEAVED(W, C3, 3, 3, 16)                                                                     \
    VEK_ROT_INTERLEAVED(W, AC4, 4, 3, 16)                                                                    \
    VEK_ROT_INTERLEAVED(W, C4, 4, 4, 16)                                                                     \
    VEK_ROT_PLANAR(W, P3, 3)                                                                                 \
    VEK_ROT_PLANAR(W, P4, 4)
VEK_ROT_WIDTH(8)
VEK_ROT_WIDTH(16)
VEK_ROT_WIDTH(32)

#define VEK_ROT_ROW(K, W)                                                                                    \
    reinterpret_cast<VekRotateEntry>(VEK_V(ownpi_Rotate##K##_##W##_C1R)),                                    \
        reinterpret_cast<VekRotateEntry>(VEK_V(ownpi_Rotate##K##_##W##_C3R)),                                \
        reinterpret_cast<VekRotateEntry>(VEK_V(ownpi_Rotate##K##_##W##_AC4R)),                               \
        reinterpret_cast<VekRotateEntry>(VEK_V(ownpi_Rotate##K##_##W##_P3R)),                                \
        reinterpret_cast<VekRotateEntry>(VEK_V(ownpi_Rotate##K##_##W##_C4R)),                                \
        reinterpret_cast<VekRotateEntry>(VEK_V(ownpi_Rotate##K##_##W##_P4R)),

// Index 18 * class + 6 * element type + layout; class 0 for 180 degrees, 1 for 90 and 270; the element
// order is that of typeCode (8u, 32f, 16u).
extern "C" const VekRotateEntry VEK_V(ownpi_RotateFunc)[36] = {
    VEK_ROT_ROW(180, 8) VEK_ROT_ROW(180, 32) VEK_ROT_ROW(180, 16) VEK_ROT_ROW(90, 8) VEK_ROT_ROW(90, 32)
        VEK_ROT_ROW(90, 16)};

extern "C" VekStatus VEK_V(ownpi_RotateQuarter)(const void* pSrc, VekImageSize srcSize, int srcStep,
                                                VekImageRect srcRoi, void* pDst, int dstStep,
                                                VekImageRect dstRoi, int typeCode, int angle, double xShift,
                                                double yShift) {
    using namespace vek::VEK_VARIANT;
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (vekBadSizes(srcSize, srcRoi, dstRoi)) return vekStsSizeErr;
    if (vekPlaneMissing(pSrc, pDst, typeCode)) return vekStsNullPtrErr;
    const int layout = typeCode & 7;
    const int planes = vekPlanesOf(typeCode);
    const bool planar = planes > 0;
    if (srcRoi.x >= srcSize.width || srcRoi.y >= srcSize.height) return vekStsWrongIntersectROI;

    // Exact in 64 bits: every term is a 32-bit value.
    const int64_t cw = srcRoi.width < srcSize.width - srcRoi.x ? srcRoi.width : srcSize.width - srcRoi.x;
    const int64_t ch = srcRoi.height < srcSize.height - srcRoi.y ? srcRoi.height : srcSize.height - srcRoi.y;
    const int64_t x0 = srcRoi.x, x1 = x0 + cw - 1, y0 = srcRoi.y, y1 = y0 + ch - 1;
    const int64_t sx = vekTruncToInt(xShift), sy = vekTruncToInt(yShift);
    int64_t X0, X1, Y0, Y1;
    if (angle == 90) {
        X0 = y0 + sx, X1 = y1 + sx, Y0 = sy - x1, Y1 = sy - x0;
    } else if (angle == 180) {
        X0 = sx - x1, X1 = sx - x0, Y0 = sy - y1, Y1 = sy - y0;
    } else {
        X0 = sx - y1, X1 = sx - y0, Y0 = x0 + sy, Y1 = x1 + sy;
    }
    if (X0 < dstRoi.x) X0 = dstRoi.x;
    if (Y0 < dstRoi.y) Y0 = dstRoi.y;
    if (X1 > int64_t{dstRoi.x} + dstRoi.width - 1) X1 = int64_t{dstRoi.x} + dstRoi.width - 1;
    if (Y1 > int64_t{dstRoi.y} + dstRoi.height - 1) Y1 = int64_t{dstRoi.y} + dstRoi.height - 1;
    if (X0 > X1 || Y0 > Y1) return vekStsWrongIntersectROI;

    // Source column and row of the first destination pixel (X0, Y0).
    int64_t c, r;
    if (angle == 90) {
        c = sy - Y0, r = X0 - sx;
    } else if (angle == 180) {
        c = sx - X0, r = sy - Y0;
    } else {
        c = Y0 - sy, r = sx - X0;
    }
    static const int elemBytes[3] = {1, 4, 2};
    static const int perPixel[6] = {1, 3, 4, 1, 4, 1};
    const int64_t elem = elemBytes[typeCode >> 3];
    const int64_t px = planar ? elem : elem * perPixel[layout];
    const int64_t sOff = r * srcStep + c * px, dOff = Y0 * dstStep + X0 * px;
    const void* srcStart;
    void* dstStart;
    const void* sPlanes[4];
    void* dPlanes[4];
    if (planar) {
        for (int p = 0; p < planes; ++p) {
            sPlanes[p] = static_cast<const uint8_t* const*>(pSrc)[p] + sOff;
            dPlanes[p] = static_cast<uint8_t* const*>(pDst)[p] + dOff;
        }
        srcStart = sPlanes;
        dstStart = dPlanes;
    } else {
        srcStart = static_cast<const uint8_t*>(pSrc) + sOff;
        dstStart = static_cast<uint8_t*>(pDst) + dOff;
    }
    const int rows = static_cast<int>(Y1 - Y0 + 1), cols = static_cast<int>(X1 - X0 + 1);
    const int index = 6 * (typeCode >> 3) + layout;
    // Destination row i of the copy comes from source row -i (180 degrees) or source column -i (90) or +i
    // (270) of the start; every pixel is a copy, so parts of whole transposing tiles give the same bytes.
    const int64_t srcRowMove = angle == 180 ? -int64_t{srcStep} : angle == 90 ? -px : px;
    const int64_t bytes = int64_t{rows} * cols * px * (planar ? planes : 1);
    const int parts = split::partsFor(rows, kQuarterGrain, bytes, kQuarterSplitBytes);
    split::forEvenParts(rows, kQuarterGrain, parts, [&](int first, int n, int) {
        const int64_t sMove = first * srcRowMove, dMove = int64_t{first} * dstStep;
        const void* s = static_cast<const uint8_t*>(srcStart) + sMove;
        void* d = static_cast<uint8_t*>(dstStart) + dMove;
        const void* sPart[4];
        void* dPart[4];
        if (planar) {
            for (int p = 0; p < planes; ++p) {
                sPart[p] = static_cast<const uint8_t*>(sPlanes[p]) + sMove;
                dPart[p] = static_cast<uint8_t*>(dPlanes[p]) + dMove;
            }
            s = sPart;
            d = dPart;
        }
        if (angle == 180)
            reinterpret_cast<VekRotate180Fn>(VEK_V(ownpi_RotateFunc)[index])(s, d, n, cols, srcStep, dstStep);
        else if (angle == 90)
            reinterpret_cast<VekRotate90Fn>(VEK_V(ownpi_RotateFunc)[18 + index])(s, d, n, cols, srcStep,
                                                                                 dstStep, -1);
        else
            reinterpret_cast<VekRotate90Fn>(VEK_V(ownpi_RotateFunc)[18 + index])(
                s, d, n, cols, static_cast<int>(-int64_t{srcStep}), dstStep, 1);
    });
    return vekStsNoErr;
}
