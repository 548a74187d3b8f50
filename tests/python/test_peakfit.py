"""Multiplet fits from Python: the numbers of the command-line tool, truth
from Poisson draws, refusals as exceptions, failures as a status."""

import pathlib

import numpy as np
import pytest

import gammaeval as ge

REAL = pathlib.Path(__file__).resolve().parents[1] / "data" / "real"
K40 = REAL / "gamma_background_k40_256ch_commadecimal.mca"
EU152 = REAL / "gamma_eu152_8191ch_hwsetup.mca"


def k_polynomial(aa, bb, cc):
    """The program's E(ch) = aa*ch + bb + cc*ch^2 as coefficients in k = ch - 1."""
    return (aa + bb + cc, aa + 2 * cc, cc)


@pytest.mark.parametrize(
    "path, lo, hi, cli_args, kwargs",
    [
        pytest.param(K40, 165, 205, [], {}, id="one peak"),
        pytest.param(K40, 165, 205, ["--cost", "chi2", "--background", "quadratic"],
                     {"cost": "chi2", "background": "quadratic"}, id="chi2 quadratic"),
        pytest.param(K40, 165, 205, ["--cost", "lsq", "--tail"], {"cost": "lsq", "tail": True}, id="lsq tail"),
        pytest.param(EU152, 2730, 2830, ["--peaks", "2", "--background", "step"],
                     {"peaks": 2, "background": "step"}, id="two found, step"),
        pytest.param(K40, 165, 205, ["--at", "183", "--calib", "7.5,0,0", "--width", "0.01,1"],
                     {"at": [183], "calibration": k_polynomial(7.5, 0, 0), "width": (0.01, 1)}, id="calibrated"),
    ],
)
def test_a_multiplet_fit_gives_the_numbers_of_the_command_line_tool(cli, path, lo, hi, cli_args, kwargs):
    code, out, err = cli("peakfit", path, "--lo", lo, "--hi", hi, *cli_args)
    assert code == 0, err
    r = ge.peakfit(ge.read(path).counts, lo, hi, **kwargs)
    d = r.to_dict()
    assert (d["lo"], d["hi"], d["status"], d["iterations"]) == (out["lo"], out["hi"], out["status"], out["niter"])
    assert [p for p in d["peaks"]] == out["peaks"]
    for ours, theirs in [("background", "background"), ("background_err", "background_err"),
                         ("parameters", "values"), ("residuals", "residuals")]:
        assert d[ours].tolist() == out[theirs], ours
    assert d["covariance"].tolist() == out["covariance"]
    assert d["parameter_names"] == out["parameters"]
    assert (d["deviance"], d["dof"], d["p_value"], d["cost"]) == (out["deviance"], out["dof"], out["p_value"], out["cost"])


def doublet(seed, areas=(3000.0, 1500.0), centroids=(60.3, 67.8), sigma=2.5, n=120):
    rng = np.random.default_rng(seed)
    x = np.arange(1, n + 1, dtype=float)
    mu = 50 - 0.1 * x
    for a, c in zip(areas, centroids):
        mu += a * np.exp(-0.5 * ((x - c) / sigma) ** 2) / (np.sqrt(2 * np.pi) * sigma)
    return rng.poisson(mu).astype(np.int32)


def test_poisson_areas_of_a_doublet_fall_within_their_uncertainties():
    pulls = []
    for seed in range(40):
        r = ge.peakfit(doublet(seed), 40, 90, at=[60, 68])
        assert r.ok, r.status_text
        pulls += [(p.area - a) / p.area_err for p, a in zip(r.peaks, (3000, 1500))]
    pulls = np.array(pulls)
    assert abs(pulls.mean()) < 0.4
    assert 0.7 < pulls.std() < 1.3
    assert np.mean(np.abs(pulls) < 2) > 0.88


def test_the_result_holds_model_residuals_and_a_covariance_of_its_parameters():
    r = ge.peakfit(doublet(1), 40, 90, at=[60, 68])
    n = r.hi - r.lo + 1
    assert r.model.shape == (n,) and r.residuals.shape == (n,)
    assert np.sum(r.residuals ** 2) == pytest.approx(r.deviance, rel=1e-9)
    k = len(r.parameter_names)
    assert r.covariance.shape == (k, k) and r.parameters.shape == (k,)
    np.testing.assert_allclose(r.covariance, r.covariance.T)
    area1 = r.parameter_names.index("area1")
    assert np.sqrt(r.covariance[area1, area1]) == pytest.approx(r.peaks[0].area_err, rel=1e-9)
    assert r.dof == n - k
    assert "tail_fraction" not in r.peaks[0].to_dict()
    assert "status=" in repr(r) and "area=" in repr(r.peaks[0])


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((doublet(1), 40, 200), {}, r"refused: .*region"),
        ((doublet(1), 40, 90), {"at": [10]}, r"refused: "),
        ((np.zeros(120, dtype=np.int32), 40, 90), {}, r"refused: "),
        ((doublet(1), 40, 90), {"at": [60], "peaks": 1}, r"either at .* or peaks"),
        ((doublet(1), 40, 90), {"at": list(range(41, 50))}, r"one to eight"),
        ((doublet(1), 40, 90), {"peaks": 9}, r"peaks must be 1 to 8"),
        ((doublet(1), 40, 90), {"cost": "ml"}, r"cost must be one of \"poisson\", \"chi2\", \"lsq\", not \"ml\""),
        ((doublet(1), 40, 90), {"background": "flat"}, r"background must be one of"),
        ((doublet(1), 40, 90), {"widths": "tied"}, r"widths must be one of"),
        ((doublet(1), 40, 90), {"max_iter": 0}, r"max_iter must be 1 or more"),
        ((doublet(1), 40, 90), {"calibration": (1, 2, 3, 4)}, r"degree 1 or 2"),
    ],
)
def test_a_multiplet_fit_that_cannot_be_made_raises(args, kwargs, message):
    with pytest.raises(ValueError, match=message):
        ge.peakfit(*args, **kwargs)


def test_a_fit_that_does_not_converge_is_a_status():
    r = ge.peakfit(doublet(1), 40, 90, at=[60, 68], max_iter=1)
    assert not r.ok
    assert r.status == "iteration limit"
    assert r.status_text
