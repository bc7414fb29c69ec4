"""filter (a true convolution) against scipy.ndimage.convolve and an exact rounding reference."""

import numpy as np
import pytest
import scipy.ndimage as ndi

import vek
from conftest import ODD_SHAPES, random_image

MODES = ["reflect", "nearest", "mirror", "constant", "wrap"]
INT_RANGE = {np.uint8: (0, 255), np.int16: (-32768, 32767), np.uint16: (0, 65535)}


@pytest.mark.parametrize("ksize", [(3, 3), (5, 3), (4, 4), (1, 6), (7, 1), (2, 3)])
@pytest.mark.parametrize("mode", MODES)
def test_float_images_match_scipy(rng, ksize, mode):
    img = random_image(rng, (37, 61), np.float64)
    k = rng.standard_normal(ksize)
    np.testing.assert_allclose(vek.filter(img, k, mode=mode, cval=2.5), ndi.convolve(img, k, mode=mode, cval=2.5),
                               rtol=1e-12, atol=1e-9)
    img32 = img.astype(np.float32)
    np.testing.assert_allclose(vek.filter(img32, k.astype(np.float32), mode=mode),
                               ndi.convolve(img32.astype(np.float64), k.astype(np.float32), mode=mode),
                               rtol=1e-4, atol=1e-2)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.uint16])
@pytest.mark.parametrize("shape", ODD_SHAPES)
def test_integer_images_round_half_even_and_saturate(rng, dtype, shape):
    img = random_image(rng, shape, dtype)
    k = (rng.standard_normal((3, 5)) * 0.6).astype(np.float32)
    got = vek.filter(img, k, mode="nearest")
    exact = ndi.convolve(img.astype(np.float64), k.astype(np.float64), mode="nearest")
    lo, hi = INT_RANGE[dtype]
    expect = np.clip(np.rint(exact), lo, hi)
    # single-precision sums: a result next to a rounding boundary may go the other way
    assert np.abs(got.astype(np.float64) - expect).max() <= 1
    assert (got == expect).mean() > 0.97


def test_scipy_output_convention_differs_for_integers():
    img = np.full((4, 4), 200, np.uint8)
    k = np.full((1, 2), 0.75, np.float32)  # 300 saturates in vek; scipy wraps the cast
    assert (vek.filter(img, k) == 255).all()
    # 0.5 steps round to even (scipy truncates towards zero)
    ones = np.ones((3, 3), np.uint8)
    assert (vek.filter(ones * 5, np.array([[0.5]], np.float32)) == 2).all()
    assert (vek.filter(ones * 7, np.array([[0.5]], np.float32)) == 4).all()


@pytest.mark.parametrize("anchor", [(0, 0), (2, 1), (0, 3)])
def test_anchor_moves_the_window(rng, anchor):
    img = random_image(rng, (20, 30), np.float64)
    k = np.zeros((3, 4))
    k[1, 2] = 1.0  # one tap: the output is the input shifted by anchor - (1, 2)
    got = vek.filter(img, k, anchor=anchor, mode="wrap")
    np.testing.assert_array_equal(got, np.roll(img, (1 - anchor[0], 2 - anchor[1]), axis=(0, 1)))


def test_natural_image_blur(camera):
    k = np.outer([1, 4, 6, 4, 1], [1, 4, 6, 4, 1]).astype(np.float32) / 256
    got = vek.filter(camera, k)
    ref = np.rint(ndi.convolve(camera.astype(np.float64), k.astype(np.float64)))
    assert np.abs(got - ref).max() <= 1


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda a: vek.filter(a, np.ones(3)), ValueError, "2-D"),
        (lambda a: vek.filter(a, np.ones((0, 3))), ValueError, "filter: "),
        (lambda a: vek.filter(a, np.ones((3, 3)), anchor=(3, 0)), ValueError, vek.status_string(-34)),
        (lambda a: vek.filter(a.astype(np.int32), np.ones((3, 3))), TypeError, "float64"),
        (lambda a: vek.filter(a, np.ones((3, 3)), mode="grid-constant"), ValueError, "mode"),
    ],
)
def test_errors(call, error, text):
    with pytest.raises(error, match=text):
        call(np.ones((6, 6), np.uint8))
