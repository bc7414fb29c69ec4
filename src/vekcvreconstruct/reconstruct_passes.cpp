// The row passes of the reconstruction (plain and checking, downward and upward, 4- and 8-connected, 8u
// and 32f, dilating and eroding: one body over the direction) and the tables the entries choose them from by
// the norm.
#include "core/variant.h"

#include "vekcvreconstruct/reconstruct.h"
#include "vekcvreconstruct/reconstruct_rows.h"

VEK_NS_BEGIN
namespace recon {
namespace {

// The neighbour row's contribution to a row: the row itself (4-connected) or its three-wide extremum,
// built in scratch (8-connected).
template <class Op, bool Inf, class T> inline const T* contribution(const T* nb, T* scratch, int w) {
    if constexpr (Inf) {
        RowExt<Op, T>::wide3(nb, scratch, w);
        return scratch;
    } else {
        (void)scratch;
        (void)w;
        return nb;
    }
}

// Dir +1 walks down (the neighbour is the row above), -1 up. Row pointers are formed only for rows the pass
// touches, so a pass given an empty range with firstRowAlone 0 forms none.
template <class Op, class T, bool Inf, int Dir>
void plainPass(const T* mask, int maskStep, T* marker, int markerStep, int w, int rowFrom, int rowTo,
               int firstRowAlone, T* scratch) {
    int r = rowFrom;
    if (firstRowAlone) {
        T* rr = marker;
        runRight<Op, false>(rr, rr, mask, w);
        runLeft<Op, false>(rr, rr, mask, w);
        r += Dir;
    }
    for (; Dir > 0 ? r < rowTo : r > rowTo; r += Dir) {
        const int k = r - rowFrom;
        T* rr = row(marker, markerStep, k);
        const T* mr = row(mask, maskStep, k);
        RowExt<Op, T>::into(contribution<Op, Inf>(row(marker, markerStep, k - Dir), scratch, w), rr, w);
        runRight<Op, false>(rr, rr, mr, w);
        runLeft<Op, false>(rr, rr, mr, w);
    }
}

// Visits the start row by passMode's parity and sign, then every later row that is flagged or follows a
// changed one. A visit reads the row's own values only through tmp's second operand and the change test,
// so the row still holds its old values when each store is compared.
template <class Op, class T, bool Inf, int Dir>
int checkPass(const T* mask, int maskStep, T* marker, int markerStep, int w, int rowFrom, int rowTo,
              int passMode, Vek8u* flags, T* tmp, T* scratch) {
    int count = 0;
    bool carry = false;
    int r = rowFrom;
    if ((passMode & 1) == 0) {
        // An image edge row, with nothing before it: one in-row run in the pass's own direction.
        auto own = [&] {
            return Dir > 0 ? runRight<Op, true>(marker, marker, mask, w)
                           : runLeft<Op, true>(marker, marker, mask, w);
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
        RowExt<Op, T>::of2(contribution<Op, Inf>(row(marker, markerStep, k - Dir), scratch, w), rr, tmp, w);
        bool ch;
        if (passMode > 0) {
            ch = Dir > 0 ? runRight<Op, true>(tmp, rr, mr, w) : runLeft<Op, true>(tmp, rr, mr, w);
        } else {
            ch = runRight<Op, true>(tmp, rr, mr, w);
            ch |= runLeft<Op, true>(rr, rr, mr, w);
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

// One direction's sixteen passes (Way: Dilate or Erode) and its four tables.
#define VEK_RECON_PASS(Way, Op, Kind, T, E, Inf, Suffix, Dir)                                                \
    void VEK_V(own##Way##Kind##_##T##_C1R##Suffix)(const E* pMask, int maskStep, E* pMarker, int markerStep, \
                                                   int width, int rowFrom, int rowTo, int firstRowAlone,     \
                                                   E* pScratchRow) {                                         \
        plainPass<Op, E, Inf, Dir>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo,              \
                                   firstRowAlone, pScratchRow);                                              \
    }
#define VEK_RECON_CHECK(Way, Op, Kind, T, E, Inf, Suffix, Dir)                                               \
    int VEK_V(own##Way##Kind##Check_##T##_C1R##Suffix)(                                                      \
        const E* pMask, int maskStep, E* pMarker, int markerStep, int width, int rowFrom, int rowTo,         \
        int passMode, Vek8u* rowFlags, E* pTmpRow, E* pScratchRow) {                                         \
        return checkPass<Op, E, Inf, Dir>(pMask, maskStep, pMarker, markerStep, width, rowFrom, rowTo,       \
                                          passMode, rowFlags, pTmpRow, pScratchRow);                         \
    }
#define VEK_RECON_PASSES(Way, Op, T, E)                                                                      \
    VEK_RECON_PASS(Way, Op, Down, T, E, false, , 1)                                                          \
    VEK_RECON_PASS(Way, Op, Down, T, E, true, Inf, 1)                                                        \
    VEK_RECON_PASS(Way, Op, Up, T, E, false, , -1)                                                           \
    VEK_RECON_PASS(Way, Op, Up, T, E, true, Inf, -1)                                                         \
    VEK_RECON_CHECK(Way, Op, Down, T, E, false, , 1)                                                         \
    VEK_RECON_CHECK(Way, Op, Down, T, E, true, Inf, 1)                                                       \
    VEK_RECON_CHECK(Way, Op, Up, T, E, false, , -1)                                                          \
    VEK_RECON_CHECK(Way, Op, Up, T, E, true, Inf, -1)                                                        \
    VekDilatePass_##T const VEK_V(tab##Way##Down_##T##_C1R)[2] = {VEK_V(own##Way##Down_##T##_C1R),           \
                                                                  VEK_V(own##Way##Down_##T##_C1RInf)};       \
    VekDilatePass_##T const VEK_V(tab##Way##Up_##T##_C1R)[2] = {VEK_V(own##Way##Up_##T##_C1R),               \
                                                                VEK_V(own##Way##Up_##T##_C1RInf)};           \
    VekDilateCheck_##T const VEK_V(tab##Way##DownCheck_##T##_C1R)[2] = {                                     \
        VEK_V(own##Way##DownCheck_##T##_C1R), VEK_V(own##Way##DownCheck_##T##_C1RInf)};                      \
    VekDilateCheck_##T const VEK_V(tab##Way##UpCheck_##T##_C1R)[2] = {                                       \
        VEK_V(own##Way##UpCheck_##T##_C1R), VEK_V(own##Way##UpCheck_##T##_C1RInf)};

VEK_RECON_PASSES(Dilate, Dilation, 8u, Vek8u)
VEK_RECON_PASSES(Dilate, Dilation, 32f, Vek32f)
VEK_RECON_PASSES(Erode, Erosion, 8u, Vek8u)
VEK_RECON_PASSES(Erode, Erosion, 32f, Vek32f)
#undef VEK_RECON_PASSES
#undef VEK_RECON_CHECK
#undef VEK_RECON_PASS
}
