// Edge smoothing after a warp: along every slanted edge of the clipped quadrangle, the pixel just outside
// the edge is blended with its neighbour inside, weighted by where the edge passes between their centres.
#include "geometry/warp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

template <class T> void blend(uint8_t* p, const uint8_t* q, double wP, double wQ) {
    T a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, q, sizeof b);
    const double v = static_cast<double>(a) * wP + static_cast<double>(b) * wQ;
    T r;
    if constexpr (sizeof(T) == 4)
        r = static_cast<T>(v);
    else
        // v lies between the two values, so it needs no saturation.
        r = static_cast<T>(static_cast<int>(v + 0.5));
    std::memcpy(p, &r, sizeof r);
}

// Walks an edge from (u0, v0) to (u1, v1) along u, one whole u after another (rows or columns), with the
// crossing v computed afresh from the first vertex. Where v is not whole, the straddling pair is P (the
// outer one: the ceiling when pCeil) and Q, with weights the distances of the crossing from each.
template <class F> void walkEdge(double u0, double v0, double u1, double v1, bool pCeil, F pair) {
    const double s = (v1 - v0) / (u1 - u0);
    const int i0 = static_cast<int>(vekCeil(u0 < u1 ? u0 : u1));
    const int i1 = static_cast<int>(vekFloor(u0 > u1 ? u0 : u1));
    for (int i = i0; i <= i1; ++i) {
        const double v = (i - u0) * s + v0;
        const double fl = vekFloor(v), cl = vekCeil(v);
        if (fl == v) continue;
        const int vP = static_cast<int>(pCeil ? cl : fl), vQ = static_cast<int>(pCeil ? fl : cl);
        pair(i, vP, vQ, std::fabs(v - vP), std::fabs(v - vQ));
    }
}

} // namespace

extern "C" {

void ownpi_SmoothPel(void* pDst, int dstStep, int typeCode, int xP, int yP, int xQ, int yQ, double wP,
                     double wQ) {
    const int type = typeCode & ~7, layout = typeCode & 7;
    const int elem = type == 0 ? 1 : type == 8 ? 4 : 2;
    const int channels = layout == vekLayoutC1 ? 1 : layout == vekLayoutC3 || layout == vekLayoutP3 ? 3 : 4;
    const bool planar = layout == vekLayoutP3 || layout == vekLayoutP4;
    const int64_t step = dstStep;
    for (int c = 0; c < channels; ++c) {
        uint8_t* base;
        int64_t pixel, within;
        if (planar) {
            base = static_cast<uint8_t* const*>(pDst)[c];
            pixel = elem;
            within = 0;
        } else {
            base = static_cast<uint8_t*>(pDst);
            pixel = int64_t{channels} * elem;
            within = int64_t{c} * elem;
        }
        uint8_t* p = base + yP * step + xP * pixel + within;
        const uint8_t* q = base + yQ * step + xQ * pixel + within;
        if (elem == 1)
            blend<uint8_t>(p, q, wP, wQ);
        else if (elem == 2)
            blend<uint16_t>(p, q, wP, wQ);
        else
            blend<float>(p, q, wP, wQ);
    }
}

void ownpi_SmoothBorder(void* pDst, int dstStep, int typeCode, const VekPoint2d quad[4], int xMin, int yMin,
                        int xMax, int yMax, int orientation) {
    VekPoint2d poly[vekPolyCapacity], tmp[vekPolyCapacity];
    for (int i = 0; i < 4; ++i)
        poly[i] = quad[i];
    int n = 4;
    ownpi_ClipPolygon(poly, tmp, &n, xMin, yMin, xMax, yMax);
    if (n < 3) return;
    // Rounding can put a crossing a hair outside the clipped polygon where an edge ends on the region's
    // boundary, so a pair may fall one pixel outside the region: such pairs are skipped.
    auto inRegion = [&](int x, int y) { return x >= xMin && x <= xMax && y >= yMin && y <= yMax; };
    for (int e = 0; e < n; ++e) {
        const VekPoint2d v = poly[e], w = poly[e + 1 == n ? 0 : e + 1];
        const double dx = w.x - v.x, dy = w.y - v.y;
        if (dy == 0 || dx == 0) continue;
        if (std::fabs(dy) > std::fabs(dx)) {
            walkEdge(v.y, v.x, w.y, w.x, (dy > 0) == (orientation != 0),
                     [&](int i, int xP, int xQ, double wP, double wQ) {
                         if (inRegion(xP, i) && inRegion(xQ, i))
                             ownpi_SmoothPel(pDst, dstStep, typeCode, xP, i, xQ, i, wP, wQ);
                     });
        } else {
            walkEdge(v.x, v.y, w.x, w.y, (dx > 0) != (orientation != 0),
                     [&](int j, int yP, int yQ, double wP, double wQ) {
                         if (inRegion(j, yP) && inRegion(j, yQ))
                             ownpi_SmoothPel(pDst, dstStep, typeCode, j, yP, j, yQ, wP, wQ);
                     });
        }
    }
}

} // extern "C"
