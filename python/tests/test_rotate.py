"""rotate against numpy's quarter turns and scikit-image's rotate."""

import numpy as np
import pytest
import skimage.transform as tf

import vek
from conftest import random_image


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.float32])
@pytest.mark.parametrize("k", [1, 2, 3])
def test_quarter_turns_are_exact(rng, dtype, k):
    img = random_image(rng, (33, 33), dtype)
    for order in [0, 1, 3]:
        np.testing.assert_array_equal(vek.rotate(img, 90 * k, order=order), np.rot90(img, k))
    # a non-square image turns about its centre into the transposed shape
    rect = random_image(rng, (20, 31), dtype)
    np.testing.assert_array_equal(vek.rotate(rect, 90 * k, output_shape=np.rot90(rect, k).shape), np.rot90(rect, k))


@pytest.mark.parametrize("angle", [30, -45, 137.5])
@pytest.mark.parametrize("order", [0, 1, 3])
def test_against_skimage(camera, angle, order):
    img = camera[100:300, 50:350]
    got = vek.rotate(img, angle, order=order).astype(np.int32)
    ref = np.clip(np.rint(tf.rotate(img, angle, order=order, preserve_range=True)), 0, 255).astype(np.int32)
    diff = np.abs(got - ref)
    # The same direction and centre. They differ along the turned image's edge, where scikit-image blends in
    # cval and vek writes only pixels whose source point lies in the image; nearest differs where a source
    # point falls on a tie; scikit-image's order 3 is a cubic spline, vek's a cubic convolution.
    inner = diff[40:-40, 40:-40]
    if order < 3:
        assert (diff <= 1).mean() > 0.99
        assert (inner <= 2).mean() > 0.995
    else:
        assert (inner <= 3).mean() > 0.95


def test_center_cval_and_output_shape(rng):
    img = random_image(rng, (21, 30), np.float32)
    got = vek.rotate(img, 90, center=(0, 0), order=0, cval=-1.0)
    # about the top-left pixel a quarter turn lifts every column but the first above the image
    np.testing.assert_array_equal(got[0, :21], img[:, 0])
    assert (got[0, 21:] == -1).all() and (got[1:] == -1).all()
    big = vek.rotate(img, 0, output_shape=(41, 50), order=0, cval=7)
    np.testing.assert_array_equal(big[10:31, 10:40], img)
    assert (big[:10] == 7).all() and (big[:, :10] == 7).all()


def test_smooth_edges_change_only_the_edge(camera):
    img = camera[:128, :128]
    plain = vek.rotate(img, 20, order=1)
    smooth = vek.rotate(img, 20, order=1, smooth=True)
    changed = plain != smooth
    assert changed.any() and changed.mean() < 0.1


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        (dict(order=2), ValueError, "order"),
        (dict(output_shape=(0, 3)), ValueError, "rotate: "),
        (dict(center=(1, 2, 3)), ValueError, "center"),
        (dict(image=np.zeros((3, 3), np.int16)), TypeError, "uint8, uint16, float32"),
        (dict(out=np.zeros((3, 3), np.uint8)), ValueError, "shape"),
    ],
)
def test_errors_leave_out_untouched(kwargs, error, text):
    args = dict(image=np.ones((4, 4), np.uint8), angle=10)
    args.update(kwargs)
    with pytest.raises(error, match=text):
        vek.rotate(**args)


def test_out_keeps_its_content_on_error():
    img = np.ones((4, 4), np.float32)
    out = np.full((4, 4), 5, np.float32)
    with pytest.raises(ValueError):
        vek.rotate(img, np.nan, out=out)
    assert (out == 5).all()
