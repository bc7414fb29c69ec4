"""mul, div and absdiff against exact integer references and numpy."""

import numpy as np
import pytest

import vek
from conftest import ODD_SHAPES, random_image

SAT = {np.uint8: (0, 255), np.int16: (-32768, 32767), np.uint16: (0, 65535)}


def round_shift(p, s):
    """Exact p * 2**-s rounded half to even, p an int64 array."""
    if s <= 0:
        return p << -s
    q = p >> s
    rem = p - (q << s)
    half = 1 << (s - 1)
    return q + ((rem > half) | ((rem == half) & (q & 1 == 1)))


def ref_mul(a, b, s):
    lo, hi = SAT[a.dtype.type]
    return np.clip(round_shift(a.astype(np.int64) * b.astype(np.int64), s), lo, hi).astype(a.dtype)


def ref_div(a, b, s):
    """a * 2**-s / b rounded half to even, saturated; b nonzero."""
    lo, hi = SAT[a.dtype.type]
    n = a.astype(np.int64) * (1 << max(-s, 0))
    d = b.astype(np.int64) * (1 << max(s, 0))
    sign = np.sign(n) * np.sign(d)
    n, d = np.abs(n), np.abs(d)
    q, r = n // d, n % d
    q = q + ((2 * r > d) | ((2 * r == d) & (q % 2 == 1)))
    return np.clip(sign * q, lo, hi).astype(a.dtype)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.uint16])
@pytest.mark.parametrize("scale", [0, 1, 3, 8, -2])
def test_mul_integer_matches_exact_rounding(rng, dtype, scale):
    a = random_image(rng, (41, 67), dtype)
    b = random_image(rng, (41, 67), dtype)
    np.testing.assert_array_equal(vek.mul(a, b, scale), ref_mul(a, b, scale))


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.uint16])
@pytest.mark.parametrize("scale", [0, 2, -3])
def test_div_integer_matches_exact_rounding(rng, dtype, scale):
    a = random_image(rng, (29, 71), dtype)
    b = random_image(rng, (29, 71), dtype)
    b[b == 0] = 3
    np.testing.assert_array_equal(vek.div(a, b, scale), ref_div(a, b, scale))


def test_div_operand_order_and_zero_divisors():
    a = np.array([[10, 0, 200, 7]], np.uint8)
    b = np.array([[2, 0, 0, 7]], np.uint8)
    # a / b; a zero divisor saturates a nonzero dividend and gives 0 for a zero one
    np.testing.assert_array_equal(vek.div(a, b), [[5, 0, 255, 1]])
    s = np.array([[-9, 9, 0]], np.int16)
    np.testing.assert_array_equal(vek.div(s, np.zeros_like(s)), [[-32768, 32767, 0]])
    f = vek.div(np.array([[1.0, -1.0, 0.0, 6.0]], np.float32), np.array([[0.0, -0.0, 0.0, 3.0]], np.float32))
    assert f[0, 0] == np.inf and f[0, 1] == -np.inf and np.isnan(f[0, 2]) and f[0, 3] == 2.0


def test_float32_against_numpy(rng):
    a = random_image(rng, (33, 45), np.float32)
    b = random_image(rng, (33, 45), np.float32)
    np.testing.assert_array_equal(vek.mul(a, b), a * b)
    np.testing.assert_array_equal(vek.absdiff(a, b), np.abs(a - b))
    # the vector division refines a reciprocal: within a few units in the last place
    np.testing.assert_allclose(vek.div(a, b), a / b, rtol=4e-7)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.float32])
@pytest.mark.parametrize("shape", ODD_SHAPES)
def test_absdiff_every_dtype_and_shape(rng, dtype, shape):
    a = random_image(rng, shape, dtype)
    b = random_image(rng, shape, dtype)
    expect = np.abs(a.astype(np.float64) - b.astype(np.float64)).astype(dtype)
    np.testing.assert_array_equal(vek.absdiff(a, b), expect)


def test_strided_views_are_read_in_place_or_copied(rng):
    base = random_image(rng, (40, 90), np.uint8)
    other = random_image(rng, (40, 90), np.uint8)
    views = [base[::2, 3:50], base[1:21, ::2], base.T[:30, :20], base[::-1, :47][:20]]
    for v in views:
        w = other[: v.shape[0], : v.shape[1]]
        np.testing.assert_array_equal(vek.absdiff(v, w), np.abs(v.astype(int) - w).astype(np.uint8))
        np.testing.assert_array_equal(vek.mul(v, w, 4), ref_mul(np.ascontiguousarray(v), w, 4))


def test_out_aliasing(rng):
    a = random_image(rng, (30, 50), np.int16)
    b = random_image(rng, (30, 50), np.int16)
    expect = ref_mul(a, b, 5)
    # in place over either source
    x = a.copy()
    assert vek.mul(x, b, 5, out=x) is x
    np.testing.assert_array_equal(x, expect)
    y = b.copy()
    vek.mul(a, y, 5, out=y)
    np.testing.assert_array_equal(y, expect)
    # out overlapping a source shifted by a row: computed aside, then copied
    buf = np.concatenate([a, a[:1]])
    vek.mul(buf[:30], b, 5, out=buf[1:])
    np.testing.assert_array_equal(buf[1:], expect)
    # out that the exports cannot address (strided columns)
    wide = np.zeros((30, 100), np.int16)
    vek.mul(a, b, 5, out=wide[:, ::2])
    np.testing.assert_array_equal(wide[:, ::2], expect)
    assert not wide[:, 1::2].any()


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: vek.mul(np.zeros((2, 2), np.int32), np.zeros((2, 2), np.int32)), TypeError, "uint8, int16"),
        (lambda: vek.absdiff(np.zeros((2, 2), np.int16), np.zeros((2, 2), np.int16)), TypeError, "uint16"),
        (lambda: vek.mul(np.zeros((2, 2), np.uint8), np.zeros((2, 2), np.uint16)), TypeError, "differ"),
        (lambda: vek.mul(np.zeros((2, 2), np.uint8), np.zeros((2, 3), np.uint8)), ValueError, "shape"),
        (lambda: vek.mul(np.zeros(4, np.uint8), np.zeros(4, np.uint8)), ValueError, "2-D"),
        (lambda: vek.mul(np.zeros((0, 4), np.uint8), np.zeros((0, 4), np.uint8)), ValueError, "mul: "),
        (lambda: vek.mul(np.zeros((2, 2), np.float32), np.zeros((2, 2), np.float32), 1), ValueError, "scale"),
        (lambda: vek.absdiff(np.zeros((2, 2), ">u2"), np.zeros((2, 2), ">u2")), TypeError, "supported"),
        (lambda: vek.mul(np.zeros((2, 2), np.uint8), np.zeros((2, 2), np.uint8), out=np.zeros((2, 2), np.int16)),
         TypeError, "out"),
        (lambda: vek.mul(np.zeros((2, 2), np.uint8), np.zeros((2, 2), np.uint8), out=np.zeros((3, 2), np.uint8)),
         ValueError, "shape"),
    ],
)
def test_errors(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_size_error_carries_the_status_text():
    with pytest.raises(ValueError) as e:
        vek.absdiff(np.zeros((3, 0), np.uint8), np.zeros((3, 0), np.uint8))
    assert str(e.value) == "absdiff: " + vek.status_string(-6)


def test_read_only_out_is_refused_untouched():
    a = np.ones((4, 4), np.uint8)
    out = np.full((4, 4), 9, np.uint8)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        vek.mul(a, a, out=out)
    assert (out == 9).all()
