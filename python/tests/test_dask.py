"""vek.dask against the whole-array results, on several chunkings and on a local distributed cluster."""

import dask
import dask.array as da
import numpy as np
import pytest

import vek
import vek.dask as vd
from conftest import random_image

CHUNKS = [(64, 64), (17, 50), (9, 13), (130, 2)]
MODES = ["reflect", "nearest", "mirror", "constant", "wrap"]


@pytest.fixture(scope="module")
def image():
    return random_image(np.random.default_rng(7), (130, 151), np.uint8)


@pytest.mark.parametrize("chunks", CHUNKS)
@pytest.mark.parametrize("mode", MODES)
def test_median_and_morphology_equal_the_whole_array(image, chunks, mode):
    d = da.from_array(image, chunks=chunks)
    with dask.config.set(scheduler="threads"):
        for size, anchor in [(3, None), ((5, 7), None), ((5, 3), (0, 2))]:
            np.testing.assert_array_equal(vd.median(d, size, mode=mode, cval=9, anchor=anchor).compute(),
                                          vek.median(image, size, mode=mode, cval=9, anchor=anchor))
        np.testing.assert_array_equal(vd.erode3x3(d, mode=mode).compute(), vek.erode3x3(image, mode=mode))
        np.testing.assert_array_equal(vd.dilate3x3(d, mode=mode).compute(), vek.dilate3x3(image, mode=mode))


@pytest.mark.parametrize("chunks", CHUNKS)
def test_filter_equals_the_whole_array(image, chunks):
    k = np.random.default_rng(3).standard_normal((3, 4))
    f64 = image.astype(np.float64)
    got = vd.filter(da.from_array(f64, chunks=chunks), k, mode="mirror").compute(scheduler="threads")
    np.testing.assert_allclose(got, vek.filter(f64, k, mode="mirror"), rtol=1e-13, atol=1e-10)
    k32 = (k / 4).astype(np.float32)
    got8 = vd.filter(da.from_array(image, chunks=chunks), k32).compute(scheduler="threads")
    assert np.abs(got8.astype(int) - vek.filter(image, k32)).max() <= 1


def test_stack_of_images(image):
    stack = np.stack([image, image[::-1], image[:, ::-1]])
    d = da.from_array(stack, chunks=(1, 40, 70))
    got = vd.median(d, 5).compute(scheduler="threads")
    for i in range(3):
        np.testing.assert_array_equal(got[i], vek.median(stack[i], 5))


def test_errors():
    with pytest.raises(ValueError, match="2 dimensions"):
        vd.erode3x3(da.zeros(5, dtype=np.uint8))
    with pytest.raises(TypeError, match="supported"):
        vd.median(da.zeros((8, 8), dtype=np.int64), 3).compute(scheduler="sync")


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_local_distributed_cluster(camera):
    distributed = pytest.importorskip("distributed")
    img = camera[:192, :256]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster, timeout=60) as client:
        d = da.from_array(img, chunks=(64, 96))
        med, ero = client.compute([vd.median(d, 5, mode="nearest"), vd.erode3x3(d)])
        np.testing.assert_array_equal(med.result(timeout=60), vek.median(img, 5, mode="nearest"))
        np.testing.assert_array_equal(ero.result(timeout=60), vek.erode3x3(img))
