"""Python threads calling at once, the library's thread setting, and the version record."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import vek
from conftest import random_image


def jobs(rng):
    img = random_image(rng, (480, 640), np.uint8)
    f32 = random_image(rng, (300, 401), np.float32)
    k = rng.standard_normal((5, 5)).astype(np.float32)
    return [
        lambda: vek.median(img, 5),
        lambda: vek.median(f32, 3, mode="mirror"),
        lambda: vek.erode3x3(img),
        lambda: vek.filter(img, k),
        lambda: vek.filter(f32, k, mode="constant"),
        lambda: vek.mul(img, img[::-1], 6),
        lambda: vek.reconstruction(img // 2, img),
        lambda: vek.rotate(f32, 33, order=3),
    ]


def test_eight_threads_give_the_serial_results(rng):
    work = jobs(rng)
    serial = [job() for job in work]
    with ThreadPoolExecutor(8) as pool:
        for _ in range(3):
            futures = [pool.submit(job) for job in work for _ in range(2)]
            for i, f in enumerate(futures):
                np.testing.assert_array_equal(f.result(timeout=60), serial[i // 2])


def test_thread_setting_does_not_change_results(rng):
    work = jobs(rng)
    before = vek.get_num_threads()
    try:
        vek.set_num_threads(1)
        assert vek.get_num_threads() == 1
        one = [job() for job in work]
        vek.set_num_threads(4)
        four = [job() for job in work]
    finally:
        vek.set_num_threads(before)
    for a, b in zip(one, four):
        np.testing.assert_array_equal(a, b)
    with pytest.raises(ValueError, match="set_num_threads: " + vek.status_string(-6)):
        vek.set_num_threads(0)
    assert vek.get_num_threads() == before


def test_version_names_the_variant():
    v = vek.version()
    assert v["variant"] in {"mx", "m7", "u8", "y8", "a2"}
    assert isinstance(v["major"], int) and v["version"]
