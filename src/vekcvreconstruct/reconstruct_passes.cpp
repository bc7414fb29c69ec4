// The sixteen row passes of the reconstruction (plain and checking, downward and upward, 4- and
// 8-connected, 8u and 32f) and the eight tables the entries choose them from by the norm.
#include "core/variant.h"

#include "vekcvreconstruct/reconstruct.h"
#include "vekcvreconstruct/reconstruct_rows.h"

VEK_NS_BEGIN
namespace recon {
namespace {

// The neighbour row's contribution to a row: the row itself (4-connected) or its three-wide maximum, built
// in scratch (8-connected).
template <bool Inf, class T> inline const T* contribution(const T* nb, T* scratch, int w) {
    if constexpr (Inf) {
        RowMax<T>::wide3(nb, scratch, w);
        return scratch;
    } else {
        (void)scratch;
        (void)w;
        return nb;
    }
}

// Dir +1 walks down (the neighbour is the row above), -1 up. Row pointers are formed only for rows the pass
// touches, so a pass given an empty range with firstRowAlone 0 forms none.
template <class T, bool Inf, int Dir>
void plainPass(const T* mask, int maskStep, T* marker, int markerStep, int w, int rowFrom, int rowTo,
               int firstRowAlone, T* scratch) {
    int r = rowFrom;
    if (firstRowAlone) {
        T* rr = marker;
        runRight<false>(rr, rr, mask, w);
        runLeft<false>(rr, rr, mask, w);
        r += Dir;
    }
    for (; Dir > 0 ? r < rowTo : r > rowTo; r += Dir) {
        const int k = r - rowFrom;
        T* rr = row(marker, markerStep, k);
        const T* mr = row(mask, maskStep, k);
        RowMax<T>::into(contribution<Inf>(row(marker, markerStep, k - Dir), scratch, w), rr, w);
        runRight<false>(rr, rr, mr, w);
        runLeft<false>(rr, rr, mr, w);
    }
}

// Visits the start row by passMode's parity and sign, then every later row that is flagged or follows a
// changed one. A visit reads the row's own values only through tmp's second operand and the change test,
// so the row still holds its old values when each store is compared.
template <class T, bool Inf, int Dir>
int checkPass(const T* mask, int maskStep, T* marker, int markerStep, int w, int rowFrom, int rowTo,
              int passMode, Vek8u* flags, T* tmp, T* scratch) {
    int count = 0;
    bool carry = false;
    int r = rowFrom;
    if ((passMode & 1) == 0) {
        // An image edge row, with nothing before it: one in-row run in the pass's own direction.
        auto own = [&] {
            return Dir > 0 ? runRight<true>(marker, marker, mask, w) : runLeft<true>(marker, marker, mask, w);
        };
        if (passMode > 0) {
            if (flags[r]) {
                const bool ch = own();
                flags[r] = ch;
                count = ch;
                carry = ch;
            }
        } else if (passMode == 0) {
            // ORed: the flag keeps any nonzero value it held.
            if (own()) flags[r] |= 1;
        }
        r += Dir;
    }
    for (; Dir > 0 ? r < rowTo : r > rowTo; r += Dir) {
        if (!carry && !flags[r]) continue;
        const int k = r - rowFrom;
        T* rr = row(marker, markerStep, k);
        const T* mr = row(mask, maskStep, k);
        RowMax<T>::of2(contribution<Inf>(row(marker, markerStep, k - Dir), scratch, w), rr, tmp, w);
        bool ch;
        if (passMode > 0) {
            ch = Dir > 0 ? runRight<true>(tmp, rr, mr, w) : runLeft<true>(tmp, rr, mr, w);
        } else {
            ch = runRight<true>(tmp, rr, mr, w);
            ch |= runLeft<true>(rr, rr, mr, w);
        }
        flags[r] = ch;
        if (ch) {
            // The row the pass came from keeps what it held, with this change ORed in. The row before the
            // start row (odd passMode) lies outside the range: the two-band form's seam, whose flag the other
            // band's pass may mark at the same time. Its value is never read.
            if (k == 0)
                __atomic_fetch_or(&flags[r - Dir], Vek8u{1}, __ATOMIC_RELAXED);
            else
                flags[r - Dir] |= 1;
        }
        count += ch;
        carry = ch;
    }
    return count;
}

} // namespace
} // namespace recon
VEK_NS_END

using namespace vek::VEK_VARIANT::recon;

extern "C" {

#define VEK_RECON_PASSES(T, E)                                                                               \
    void VEK_V(ownDilateDown_##T##_C1R)(const E* pMask, int maskStep, E* pMarker, int markerStep, int width, \
                                        int rowFrom, int rowTo, int firstRowAlone, E* pScratchRow) {         \
        plainPass<E, false, 1>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo, firstRowAlone,   \
                               pScratchRow);                                                                 \
    }                                                                                                        \
    void VEK_V(ownDilateDown_##T##_C1RInf)(const E* pMask, int maskStep, E* pMarker, int markerStep,         \
                                           int width, int rowFrom, int rowTo, int firstRowAlone,             \
                                           E* pScratchRow) {                                                 \
        plainPass<E, true, 1>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo, firstRowAlone,    \
                              pScratchRow);                                                                  \
    }                                                                                                        \
    void VEK_V(ownDilateUp_##T##_C1R)(const E* pMask, int maskStep, E* pMarker, int markerStep, int width,   \
                                      int rowFrom, int rowTo, int firstRowAlone, E* pScratchRow) {           \
        plainPass<E, false, -1>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo, firstRowAlone,  \
                                pScratchRow);                                                                \
    }                                                                                                        \
    void VEK_V(ownDilateUp_##T##_C1RInf)(const E* pMask, int maskStep, E* pMarker, int markerStep,           \
                                         int width, int rowFrom, int rowTo, int firstRowAlone,               \
                                         E* pScratchRow) {                                                   \
        plainPass<E, true, -1>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo, firstRowAlone,   \
                               pScratchRow);                                                                 \
    }                                                                                                        \
    int VEK_V(ownDilateDownCheck_##T##_C1R)(const E* pMask, int maskStep, E* pMarker, int markerStep,        \
                                            int width, int rowFrom, int rowTo, int passMode,                 \
                                            Vek8u* rowFlags, E* pTmpRow, E* pScratchRow) {                   \
        return checkPass<E, false, 1>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo, passMode, \
                                      rowFlags, pTmpRow, pScratchRow);                                       \
    }                                                                                                        \
    int VEK_V(ownDilateDownCheck_##T##_C1RInf)(const E* pMask, int maskStep, E* pMarker, int markerStep,     \
                                               int width, int rowFrom, int rowTo, int passMode,              \
                                               Vek8u* rowFlags, E* pTmpRow, E* pScratchRow) {                \
        return checkPass<E, true, 1>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo, passMode,  \
                                     rowFlags, pTmpRow, pScratchRow);                                        \
    }                                                                                                        \
    int VEK_V(ownDilateUpCheck_##T##_C1R)(const E* pMask, int maskStep, E* pMarker, int markerStep,          \
                                          int width, int rowFrom, int rowTo, int passMode, Vek8u* rowFlags,  \
                                          E* pTmpRow, E* pScratchRow) {                                      \
        return checkPass<E, false, -1>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo,          \
                                       passMode, rowFlags, pTmpRow, pScratchRow);                            \
    }                                                                                                        \
    int VEK_V(ownDilateUpCheck_##T##_C1RInf)(const E* pMask, int maskStep, E* pMarker, int markerStep,       \
                                             int width, int rowFrom, int rowTo, int passMode,                \
                                             Vek8u* rowFlags, E* pTmpRow, E* pScratchRow) {                  \
        return checkPass<E, true, -1>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo, passMode, \
                                      rowFlags, pTmpRow, pScratchRow);                                       \
    }                                                                                                        \
    VekDilatePass_##T const VEK_V(tabDilateDown_##T##_C1R)[2] = {VEK_V(ownDilateDown_##T##_C1R),             \
                                                                 VEK_V(ownDilateDown_##T##_C1RInf)};         \
    VekDilatePass_##T const VEK_V(tabDilateUp_##T##_C1R)[2] = {VEK_V(ownDilateUp_##T##_C1R),                 \
                                                               VEK_V(ownDilateUp_##T##_C1RInf)};             \
    VekDilateCheck_##T const VEK_V(tabDilateDownCheck_##T##_C1R)[2] = {                                      \
        VEK_V(ownDilateDownCheck_##T##_C1R), VEK_V(ownDilateDownCheck_##T##_C1RInf)};                        \
    VekDilateCheck_##T const VEK_V(tabDilateUpCheck_##T##_C1R)[2] = {VEK_V(ownDilateUpCheck_##T##_C1R),      \
                                                                     VEK_V(ownDilateUpCheck_##T##_C1RInf)};

VEK_RECON_PASSES(8u, Vek8u)
VEK_RECON_PASSES(32f, Vek32f)
#undef VEK_RECON_PASSES
}
