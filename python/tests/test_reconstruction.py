"""reconstruction against scikit-image, bit for bit."""

import numpy as np
import pytest
import scipy.ndimage as ndi
import skimage.morphology as morph

import vek
from conftest import random_image


def seeds(img):
    """Typical markers: the image less h (h-maxima), and the border kept with the interior at the minimum."""
    yield np.clip(img.astype(np.int32) - 40, 0, None).astype(img.dtype)
    s = img.copy()
    s[1:-1, 1:-1] = img.min()
    yield s


@pytest.mark.parametrize("connectivity", [1, 2])
def test_natural_images_match_skimage(naturals, connectivity):
    fp = ndi.generate_binary_structure(2, connectivity)
    for name, img in naturals.items():
        for dtype in [np.uint8, np.float32]:
            mask = img.astype(dtype)
            for seed in seeds(mask):
                got = vek.reconstruction(seed, mask, connectivity=connectivity)
                assert got.dtype == dtype
                np.testing.assert_array_equal(got, morph.reconstruction(seed, mask, footprint=fp), err_msg=name)


@pytest.mark.parametrize("shape", [(1, 1), (1, 40), (40, 1), (3, 2), (67, 45)])
def test_random_images_default_is_eight_connected(rng, shape):
    mask = random_image(rng, shape, np.uint8)
    seed = (mask * rng.random(shape)).astype(np.uint8)
    np.testing.assert_array_equal(vek.reconstruction(seed, mask), morph.reconstruction(seed, mask))


def test_seed_above_mask_is_clipped():
    # scikit-image refuses a seed above the mask; vek clips it to the mask
    mask = np.array([[5, 5, 0, 9]], np.uint8)
    seed = np.array([[7, 0, 0, 0]], np.uint8)
    np.testing.assert_array_equal(vek.reconstruction(seed, mask), [[5, 5, 0, 0]])


def test_out_and_inputs(rng):
    mask = random_image(rng, (30, 40), np.float32)
    seed = mask - 30
    expect = vek.reconstruction(seed, mask)
    s = seed.copy()
    assert vek.reconstruction(s, mask, out=s) is s
    np.testing.assert_array_equal(s, expect)
    np.testing.assert_array_equal(seed, mask - 30)  # the seed is not touched without out=
    wide = np.zeros((30, 80), np.float32)
    vek.reconstruction(seed[:, :], mask, out=wide[:, ::2])
    np.testing.assert_array_equal(wide[:, ::2], expect)


def test_erosion(rng):
    mask = random_image(rng, (50, 60), np.uint8)
    seed = np.maximum(mask, 120).astype(np.uint8)
    if not vek.has_reconstruct_erosion:
        with pytest.raises(NotImplementedError, match="erosion"):
            vek.reconstruction(seed, mask, method="erosion")
        return
    for c in [1, 2]:
        fp = ndi.generate_binary_structure(2, c)
        for dtype in [np.uint8, np.float32]:
            got = vek.reconstruction(seed.astype(dtype), mask.astype(dtype), method="erosion", connectivity=c)
            np.testing.assert_array_equal(got, morph.reconstruction(seed, mask, method="erosion", footprint=fp))


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        (dict(connectivity=3), ValueError, "connectivity"),
        (dict(method="opening"), ValueError, "method"),
        (dict(seed=np.zeros((4, 4), np.uint16)), TypeError, "uint8, float32"),
        (dict(seed=np.zeros((4, 4), np.float32)), TypeError, "differ"),
        (dict(seed=np.zeros((4, 5), np.uint8)), ValueError, "shape"),
    ],
)
def test_errors(kwargs, error, text):
    args = dict(seed=np.zeros((4, 4), np.uint8), mask=np.ones((4, 4), np.uint8))
    args.update(kwargs)
    with pytest.raises(error, match=text):
        vek.reconstruction(**args)
