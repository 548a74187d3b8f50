"""Result values of analyze, limits and activity: plain dataclasses built
from what the engine returns, each with to_dict()."""

from __future__ import annotations

import dataclasses
from typing import Optional

import numpy as np


class _AsDict:
    def to_dict(self) -> dict:
        """All the attributes as a dict (nested results as dicts too)."""
        return dataclasses.asdict(self)


def _build(cls, fields: dict):
    """An instance of ``cls`` from the engine's fields, nested results too."""
    kwargs = {}
    for f in dataclasses.fields(cls):
        value = fields[f.name]
        nested = _NESTED.get((cls, f.name))
        if nested is not None:
            value = [_build(nested, v) for v in value] if isinstance(value, list) else _build(nested, value)
        kwargs[f.name] = value
    return cls(**kwargs)


@dataclasses.dataclass(frozen=True)
class Limits(_AsDict):
    """Characteristic limits after ISO 11929-1 of one result.

    Attributes:
        value, u: the primary result and its standard uncertainty.
        best_estimate, best_estimate_u: the best estimate (never below 0).
        coverage: (lower, upper) of the probabilistically symmetric interval.
        decision_threshold: above it the effect is recognised (``detected``).
        detection_limit: the smallest true value detected with the wanted
            probability; None when none exists (``detection_limit_note`` says why).
    """

    value: float
    u: float
    best_estimate: float
    best_estimate_u: float
    coverage: tuple
    decision_threshold: float
    detection_limit: Optional[float]
    detection_limit_note: str
    detected: bool


@dataclasses.dataclass(frozen=True)
class Assignment(_AsDict):
    """What a found peak was assigned to: a library line (for escape and sum
    peaks the line that made it); kind is "gamma", "xray", "annihilation",
    "single_escape", "double_escape" or "sum"."""

    nuclide: str
    energy: float
    kind: str


@dataclasses.dataclass(frozen=True)
class FoundPeak(_AsDict):
    """A peak found by analyze. Centroids are channels (from 1), energies keV,
    areas counts; ``region`` is the (first, last) channel of the fit."""

    centroid: float
    centroid_err: float
    energy: float
    energy_err: float
    area: float
    area_err: float
    fwhm_kev: float
    significance: float
    region: tuple
    multiplet: bool
    assigned: list


@dataclasses.dataclass(frozen=True)
class CalibrationLine(_AsDict):
    """A library line an automatic calibration was fitted to, with the
    residual of its peak (keV)."""

    energy: float
    centroid: float
    residual: float
    nuclide: str


@dataclasses.dataclass(frozen=True)
class IdentifiedNuclide(_AsDict):
    """A nuclide reported by analyze, with how many of its expected lines were found."""

    name: str
    lines_found: int
    lines_expected: int


@dataclasses.dataclass(frozen=True)
class AnalysisResult(_AsDict):
    """What analyze found.

    Attributes:
        calibration: the energy calibration used, as coefficients of
            k = channel - 1 (as Spectrum.calibration); None when there is none.
        calibration_source: "given", "file", "auto" or "none".
        calibration_lines, calibration_chi2: for an automatic calibration,
            the lines it was fitted to and its reduced chi-square.
        fwhm: (w0, w1, w2) of FWHM(E) = sqrt(w0 + w1 E + w2 E^2) keV.
        peaks: the peaks found, by centroid.
        nuclides: the nuclides identified, strongest evidence first.
        unassigned: indices into ``peaks`` of peaks given to no line.
        library_source: the nuclear data the identification used.
        calibration_recalibration: for a given or stored calibration, its
            refinement on the sample's lines (applied, note, change (c0, c1,
            c2) of E' = c0 + c1 E + c2 E^2, largest_change_kev, lines); None
            otherwise.
        fwhm_lines: the peaks the width model was fitted to: dicts of
            energy, fwhm_kev, fwhm_err_kev, residual_kev, used.
        fwhm_typical: True when fewer than three peaks could carry a width
            model and a typical germanium width scaled to them was used.
        tail: (fraction, length in sigmas) of the low-energy tail the peaks
            were fitted with; (0, 0) when they showed none.
    """

    calibration: Optional[tuple]
    calibration_source: str
    calibration_lines: list
    calibration_chi2: float
    fwhm: tuple
    peaks: list
    nuclides: list
    unassigned: list
    library_source: str
    warnings: list
    calibration_recalibration: Optional[dict] = None
    fwhm_lines: list = dataclasses.field(default_factory=list)
    fwhm_typical: bool = False
    tail: tuple = (0.0, 0.0)


@dataclasses.dataclass(frozen=True)
class LineActivity(_AsDict):
    """One library line's part in a nuclide's activity."""

    emitter: str
    energy: float
    peak_energy: float
    emission_probability: float
    efficiency: float
    efficiency_extrapolated: bool
    correction_factor: float
    self_attenuation_factor: float
    net_counts: float
    subtracted_counts: float
    neighbours: list
    value: float
    u: float
    limits: Limits
    used: bool
    note: str


@dataclasses.dataclass(frozen=True)
class NuclideActivity(_AsDict):
    """A nuclide's activity on the reference date, in ``unit`` ("Bq", or
    "Bq/kg" with a mass), with its standard and expanded (k = 2)
    uncertainty, characteristic limits, lines and uncertainty budget
    ((name, variance, share) rows)."""

    name: str
    unit: str
    value: float
    u: float
    expanded_u: float
    activity_bq: float
    activity_bq_u: float
    specific_activity: Optional[float]
    specific_activity_u: Optional[float]
    limits: Limits
    lines: list
    chi2: float
    dof: int
    birge: float
    p_value: float
    lines_disagree: bool
    budget: list
    notes: list
    status: str  # "value", "lines disagree" (no value: see the lines) or "not determined" (see reason)
    reason: str
    lines_scatter: bool
    outlying_lines: list
    extrapolated: bool


@dataclasses.dataclass(frozen=True, eq=False)
class ActivityResult(_AsDict):
    """What activity found: the nuclides, the covariance of their values
    (same order, numpy array), notes on peaks not used, and the nuclear
    data source."""

    nuclides: list
    covariance: np.ndarray
    notes: list
    library_source: str

    def find(self, name: str) -> Optional[NuclideActivity]:
        """The nuclide called ``name``, or None."""
        return next((n for n in self.nuclides if n.name == name), None)


_NESTED = {
    (FoundPeak, "assigned"): Assignment,
    (AnalysisResult, "calibration_lines"): CalibrationLine,
    (AnalysisResult, "peaks"): FoundPeak,
    (AnalysisResult, "nuclides"): IdentifiedNuclide,
    (LineActivity, "limits"): Limits,
    (NuclideActivity, "limits"): Limits,
    (NuclideActivity, "lines"): LineActivity,
    (ActivityResult, "nuclides"): NuclideActivity,
}
