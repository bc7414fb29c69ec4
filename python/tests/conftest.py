"""Shared images for the package's tests: scikit-image's bundled pictures and seeded random ones."""

import numpy as np
import pytest
import skimage.data


@pytest.fixture(scope="session")
def camera():
    return skimage.data.camera()


@pytest.fixture(scope="session")
def naturals():
    """Natural 8-bit pictures that ship with scikit-image (no download)."""
    return {name: getattr(skimage.data, name)() for name in ("camera", "coins", "moon", "page", "text")}


@pytest.fixture
def rng():
    return np.random.default_rng(29)


def random_image(rng, shape, dtype):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return (rng.standard_normal(shape) * 100).astype(dtype)
    info = np.iinfo(dtype)
    return rng.integers(info.min, int(info.max) + 1, size=shape).astype(dtype)


# Odd shapes: single pixels, rows and columns, shapes below the widths of the vector kernels.
ODD_SHAPES = [(1, 1), (1, 17), (23, 1), (2, 2), (5, 3), (37, 53)]
