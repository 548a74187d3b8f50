"""The peak fit from Python: the same numbers as the command-line tool, the
truth of a noiseless peak, arguments converted or refused, failures as a
status."""

import math
import pathlib
import threading

import numpy as np
import pytest

import gammaeval as ge

REAL = pathlib.Path(__file__).resolve().parents[1] / "data" / "real"
K40 = REAL / "gamma_background_k40_256ch_commadecimal.mca"
EU152 = REAL / "gamma_eu152_8191ch_hwsetup.mca"
GAUSS_NORM = 2.50662827


def k_polynomial(aa, bb, cc):
    """The program's E(ch) = aa*ch + bb + cc*ch^2 as coefficients in k = ch - 1."""
    return (aa + bb + cc, aa + 2 * cc, cc)


@pytest.mark.parametrize(
    "path, lo, hi, cli_args, kwargs",
    [
        pytest.param(K40, 175, 195, [], {}, id="K-40 from the counts"),
        pytest.param(REAL / "gamma_k40source_256ch_commadecimal.mca", 170, 200, [], {}, id="K-40 source"),
        pytest.param(EU152, 1000, 1100, [], {}, id="zero pivot"),
        pytest.param(REAL / "sdd_minix_xray_px5_2048ch_cal_roi.mca", 890, 925, [], {}, id="X-ray"),
        pytest.param(REAL / "sdd_minix_xray_px5_2048ch_cal_roi.mca", 600, 640, [], {}, id="converged"),
        pytest.param(K40, 175, 195, ["--type", "0", "--calib", "7.5,0,0", "--width", "0.01,1"],
                     {"start": "calibration", "calibration": k_polynomial(7.5, 0, 0), "width": (0.01, 1)},
                     id="from the calibration"),
    ],
)
def test_a_fit_gives_the_numbers_of_the_command_line_tool(cli, path, lo, hi, cli_args, kwargs):
    code, out, err = cli("fit", path, "--lo", lo, "--hi", hi, *cli_args)
    assert code == 0, err
    r = ge.fit(ge.read(path).counts, lo, hi, **kwargs)
    assert (r.lo, r.hi, r.status, r.iterations) == (out["lo"], out["hi"], out["status"], out["niter"])
    assert [r.area, r.sigma, r.centroid, r.slope, r.constant] == out["fitpar"]
    if r.status != 3:  # a failed run leaves the previous (here: no) uncertainties
        assert [r.area_err, r.sigma_err, r.centroid_err, r.slope_err, r.constant_err] == out["fiterr"]
    assert r.reduced_chi2 == out["redchi"]
    assert r.energy == out["energy"]
    # The tool shows the values the program stores, as Singles.
    assert np.float32(r.net_area) == np.float32(out["net"])
    assert np.float32(r.net_area_err) == np.float32(out["net_err"])
    assert np.float32(r.sigma_kev) == np.float32(out["sigma_kev"])
    assert (r.message != "") == (out["messages"] != [])
    if r.message:
        assert out["messages"] == [r.message]


def noiseless_peak(n=200, area=5000.0, sigma=3.2, centroid=101.4, slope=-0.05, constant=40.0):
    x = np.arange(1, n + 1, dtype=float)
    y = area * np.exp(-0.5 * ((x - centroid) / sigma) ** 2) / (GAUSS_NORM * sigma) + slope * x + constant
    return np.rint(y).astype(np.int32)


def test_a_noiseless_peak_is_recovered():
    r = ge.fit(noiseless_peak(), 90, 112)
    assert r.ok and r.status_name in ("converged", "settled")
    assert r.area == pytest.approx(5000, rel=2e-3)
    assert r.sigma == pytest.approx(3.2, rel=2e-3)
    assert r.centroid == pytest.approx(101.4, abs=2e-3)
    # Started at the highest channel, grown to +-5 start sigmas.
    area0, sigma0, centroid0, slope0, _ = r.start
    assert (centroid0, slope0) == (101, 0.0001)
    assert (r.lo, r.hi) == (math.floor(101 - 5 * sigma0), math.floor(101 + 5 * sigma0))
    # Net area over floor(c -+ 3s) -+ 2: nearly the whole peak.
    assert r.net_area == pytest.approx(5000, rel=0.01)
    # E = 2 + 0.5 k: channel 101.4 is k = 100.4.
    rc = ge.fit(noiseless_peak(), 90, 112, calibration=(2, 0.5))
    assert rc.energy == pytest.approx(2 + 0.5 * (rc.centroid - 1), rel=1e-12)
    assert rc.sigma_kev == pytest.approx(0.5 * rc.sigma, rel=1e-12)


def test_start_values_can_be_given_and_the_region_is_then_kept():
    counts = noiseless_peak()
    r = ge.fit(counts, 95, 108, start=(4000, 3, 100, 0, 35))
    assert (r.lo, r.hi) == (95, 108)
    assert r.start == (4000, 3, 100, 0, 35)
    assert r.centroid == pytest.approx(101.4, abs=0.02)
    narrow = ge.fit(counts, 95, 108, widen=False)
    assert (narrow.lo, narrow.hi) == (95, 108)


@pytest.mark.parametrize(
    "convert",
    [
        pytest.param(lambda c: c.astype(np.int64), id="int64"),
        pytest.param(lambda c: c.astype(float), id="float64"),
        pytest.param(lambda c: np.repeat(c, 2)[::2], id="strided"),
        pytest.param(lambda c: c.tolist(), id="list"),
    ],
)
def test_other_arrays_of_the_same_counts_give_the_same_fit(convert):
    counts = noiseless_peak()
    assert ge.fit(convert(counts), 90, 112).to_dict() == ge.fit(counts, 90, 112).to_dict()


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((noiseless_peak(30), 2, 8), {}, ValueError,
         r"fitgauss hatarai hibasak \(channels -\d+\.\.\d+ to fit, counts hold channels 1\.\.30"),
        ((noiseless_peak(30), 20, 40), {"widen": False}, ValueError, r"fitgauss hatarai hibasak \(channels 20\.\.40"),
        ((noiseless_peak(), 100, 104), {"start": (1, 1, 1, 0, 0)}, ValueError, r"at least 6 channels"),
        ((noiseless_peak(), 90, 112), {"start": "calibration", "calibration": (5, 0)}, ValueError,
         r"a kalibráció meredeksége a csúcsnál nulla.*\(channels 90\.\.112\)"),
        ((noiseless_peak(), 90, 112), {"start": "peak"}, ValueError, r"start must be \"counts\", \"calibration\""),
        ((noiseless_peak(), 90, 112), {"calibration": (1,)}, ValueError, r"degree 1 or 2"),
        ((noiseless_peak(), 90, 112), {"calibration": (0, 1, 0, 1e-9)}, ValueError, r"degree 1 or 2"),
        ((noiseless_peak(), 90, 112), {"calibration": (0, float("nan"))}, ValueError, r"finite numbers"),
        ((noiseless_peak(), 90, 112), {"width": (float("inf"), 0)}, ValueError, r"width must be two finite"),
        ((noiseless_peak() + 0.5, 90, 112), {}, ValueError, r"counts\[0\] \(channel 1\) is .*whole numbers"),
        ((np.zeros((3, 40)), 1, 10), {}, ValueError, r"one-dimensional"),
        ((["a"] * 40, 1, 10), {}, TypeError, r"whole numbers, not an array of <U1"),
        ((noiseless_peak(), 90, 112), {"start": (1, 2, 3)}, TypeError, r"incompatible function arguments"),
    ],
)
def test_a_fit_that_cannot_be_made_raises(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        ge.fit(*args, **kwargs)


def test_a_failed_fit_is_a_status_not_an_exception():
    spike = np.zeros(100, dtype=np.int32)
    spike[50] = 1000
    r = ge.fit(spike, 40, 60)
    assert r.status == 3 and r.status_name == "failed" and not r.ok
    assert r.message == "nullával osztott, változtass a paramétereken"
    assert (r.net_area, r.net_area_err) == (0, 0)


def test_the_result_as_a_dict_and_its_curve():
    r = ge.fit(noiseless_peak(), 90, 112)
    d = r.to_dict()
    for key, value in d.items():
        assert getattr(r, key) == value, key
    assert set(d) >= {"area", "area_err", "centroid", "net_area", "status", "lo", "hi"}
    peak_top = r.area / (GAUSS_NORM * r.sigma) + r.slope * r.centroid + r.constant
    assert r.model(r.centroid) == pytest.approx(peak_top, rel=1e-12)
    x = np.arange(r.lo, r.hi + 1)
    curve = r.model(x)
    assert curve.shape == x.shape and curve.dtype == np.float64
    assert np.abs(curve - noiseless_peak()[r.lo - 1:r.hi]).max() < 1.0
    assert "status=" in repr(r) and "net_area=" in repr(r)


def test_fits_from_several_threads_give_the_results_of_one():
    rng = np.random.default_rng(7)
    spectra = [rng.poisson(noiseless_peak()).astype(np.int32) for _ in range(8)]
    expected = [ge.fit(s, 90, 112).to_dict() for s in spectra]
    got = [None] * len(spectra)

    def work(i):
        for _ in range(200):
            got[i] = ge.fit(spectra[i], 90, 112).to_dict()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(spectra))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == expected


def test_ten_thousand_regions_fit_one_after_another():
    # Many short calls: each one must stand on its own (no state carried over).
    rng = np.random.default_rng(1)
    counts = rng.poisson(np.tile(noiseless_peak(60, area=4000, sigma=3, centroid=30.3), 50)).astype(np.int32)
    results = [ge.fit(counts, 60 * (i % 50) + 1, 60 * (i % 50) + 60, widen=False) for i in range(10_000)]
    assert all(r.ok for r in results)
    for i in range(50):
        assert results[i].to_dict() == results[i + 50 * 100].to_dict()
    assert np.mean([r.area for r in results]) == pytest.approx(4000, rel=0.02)
