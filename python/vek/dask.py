"""vek's neighbourhood operations over dask arrays: each chunk with the overlap its windows reach.

The functions take a dask array (or anything dask.array.asarray takes) of two or more dimensions, filter
the last two axes of every image in it and return a lazy dask array equal to the whole-array result of
the vek function of the same name. Chunks meet their neighbours' pixels through dask's overlap; at the
array's own edges each chunk applies the border mode itself, so every mode gives what it gives on the
whole array ('wrap' takes the opposite edge through a periodic overlap).

The reconstruction is global (a value can travel across the whole image) and the rotation moves pixels
across chunks: neither is tiled here; compute them on whole images, e.g. with dask.array.map_blocks over
a stack whose chunks hold whole images.
"""

import dask.array as da
import numpy as np

from . import _vek

__all__ = ["median", "erode3x3", "dilate3x3", "filter"]


def _pair(v):
    if isinstance(v, (int, np.integer)):
        return int(v), int(v)
    rows, cols = v
    return int(rows), int(cols)


def _each_image(block, op, kwargs):
    op = getattr(_vek, op)  # by name: the compiled functions do not pickle for a cluster
    if block.ndim == 2:
        return op(block, **kwargs)
    out = np.empty_like(block)
    for index in np.ndindex(block.shape[:-2]):
        op(block[index], out=out[index], **kwargs)
    return out


def _tiled(image, func, rows, cols, mode, kwargs):
    image = da.asarray(image)
    if image.ndim < 2:
        raise ValueError(f"{func}: the array must have at least 2 dimensions")
    depth = {axis: 0 for axis in range(image.ndim)}
    depth[image.ndim - 2] = rows
    depth[image.ndim - 1] = cols
    boundary = "periodic" if mode in ("wrap", "grid-wrap") else "none"
    return image.map_overlap(_each_image, depth=depth, boundary=boundary, dtype=image.dtype,
                             meta=np.empty((0,) * image.ndim, image.dtype), op=func,
                             kwargs=dict(kwargs, mode=mode))


def median(image, size=3, mode="reflect", cval=0.0, anchor=None):
    """Median filter of every image in a dask array; see vek.median."""
    kh, kw = _pair(size)
    ay, ax = (kh // 2, kw // 2) if anchor is None else _pair(anchor)
    rows = max(ay, kh - 1 - ay, 0)
    cols = max(ax, kw - 1 - ax, 0)
    return _tiled(image, "median", rows, cols, mode, dict(size=size, cval=cval, anchor=anchor))


def erode3x3(image, mode="reflect", cval=0.0):
    """3x3 grey erosion of every image in a dask array; see vek.erode3x3."""
    return _tiled(image, "erode3x3", 1, 1, mode, dict(cval=cval))


def dilate3x3(image, mode="reflect", cval=0.0):
    """3x3 grey dilation of every image in a dask array; see vek.dilate3x3."""
    return _tiled(image, "dilate3x3", 1, 1, mode, dict(cval=cval))


def filter(image, kernel, anchor=None, mode="reflect", cval=0.0):
    """Convolution of every image in a dask array with a 2-D kernel; see vek.filter.

    The integer and 64f filters take fast paths whose choice depends on where a chunk starts, so a
    tiled result can differ from the whole-array one by one unit (integers) or in the last bit (64f)
    where a sum lies next to a rounding boundary.
    """
    kernel = np.asarray(kernel)
    if kernel.ndim != 2:
        raise ValueError("filter: kernel must be 2-D")
    kh, kw = kernel.shape
    ay, ax = (kh // 2, kw // 2) if anchor is None else _pair(anchor)
    rows = max(ay, kh - 1 - ay, 0)
    cols = max(ax, kw - 1 - ax, 0)
    return _tiled(image, "filter", rows, cols, mode, dict(kernel=kernel, anchor=anchor, cval=cval))
