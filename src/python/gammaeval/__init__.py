"""gammaeval: gamma-ray spectra from Python.

The engine of the gammaeval program (readers, peak fits) with numpy arrays in
and out and no hidden state: every function takes what it needs and returns a
new value.

Channels are numbered as gammaeval numbers them everywhere: the first channel
is 1, so ``counts[0]`` is channel 1 and a region ``lo..hi`` (both included) is
``counts[lo - 1:hi]``. Energy calibrations are polynomials of the zero-based
index ``k = channel - 1``, which is the index into ``counts``.

Errors raise ``OSError`` (a file that cannot be opened or read),
``ValueError`` (content or arguments that cannot be used; the message names
the file and line, or the argument) or ``TypeError`` (an argument of the
wrong kind).
"""

from __future__ import annotations

import dataclasses
import datetime as _dt
import math
import os
from typing import Optional, Sequence, Union

import numpy as np

from . import _gammaeval
from ._gammaeval import MAX_CHANNELS, EfficiencyCurve, FitResult, Peak, PeakFitResult, as_counts, fit, peakfit
from ._results import (ActivityResult, AnalysisResult, Assignment, CalibrationLine, FoundPeak, IdentifiedNuclide,
                       LineActivity, Limits, NuclideActivity, _build)

__version__: str = _gammaeval.__version__

__all__ = [
    "ActivityResult",
    "AnalysisResult",
    "Assignment",
    "CalibrationLine",
    "EfficiencyCurve",
    "FitResult",
    "FoundPeak",
    "IdentifiedNuclide",
    "LineActivity",
    "Limits",
    "NuclideActivity",
    "MAX_CHANNELS",
    "Peak",
    "PeakFitResult",
    "READ_FORMATS",
    "Region",
    "Spectrum",
    "WRITE_FORMATS",
    "activity",
    "analyze",
    "as_counts",
    "efficiency",
    "fit",
    "library_search",
    "library_source",
    "limits",
    "peakfit",
    "read",
    "use_library",
    "write",
]

#: Short names of the formats ``read`` knows, as its ``format`` argument takes them.
READ_FORMATS: tuple = tuple(_gammaeval.read_formats())
#: Short names of the formats ``write`` writes.
WRITE_FORMATS: tuple = tuple(_gammaeval.write_formats())

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


@dataclasses.dataclass(frozen=True)
class Region:
    """A region of interest stored in a spectrum file: channels ``first`` to
    ``last`` (from 1, both included) with its label."""

    first: int
    last: int
    label: str = ""


def _optional_seconds(name: str, value: Optional[float]) -> Optional[float]:
    if value is None:
        return None
    seconds = float(value)
    if not math.isfinite(seconds) or seconds < 0:
        raise ValueError(f"{name} must be a finite number of seconds >= 0, not {value!r}")
    return seconds


def _polynomial(name: str, value: Optional[Sequence[float]], minimum: int) -> Optional[tuple]:
    if value is None:
        return None
    coefficients = tuple(float(c) for c in np.asarray(value, dtype=float).ravel())
    if len(coefficients) < minimum:
        raise ValueError(f"{name} needs at least {minimum} coefficients, not {len(coefficients)}")
    if not all(math.isfinite(c) for c in coefficients):
        raise ValueError(f"{name} must hold finite numbers, not {value!r}")
    return coefficients


@dataclasses.dataclass(eq=False)
class Spectrum:
    """One spectrum: counts and what the file says about them.

    Attributes:
        counts: numpy int32 array; ``counts[0]`` is channel 1.
        live_time, real_time: seconds, or None when unknown.
        start_time: start of the measurement (``datetime``, as the file
            states it, without time zone), or None.
        calibration: energy (keV) as a polynomial of the zero-based index
            ``k = channel - 1``: ``(c0, c1, c2, ...)`` with
            ``E = c0 + c1*k + c2*k**2 + ...``; None when uncalibrated.
        fwhm_calibration: peak FWHM (keV) as a polynomial of ``k``, or None.
        format: short name of the format read ("mca", "spm", "spe", ...);
            empty for a spectrum made in memory.
        title, detector: free text from the file.
        regions: regions of interest stored in the file (``Region`` values).
        scan_axis: ``(x1, dx)`` of an angle scan ("xds"): degrees of channel 1
            and per channel; None for other spectra.
        warnings: what the reader read but did not understand or adjusted.
        spectrum_index, spectrum_count: which spectrum of the file this is
            (0 = first) and how many it holds.
    """

    counts: np.ndarray
    live_time: Optional[float] = None
    real_time: Optional[float] = None
    start_time: Optional[_dt.datetime] = None
    calibration: Optional[tuple] = None
    fwhm_calibration: Optional[tuple] = None
    format: str = ""
    title: str = ""
    detector: str = ""
    regions: list = dataclasses.field(default_factory=list)
    scan_axis: Optional[tuple] = None
    warnings: list = dataclasses.field(default_factory=list)
    spectrum_index: int = 0
    spectrum_count: int = 1

    @classmethod
    def from_counts(
        cls,
        counts,
        *,
        live_time: Optional[float] = None,
        real_time: Optional[float] = None,
        start_time: Optional[_dt.datetime] = None,
        calibration: Optional[Sequence[float]] = None,
        fwhm_calibration: Optional[Sequence[float]] = None,
        title: str = "",
        detector: str = "",
    ) -> "Spectrum":
        """A spectrum from counts in memory.

        ``counts`` is any one-dimensional array or sequence of whole numbers
        (int32 range), element 0 being channel 1, with 1 to MAX_CHANNELS
        elements; it is copied into a new int32 array. Float arrays holding
        whole numbers are taken; any other value raises ValueError naming the
        element, and values that are not numbers raise TypeError.
        ``calibration`` and ``fwhm_calibration`` are polynomial coefficients
        in ``k = channel - 1`` (see the class); times are in seconds.
        """
        array = as_counts(counts)
        if not 1 <= array.size <= MAX_CHANNELS:
            raise ValueError(f"counts must have 1 to {MAX_CHANNELS} channels, not {array.size}")
        if start_time is not None and not isinstance(start_time, _dt.datetime):
            raise TypeError(f"start_time must be a datetime, not {type(start_time).__name__}")
        return cls(
            counts=array,
            live_time=_optional_seconds("live_time", live_time),
            real_time=_optional_seconds("real_time", real_time),
            start_time=start_time,
            calibration=_polynomial("calibration", calibration, 2),
            fwhm_calibration=_polynomial("fwhm_calibration", fwhm_calibration, 1),
            title=str(title),
            detector=str(detector),
        )

    @property
    def channel_count(self) -> int:
        """Number of channels (the last channel's number)."""
        return int(len(self.counts))

    def energies(self) -> np.ndarray:
        """Energy (keV) of every element of ``counts`` from ``calibration``
        (float64 array, element 0 for channel 1). Raises ValueError when the
        spectrum has no calibration."""
        if self.calibration is None:
            raise ValueError("the spectrum has no energy calibration")
        return np.polynomial.polynomial.polyval(np.arange(len(self.counts), dtype=float), self.calibration)


def _start_time(text: Optional[str], warnings: list) -> Optional[_dt.datetime]:
    if not text:
        return None
    try:
        return _dt.datetime.fromisoformat(text)
    except ValueError:
        warnings.append(f"start time {text!r} is no date and time")
        return None


def read(path: PathLike, spectrum: int = 0, format: Optional[str] = None) -> Spectrum:
    """Reads one spectrum from the file at ``path``.

    The format is recognised from the content where it has a mark of its own
    (PMCA's ``<<PMCA`` header, for one), else from the file name's extension;
    ``format`` (one of READ_FORMATS) names it for a file whose name does not
    tell. ``spectrum`` picks one of several spectra in a file (0 = first;
    for a PMCA table, the first count column).

    Raises OSError (FileNotFoundError, IsADirectoryError, ...) when the file
    cannot be read, and ValueError with the file name and line of the first
    problem when its content is not a spectrum of that format.
    """
    fields = _gammaeval.read_fields(os.fsencode(os.fspath(path)), spectrum, format)
    warnings = fields.pop("warnings")
    fields["start_time"] = _start_time(fields["start_time"], warnings)
    fields["regions"] = [Region(*r) for r in fields["regions"]]
    return Spectrum(warnings=warnings, **fields)


def write(spectrum: Spectrum, path: PathLike, format: Optional[str] = None) -> None:
    """Writes ``spectrum`` to the file at ``path``.

    The format (one of WRITE_FORMATS: "n42", "spe", "csv", "spm") is ``format``
    or the one the extension names (.n42/.xml, .spe, .csv/.txt, .spm). Each
    keeps what the format can hold: the counts always; times, start time,
    energy calibration and title where the format has a place for them, so
    that ``read`` gives them back.

    The file is written beside its final name, under a name no one can
    guess, and then renamed over it, so an existing file is replaced only by
    a complete new one (keeping its permissions) and two writes of one name
    at once leave one of them whole. A link, a folder, a FIFO or a device at
    ``path`` is never written through. Raises ValueError for a format that
    is not written or a spectrum it cannot hold, and OSError when the file
    cannot be written.
    """
    target = os.fsencode(os.fspath(path))
    data = _gammaeval.write_bytes(spectrum, target, format)
    _gammaeval.replace_file(target, data)


def _usable_file_calibration(spectrum: "Spectrum") -> Optional[tuple]:
    """The spectrum's own calibration when it can turn channels into
    energies: degree 2 at most, finite, rising over the whole spectrum."""
    c = spectrum.calibration
    if c is None or len(c) < 2 or any(x != 0 for x in c[3:]) or not all(math.isfinite(x) for x in c):
        return None
    c1, c2 = c[1], (c[2] if len(c) > 2 else 0.0)
    last_k = max(len(spectrum.counts), 1) - 1
    if c1 <= 0 or c1 + 2 * c2 * last_k <= 0:
        return None
    return tuple(c[:3])


def analyze(
    spectrum,
    *,
    threshold: float = 3.0,
    calibration: Optional[Sequence[float]] = None,
    auto_calibrate: Union[None, str, Sequence[str]] = None,
    width: Optional[tuple] = None,
    energy_range: Optional[tuple] = None,
    recalibrate: bool = True,
) -> AnalysisResult:
    """Analyses a spectrum in one call: peak search, region fits, width model,
    energy calibration and nuclide identification with the built-in library,
    as ``gammaeval-cli analyze`` does.

    ``spectrum`` is a Spectrum or its counts (element 0 is channel 1). The
    calibration is ``calibration`` (coefficients of k = channel - 1, as
    Spectrum.calibration) when given; else it is found from the peaks
    without knowing the gain, from the lines of ``auto_calibrate`` ("natural",
    or source names such as ["Eu-152"]) when given; else the spectrum's own
    (source "file") when it rises over the spectrum; else from the natural
    lines. A given or stored calibration is refined on the sample's strong
    library lines (gain drift) unless ``recalibrate`` is False; the result's
    ``calibration_recalibration`` says how. ``width`` (ssa, ssb) fixes the peak width sigma(E) = ssa*E + ssb
    keV instead of fitting a width model; ``threshold`` drops peaks below
    that many standard deviations; ``energy_range`` (from, to) keV limits the
    peaks reported and the lines expected.

    Raises ValueError with the reason when the analysis is refused (such as
    an automatic calibration that matches fewer than three lines). The GIL is
    released while it runs.
    """
    from_file = False
    counts = spectrum.counts if isinstance(spectrum, Spectrum) else spectrum
    if isinstance(auto_calibrate, str):
        auto_calibrate = [auto_calibrate]
    if calibration is None and not auto_calibrate:
        own = _usable_file_calibration(spectrum) if isinstance(spectrum, Spectrum) else None
        if own is not None:
            calibration, from_file = own, True
        else:
            auto_calibrate = ["natural"]
    if calibration is not None:
        auto_calibrate = []
    fields = _gammaeval.analyze_fields(
        counts, float(threshold), None if calibration is None else list(calibration), from_file,
        list(auto_calibrate or []), width, energy_range, bool(recalibrate))
    return _build(AnalysisResult, fields)


def limits(
    gross: float,
    live_time: float,
    continuum: float,
    *,
    width_ratio: Optional[float] = None,
    continuum_u: Optional[float] = None,
    background_rate: float = 0.0,
    background_rate_u: float = 0.0,
    w: float = 1.0,
    w_rel_u: float = 0.0,
    k_alpha: float = 1.645,
    k_beta: float = 1.645,
    gamma: float = 0.05,
) -> Limits:
    """Characteristic limits after ISO 11929-1 of a = w ((N_G - N_B)/T - R_0).

    ``gross`` N_G counts in the peak region counted for ``live_time`` T
    seconds, ``continuum`` N_B counts under the peak with its variance from
    side channels (``width_ratio`` R = b/2L for b peak channels and L side
    channels on each side: u^2(N_B) = R N_B) or from a fit (``continuum_u``),
    one of the two; ``background_rate`` R_0 the peak's rate in a background
    spectrum with its uncertainty; ``w`` the calibration factor (e.g. Bq s)
    with its relative uncertainty ``w_rel_u`` (0.0478 for 4.78 %). The
    quantiles k_alpha, k_beta and 1 - gamma, the coverage probability, are
    the standard's defaults. Raises ValueError naming an unusable input.
    """
    fields = _gammaeval.limits_fields(gross, live_time, continuum, width_ratio, continuum_u, background_rate,
                                      background_rate_u, w, w_rel_u, k_alpha, k_beta, gamma)
    return Limits(**fields)


def _iso(name: str, when) -> Optional[str]:
    if when is None:
        return None
    if isinstance(when, _dt.datetime):
        return when.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(when, _dt.date):
        return when.strftime("%Y-%m-%d")
    if isinstance(when, str):
        return when
    raise TypeError(f"{name} must be a datetime, a date or an ISO text, not {type(when).__name__}")


def use_library(path: Optional[PathLike]) -> str:
    """Merges the nuclide library file at ``path`` (the layout of the shipped
    nuclides.txt: ``nuclide NAME T dT UNIT`` and one ``ENERGY dE P% dP%`` line
    per line) over the shipped library for every later ``analyze``,
    ``efficiency`` and ``activity`` call, as ``--library FILE`` does for
    gammaeval-cli: new nuclides are added, a line within 0.01 keV of a shipped
    one replaces it. ``None`` goes back to the shipped library. Returns the
    library's source, which every result names.

    Raises ValueError naming the file and line of a bad line; the library in
    force then stays as it was.
    """
    if path is None:
        return _gammaeval.use_library_text(None, "")
    name = os.fsdecode(os.fspath(path))
    with open(path, "rb") as f:
        data = f.read(4 * 1024 * 1024 + 1)
    if len(data) > 4 * 1024 * 1024:
        raise ValueError(f"{name}:0: file larger than 4 MiB")
    return _gammaeval.use_library_text(data.decode("utf-8", errors="replace"), name)


def library_source() -> str:
    """The source and version of the nuclide library in force."""
    return _gammaeval.library_source()


def library_search(energy: float, tolerance: float = 1.0) -> list:
    """The library lines within ``tolerance`` keV of ``energy``, nearest
    first: dicts with nuclide, energy, energy_u, probability, probability_u
    (per decay), kind, half_life_s, evaluation and distance_kev."""
    return _gammaeval.library_search(float(energy), float(tolerance))


def _csv(name: str, source, columns: tuple) -> Optional[_gammaeval.CsvText]:
    """A certificate or correction file: a path to read, or rows to write out
    as the file would hold them, so that the engine checks both alike."""
    if source is None:
        return None
    if isinstance(source, (str, bytes, os.PathLike)):
        data = _gammaeval.read_file(os.fsencode(os.fspath(source)))
        return _gammaeval.CsvText(data.decode("utf-8"), os.fsdecode(os.fspath(source)))
    lines = [",".join(columns)]
    for row in source:
        cells = [(_iso(name, c) if isinstance(c, (_dt.date, _dt.datetime)) else str(c)) for c in row]
        if any("," in c or "\n" in c for c in cells):
            raise ValueError(f"{name}: a value holds a comma or a line end: {row!r}")
        lines.append(",".join(cells))
    return _gammaeval.CsvText("\n".join(lines) + "\n", f"<{name}>")


def _peak_rows(peaks, with_fwhm: bool) -> list:
    """(energy, area, area_u[, fwhm_kev]) rows from peak objects (FoundPeak,
    Peak) or from tuples."""
    rows = []
    for p in peaks:
        if hasattr(p, "area"):
            row = [p.energy, p.area, p.area_err] + ([getattr(p, "fwhm_kev", 0.0)] if with_fwhm else [])
        else:
            row = list(p)
            if not 3 <= len(row) <= (4 if with_fwhm else 3):
                raise ValueError(f"a peak must be (energy_kev, area, area_u{', fwhm_kev' if with_fwhm else ''}), "
                                 f"not {p!r}")
            if with_fwhm and len(row) == 3:
                row.append(0.0)
        rows.append(tuple(float(v) for v in row))
    return rows


def efficiency(
    peaks,
    certificate,
    *,
    live_time: float,
    start,
    real_time: Optional[float] = None,
    corrections=None,
    order: Optional[int] = None,
    match_tolerance: float = 1.0,
    scale_by_scatter: bool = True,
) -> EfficiencyCurve:
    """The full-energy-peak efficiency curve from the spectrum of a certified source.

    ``peaks`` are the fitted peaks of that spectrum: FoundPeak or Peak
    objects (energy, area, area_err) or (energy_kev, area, area_u) tuples.
    ``certificate`` is the source's certificate: a CSV file
    (nuclide,activity_bq,activity_u_bq,reference_date) or its rows as
    tuples. ``corrections`` (optional) are per-line factors such as
    coincidence summing: a CSV file (nuclide,energy_kev,factor,factor_u) or
    its rows. ``live_time``, ``real_time`` (s) and ``start`` (datetime) are
    those of the count. ``order`` 2..5 of ln eps in powers of ln E, or the
    best by AICc.

    Raises ValueError with the reason when a file or row is bad or the curve
    cannot be fitted.
    """
    return _gammaeval.efficiency_curve(
        _peak_rows(peaks, False), _csv("certificate", certificate, ("nuclide", "activity_bq", "activity_u_bq",
                                                                     "reference_date")),
        float(live_time), real_time, _iso("start", start),
        _csv("corrections", corrections, ("nuclide", "energy_kev", "factor", "factor_u")),
        order, float(match_tolerance), bool(scale_by_scatter))


def activity(
    peaks,
    efficiency: EfficiencyCurve,
    *,
    live_time: float,
    real_time: Optional[float] = None,
    start=None,
    reference_time=None,
    seal_time=None,
    mass_kg: float = 0.0,
    mass_rel_u: float = 0.0,
    background=None,
    background_live_time: Optional[float] = None,
    nuclides: Optional[Sequence[str]] = None,
    corrections=None,
    match_tolerance: float = 1.0,
    k_alpha: float = 1.645,
    k_beta: float = 1.645,
    gamma: float = 0.05,
    allow_extrapolation: bool = False,
) -> ActivityResult:
    """Activities of a sample from the fitted peaks of its spectrum.

    ``peaks``: FoundPeak/Peak objects or (energy_kev, area, area_u[,
    fwhm_kev]) tuples of the sample spectrum counted for ``live_time`` s
    (``real_time``, ``start`` datetime). ``efficiency`` is the curve of
    gammaeval.efficiency for the same geometry. Activities are decay-corrected
    to ``reference_time`` (default: the start of the count); ``seal_time``
    gives radon ingrowth for the radon daughters; ``mass_kg`` > 0 gives Bq/kg
    as well. ``background`` peaks of an empty-container spectrum counted for
    ``background_live_time`` s are subtracted as rates. ``nuclides`` names
    the nuclides to report (default: every long-lived one some line leads
    to); each one named gets a row: a value, a limit, "lines disagree" or
    "not determined" with the reason (``status``, ``reason``). Lines more
    than 5 % beyond the efficiency curve's range are not used unless
    ``allow_extrapolation``. Every result carries its ISO 11929 limits with
    k_alpha, k_beta, gamma.

    Raises ValueError with the reason when the inputs cannot be used.
    """
    fields = _gammaeval.activity_fields(
        _peak_rows(peaks, True), efficiency, float(live_time), real_time, _iso("start", start),
        _iso("reference_time", reference_time), _iso("seal_time", seal_time), float(mass_kg), float(mass_rel_u),
        _peak_rows(background or [], False), background_live_time, list(nuclides or []),
        _csv("corrections", corrections, ("nuclide", "energy_kev", "factor", "factor_u")), float(match_tolerance),
        k_alpha, k_beta, gamma, bool(allow_extrapolation))
    return _build(ActivityResult, fields)
