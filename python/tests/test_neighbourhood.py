"""median, erode3x3 and dilate3x3 against scipy.ndimage, bit for bit, in every border mode."""

import re

import numpy as np
import pytest
import scipy.ndimage as ndi

import vek
from conftest import ODD_SHAPES, random_image

MODES = ["reflect", "nearest", "mirror", "constant", "wrap"]
MEDIAN_TYPES = [np.uint8, np.int16, np.uint16, np.float32]
MORPH_TYPES = [np.uint8, np.uint16, np.float32]


def test_natural_images_every_mode(naturals):
    for name, img in naturals.items():
        for mode in MODES:
            for size in [3, 5, (3, 7), 9]:
                np.testing.assert_array_equal(
                    vek.median(img, size, mode=mode, cval=17),
                    ndi.median_filter(img, size=size, mode=mode, cval=17),
                    err_msg=f"{name} {mode} {size}")
            np.testing.assert_array_equal(vek.erode3x3(img, mode=mode, cval=40),
                                          ndi.grey_erosion(img, size=(3, 3), mode=mode, cval=40))
            np.testing.assert_array_equal(vek.dilate3x3(img, mode=mode, cval=40),
                                          ndi.grey_dilation(img, size=(3, 3), mode=mode, cval=40))


@pytest.mark.parametrize("dtype", MEDIAN_TYPES)
@pytest.mark.parametrize("shape", ODD_SHAPES)
@pytest.mark.parametrize("size", [1, 3, 5, (1, 3), (5, 1), (3, 5), 7])
def test_median_every_dtype_and_shape(rng, dtype, shape, size):
    img = random_image(rng, shape, dtype)
    for mode in ["reflect", "nearest", "mirror"]:
        np.testing.assert_array_equal(vek.median(img, size, mode=mode), ndi.median_filter(img, size=size, mode=mode))


@pytest.mark.parametrize("dtype", MORPH_TYPES)
@pytest.mark.parametrize("shape", ODD_SHAPES + [(64, 130)])
def test_morph_every_dtype_and_shape(rng, dtype, shape):
    img = random_image(rng, shape, dtype)
    for mode in MODES:
        np.testing.assert_array_equal(vek.erode3x3(img, mode=mode), ndi.grey_erosion(img, size=(3, 3), mode=mode))
        np.testing.assert_array_equal(vek.dilate3x3(img, mode=mode), ndi.grey_dilation(img, size=(3, 3), mode=mode))


@pytest.mark.parametrize("anchor", [(0, 0), (2, 4), (1, 0), (2, 2)])
def test_median_anchor_is_scipy_origin_shifted(rng, anchor):
    img = random_image(rng, (40, 51), np.uint8)
    kh, kw = 3, 5
    origin = (anchor[0] - kh // 2, anchor[1] - kw // 2)
    for mode in ["nearest", "reflect"]:
        np.testing.assert_array_equal(vek.median(img, (kh, kw), mode=mode, anchor=anchor),
                                      ndi.median_filter(img, size=(kh, kw), mode=mode, origin=origin))


def test_strided_and_reversed_views(rng):
    base = random_image(rng, (90, 120), np.uint16)
    for v in [base[5:70:3, 7:100], base[:, ::3], base[::-1, ::-1], base.T]:
        np.testing.assert_array_equal(vek.median(v, 5), ndi.median_filter(v, size=5, mode="reflect"))
        np.testing.assert_array_equal(vek.erode3x3(v), ndi.grey_erosion(v, size=(3, 3)))


def test_out_in_place_and_overlapping(rng):
    img = random_image(rng, (50, 60), np.float32)
    expect = ndi.median_filter(img, size=5)
    x = img.copy()
    assert vek.median(x, 5, out=x) is x  # the median cannot run in place: computed aside
    np.testing.assert_array_equal(x, expect)
    big = np.zeros((60, 70), np.float32)
    big[:50, :60] = img
    vek.median(big[:50, :60], 5, out=big[3:53, 4:64])
    np.testing.assert_array_equal(big[3:53, 4:64], expect)
    fresh = np.zeros_like(img)
    assert vek.dilate3x3(img, out=fresh) is fresh
    np.testing.assert_array_equal(fresh, ndi.grey_dilation(img, size=(3, 3)))


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda a: vek.median(a, 4), ValueError, "median: " + vek.status_string(-33)),
        (lambda a: vek.median(a, (3, 0)), ValueError, vek.status_string(-33)),
        (lambda a: vek.median(a, 3, anchor=(3, 0)), ValueError, "median: " + vek.status_string(-34)),
        (lambda a: vek.median(a, 3, anchor=(0, -1)), ValueError, vek.status_string(-34)),
        (lambda a: vek.median(a, 3, mode="edge"), ValueError, "mode"),
        (lambda a: vek.median(a.astype(np.float64)), TypeError, "uint8, int16, uint16, float32"),
        (lambda a: vek.erode3x3(a.astype(np.int16)), TypeError, "uint8, uint16, float32"),
        (lambda a: vek.dilate3x3(a[None]), ValueError, "2-D"),
        (lambda a: vek.median(a, 3, out=np.zeros((5, 5), np.int16)), TypeError, "out"),
        (lambda a: vek.erode3x3(a, out=a.T.copy()), ValueError, "shape"),
    ],
)
def test_errors_leave_out_untouched(call, error, text):
    a = np.arange(30, dtype=np.uint8).reshape(5, 6)
    before = a.copy()
    with pytest.raises(error, match=re.escape(text)):
        call(a)
    np.testing.assert_array_equal(a, before)
