"""Analysis, efficiency, activities and characteristic limits from Python:
the limits calculator's numbers, and truth made from known activities."""

import datetime
import math
import pathlib

import numpy as np
import pytest

import gammaeval as ge

ROOT = pathlib.Path(__file__).resolve().parents[2]
ANALYSIS = ROOT / "tests" / "data" / "analysis"


def library_lines(nuclide):
    """(energy keV, emission probability) of a nuclide's gamma lines in the
    shipped library (data/nuclides.txt): a line is ENERGY dE P dP [KIND
    [NUCLEUS FROM TO]], gamma where no kind is written."""
    lines, inside = [], False
    for raw in (ROOT / "data" / "nuclides.txt").read_text(encoding="utf-8").splitlines():
        fields = raw.split("#")[0].split()
        if fields[:1] == ["nuclide"]:
            inside = fields[1] == nuclide
        elif inside and fields and fields[0][0].isdigit() and (len(fields) == 4 or fields[4] == "g"):
            lines.append((float(fields[0]), float(fields[2]) / 100))
    return lines


# ---- characteristic limits ---------------------------------------------------

IAEA = dict(gross=10394, live_time=1, continuum=(325 + 226) * 20 / 10, width_ratio=2.0, w=0.002458, w_rel_u=0.0478)
IAEA_CLI = ["--gross", 10394, "--time", 1, "--continuum", 1102, "--width-ratio", 2, "--w", 0.002458,
            "--w-rel-u", 0.0478]


def test_limits_give_the_numbers_of_the_calculator(cli):
    code, out, err = cli("limits", *IAEA_CLI)
    assert code == 0, err
    got = ge.limits(**IAEA)
    assert got.value == out["value"] and got.u == out["u"]
    assert got.decision_threshold == out["decision_threshold"]
    assert got.detection_limit == out["detection_limit"]
    assert list(got.coverage) == out["coverage"]
    assert (got.best_estimate, got.best_estimate_u, got.detected) == (
        out["best_estimate"], out["best_estimate_u"], out["detected"])
    # The published side-channel case (IAEA AQ-48, Table 16).
    assert got.decision_threshold == pytest.approx(0.2325, abs=1e-4)
    assert got.detection_limit == pytest.approx(0.4745, abs=2e-4)
    assert got.to_dict()["coverage"] == got.coverage


def test_a_detection_limit_that_does_not_exist_says_why():
    got = ge.limits(100, 10, 50, continuum_u=5, w=1, w_rel_u=0.7)
    assert got.detection_limit is None and got.detection_limit_note


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(IAEA, continuum_u=3), r"width_ratio or continuum_u \(one of them\)"),
        (dict(IAEA, width_ratio=None), r"width_ratio or continuum_u"),
        (dict(IAEA, width_ratio=-1), r"width_ratio must be a number >= 0"),
        (dict(IAEA, live_time=0), r"the counting time must be a number > 0"),
        (dict(IAEA, gamma=1.5), r"gamma"),
    ],
)
def test_unusable_limit_inputs_raise(kwargs, message):
    with pytest.raises(ValueError, match=message):
        ge.limits(**kwargs)


# ---- automatic analysis ------------------------------------------------------


def test_a_natural_spectrum_is_calibrated_without_the_gain_and_its_nuclides_found():
    s = ge.read(ANALYSIS / "mendocino.spe")
    r = ge.analyze(s.counts, auto_calibrate="natural")
    assert r.calibration_source == "auto"
    assert r.calibration[1] == pytest.approx(0.37844, rel=2e-3)  # keV per channel, the vendor's figure
    names = {n.name for n in r.nuclides}
    assert {"K-40", "Bi-214", "Tl-208"} <= names
    k40 = min(r.peaks, key=lambda p: abs(p.energy - 1460.8))
    assert k40.energy == pytest.approx(1460.8, abs=0.5)
    assert any(a.nuclide == "K-40" and a.kind == "gamma" for a in k40.assigned)
    # Channels from 1: the energy of the centroid follows the k = channel - 1 polynomial.
    c0, c1, c2 = r.calibration
    k = k40.centroid - 1
    assert k40.energy == pytest.approx(c0 + c1 * k + c2 * k * k, abs=1e-6)
    assert r.to_dict()["peaks"][0]["centroid"] == r.peaks[0].centroid
    assert "DDEP" in r.library_source


def test_a_spectrum_brings_its_own_calibration_and_a_given_one_wins():
    s = ge.read(ANALYSIS / "mendocino.spe")
    from_file = ge.analyze(s, recalibrate=False)
    assert from_file.calibration_source == "file"
    np.testing.assert_allclose(from_file.calibration[:2], s.calibration[:2], rtol=1e-12)
    assert from_file.calibration_recalibration is None
    # By default the stored calibration is refined on the sample's own lines.
    refined = ge.analyze(s)
    assert refined.calibration_source == "file"
    assert refined.calibration_recalibration["applied"]
    assert len(refined.calibration_recalibration["lines"]) >= 10
    assert abs(refined.calibration_recalibration["largest_change_kev"]) < 0.3
    given = ge.analyze(s, calibration=(0.0, 0.4), recalibrate=False)
    assert given.calibration_source == "given"
    assert given.calibration == pytest.approx((0.0, 0.4, 0.0))


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(threshold=0), r"threshold must be a number above 0"),
        (dict(energy_range=(100, 50)), r"from_kev < to_kev"),
        (dict(auto_calibrate=["Eu-152"]), r"analysis refused: "),
    ],
)
def test_an_analysis_that_cannot_be_made_raises(kwargs, message):
    counts = np.random.default_rng(3).poisson(50, 2048)
    with pytest.raises(ValueError, match=message):
        ge.analyze(counts, **kwargs)


# ---- efficiency and activities -----------------------------------------------

START = datetime.datetime(2024, 3, 1, 12, 0, 0)
LIVE = 3600.0
EU152_BQ = 5000.0


def true_efficiency(e):
    return 0.05 * (e / 100.0) ** -0.8


def noiseless_peaks(nuclide, activity_bq, live=LIVE):
    out = []
    for e, p in library_lines(nuclide):
        area = live * activity_bq * p * true_efficiency(e)
        out.append((e, area, math.sqrt(area)))
    return out


@pytest.fixture(scope="module")
def curve():
    certificate = [("Eu-152", EU152_BQ, 25.0, START)]
    return ge.efficiency(noiseless_peaks("Eu-152", EU152_BQ), certificate, live_time=LIVE, real_time=LIVE,
                         start=START, order=2)


def test_the_efficiency_curve_recovers_the_truth_it_was_made_from(curve):
    energies = np.array([150.0, 400.0, 900.0, 1300.0])
    eff, rel_u = curve(energies)
    np.testing.assert_allclose(eff, true_efficiency(energies), rtol=2e-4)
    assert np.all(rel_u > 0) and np.all(rel_u < 0.05)
    assert curve.order == 2 and len(curve.points) >= 8
    assert curve.covariance.shape == (3, 3)
    assert curve.to_dict()["order"] == 2


def test_a_certificate_file_gives_the_same_curve_as_its_rows(curve, tmp_path):
    path = tmp_path / "cert.csv"
    path.write_text("nuclide,activity_bq,activity_u_bq,reference_date\nEu-152,5000,25,2024-03-01T12:00:00\n")
    from_file = ge.efficiency(noiseless_peaks("Eu-152", EU152_BQ), path, live_time=LIVE, real_time=LIVE,
                              start=START, order=2)
    np.testing.assert_array_equal(from_file.coefficients, curve.coefficients)


def test_activities_come_back_from_peaks_made_with_them(curve):
    peaks = noiseless_peaks("Cs-137", 40.0) + noiseless_peaks("Co-60", 12.0)
    r = ge.activity(peaks, curve, live_time=LIVE, real_time=LIVE, start=START, mass_kg=0.5)
    cs, co = r.find("Cs-137"), r.find("Co-60")
    assert cs.activity_bq == pytest.approx(40.0, rel=2e-3)
    assert co.activity_bq == pytest.approx(12.0, rel=2e-3)
    assert cs.unit == "Bq/kg" and cs.value == pytest.approx(80.0, rel=2e-3)
    assert cs.limits.detected and cs.limits.decision_threshold < cs.value
    assert sum(share for _, _, share in cs.budget) == pytest.approx(1.0)
    assert r.covariance.shape == (len(r.nuclides), len(r.nuclides))
    assert r.to_dict()["nuclides"][0]["name"] == r.nuclides[0].name


def test_peaks_from_a_fit_feed_the_activity_directly(curve):
    # Objects with energy, area and area_err (here FoundPeak values) are taken as they are.
    made = [ge.FoundPeak(centroid=0, centroid_err=0, energy=e, energy_err=0, area=a, area_err=u, fwhm_kev=1.5,
                         significance=a / u, region=(1, 2), multiplet=False, assigned=[])
            for e, a, u in noiseless_peaks("Cs-137", 40.0)]
    r = ge.activity(made, curve, live_time=LIVE, start=START)
    assert r.find("Cs-137").activity_bq == pytest.approx(40.0, rel=2e-3)


@pytest.mark.parametrize(
    "certificate, kwargs, message",
    [
        ([("Xx-999", 100, 1, START)], {}, r"<certificate>:2: .*Xx-999"),
        ([("Eu-152", -5, 1, START)], {}, r"<certificate>:2: "),
        ([("Eu-152", 5000, 25, "yesterday")], {}, r"<certificate>:2: "),
        ([("Eu-152", 5000, 25, START)], {"live_time": 0}, r"efficiency refused: .*live time"),
        ([("Eu-152", 5000, 25, START)], {"order": 7}, r"efficiency refused: .*order"),
    ],
)
def test_an_efficiency_that_cannot_be_made_raises_with_the_row(certificate, kwargs, message):
    args = dict(live_time=LIVE, real_time=LIVE, start=START)
    args.update(kwargs)
    with pytest.raises(ValueError, match=message):
        ge.efficiency(noiseless_peaks("Eu-152", EU152_BQ), certificate, **args)


def test_an_activity_that_cannot_be_made_raises(curve):
    peaks = noiseless_peaks("Cs-137", 40.0)
    with pytest.raises(ValueError, match=r"activity refused: "):
        ge.activity(peaks, curve, live_time=-1, start=START)
    with pytest.raises(ValueError, match=r"background peaks need background_live_time"):
        ge.activity(peaks, curve, live_time=LIVE, start=START, background=[(661.66, 10, 3)])
    with pytest.raises(ValueError, match=r"a peak must be \(energy_kev, area, area_u, fwhm_kev\)"):
        ge.activity([(661.66, 10)], curve, live_time=LIVE, start=START)


@pytest.mark.parametrize(
    "name, cli_args, kwargs",
    [
        pytest.param("mendocino.spe", [], {}, id="file calibration"),
        pytest.param("halfmoonbay.spe", ["--auto-calibrate", "natural"], {"auto_calibrate": "natural"}, id="auto"),
        pytest.param("mendocino.spe", ["--calib", "0.3784,0,0", "--threshold", "5", "--from", "100", "--to", "2000"],
                     {"calibration": (0.3784, 0.3784, 0), "threshold": 5, "energy_range": (100, 2000)}, id="given"),
    ],
)
def test_an_analysis_gives_the_numbers_of_the_command_line_tool(cli, name, cli_args, kwargs):
    code, out, err = cli("analyze", ANALYSIS / name, *cli_args)
    assert code == 0, err
    r = ge.analyze(ge.read(ANALYSIS / name), **kwargs)
    c = out["calibration"]
    assert r.calibration == (c["aa"] + c["bb"] + c["cc"], c["aa"] + 2 * c["cc"], c["cc"])
    assert r.calibration_source == c["source"]
    assert [(l.energy, l.centroid, l.residual, l.nuclide) for l in r.calibration_lines] == [
        (l["energy"], l["centroid"], l["residual_kev"], l["nuclide"]) for l in c["lines"]]
    assert r.fwhm == (out["fwhm"]["w0"], out["fwhm"]["w1"], out["fwhm"]["w2"])
    ours = [p.to_dict() for p in r.peaks]
    for p in ours:
        p["region"] = list(p["region"])
    assert ours == out["peaks"]
    assert [n.to_dict() for n in r.nuclides] == out["nuclides"]
    assert r.unassigned == out["unassigned"]
    assert r.library_source == out["library"]


# ---- lines, peaks and combination -------------------------------------------

def _flat_curve(scatter=(1, 1, 1, 1, 1, 1)):
    """A curve eps = 0.05 (E/100)^-0.8 from six lines of 1000 Bq sources, each
    line's area multiplied by its `scatter` factor."""
    def eps(e):
        return 0.05 * (e / 100.0) ** -0.8
    cert = [(n, 1000, 10, "2024-01-01") for n in ("Am-241", "Co-57", "Cs-137", "Mn-54", "Co-60")]
    lines = [(n, e, p) for n in ("Am-241", "Co-57", "Cs-137", "Mn-54", "Co-60") for e, p in library_lines(n)
             if p > 0.3]
    peaks = [(e, eps(e) * 1000 * p * 1000 * f, math.sqrt(eps(e) * 1000 * p * 1000))
             for (n, e, p), f in zip(lines, scatter)]
    return ge.efficiency(peaks, cert, live_time=1000, start="2024-01-01T00:00:00", order=2)


def test_two_resolved_neighbours_keep_their_own_lines():
    # Ra-224 240.99 and Pb-214 242.00 keV found as two peaks 1 keV apart
    # (FWHM 1.1 keV): each line is taken from its own peak, once.
    curve = _flat_curve()
    pb214 = {round(e): (e, p) for e, p in library_lines("Pb-214")}
    ra224 = library_lines("Ra-224")[0]
    sample = [pb214[295], pb214[352], pb214[242], (library_lines("Pb-212")[1][0], library_lines("Pb-212")[1][1]),
              ra224]
    sample = [x for x in sample]
    eff, _ = curve([e for e, _ in sample])
    peaks = [(e, 100 * p * k * 10000, math.sqrt(100 * p * k * 10000), 1.1) for (e, p), k in zip(sample, eff)]
    r = ge.activity(peaks, curve, live_time=10000, start="2024-06-01T00:00:00", nuclides=["Ra-226", "Th-228"])
    ra = r.find("Ra-226")
    assert ra.value == pytest.approx(100, rel=1e-3)
    used = [(l.emitter, round(l.energy, 2)) for n in r.nuclides for l in n.lines if l.used]
    assert len(used) == len(set(used))
    # The resolved Ra-224 line is subtracted from no Ra-226 line (an
    # unresolved line of Ra-226's own chain, such as Tl-210 296.00 keV under
    # Pb-214 295.22 keV, still is).
    assert all("Ra-224" not in l.neighbours for l in ra.lines)
    assert all(l.subtracted_counts == 0 for l in ra.lines if abs(l.energy - 242.0) < 0.5)


def test_combined_value_stays_inside_its_lines():
    # Lines of 100, 60 and 100 Bq on a curve with 10 % scatter: inside
    # [60, 100], and "lines disagree" rather than a normal value.
    curve = _flat_curve((1.0, 1.10, 0.92, 1.08, 0.95, 1.0))
    assert curve.warnings and "chi2/dof" in curve.warnings[0]
    bi = {round(e): (e, p) for e, p in library_lines("Bi-214")}
    pb = {round(e): (e, p) for e, p in library_lines("Pb-214")}
    sample = [(pb[352], 1.0), (bi[609], 0.6), (bi[1120], 1.0)]
    eff, _ = curve([e for (e, _), _ in sample])
    peaks = [(e, 100 * f * p * k * 10000, math.sqrt(100 * f * p * k * 10000), 1.5)
             for ((e, p), f), k in zip(sample, eff)]
    r = ge.activity(peaks, curve, live_time=10000, start="2024-06-01T00:00:00", nuclides=["Ra-226"])
    ra = r.find("Ra-226")
    values = [l.value for l in ra.lines if l.used]
    assert min(values) <= ra.value <= max(values)
    assert ra.status == "lines disagree" and ra.lines_disagree
    assert any("609.31" in o for o in ra.outlying_lines)


def test_a_nuclide_asked_without_lines_has_a_row_with_the_reason():
    curve = _flat_curve()
    # Beside an evaluated nuclide, the one without a peak gets its row.
    e, p = library_lines("Mn-54")[0]
    eff, _ = curve([e])
    peaks = [(e, 100 * p * eff[0] * 1000, math.sqrt(100 * p * eff[0] * 1000), 1.5)]
    r = ge.activity(peaks, curve, live_time=1000, nuclides=["Mn-54", "Cs-137"])
    cs = r.find("Cs-137")
    assert cs.status == "not determined" and cs.reason
    # Asked alone, it leaves nothing evaluated: refused, with the reason.
    with pytest.raises(ValueError, match="none of the nuclides asked for was evaluated.*Cs-137: "):
        ge.activity([], curve, live_time=1000, nuclides=["Cs-137"])
