"""vek for numpy arrays: the library's image operations as functions that read like scipy.ndimage."""

from ._vek import (  # noqa: F401
    absdiff,
    dilate3x3,
    div,
    erode3x3,
    filter,
    get_num_threads,
    has_reconstruct_erosion,
    median,
    mul,
    reconstruction,
    rotate,
    set_num_threads,
    status_string,
    version,
)

__all__ = [
    "absdiff",
    "dilate3x3",
    "div",
    "erode3x3",
    "filter",
    "get_num_threads",
    "has_reconstruct_erosion",
    "median",
    "mul",
    "reconstruction",
    "rotate",
    "set_num_threads",
    "status_string",
    "version",
]
