// The compiled module vek._vek: numpy arrays in and out, the C exports underneath, the GIL released per call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vek.h>

#include "docs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// The values index kDtName and kEs and give the bit positions of the type masks, so the order of
// the three must change together. NoDt has to stay last, because names() loops up to it.
enum Dt { U8, S16, U16, F32, F64, NoDt };
// These spellings are shown in error messages and also handed to numpy by dtypeOf(), so they must
// be valid numpy type names.
const char* const kDtName[] = {"uint8", "int16", "uint16", "float32", "float64"};
// Bytes per element. NoDt has no entry, so an image needs a real type before its element size is
// asked for.
const int kEs[] = {1, 2, 2, 4, 8};

// A set of accepted types is an OR of these bits: bit(U8) | bit(F32) is 1 + 8 = 9.
constexpr unsigned bit(Dt d) {
    return 1u << d;
}

// Matches kind and item size together, since either alone is ambiguous: two bytes may be int16,
// uint16 or float16. Bool, int32, float16 and the like end as NoDt, which the callers turn into a
// TypeError.
Dt dtOf(const py::array& a) {
    const py::dtype t = a.dtype();
    const char bo = t.byteorder();
    if (bo == '>') return NoDt; // the kernels read native little-endian elements only
    const char k = t.kind();
    const auto n = t.itemsize();
    if (k == 'u' && n == 1) return U8;
    if (k == 'i' && n == 2) return S16;
    if (k == 'u' && n == 2) return U16;
    if (k == 'f' && n == 4) return F32;
    if (k == 'f' && n == 8) return F64;
    return NoDt;
}

// Lists the accepted types for an error message; the mask 9 gives "uint8, float32".
std::string names(unsigned mask) {
    std::string s;
    for (int d = U8; d < NoDt; ++d) {
        if (!(mask & (1u << d))) continue;
        if (!s.empty()) s += ", ";
        s += kDtName[d];
    }
    return s;
}

py::dtype dtypeOf(Dt d) {
    return py::dtype(kDtName[d]);
}

// Also used for argument checks made in this module, so a bad size or anchor found here reads like
// one reported by the library. Raises ValueError in Python and needs the GIL.
[[noreturn]] void statusError(const std::string& fn, VekStatus s) {
    throw py::value_error(fn + ": " + vekGetStatusString(s));
}

// Just negative statuses are errors; zero and positive ones pass silently. Call it with the GIL
// held, after the block that released it.
void check(const std::string& fn, VekStatus s) {
    if (s < 0) statusError(fn, s);
}

// One 2-D image as the exports see it; `keep` holds the array (or the copy) the pointer lies in.
struct Img {
    // Owns a Python reference, so copying or destroying an Img needs the GIL; code that runs
    // without it takes the struct by const reference.
    py::array keep;
    char* p = nullptr;
    // Distance between row starts in bytes, not elements; it may be larger than w * es() when the
    // array is a view into a wider one.
    int step = 0;
    int h = 0, w = 0;
    Dt dt = NoDt;
    int es() const { return kEs[dt]; }
    // One past the last pixel of the last row, without that row's padding: 3 rows of 10 uint16
    // pixels with step 100 end at 2 * 100 + 20 = 220 bytes.
    const char* end() const {
        return p + static_cast<std::ptrdiff_t>(h - 1) * step + std::ptrdiff_t(w) * es();
    }
    // The offset is widened before multiplying, because y * step can exceed an int: row 40000 at
    // 60000 bytes per row is already 2.4e9.
    char* at(int y, int x) const {
        return p + static_cast<std::ptrdiff_t>(y) * step + std::ptrdiff_t(x) * es();
    }
};

// Whether the exports can address the array in place: contiguous columns, evenly strided rows that fit an
// int step, element alignment.
bool addressable(const py::array& a, int es) {
    // Expects a 2-D array; the callers check ndim first.
    const auto h = a.shape(0), w = a.shape(1);
    const auto s0 = a.strides(0), s1 = a.strides(1);
    // With a single column there is no next element in the row, so numpy's column stride has no
    // meaning and is ignored.
    if (w != 1 && s1 != es) return false;
    if (reinterpret_cast<std::uintptr_t>(a.data()) % es) return false;
    // The stride of a lone row is likewise irrelevant; makeImg() puts a packed step in its place.
    if (h == 1) return true;
    // Requiring s0 >= w * es turns away reversed rows (negative stride), broadcast rows (stride 0)
    // and transposed layouts. The multiple-of-es test keeps later rows as aligned as the first.
    return s0 >= w * es && s0 % es == 0 && s0 <= INT_MAX;
}

// Expects an array that addressable() accepts or that was freshly made in C order, with both
// dimensions fitting an int; the narrowing casts are not checked here.
Img makeImg(py::array a, Dt dt) {
    Img m;
    m.dt = dt;
    m.h = static_cast<int>(a.shape(0));
    m.w = static_cast<int>(a.shape(1));
    // One struct serves sources and destinations, hence the const_cast. data() is used because
    // mutable_data() would throw for a read-only source; output() checks writeability for
    // destinations itself.
    m.p = static_cast<char*>(const_cast<void*>(a.data()));
    // numpy may report any stride for a single row, so the packed width is used instead of a value
    // that might not fit an int.
    m.step = m.h == 1 ? m.w * kEs[dt] : static_cast<int>(a.strides(0));
    // Moved last, since the lines above still read the shape, data and strides from a.
    m.keep = std::move(a);
    return m;
}

// Turns a Python argument into an image: convert to an array if it is not one, check rank, type
// and size, then copy it if the layout cannot be used in place. An array in a usable layout is
// borrowed without a copy. The type must be in mask; there is no silent conversion, so a list of
// Python floats arrives as float64 and passes only where F64 is accepted.
Img input(py::handle obj, const std::string& fn, const char* arg, unsigned mask) {
    py::array a =
        py::isinstance<py::array>(obj) ? py::reinterpret_borrow<py::array>(obj) : py::array::ensure(obj);
    if (!a) throw py::type_error(fn + ": " + arg + " must be an array");
    if (a.ndim() != 2)
        throw py::value_error(fn + ": " + arg + " must be 2-D, got " + std::to_string(a.ndim()) + "-D");
    const Dt dt = dtOf(a);
    if (dt == NoDt || !(mask & bit(dt)))
        throw py::type_error(fn + ": " + arg + " has dtype " + std::string(py::str(a.dtype())) +
                             "; supported: " + names(mask));
    // Empty images are refused here, so later code can rely on h and w being at least 1, as end()
    // and the border arithmetic do.
    if (a.shape(0) == 0 || a.shape(1) == 0) statusError(fn, vekStsSizeErr);
    // A row must fit an int in bytes as well as in pixels: 300 million float64 columns are 2.4e9
    // bytes and are refused.
    if (a.shape(0) > INT_MAX || a.shape(1) > INT_MAX || a.shape(1) * kEs[dt] > INT_MAX)
        statusError(fn, vekStsSizeErr);
    // Transposed, reversed or column-strided views are copied into C order; such a copy has its
    // own memory, so it no longer overlaps an out that shares memory with the original.
    if (!addressable(a, kEs[dt])) a = py::array::ensure(a, py::array::c_style);
    return makeImg(std::move(a), dt);
}

// Compares the whole address ranges from first to last pixel. Two views of the left and right
// halves of one array therefore count as overlapping although they share no pixel; the price is an
// extra copy, not a wrong result.
bool overlaps(const Img& a, const Img& b) {
    return a.p < b.end() && b.p < a.end();
}

// The destination: the caller's `out` when the exports can write it directly, otherwise a new array that
// finish() copies into `out` once the call has succeeded (so a failing call leaves `out` untouched).
struct Out {
    Img img;
    // Stays empty when the caller passed no out; finish() reads it just when copyBack is set.
    py::object user;
    // Set when img is a private array whose pixels still have to reach user.
    bool copyBack = false;

    // Call it after check() and with the GIL held. The caller gets back the very object passed as
    // out, in both cases: img.keep is that array when it was written directly.
    py::object finish() {
        if (copyBack) {
            // numpy does the copy, so out may have a layout the exports cannot address, such as a
            // reversed or column-strided view.
            py::module_::import("numpy").attr("copyto")(user, img.keep);
            return user;
        }
        return img.keep;
    }
};

enum class Alias { None, Same }; // Same: an element-wise op may write over an identical view of a source

// Chooses where the export writes. h, w and dt describe the result, and srcs are the images whose
// memory must not be overwritten while it is being read. With forceFresh the result goes to a new
// array even if out would do, but out is still validated.
Out output(py::object out, int h, int w, Dt dt, const std::string& fn, std::initializer_list<const Img*> srcs,
           Alias alias, bool forceFresh = false) {
    Out o;
    bool fresh = out.is_none() || forceFresh;
    if (!out.is_none()) {
        if (!py::isinstance<py::array>(out)) throw py::type_error(fn + ": out must be a numpy array");
        py::array a = py::reinterpret_borrow<py::array>(out);
        // Type, shape and writeability are checked before any pixel work, so a wrong out fails
        // early and is not broadcast or cast into by the copy at the end.
        if (dtOf(a) != dt)
            throw py::type_error(fn + ": out has dtype " + std::string(py::str(a.dtype())) + ", expected " +
                                 kDtName[dt]);
        if (a.ndim() != 2 || a.shape(0) != h || a.shape(1) != w)
            throw py::value_error(fn + ": out must have shape (" + std::to_string(h) + ", " +
                                  std::to_string(w) + ")");
        if (!a.writeable()) throw py::value_error(fn + ": out is read-only");
        o.user = out;
        // Skipped when a new array is already decided on; otherwise a layout the exports cannot
        // address leads to the private array too.
        if (!fresh && addressable(a, kEs[dt])) {
            o.img = makeImg(a, dt);
            for (const Img* s : srcs) {
                // Identical means the same first pixel and the same step, so that each output
                // pixel falls on its own source pixel. A view shifted by one row fails this test,
                // overlaps, and goes through a new array.
                const bool same = alias == Alias::Same && s->p == o.img.p && s->step == o.img.step;
                if (!same && overlaps(*s, o.img)) fresh = true;
            }
        } else {
            fresh = true;
        }
        // Reached only with an out given, so a result without out is returned as it is and not
        // copied.
        o.copyBack = fresh;
    }
    // Replaces any direct image set above. The new array's pixels are uninitialised, so the caller
    // has to write the whole of it.
    if (fresh) o.img = makeImg(py::array(dtypeOf(dt), {h, w}), dt);
    return o;
}

// ---- border modes -----------------------------------------------------------------------------------------

enum class Mode { Nearest, Constant, Reflect, Mirror, Wrap };

// 'wrap' and 'grid-wrap' both mean plain periodic repetition here. Unknown names raise ValueError
// before an output is allocated.
Mode parseMode(const std::string& fn, const std::string& m) {
    if (m == "nearest") return Mode::Nearest;
    if (m == "constant") return Mode::Constant;
    if (m == "reflect") return Mode::Reflect;
    if (m == "mirror") return Mode::Mirror;
    if (m == "wrap" || m == "grid-wrap") return Mode::Wrap;
    throw py::value_error(fn + ": mode must be 'nearest', 'constant', 'reflect', 'mirror' or 'wrap', got '" +
                          m + "'");
}

// The source index an index outside [0, n) reads under a mode; -1 for the constant.
long mapIndex(long i, long n, Mode m) {
    // Works for an index any distance outside, so a window may be larger than the image. n must be
    // at least 1.
    if (i >= 0 && i < n) return i;
    switch (m) {
    case Mode::Nearest:
        return i < 0 ? 0 : n - 1;
    case Mode::Constant:
        return -1;
    case Mode::Reflect: { // d c b a | a b c d | d c b a
        const long p = 2 * n;
        // C++ keeps the sign of the dividend in %, hence the second modulo. For n = 4 the period
        // is 8: index -1 gives k = 7 and reads 8 - 1 - 7 = 0, index 5 gives k = 5 and reads 2.
        const long k = ((i % p) + p) % p;
        return k < n ? k : p - 1 - k;
    }
    case Mode::Mirror: { // d c b | a b c d | c b a
        // The period 2 * n - 2 would be 0 for a single pixel and the modulo below would divide by
        // zero.
        if (n == 1) return 0;
        // The edge pixel is not repeated, so the period is two shorter than for 'reflect'. For n =
        // 4 it is 6: index -1 gives k = 5 and reads 1, index 4 reads 6 - 4 = 2.
        const long p = 2 * n - 2;
        const long k = ((i % p) + p) % p;
        return k < n ? k : p - k;
    }
    case Mode::Wrap:
        // For n = 4, index -1 reads 3 and index 4 reads 0.
        return ((i % n) + n) % n;
    }
    return -1;
}

// cval as one element of the image's type (integers rounded and saturated, NaN as 0).
struct Cval {
    // Eight bytes hold the widest element; narrower types use the first ones, in the machine's own
    // byte order.
    unsigned char bytes[8] = {};
};

// Done once per call, so the border code can copy raw bytes without knowing the type.
Cval makeCval(double v, Dt dt) {
    Cval c;
    auto sat = [&](double lo, double hi) {
        // Clamping comes before the cast because converting an out-of-range double to an integer
        // is undefined. For uint8, 300.7 becomes 255, -3 becomes 0, and 2.5 becomes 2 under the
        // default rounding mode.
        return std::isnan(v) ? 0.0 : std::nearbyint(std::clamp(v, lo, hi));
    };
    switch (dt) {
    case U8: {
        const auto x = static_cast<std::uint8_t>(sat(0, 255));
        std::memcpy(c.bytes, &x, 1);
        break;
    }
    case S16: {
        const auto x = static_cast<std::int16_t>(sat(-32768, 32767));
        std::memcpy(c.bytes, &x, 2);
        break;
    }
    case U16: {
        const auto x = static_cast<std::uint16_t>(sat(0, 65535));
        std::memcpy(c.bytes, &x, 2);
        break;
    }
    case F32: {
        const auto x = static_cast<float>(v);
        std::memcpy(c.bytes, &x, 4);
        break;
    }
    default:
        std::memcpy(c.bytes, &v, 8);
    }
    return c;
}

// Copies bytes instead of assigning typed values, so one loop serves all element sizes.
void fillConst(char* row, int n, const Cval& c, int es) {
    for (int x = 0; x < n; ++x)
        std::memcpy(row + std::ptrdiff_t(x) * es, c.bytes, es);
}

// Writes rows [y0, y1) and columns [x0, x1) of the source extended by the mode into buf; 'nearest' goes
// through the library's border replication where it has the element size.
VekStatus fillWindow(const Img& s, int y0, int y1, int x0, int x1, Mode m, const Cval& c, char* buf,
                     int bstep) {
    // Coordinates are those of the source and may lie outside it: y0 = -2 asks for two extended
    // rows above the image. buf needs y1 - y0 rows of bstep bytes.
    const int es = s.es();
    const int bw = x1 - x0, bh = y1 - y0;
    // The library route has no branch for float64, so that type takes the general loop below in
    // 'nearest' mode too.
    if (m == Mode::Nearest && s.dt != F64) {
        // Clips the window to the image and lets the export replicate the rest. For rows [-2, 3)
        // of a tall image the clipped part is [0, 3), top is 2 and the target height 5. The
        // clipped part is not empty, because callers ask for windows around output pixels that lie
        // in the image.
        const int cy0 = std::max(y0, 0), cy1 = std::min(y1, s.h);
        const int cx0 = std::max(x0, 0), cx1 = std::min(x1, s.w);
        const VekImageSize ss{cx1 - cx0, cy1 - cy0}, ds{bw, bh};
        const int top = cy0 - y0, left = cx0 - x0;
        const char* sp = s.at(cy0, cx0);
        switch (s.dt) {
        case U8:
            return vekiCopyReplicateBorder_8u_C1R(reinterpret_cast<const Vek8u*>(sp), s.step, ss,
                                                  reinterpret_cast<Vek8u*>(buf), bstep, ds, top, left);
        case S16: // a bit copy: the 16u form serves 16s as well
        case U16:
            return vekiCopyReplicateBorder_16u_C1R(reinterpret_cast<const Vek16u*>(sp), s.step, ss,
                                                   reinterpret_cast<Vek16u*>(buf), bstep, ds, top, left);
        default:
            return vekiCopyReplicateBorder_32f_C1R(reinterpret_cast<const Vek32f*>(sp), s.step, ss,
                                                   reinterpret_cast<Vek32f*>(buf), bstep, ds, top, left);
        }
    }
    // Columns [mx0, mx1) are inside the image and map to themselves, so they can be copied in one
    // block; just the rest needs mapIndex(). With a width of 5 and columns [-2, 7), the sides are
    // -2, -1 and 5, 6.
    const int mx0 = std::clamp(x0, 0, s.w), mx1 = std::clamp(x1, 0, s.w);
    for (int y = y0; y < y1; ++y) {
        char* row = buf + std::ptrdiff_t(y - y0) * bstep;
        const long sy = mapIndex(y, s.h, m);
        // A negative row index comes from the constant mode alone, and then the whole row is cval,
        // corners included.
        if (sy < 0) {
            fillConst(row, bw, c, es);
            continue;
        }
        const char* srow = s.at(static_cast<int>(sy), 0);
        // Source columns [from, to), one element at a time; an empty range does nothing, which is
        // the usual case for a window that stays inside on that side.
        auto side = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                const long sx = mapIndex(x, s.w, m);
                std::memcpy(row + std::ptrdiff_t(x - x0) * es,
                            sx < 0 ? static_cast<const void*>(c.bytes) : srow + sx * es, es);
            }
        };
        side(x0, std::max(x0, mx0));
        if (mx1 > mx0)
            std::memcpy(row + std::ptrdiff_t(mx0 - x0) * es, srow + std::ptrdiff_t(mx0) * es,
                        std::size_t(mx1 - mx0) * es);
        side(std::max(x0, mx1), x1);
    }
    return vekStsNoErr;
}

// Source pixels a window reaches beyond the output pixel's own position.
struct Reach {
    // All four are non-negative, since the anchor is checked to lie inside the mask. A centred 3x3
    // mask gives 1, 1, 1, 1.
    int top, bottom, left, right;
};

// A neighbourhood export: src at the output pixel's own position, dst at the region, the region's size;
// `transposed` asks for the operation on the transposed image (the mask's sides and anchor swapped).
using Call =
    std::function<VekStatus(const char* src, int sstep, char* dst, int dstep, int w, int h, bool transposed)>;

// Calls f with a value of the unsigned type of the element size, so element copies compile to moves.
template <class F> void withElement(int es, F&& f) {
    // The argument passed to f carries a type and no data; callers take decltype of it. Using
    // unsigned integers for float images moves the bit patterns unchanged, NaNs included.
    switch (es) {
    case 1:
        return f(std::uint8_t{});
    case 2:
        return f(std::uint16_t{});
    case 4:
        return f(std::uint32_t{});
    default:
        return f(std::uint64_t{});
    }
}

// The side strip of source columns [x0, x1) and rows [y0, y1), extended by the mode, written transposed:
// row j of buf holds column x0 + j.
void gatherTransposed(const Img& s, int y0, int y1, int x0, int x1, Mode m, const Cval& c, char* buf,
                      int bstep) {
    // Both index tables are built before the copy, so the modulo arithmetic runs once per row and
    // once per column, not once per pixel.
    std::vector<long> rows(std::size_t(y1 - y0));
    for (int y = y0; y < y1; ++y)
        rows[std::size_t(y - y0)] = mapIndex(y, s.h, m);
    std::vector<long> cols(std::size_t(x1 - x0));
    for (int x = x0; x < x1; ++x)
        cols[std::size_t(x - x0)] = mapIndex(x, s.w, m);
    withElement(s.es(), [&](auto e) {
        using T = decltype(e);
        T cv;
        // cval already has the image's element layout, so its first bytes are the element itself.
        std::memcpy(&cv, c.bytes, sizeof cv);
        // Source rows outermost: each row's few elements share a cache line; buf stays in the first level.
        for (int y = y0; y < y1; ++y) {
            const long sy = rows[std::size_t(y - y0)];
            // A null row pointer marks a row that lies wholly in the constant border.
            const T* in = sy < 0 ? nullptr : reinterpret_cast<const T*>(s.at(int(sy), 0));
            for (int x = x0; x < x1; ++x) {
                const long sx = cols[std::size_t(x - x0)];
                // Source pixel (row y, column x) goes to row x - x0, column y - y0, so bstep must
                // cover at least y1 - y0 elements.
                reinterpret_cast<T*>(buf + std::ptrdiff_t(x - x0) * bstep)[y - y0] =
                    in && sx >= 0 ? in[sx] : cv;
            }
        }
    });
}

// Row i of the transposed result t (th rows of tw) into column x0 + i of d from row y0 on.
void scatterTransposed(const char* t, int tstep, int th, int tw, const Img& d, int y0, int x0) {
    // Undoes the transposition for a result: element (i, j) of t becomes pixel (row y0 + j, column
    // x0 + i) of d. A strip 2 columns wide and 100 rows tall therefore arrives as th = 2 rows of
    // tw = 100.
    withElement(d.es(), [&](auto e) {
        using T = decltype(e);
        for (int j = 0; j < tw; ++j) {
            T* row = reinterpret_cast<T*>(d.at(y0 + j, x0));
            for (int i = 0; i < th; ++i)
                row[i] = reinterpret_cast<const T*>(t + std::ptrdiff_t(i) * tstep)[j];
        }
    });
}

// Runs a neighbourhood export over the whole image with the border mode. With `split` (for exports whose
// output pixels do not depend on how the region is cut, and that commute with transposition) the interior
// reads the caller's array in place, the top and bottom strips go through small extended copies, and the
// left and right strips through transposed ones: the kernels' cost per row would make a tall strip a few
// pixels wide cost as much as the whole image. Otherwise one extended copy of the whole image. The strips'
// results wait in buffers of their own and the interior runs last, so d is written only once every call has
// succeeded (an export that fails writes nothing).
VekStatus runWindowed(const Img& s, const Img& d, Reach r, Mode m, const Cval& c, bool split,
                      const Call& call) {
    // Runs without the GIL, so nothing here may touch a Python object; errors travel back as a
    // status, and the caller raises them. s and d must not overlap, which output() ensures with
    // Alias::None.
    const int H = s.h, W = s.w, es = s.es();
    // Shared by the strips one after another; its contents are no longer needed once the export
    // has returned.
    std::vector<char> buf;
    // A strip's output rows [y0, y1) by columns [x0, x1); with `transposed`, px holds them transposed.
    struct Strip {
        // The strip's result, packed without padding; the region below says where it belongs in d.
        std::vector<char> px;
        int y0, y1, x0, x1;
        bool transposed;
    };
    std::vector<Strip> strips;
    // Output rows [y0, y1) by columns [x0, x1) from an extended copy, into dst.
    auto band = [&](int y0, int y1, int x0, int x1, char* dst, int dstep) -> VekStatus {
        // Computed as long, so that the check on the next line sees the true size and the cast to
        // int comes after it.
        const long bw = long(x1 - x0) + r.left + r.right, bh = long(y1 - y0) + r.top + r.bottom;
        if (bw * es > INT_MAX) return vekStsSizeErr;
        const int bstep = static_cast<int>(bw * es);
        buf.resize(std::size_t(bstep) * bh);
        const VekStatus st =
            fillWindow(s, y0 - r.top, y1 + r.bottom, x0 - r.left, x1 + r.right, m, c, buf.data(), bstep);
        if (st < 0) return st;
        // The export gets the address of the output region's first pixel, not of the buffer, and
        // reads r.top rows above and r.left columns before it. Those lie in buf because the window
        // was enlarged by the same reach.
        return call(buf.data() + std::ptrdiff_t(r.top) * bstep + std::ptrdiff_t(r.left) * es, bstep, dst,
                    dstep, x1 - x0, y1 - y0, false);
    };
    // Serves the bottom strip as well as the top one; both span the full width.
    auto top = [&](int y0, int y1) -> VekStatus {
        // The reference stays valid because band() adds nothing to strips; a further emplace_back
        // could move the elements.
        Strip& t = strips.emplace_back(Strip{{}, y0, y1, 0, W, false});
        t.px.resize(std::size_t(y1 - y0) * W * es);
        return band(y0, y1, 0, W, t.px.data(), W * es);
    };
    // The same through the transpose, for strips few columns wide.
    auto side = [&](int y0, int y1, int x0, int x1) -> VekStatus {
        const int th = x1 - x0, tw = y1 - y0; // the transposed output's size
        // The reaches change places with the axes: the transposed rows run along the source's
        // columns, so top and bottom widen them, while left and right add rows.
        const long bw = long(tw) + r.top + r.bottom, bh = long(th) + r.left + r.right;
        if (bw * es > INT_MAX) return vekStsSizeErr;
        const int bstep = static_cast<int>(bw * es), ostep = tw * es;
        buf.resize(std::size_t(bstep) * bh);
        Strip& t = strips.emplace_back(Strip{{}, y0, y1, x0, x1, true});
        t.px.resize(std::size_t(ostep) * th);
        gatherTransposed(s, y0 - r.top, y1 + r.bottom, x0 - r.left, x1 + r.right, m, c, buf.data(), bstep);
        // Same offset as in band() with the axes swapped: r.left rows down and r.top elements in.
        return call(buf.data() + std::ptrdiff_t(r.left) * bstep + std::ptrdiff_t(r.top) * es, bstep,
                    t.px.data(), ostep, tw, th, true);
    };
    // Here the export writes straight into d and there is just one call, so no partial result of
    // earlier calls can be left behind.
    if (!split) {
        const VekStatus st = band(0, H, 0, W, d.p, d.step);
        return st < 0 ? st : vekStsNoErr;
    }
    // Splits the rows into [0, iy0), [iy0, iy1) and [iy1, H). For H = 10 and a reach of 1 both
    // ways that is 1, 8 and 1 rows. If the reach exceeds the image, as with H = 2 and top = 3, iy0
    // and iy1 are both 2 and the top strip covers everything.
    const int iy0 = std::min(r.top, H), iy1 = std::max(iy0, H - r.bottom);
    const int ix0 = std::min(r.left, W), ix1 = std::max(ix0, W - r.right);
    VekStatus st = vekStsNoErr;
    // Each step runs only if the ones before it succeeded, and st keeps the first error.
    if (iy0 > 0) st = top(0, iy0);
    if (st >= 0 && iy1 < H) st = top(iy1, H);
    // The side strips cover just the middle rows; the corners belong to the top and bottom strips,
    // so no pixel is computed twice.
    if (st >= 0 && iy1 > iy0 && ix0 > 0) st = side(iy0, iy1, 0, ix0);
    if (st >= 0 && iy1 > iy0 && ix1 < W) st = side(iy0, iy1, ix1, W);
    // Inset by the reach on all sides, the interior reads no pixel outside the image and needs no
    // copy.
    if (st >= 0 && iy1 > iy0 && ix1 > ix0)
        st = call(s.at(iy0, ix0), s.step, d.at(iy0, ix0), d.step, ix1 - ix0, iy1 - iy0, false);
    if (st < 0) return st;
    // Writing starts after the last export call has returned, so a failure above leaves the
    // strips' part of d untouched.
    for (const Strip& t : strips) {
        const int rowBytes = (t.x1 - t.x0) * es;
        if (t.transposed)
            scatterTransposed(t.px.data(), (t.y1 - t.y0) * es, t.x1 - t.x0, t.y1 - t.y0, d, t.y0, t.x0);
        else
            for (int y = t.y0; y < t.y1; ++y)
                std::memcpy(d.at(y, t.x0), t.px.data() + std::ptrdiff_t(y - t.y0) * rowBytes, rowBytes);
    }
    return vekStsNoErr;
}

// Where every reach is at most one pixel, 'reflect' extends by the edge pixel itself: the library's
// replication gives it.
Mode effectiveMode(Mode m, Reach r) {
    // In numbers, 'reflect' maps -1 to 0 just as 'nearest' does, but -2 to 1 where 'nearest' gives
    // 0; so the swap holds for a reach of one and no further.
    const int most = std::max({r.top, r.bottom, r.left, r.right});
    return m == Mode::Reflect && most <= 1 ? Mode::Nearest : m;
}

// A single int stands for both values, so 3 becomes (3, 3). Range checks are left to the caller,
// since what is allowed differs between sizes and anchors.
std::pair<int, int> pairArg(py::handle v, const std::string& fn, const char* what) {
    if (py::isinstance<py::int_>(v)) {
        const int k = v.cast<int>();
        return {k, k};
    }
    auto seq = v.cast<py::sequence>();
    if (py::len(seq) != 2) throw py::value_error(fn + ": " + what + " must be an int or a pair (rows, cols)");
    return {seq[0].cast<int>(), seq[1].cast<int>()};
}

// Nothing checks that T fits the image; the switch on the type at the call site has to pick the
// right one.
template <class T> T* ptr(char* p) {
    return reinterpret_cast<T*>(p);
}
template <class T> const T* cptr(const char* p) {
    return reinterpret_cast<const T*>(p);
}

// ---- element-wise -----------------------------------------------------------------------------------------

template <class T> using Bin = VekStatus (*)(const T*, int, const T*, int, T*, int, VekImageSize);
// Same as Bin with the scale factor as an extra last argument.
template <class T> using BinS = VekStatus (*)(const T*, int, const T*, int, T*, int, VekImageSize, int);

// first/second: the export's first and second sources.
py::object binary(const char* fn, py::handle a, py::handle b, int scale, py::object out, unsigned mask,
                  bool swap, Bin<Vek32f> f32, BinS<Vek8u> u8, BinS<Vek16s> s16, BinS<Vek16u> u16,
                  Bin<Vek8u> u8n = nullptr, Bin<Vek16u> u16n = nullptr) {
    // x1 and x2 must match exactly in type and shape; there is no broadcasting or type promotion.
    // All checks come before output(), so no array is allocated for a bad call.
    const Img ia = input(a, fn, "x1", mask);
    const Img ib = input(b, fn, "x2", mask);
    if (ia.dt != ib.dt)
        throw py::type_error(std::string(fn) + ": x1 and x2 differ in dtype (" + kDtName[ia.dt] + ", " +
                             kDtName[ib.dt] + ")");
    if (ia.h != ib.h || ia.w != ib.w) throw py::value_error(std::string(fn) + ": x1 and x2 differ in shape");
    // The presence of the scaled uint8 export tells the two families apart: mul and div pass the
    // scaled pointers, absdiff passes null for them and fills u8n and u16n instead.
    const bool scaled = u8 != nullptr;
    if (scale != 0 && (!scaled || ia.dt == F32))
        throw py::value_error(std::string(fn) + ": scale applies to uint8, int16 and uint16 only");
    // Each output pixel depends on the same pixel of the sources alone, so out may be x1 or x2
    // itself.
    Out o = output(out, ia.h, ia.w, ia.dt, fn, {&ia, &ib}, Alias::Same);
    const Img& s1 = swap ? ib : ia;
    const Img& s2 = swap ? ia : ib;
    const Img& d = o.img;
    const VekImageSize roi{d.w, d.h};
    VekStatus st;
    {
        // Confined to this block so that the GIL is held again when check() throws or finish()
        // calls numpy.
        py::gil_scoped_release nogil;
        switch (d.dt) {
        case U8:
            st = scaled ? u8(cptr<Vek8u>(s1.p), s1.step, cptr<Vek8u>(s2.p), s2.step, ptr<Vek8u>(d.p), d.step,
                             roi, scale)
                        : u8n(cptr<Vek8u>(s1.p), s1.step, cptr<Vek8u>(s2.p), s2.step, ptr<Vek8u>(d.p), d.step,
                              roi);
            break;
        case S16:
            // There is no unscaled int16 form; absdiff passes null here, and its type mask keeps
            // int16 images from reaching this case.
            st = s16(cptr<Vek16s>(s1.p), s1.step, cptr<Vek16s>(s2.p), s2.step, ptr<Vek16s>(d.p), d.step, roi,
                     scale);
            break;
        case U16:
            st = scaled ? u16(cptr<Vek16u>(s1.p), s1.step, cptr<Vek16u>(s2.p), s2.step, ptr<Vek16u>(d.p),
                              d.step, roi, scale)
                        : u16n(cptr<Vek16u>(s1.p), s1.step, cptr<Vek16u>(s2.p), s2.step, ptr<Vek16u>(d.p),
                               d.step, roi);
            break;
        default:
            st = f32(cptr<Vek32f>(s1.p), s1.step, cptr<Vek32f>(s2.p), s2.step, ptr<Vek32f>(d.p), d.step, roi);
        }
    }
    check(fn, st);
    return o.finish();
}

// ---- neighbourhood operations ----------------------------------------------------------------------------

py::object median(py::handle image, py::object size, const std::string& mode, double cval, py::object anchor,
                  py::object out) {
    const std::string fn = "median";
    const Img s = input(image, fn, "image", bit(U8) | bit(S16) | bit(U16) | bit(F32));
    const auto [kh, kw] = pairArg(size, fn, "size");
    // Even sides have no middle cell and are refused here; the bit test is reached for positive
    // values only.
    if (kh <= 0 || kw <= 0 || !(kh & 1) || !(kw & 1)) statusError(fn, vekStsMaskSizeErr);
    auto [ay, ax] = anchor.is_none() ? std::pair<int, int>{kh / 2, kw / 2} : pairArg(anchor, fn, "anchor");
    // An anchor outside the mask would make one of the reaches below negative.
    if (ay < 0 || ay >= kh || ax < 0 || ax >= kw) statusError(fn, vekStsAnchorErr);
    // The mask cell at the anchor lies over the output pixel: with kh = 5 and ay = 1 the window
    // takes one row above and three below.
    const Reach r{ay, kh - 1 - ay, ax, kw - 1 - ax};
    const Mode m = effectiveMode(parseMode(fn, mode), r);
    Out o = output(out, s.h, s.w, s.dt, fn, {&s}, Alias::None);
    const Cval c = makeCval(cval, s.dt);
    const Dt dt = s.dt;
    // Captures by reference, which is fine because runWindowed() uses it before this function
    // returns.
    Call call = [&](const char* sp, int ss, char* dp, int ds, int w, int h, bool t) -> VekStatus {
        const VekImageSize roi{w, h};
        // On a transposed strip the mask and anchor swap their axes. Each window then holds the
        // same pixels in another order, and the median does not depend on order.
        const VekImageSize mask = t ? VekImageSize{kh, kw} : VekImageSize{kw, kh};
        const VekImagePoint anc = t ? VekImagePoint{ay, ax} : VekImagePoint{ax, ay};
        switch (dt) {
        case U8:
            return vekiFilterMedian_8u_C1R(cptr<Vek8u>(sp), ss, ptr<Vek8u>(dp), ds, roi, mask, anc);
        case S16:
            return vekiFilterMedian_16s_C1R(cptr<Vek16s>(sp), ss, ptr<Vek16s>(dp), ds, roi, mask, anc);
        case U16:
            return vekiFilterMedian_16u_C1R(cptr<Vek16u>(sp), ss, ptr<Vek16u>(dp), ds, roi, mask, anc);
        default:
            return vekiFilterMedian_32f_C1R(cptr<Vek32f>(sp), ss, ptr<Vek32f>(dp), ds, roi, mask, anc);
        }
    };
    VekStatus st;
    {
        py::gil_scoped_release nogil;
        // A median comes out the same however the region is cut, which is what allows split =
        // true.
        st = runWindowed(s, o.img, r, m, c, true, call);
    }
    check(fn, st);
    return o.finish();
}

// Both operations share the checks, borders and types, and differ just in the export chosen per
// call.
py::object morph3x3(bool erode, py::handle image, const std::string& mode, double cval, py::object out) {
    const std::string fn = erode ? "erode3x3" : "dilate3x3";
    const Img s = input(image, fn, "image", bit(U8) | bit(U16) | bit(F32));
    // With a reach of one on each side, effectiveMode() turns 'reflect' into 'nearest' here.
    const Reach r{1, 1, 1, 1};
    const Mode m = effectiveMode(parseMode(fn, mode), r);
    Out o = output(out, s.h, s.w, s.dt, fn, {&s}, Alias::None);
    const Cval c = makeCval(cval, s.dt);
    const Dt dt = s.dt;
    // The transposed flag is ignored, because a 3x3 square is its own transpose.
    Call call = [&](const char* sp, int ss, char* dp, int ds, int w, int h, bool) -> VekStatus {
        const VekImageSize roi{w, h};
        switch (dt) {
        case U8:
            return erode ? vekiErode3x3_8u_C1R(cptr<Vek8u>(sp), ss, ptr<Vek8u>(dp), ds, roi)
                         : vekiDilate3x3_8u_C1R(cptr<Vek8u>(sp), ss, ptr<Vek8u>(dp), ds, roi);
        case U16:
            return erode ? vekiErode3x3_16u_C1R(cptr<Vek16u>(sp), ss, ptr<Vek16u>(dp), ds, roi)
                         : vekiDilate3x3_16u_C1R(cptr<Vek16u>(sp), ss, ptr<Vek16u>(dp), ds, roi);
        default:
            return erode ? vekiErode3x3_32f_C1R(cptr<Vek32f>(sp), ss, ptr<Vek32f>(dp), ds, roi)
                         : vekiDilate3x3_32f_C1R(cptr<Vek32f>(sp), ss, ptr<Vek32f>(dp), ds, roi);
        }
    };
    VekStatus st;
    {
        py::gil_scoped_release nogil;
        st = runWindowed(s, o.img, r, m, c, true, call);
    }
    check(fn, st);
    return o.finish();
}

// Unlike the median, this runs over one extended copy of the whole image, so it needs memory for
// about a second image plus the border.
py::object filter(py::handle image, py::handle kernel, py::object anchor, const std::string& mode,
                  double cval, py::object out) {
    const std::string fn = "filter";
    const Img s = input(image, fn, "image", bit(U8) | bit(S16) | bit(U16) | bit(F32) | bit(F64));
    const bool dbl = s.dt == F64;
    // The kernel is converted to the precision the export needs, so lists and integer arrays work
    // and a float64 kernel is narrowed to float32 unless the image is float64. C order matters
    // because the exports take a kernel pointer without a step.
    py::array k =
        dbl ? py::array(py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(kernel))
            : py::array(py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(kernel));
    if (!k) throw py::type_error(fn + ": kernel must be a real array");
    if (k.ndim() != 2) throw py::value_error(fn + ": kernel must be 2-D");
    if (k.shape(0) == 0 || k.shape(1) == 0 || k.shape(0) > 65535 || k.shape(1) > 65535)
        statusError(fn, vekStsSizeErr);
    const int kh = static_cast<int>(k.shape(0)), kw = static_cast<int>(k.shape(1));
    auto [ay, ax] = anchor.is_none() ? std::pair<int, int>{kh / 2, kw / 2} : pairArg(anchor, fn, "anchor");
    if (ay < 0 || ay >= kh || ax < 0 || ax >= kw) statusError(fn, vekStsAnchorErr);
    // Convolution: output (x, y) reads columns x - (kw - 1 - ax) ... x + ax and the rows likewise.
    const Reach r{kh - 1 - ay, ay, kw - 1 - ax, ax};
    // A 3x3 kernel with the default anchor reaches one pixel and gets the library's replication
    // for 'reflect'; a 5x5 one reaches two and keeps the general path.
    const Mode m = effectiveMode(parseMode(fn, mode), r);
    Out o = output(out, s.h, s.w, s.dt, fn, {&s}, Alias::None);
    const Cval c = makeCval(cval, s.dt);
    const VekImageSize ks{kw, kh};
    const VekImagePoint anc{ax, ay};
    const Dt dt = s.dt;
    // A raw pointer taken while the GIL is held; k stays alive to the end of the function and
    // keeps the memory valid.
    const void* kp = k.data();
    std::vector<Vek8u> work;
    // The float64 export alone takes a work buffer. It is sized for rows of s.w pixels, which
    // matches the single full-width call made without splitting; a split run would have to size it
    // anew.
    if (dbl) {
        int n = 0;
        check(fn, vekiFilterGetBufSize_64f_C1R(ks, s.w, &n));
        work.resize(std::max(n, 1));
    }
    // The transposed flag can be ignored, as it is set for split runs only.
    Call call = [&](const char* sp, int ss, char* dp, int ds, int w, int h, bool) -> VekStatus {
        const VekImageSize roi{w, h};
        const auto* kf = static_cast<const Vek32f*>(kp);
        switch (dt) {
        case U8:
            return vekiFilter32f_8u_C1R(cptr<Vek8u>(sp), ss, ptr<Vek8u>(dp), ds, roi, kf, ks, anc);
        case S16:
            return vekiFilter32f_16s_C1R(cptr<Vek16s>(sp), ss, ptr<Vek16s>(dp), ds, roi, kf, ks, anc);
        case U16:
            return vekiFilter32f_16u_C1R(cptr<Vek16u>(sp), ss, ptr<Vek16u>(dp), ds, roi, kf, ks, anc);
        case F32:
            return vekiFilter_32f_C1R(cptr<Vek32f>(sp), ss, ptr<Vek32f>(dp), ds, roi, kf, ks, anc);
        default:
            return vekiFilter_64f_C1R(cptr<Vek64f>(sp), ss, ptr<Vek64f>(dp), ds, roi,
                                      static_cast<const Vek64f*>(kp), ks, anc, work.data());
        }
    };
    VekStatus st;
    {
        py::gil_scoped_release nogil;
        // One extended copy: which outputs take the filters' fast paths depends on the region's cut.
        st = runWindowed(s, o.img, r, m, c, false, call);
    }
    check(fn, st);
    return o.finish();
}

// ---- reconstruction ---------------------------------------------------------------------------------------

using ReconFn8 = VekStatus (*)(const Vek8u*, int, Vek8u*, int, VekImageSize, Vek8u*, VekNorm);
using ReconFn32 = VekStatus (*)(const Vek32f*, int, Vek32f*, int, VekImageSize, Vek8u*, VekNorm);

#ifdef VEK_PY_HAS_RECONSTRUCT_ERODE
// Known at compile time and published to Python at the end of the module definition.
constexpr bool kHasErode = true;
const ReconFn8 kErode8 = vekiMorphReconstructErode_8u_C1IR;
const ReconFn32 kErode32 = vekiMorphReconstructErode_32f_C1IR;
#else
constexpr bool kHasErode = false;
const ReconFn8 kErode8 = nullptr;
const ReconFn32 kErode32 = nullptr;
#endif

// Repeated dilation or erosion of the seed, limited by the mask, done by the library in place on a
// copy of the seed. That copy is the output array, so the seed itself is just read.
py::object reconstruction(py::handle seed, py::handle maskArr, const std::string& method, int connectivity,
                          py::object out) {
    const std::string fn = "reconstruction";
    const unsigned types = bit(U8) | bit(F32);
    const Img sd = input(seed, fn, "seed", types);
    const Img mk = input(maskArr, fn, "mask", types);
    if (sd.dt != mk.dt)
        throw py::type_error(fn + ": seed and mask differ in dtype (" + kDtName[sd.dt] + ", " +
                             kDtName[mk.dt] + ")");
    if (sd.h != mk.h || sd.w != mk.w) throw py::value_error(fn + ": seed and mask differ in shape");
    bool erosion;
    if (method == "dilation")
        erosion = false;
    else if (method == "erosion")
        erosion = true;
    else
        throw py::value_error(fn + ": method must be 'dilation' or 'erosion'");
    // Raised through the C API, since the exception has to be Python's NotImplementedError;
    // error_already_set then carries it out through pybind11.
    if (erosion && !kHasErode) {
        PyErr_SetString(
            PyExc_NotImplementedError,
            "reconstruction: method='erosion' needs a vek built with the reconstruction by erosion");
        throw py::error_already_set();
    }
    // The norm picks the neighbourhood: L1 gives the 4 direct neighbours, Inf adds the diagonals
    // for 8.
    VekNorm norm;
    if (connectivity == 1)
        norm = vekNormL1;
    else if (connectivity == 2)
        norm = vekNormInf;
    else
        throw py::value_error(fn + ": connectivity must be 1 (4 neighbours) or 2 (8 neighbours)");
    int n = 0;
    const VekImageSize roi{sd.w, sd.h};
    check(fn, sd.dt == U8 ? vekiMorphReconstructGetBufferSize_8u_C1(roi, &n)
                          : vekiMorphReconstructGetBufferSize_32f_C1(roi, &n));
    // The export works in place on the marker: always on a new array, so `out` sees only a finished result.
    Out o = output(out, sd.h, sd.w, sd.dt, fn, {&sd, &mk}, Alias::None, true);
    const Img& d = o.img;
    // At least one byte, so data() is a real pointer even if the library asks for nothing.
    std::vector<Vek8u> work(std::size_t(std::max(n, 1)));
    VekStatus st;
    {
        py::gil_scoped_release nogil;
        // Copied row by row, because the seed may be a view whose step is larger than its row.
        // This has to come before the export, which starts from these values.
        for (int y = 0; y < d.h; ++y)
            std::memcpy(d.at(y, 0), sd.at(y, 0), std::size_t(d.w) * d.es());
        if (d.dt == U8) {
            auto f = erosion ? kErode8 : vekiMorphReconstructDilate_8u_C1IR;
            // The mask is the read-only first argument, and the marker is both input and result.
            st = f(cptr<Vek8u>(mk.p), mk.step, ptr<Vek8u>(d.p), d.step, roi, work.data(), norm);
        } else {
            auto f = erosion ? kErode32 : vekiMorphReconstructDilate_32f_C1IR;
            st = f(cptr<Vek32f>(mk.p), mk.step, ptr<Vek32f>(d.p), d.step, roi, work.data(), norm);
        }
    }
    check(fn, st);
    return o.finish();
}

// ---- rotation ---------------------------------------------------------------------------------------------

py::object rotate(py::handle image, double angle, py::object center, int order, py::object outputShape,
                  bool smooth, double cval, py::object out) {
    const std::string fn = "rotate";
    const Img s = input(image, fn, "image", bit(U8) | bit(U16) | bit(F32));
    int inter;
    switch (order) {
    case 0:
        inter = vekInterNearest;
        break;
    case 1:
        inter = vekInterLinear;
        break;
    case 3:
        inter = vekInterCubic;
        break;
    default:
        throw py::value_error(fn + ": order must be 0 (nearest), 1 (linear) or 3 (cubic)");
    }
    // Edge smoothing is a flag added to the interpolation value, not an argument of its own.
    if (smooth) inter |= vekSmoothEdge;
    int ho = s.h, wo = s.w;
    if (!outputShape.is_none()) {
        // The pair is (rows, cols), so the height is assigned first.
        std::tie(ho, wo) = pairArg(outputShape, fn, "output_shape");
        if (ho <= 0 || wo <= 0) statusError(fn, vekStsSizeErr);
    }
    // Pixel centres lie on whole coordinates, hence the - 1: 6 columns run from 0 to 5 and have
    // their middle at 2.5.
    double cx = (s.w - 1) / 2.0, cy = (s.h - 1) / 2.0;
    if (!center.is_none()) {
        auto seq = center.cast<py::sequence>();
        if (py::len(seq) != 2) throw py::value_error(fn + ": center must be a pair (x, y)");
        cx = seq[0].cast<double>();
        cy = seq[1].cast<double>();
    }
    double xs = 0, ys = 0;
    // Gives the shift that keeps (cx, cy) in place under a rotation about the origin; the lines
    // below then move the result to the output's middle.
    check(fn, vekiGetRotateShift(cx, cy, angle, &xs, &ys));
    // The centre lands on the output's centre: the same point for the input's shape.
    xs += (wo - s.w) / 2.0;
    // Going from 4 rows and 6 columns to 8 and 10 adds 2 to both shifts, so the default centre
    // (2.5, 1.5) lands on (4.5, 3.5), the middle of the output.
    ys += (ho - s.h) / 2.0;
    // Pixels no source pixel maps to keep cval: the output is filled first, so it is always a new array.
    Out o = output(out, ho, wo, s.dt, fn, {&s}, Alias::None, true);
    const Img& d = o.img;
    const Cval c = makeCval(cval, s.dt);
    const VekImageSize ss{s.w, s.h};
    // The whole source and the whole output take part; rectangles are given as x, y, width,
    // height.
    const VekImageRect sr{0, 0, s.w, s.h}, dr{0, 0, wo, ho};
    VekStatus st;
    {
        py::gil_scoped_release nogil;
        // Must run before the export, which leaves pixels without a source as they are; the new
        // array would otherwise show uninitialised memory there.
        for (int y = 0; y < d.h; ++y)
            fillConst(d.at(y, 0), d.w, c, d.es());
        switch (s.dt) {
        case U8:
            st = vekiRotate_8u_C1R(cptr<Vek8u>(s.p), ss, s.step, sr, ptr<Vek8u>(d.p), d.step, dr, inter,
                                   angle, xs, ys);
            break;
        case U16:
            st = vekiRotate_16u_C1R(cptr<Vek16u>(s.p), ss, s.step, sr, ptr<Vek16u>(d.p), d.step, dr, inter,
                                    angle, xs, ys);
            break;
        default:
            st = vekiRotate_32f_C1R(cptr<Vek32f>(s.p), ss, s.step, sr, ptr<Vek32f>(d.p), d.step, dr, inter,
                                    angle, xs, ys);
        }
    }
    check(fn, st);
    return o.finish();
}

// Copies the library's record into Python objects; missing texts become empty strings.
py::dict version() {
    const VekVersionRecord* v = vekiGetLibVersion();
    py::dict d;
    d["major"] = v->versionMajor;
    d["minor"] = v->versionMinor;
    d["build_major"] = v->buildMajor;
    d["build"] = v->buildNumber;
    // The length is bounded by the array, so a tag that fills it without a closing zero is not
    // read past its end.
    d["variant"] = std::string(v->cpuTag, strnlen(v->cpuTag, sizeof v->cpuTag));
    d["name"] = v->libraryName ? v->libraryName : "";
    d["version"] = v->versionText ? v->versionText : "";
    d["build_date"] = v->buildDate ? v->buildDate : "";
    return d;
}

// mul and div: the scaled integer exports and the float one; swap puts x2 first (the divisors).
void defScaled(py::module_& m, const char* name, const char* doc, bool swap, Bin<Vek32f> f32, BinS<Vek8u> u8,
               BinS<Vek16s> s16, BinS<Vek16u> u16) {
    using namespace pybind11::literals;
    // The lambda outlives this function, so it captures by value; name is kept as a pointer and
    // must be a string with static lifetime, such as the literals passed below.
    m.def(
        name,
        [=](py::handle a, py::handle b, int scale, py::object out) {
            return binary(name, a, b, scale, out, bit(U8) | bit(S16) | bit(U16) | bit(F32), swap, f32, u8,
                          s16, u16);
        },
        doc, "x1"_a, "x2"_a, "scale"_a = 0, "out"_a = py::none());
}

} // namespace

PYBIND11_MODULE(_vek, m) {
    m.doc() = "numpy bindings of the vek C library";
    py::options options;
    // Affects functions defined while options is alive, so it stands before the first def and
    // lasts to the end of this block.
    options.disable_function_signatures(); // the docstrings carry them
    using namespace pybind11::literals;
    defScaled(m, "mul", docs::mul, false, vekiMul_32f_C1R, vekiMul_8u_C1RSfs, vekiMul_16s_C1RSfs,
              vekiMul_16u_C1RSfs);
    // The library's division takes the divisor first, so swap is true and x2 becomes the first
    // source.
    defScaled(m, "div", docs::div, true, vekiDiv_32f_C1R, vekiDiv_8u_C1RSfs, vekiDiv_16s_C1RSfs,
              vekiDiv_16u_C1RSfs);
    // The null pointers mark it as unscaled for binary(), and the fixed 0 satisfies its scale
    // check.
    m.def(
        "absdiff",
        [](py::handle a, py::handle b, py::object out) {
            return binary("absdiff", a, b, 0, out, bit(U8) | bit(U16) | bit(F32), false, vekiAbsDiff_32f_C1R,
                          nullptr, nullptr, nullptr, vekiAbsDiff_8u_C1R, vekiAbsDiff_16u_C1R);
        },
        docs::absdiff, "x1"_a, "x2"_a, "out"_a = py::none());
    m.def("median", &median, docs::median, "image"_a, "size"_a = 3, "mode"_a = "reflect", "cval"_a = 0.0,
          "anchor"_a = py::none(), "out"_a = py::none());
    m.def(
        "erode3x3",
        [](py::handle image, const std::string& mode, double cval, py::object out) {
            return morph3x3(true, image, mode, cval, out);
        },
        docs::erode3x3, "image"_a, "mode"_a = "reflect", "cval"_a = 0.0, "out"_a = py::none());
    m.def(
        "dilate3x3",
        [](py::handle image, const std::string& mode, double cval, py::object out) {
            return morph3x3(false, image, mode, cval, out);
        },
        docs::dilate3x3, "image"_a, "mode"_a = "reflect", "cval"_a = 0.0, "out"_a = py::none());
    m.def("filter", &filter, docs::filter, "image"_a, "kernel"_a, "anchor"_a = py::none(),
          "mode"_a = "reflect", "cval"_a = 0.0, "out"_a = py::none());
    m.def("reconstruction", &reconstruction, docs::reconstruction, "seed"_a, "mask"_a,
          "method"_a = "dilation", "connectivity"_a = 2, "out"_a = py::none());
    m.def("rotate", &rotate, docs::rotate, "image"_a, "angle"_a, "center"_a = py::none(), "order"_a = 1,
          "output_shape"_a = py::none(), "smooth"_a = false, "cval"_a = 0.0, "out"_a = py::none());
    // A count the library rejects becomes a ValueError through check().
    m.def(
        "set_num_threads", [](int n) { check("set_num_threads", vekSetNumThreads(n)); },
        docs::set_num_threads, "n"_a);
    m.def(
        "get_num_threads",
        [] {
            int n = 0;
            check("get_num_threads", vekGetNumThreads(&n));
            return n;
        },
        docs::get_num_threads);
    m.def("version", &version, docs::version);
    m.def(
        "status_string", [](int code) { return std::string(vekGetStatusString(code)); }, docs::status_string,
        "code"_a);
    // Lets Python code test for the erosion before calling it, instead of catching the exception.
    m.attr("has_reconstruct_erosion") = kHasErode;
}
