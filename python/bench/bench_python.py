"""Times vek from Python against scipy.ndimage, scikit-image and cv2 (when importable), and the cost of a
Python call over the C call of the same export.

Run from the build tree: PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_python.py [--quick]
Figures are medians of repeated runs in milliseconds; peers run with their own defaults (scipy and
scikit-image on one thread; cv2 once with one thread and once with its default).
"""

import argparse
import ctypes
import statistics
import time

import numpy as np
import scipy.ndimage as ndi
import skimage.morphology as morph
import skimage.transform as tf

import vek

try:
    import cv2
except ImportError:
    cv2 = None


def timed(fn, reps, budget=2.0):
    """Median wall time of fn in milliseconds over up to reps runs (fewer when one run passes the budget)."""
    fn()
    runs = []
    start = time.perf_counter()
    for _ in range(reps):
        t = time.perf_counter()
        fn()
        runs.append(time.perf_counter() - t)
        if time.perf_counter() - start > budget and len(runs) >= 3:
            break
    return statistics.median(runs) * 1e3


def images(rows, cols):
    rng = np.random.default_rng(1)
    # a smooth picture with noise: natural statistics for the median and the reconstruction
    y, x = np.mgrid[0:rows, 0:cols]
    base = 128 + 60 * np.sin(x / 37.0) * np.cos(y / 23.0)
    img = np.clip(base + rng.normal(0, 20, (rows, cols)), 0, 255).astype(np.uint8)
    return img, img.astype(np.float32)


def cases(img, f32):
    k3 = np.full((3, 3), 1 / 9, np.float32)
    k5 = np.full((5, 5), 1 / 25, np.float32)
    seed = np.clip(img.astype(np.int16) - 40, 0, 255).astype(np.uint8)
    other = img[::-1].copy()
    yield "median 3x3 8u", lambda: vek.median(img, 3, mode="nearest"), [
        ("scipy", lambda: ndi.median_filter(img, 3, mode="nearest")),
        ("cv2", cv2 and (lambda: cv2.medianBlur(img, 3)))]
    yield "median 5x5 8u", lambda: vek.median(img, 5, mode="nearest"), [
        ("scipy", lambda: ndi.median_filter(img, 5, mode="nearest")),
        ("cv2", cv2 and (lambda: cv2.medianBlur(img, 5)))]
    yield "median 5x5 32f", lambda: vek.median(f32, 5, mode="nearest"), [
        ("scipy", lambda: ndi.median_filter(f32, 5, mode="nearest")),
        ("cv2", cv2 and (lambda: cv2.medianBlur(f32, 5)))]
    yield "erode 3x3 8u", lambda: vek.erode3x3(img), [
        ("scipy", lambda: ndi.grey_erosion(img, size=(3, 3))),
        ("cv2", cv2 and (lambda: cv2.erode(img, np.ones((3, 3), np.uint8), borderType=cv2.BORDER_REPLICATE)))]
    yield "filter 5x5 8u", lambda: vek.filter(img, k5, mode="nearest"), [
        ("scipy", lambda: ndi.convolve(img, k5, mode="nearest")),
        ("cv2", cv2 and (lambda: cv2.filter2D(img, -1, k5, borderType=cv2.BORDER_REPLICATE)))]
    yield "filter 3x3 32f", lambda: vek.filter(f32, k3, mode="nearest"), [
        ("scipy", lambda: ndi.convolve(f32, k3, mode="nearest")),
        ("cv2", cv2 and (lambda: cv2.filter2D(f32, -1, k3, borderType=cv2.BORDER_REPLICATE)))]
    yield "mul 8u (scale 4)", lambda: vek.mul(img, other, 4), [
        ("numpy", lambda: np.clip(np.rint(img.astype(np.float32) * other / 16), 0, 255).astype(np.uint8))]
    yield "rotate 8u linear 30°", lambda: vek.rotate(img, 30, order=1), [
        ("skimage", lambda: tf.rotate(img, 30, order=1, preserve_range=True))]
    yield "reconstruction 8u", lambda: vek.reconstruction(seed, img), [
        ("skimage", (lambda: morph.reconstruction(seed, img)) if img.size <= 1920 * 1080 else None)]


def peer_table(quick):
    default = vek.get_num_threads()
    sizes = [(1080, 1920)] if quick else [(1080, 1920), (2160, 3840)]
    reps = 5 if quick else 15
    print(f"| operation | size | vek 1 thread | vek {default} threads | peer | peer ms | vek speed-up |")
    print("|---|---|---|---|---|---|---|")
    for rows, cols in sizes:
        img, f32 = images(rows, cols)
        for name, ours, peers in cases(img, f32):
            vek.set_num_threads(1)
            one = timed(ours, reps)
            vek.set_num_threads(default)
            many = timed(ours, reps)
            ran = [(peer, fn) for peer, fn in peers if fn]
            for peer, fn in ran:
                ms = timed(fn, 3 if peer == "skimage" else reps, budget=4.0)
                print(f"| {name} | {cols}x{rows} | {one:.2f} | {many:.2f} | {peer} | {ms:.2f} | {ms / many:.1f}x |")
            if not ran:
                print(f"| {name} | {cols}x{rows} | {one:.2f} | {many:.2f} | - | - | - |")
    vek.set_num_threads(default)


# ---- the C call of the same export, through ctypes --------------------------------------------------------

class Size(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int)]


class Point(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int)]


def ptr(a):
    return ctypes.c_void_p(a.ctypes.data)


def per_call(fn, calls):
    """Mean microseconds per call over a loop of calls."""
    t = time.perf_counter()
    for _ in range(calls):
        fn()
    return (time.perf_counter() - t) / calls * 1e6


def overhead_table(samples, threads):
    default = vek.get_num_threads()
    vek.set_num_threads(threads)
    lib = ctypes.CDLL("libvek.so.1")  # the copy vek._vek already loaded
    rows, cols = 480, 640
    img, f32 = images(rows, cols)
    other = img[::-1].copy()
    f32b = f32[::-1].copy()
    out8 = np.empty_like(img)
    out32 = np.empty_like(f32)
    pad1 = np.pad(img, 1, mode="edge")
    pad2 = np.pad(img, 2, mode="edge")
    k3 = np.full((3, 3), 1 / 9, np.float32)
    step = ctypes.c_int
    roi = Size(cols, rows)
    n = ctypes.c_int()
    # what a ctypes call itself costs, taken off the C figures
    call_cost = min(per_call(lambda: lib.vekGetNumThreads(ctypes.byref(n)), 20000) for _ in range(5))

    def at(p, k):
        return ctypes.c_void_p(p.ctypes.data + k * p.strides[0] + k)

    def frame(p, k):
        # what a C caller does to give the export its frame: replicate the border into a larger image
        return lambda: lib.vekiCopyReplicateBorder_8u_C1R(ptr(img), step(cols), roi, ptr(p), step(p.strides[0]),
                                                          Size(cols + 2 * k, rows + 2 * k), k, k)

    med3 = lambda: lib.vekiFilterMedian_8u_C1R(at(pad1, 1), step(pad1.strides[0]), ptr(out8), step(cols), roi,
                                               Size(3, 3), Point(1, 1))
    med5 = lambda: lib.vekiFilterMedian_8u_C1R(at(pad2, 2), step(pad2.strides[0]), ptr(out8), step(cols), roi,
                                               Size(5, 5), Point(2, 2))
    ero = lambda: lib.vekiErode3x3_8u_C1R(at(pad1, 1), step(pad1.strides[0]), ptr(out8), step(cols), roi)
    fil = lambda: lib.vekiFilter32f_8u_C1R(at(pad1, 1), step(pad1.strides[0]), ptr(out8), step(cols), roi, ptr(k3),
                                           Size(3, 3), Point(1, 1))
    mul = lambda: lib.vekiMul_8u_C1RSfs(ptr(img), step(cols), ptr(other), step(cols), ptr(out8), step(cols), roi, 4)
    absd = lambda: lib.vekiAbsDiff_32f_C1R(ptr(f32), step(cols * 4), ptr(f32b), step(cols * 4), ptr(out32),
                                           step(cols * 4), roi)
    rows_ = [
        ("mul 8u", lambda: vek.mul(img, other, 4), mul, None),
        ("mul 8u, out=", lambda: vek.mul(img, other, 4, out=out8), mul, None),
        ("absdiff 32f, out=", lambda: vek.absdiff(f32, f32b, out=out32), absd, None),
        ("median 3x3 8u nearest", lambda: vek.median(img, 3, mode="nearest", out=out8), med3, frame(pad1, 1)),
        ("median 5x5 8u nearest", lambda: vek.median(img, 5, mode="nearest", out=out8), med5, frame(pad2, 2)),
        ("erode 3x3 8u", lambda: vek.erode3x3(img, out=out8), ero, frame(pad1, 1)),
        ("filter 3x3 8u nearest", lambda: vek.filter(img, k3, mode="nearest", out=out8), fil, frame(pad1, 1)),
    ]
    print(f"\nPython call over the C call, 640x480, {threads} thread(s); medians of {samples} interleaved "
          f"samples (a ctypes call, {call_cost:.2f} µs, is taken off the C figures)")
    print("| operation | C call µs | C with its frame copy µs | Python call µs | over the C call | "
          "over C with frame |")
    print("|---|---|---|---|---|---|")
    for name, py_call, c_call, c_frame in rows_:
        calls = max(1, int(20000 / max(per_call(c_call, 5), 1)))
        py_runs, c_runs, f_runs = [], [], []
        for _ in range(samples):
            py_runs.append(per_call(py_call, calls))
            c_runs.append(per_call(c_call, calls) - call_cost)
            if c_frame:
                f_runs.append(per_call(lambda: (c_frame(), c_call()), calls) - 2 * call_cost)
        p, c = statistics.median(py_runs), statistics.median(c_runs)
        spread = 100 * (max(py_runs) - min(py_runs)) / p
        f = statistics.median(f_runs) if f_runs else None
        f_txt = f"{f:.1f}" if f else "-"
        over_f = f"{100 * (p - f) / f:+.1f} %" if f else "-"
        print(f"| {name} | {c:.1f} | {f_txt} | {p:.1f} (±{spread / 2:.0f} %) | {100 * (p - c) / c:+.1f} % | {over_f} |")
    vek.set_num_threads(default)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="1920x1080 only, fewer repetitions")
    parser.add_argument("--overhead-only", action="store_true")
    args = parser.parse_args()
    print(f"vek {vek.version()['version']} variant {vek.version()['variant']}; cv2: "
          f"{'yes' if cv2 else 'not installed'}")
    if not args.overhead_only:
        peer_table(args.quick)
    for threads in sorted({1, vek.get_num_threads()}):
        overhead_table(5 if args.quick else 11, threads)


if __name__ == "__main__":
    main()
