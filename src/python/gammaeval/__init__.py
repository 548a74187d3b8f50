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
from ._gammaeval import MAX_CHANNELS, FitResult, as_counts, fit

__version__: str = _gammaeval.__version__

__all__ = [
    "FitResult",
    "MAX_CHANNELS",
    "READ_FORMATS",
    "Region",
    "Spectrum",
    "as_counts",
    "fit",
    "read",
]

#: Short names of the formats ``read`` knows, as its ``format`` argument takes them.
READ_FORMATS: tuple = tuple(_gammaeval.read_formats())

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
