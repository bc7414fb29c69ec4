// Quadrangles of the affine warps: the forward image of a rectangle, its convexity test, clipping to the
// destination region and the row spans of the pixel centres inside.
#include "core/core.h"
#include "geometry/warp.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

struct Box {
    double xMin, xMax, yMin, yMax;
};

// Starts from vertex 0; a later vertex moves an extreme only when it lies strictly beyond it.
Box boundingBox(const VekPoint2d* v, int n) {
    Box b{v[0].x, v[0].x, v[0].y, v[0].y};
    for (int i = 1; i < n; ++i) {
        if (v[i].x < b.xMin) b.xMin = v[i].x;
        if (v[i].x > b.xMax) b.xMax = v[i].x;
        if (v[i].y < b.yMin) b.yMin = v[i].y;
        if (v[i].y > b.yMax) b.yMax = v[i].y;
    }
    return b;
}

// One Sutherland-Hodgman step against the line coordinate Axis = line; Upper keeps values above it.
// The source is closed by writing its first vertex after its last. A convex input gains at most one
// vertex per line; the cap, at the room of the library's buffers, is reached by no convex input of up to
// 8 vertices and only keeps an input made non-convex by rounding inside them.
template <bool AxisY, bool KeepAbove>
void clipLine(VekPoint2d* src, VekPoint2d* dst, int* pCount, double line, double extreme) {
    const int n = *pCount;
    if (KeepAbove ? extreme >= line : extreme <= line) {
        for (int i = 0; i < n; ++i)
            dst[i] = src[i];
        return;
    }
    if (n <= 0) return;
    src[n] = src[0];
    auto side = [line](const VekPoint2d& p) {
        const double c = AxisY ? p.y : p.x;
        if (KeepAbove ? c > line : c < line) return 1;
        return c == line ? 0 : -1;
    };
    auto crossing = [line](const VekPoint2d& a, const VekPoint2d& b) {
        if (AxisY) return VekPoint2d{((line - a.y) * (b.x - a.x)) / (b.y - a.y) + a.x, line};
        return VekPoint2d{line, ((line - a.x) * (b.y - a.y)) / (b.x - a.x) + a.y};
    };
    int out = 0;
    auto put = [&](const VekPoint2d& p) {
        if (out < vekPolyCapacity - 1) dst[out++] = p;
    };
    for (int i = 1; i <= n; ++i) {
        const VekPoint2d& prev = src[i - 1];
        const VekPoint2d& cur = src[i];
        const int sp = side(prev), sc = side(cur);
        if (sc == 0) {
            put(cur);
        } else if (sc > 0) {
            if (sp < 0) put(crossing(prev, cur));
            put(cur);
        } else if (sp > 0) {
            put(crossing(prev, cur));
        }
    }
    *pCount = out;
}

// Ends of a span at x: a left end within 1e-14 past a pixel centre (outward) still takes it, and so does a
// right end.
inline int leftEnd(double x) {
    double c = vekCeil(x);
    if ((x + 1.0) - c < 1e-14) c -= 1.0;
    return static_cast<int>(c);
}
inline int rightEnd(double x) {
    double f = vekFloor(x);
    if ((1.0 - x) + f < 1e-14) f += 1.0;
    return static_cast<int>(f);
}

} // namespace

extern "C" {

void ownpi_WarpAffineRect(const double* c, int x0, int y0, int x1, int y1, VekPoint2d quad[4]) {
    auto f = [c](int x, int y) {
        const double dx = x, dy = y;
        return VekPoint2d{(c[0] * dx + c[1] * dy) + c[2], (c[3] * dx + c[4] * dy) + c[5]};
    };
    quad[0] = f(x0, y0);
    quad[1] = f(x1, y0);
    quad[2] = f(x1, y1);
    quad[3] = f(x0, y1);
}

int ownpi_CheckQuad(const VekPoint2d q[4]) {
    double k[4];
    for (int i = 0; i < 4; ++i) {
        const VekPoint2d& p = q[(i + 3) & 3];
        const VekPoint2d& c = q[i];
        const VekPoint2d& n = q[(i + 1) & 3];
        k[i] = (c.x - p.x) * (n.y - c.y) - (c.y - p.y) * (n.x - c.x);
    }
    int pos = 0, neg = 0;
    for (double v : k) {
        if (v == 0) return -5;
        pos += v > 0;
        neg += v < 0;
    }
    if (pos && neg) return -4;
    return pos == 4 ? 1 : 0;
}

VekStatus vekiGetAffineQuad(VekImageRect rect, VekPoint2d quad[4], const double* coeffs) {
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0) return vekStsSizeErr;
    // x + width - 1 stays in range: x >= 0 and width >= 1.
    ownpi_WarpAffineRect(coeffs, rect.x, rect.y, static_cast<int>(int64_t{rect.x} + rect.width - 1),
                         static_cast<int>(int64_t{rect.y} + rect.height - 1), quad);
    const int r = ownpi_CheckQuad(quad);
    return r == -4 || r == -5 ? vekStsCoeffErr : vekStsNoErr;
}

int ownpi_CoeffsDegenerate(const double* c) {
    for (int i = 0; i < 6; ++i)
        if (std::isnan(c[i])) return 1;
    const double p = c[0] * c[4], q = c[1] * c[3];
    if (std::fabs(p) > 1e-200) return std::fabs((p - q) / p) <= 1e-10;
    return std::fabs(q) <= 1e-10;
}

int ownpi_QuadHasNaN(const VekPoint2d quad[4]) {
    for (int i = 0; i < 4; ++i)
        if (std::isnan(quad[i].x) || std::isnan(quad[i].y)) return 1;
    return 0;
}

void ownpi_ClipUpper(VekPoint2d* src, VekPoint2d* dst, int* pCount, int yMin, double pyMin) {
    clipLine<true, true>(src, dst, pCount, yMin, pyMin);
}
void ownpi_ClipLower(VekPoint2d* src, VekPoint2d* dst, int* pCount, int yMax, double pyMax) {
    clipLine<true, false>(src, dst, pCount, yMax, pyMax);
}
void ownpi_ClipLeft(VekPoint2d* src, VekPoint2d* dst, int* pCount, int xMin, double pxMin) {
    clipLine<false, true>(src, dst, pCount, xMin, pxMin);
}
void ownpi_ClipRight(VekPoint2d* src, VekPoint2d* dst, int* pCount, int xMax, double pxMax) {
    clipLine<false, false>(src, dst, pCount, xMax, pxMax);
}

void ownpi_ClipPolygon(VekPoint2d* poly, VekPoint2d* tmp, int* pCount, int xMin, int yMin, int xMax,
                       int yMax) {
    int n = *pCount;
    if (n <= 0) return;
    const Box b = boundingBox(poly, n);
    if (yMin > b.yMax || b.yMin > yMax || xMin > b.xMax || b.xMin > xMax) {
        *pCount = 0;
        return;
    }
    if (b.yMax <= yMax && b.yMin >= yMin && b.xMax <= xMax && b.xMin >= xMin) {
        for (int i = 0; i < n; ++i)
            tmp[i] = poly[i];
        return;
    }
    ownpi_ClipUpper(poly, tmp, &n, yMin, b.yMin);
    ownpi_ClipLower(tmp, poly, &n, yMax, b.yMax);
    ownpi_ClipLeft(poly, tmp, &n, xMin, b.xMin);
    ownpi_ClipRight(tmp, poly, &n, xMax, b.xMax);
    // Repeated neighbours (a crossing on a vertex) go; the last vertex is not compared with the first.
    int i = 1;
    while (i < n) {
        if (poly[i].x == poly[i - 1].x && poly[i].y == poly[i - 1].y) {
            for (int j = i + 1; j < n; ++j)
                poly[j - 1] = poly[j];
            --n;
        } else {
            ++i;
        }
    }
    *pCount = n;
}

void ownpi_FindPerimeter(const VekPoint2d* v, int n, int orientation, VekSpan* spans) {
    int t = 0;
    for (int i = 1; i < n; ++i)
        if (v[i].y < v[t].y) t = i;
    const int y0 = static_cast<int>(vekCeil(v[t].y));
    if (n == 1) {
        spans[0] = spans[1] = static_cast<int>(vekFloor(v[0].x));
        return;
    }
    // Kept only when every vertex lies on one row.
    spans[0] = static_cast<int>(vekCeil(v[0].x < v[1].x ? v[0].x : v[1].x));
    spans[1] = static_cast<int>(vekFloor(v[0].x > v[1].x ? v[0].x : v[1].x));

    struct Edge {
        double x = 0, y = 0, s = 0;
    } ea, eb;
    int a = t, b = t;
    int row = y0;
    // Moves a chain's end from `at` one edge on in direction dir, over horizontal edges; false when a
    // horizontal edge brings it onto `stop`, the other chain's end, which ends the walk.
    auto advance = [&](int& at, int dir, int stop, Edge& e) {
        for (;;) {
            const int next = (at + dir + n) % n;
            if (v[next].y - v[at].y == 0) {
                if (next == stop) return false;
                at = next;
                continue;
            }
            e = {v[at].x, v[at].y, (v[next].x - v[at].x) / (v[next].y - v[at].y)};
            at = next;
            return true;
        }
    };
    // Each pass moves at least one chain by one vertex, so 2n + 2 passes bound any input.
    for (int pass = 0; pass < 2 * n + 2; ++pass) {
        double level = v[a].y;
        if (v[b].y >= v[a].y) {
            if (!advance(a, -1, b, ea)) return;
            level = ea.y;
        }
        if (level >= v[b].y && !advance(b, 1, a, eb)) return;
        const int last = static_cast<int>(vekFloor(v[a].y < v[b].y ? v[a].y : v[b].y));
        const Edge& el = orientation ? ea : eb;
        const Edge& er = orientation ? eb : ea;
        for (int y = row; y <= last; ++y) {
            const double yd = y;
            const int k = 2 * (y - y0);
            spans[k] = leftEnd((yd - el.y) * el.s + el.x);
            spans[k + 1] = rightEnd((yd - er.y) * er.s + er.x);
        }
        if (last + 1 > row) row = last + 1;
        if (a == b) return;
    }
}

int ownpi_ClipQuad(const VekPoint2d quad[4], int xMin, int yMin, int xMax, int yMax, int orientation,
                   VekSpan** pSpans, int* pYStart, int* pYEnd) {
    VekPoint2d poly[vekPolyCapacity], tmp[vekPolyCapacity];
    for (int i = 0; i < 4; ++i)
        poly[i] = quad[i];
    int n = 4;
    ownpi_ClipPolygon(poly, tmp, &n, xMin, yMin, xMax, yMax);
    if (n <= 0) return 0;
    const Box b = boundingBox(poly, n);
    const double ys = vekCeil(b.yMin), ye = vekFloor(b.yMax);
    // The clipped box lies in the region, whose rows and columns are ints.
    if (!(ys >= yMin && ye <= yMax)) return 0;
    const int yStart = static_cast<int>(ys), yEnd = static_cast<int>(ye);
    *pYStart = yStart;
    *pYEnd = yEnd;
    const int64_t rows = int64_t{yEnd} - yStart + 1;
    if (rows <= 0) return 0;
    if (vekFloor(b.xMax) < vekCeil(b.xMin)) return 0;
    // veksMalloc_32s takes fewer than 2^29 elements.
    if (2 * rows >= (int64_t{1} << 29)) return 0;
    VekSpan* spans = static_cast<VekSpan*>(vekMalloc(static_cast<int>(8 * rows)));
    if (!spans) return 0;
    *pSpans = spans;
    // Every row starts empty, so that no row is left unset whatever the walk meets.
    for (int64_t k = 0; k < rows; ++k) {
        spans[2 * k] = 1;
        spans[2 * k + 1] = 0;
    }
    ownpi_FindPerimeter(poly, n, orientation, spans);
    // The kernels write every span pixel unchecked; rounding never moves an end past the region, and this
    // keeps it so for any input.
    for (int64_t k = 0; k < rows; ++k) {
        if (spans[2 * k] < xMin) spans[2 * k] = xMin;
        if (spans[2 * k + 1] > xMax) spans[2 * k + 1] = xMax;
    }
    return 1;
}

} // extern "C"
