# Type stubs of the extension module; the package gammaeval re-exports what
# users need.
from typing import Sequence, overload

import numpy as np
import numpy.typing as npt

__version__: str
MAX_CHANNELS: int

def as_counts(counts: npt.ArrayLike) -> npt.NDArray[np.int32]: ...
def read_fields(path: bytes | str, spectrum: int = 0, format: str | None = None) -> dict[str, object]: ...
def read_formats() -> list[str]: ...
def write_bytes(spectrum: object, path: bytes | str, format: str | None = None) -> bytes: ...
def read_file(path: bytes | str) -> bytes: ...
def replace_file(path: bytes | str, data: bytes) -> None: ...
def write_formats() -> list[str]: ...
def use_library_text(text: str | None, name: str) -> str: ...
def library_source() -> str: ...
def library_search(energy: float, tolerance: float) -> list[dict[str, object]]: ...

class FitResult:
    lo: int
    hi: int
    area: float
    sigma: float
    centroid: float
    slope: float
    constant: float
    area_err: float
    sigma_err: float
    centroid_err: float
    slope_err: float
    constant_err: float
    start: tuple[float, float, float, float, float]
    reduced_chi2: float
    status: int
    status_name: str
    ok: bool
    iterations: int
    message: str
    net_area: float
    net_area_err: float
    sigma_kev: float
    energy: float
    @overload
    def model(self, x: float) -> npt.NDArray[np.float64]: ...
    @overload
    def model(self, x: npt.ArrayLike) -> npt.NDArray[np.float64]: ...
    def to_dict(self) -> dict[str, object]: ...

def fit(
    counts: npt.ArrayLike,
    lo: int,
    hi: int,
    *,
    start: str | Sequence[float] = "counts",
    widen: bool = True,
    calibration: Sequence[float] | None = None,
    width: tuple[float, float] | None = None,
) -> FitResult: ...

class Peak:
    centroid: float
    centroid_err: float
    area: float
    area_err: float
    sigma: float
    sigma_err: float
    energy: float
    energy_err: float
    fwhm_kev: float
    tail_fraction: float
    tail_fraction_err: float
    tail_length: float
    tail_length_err: float
    step: float
    step_err: float
    def to_dict(self) -> dict[str, float]: ...

class PeakFitResult:
    lo: int
    hi: int
    peaks: list[Peak]
    background: npt.NDArray[np.float64]
    background_err: npt.NDArray[np.float64]
    background_reference: float
    parameter_names: list[str]
    parameters: npt.NDArray[np.float64]
    covariance: npt.NDArray[np.float64]
    cost: str
    deviance: float
    dof: int
    p_value: float
    status: str
    status_text: str
    iterations: int
    ok: bool
    model: npt.NDArray[np.float64]
    residuals: npt.NDArray[np.float64]
    def to_dict(self) -> dict[str, object]: ...

def peakfit(
    counts: npt.ArrayLike,
    lo: int,
    hi: int,
    at: Sequence[float] | None = None,
    cost: str = "poisson",
    *,
    peaks: int | None = None,
    background: str = "linear",
    widths: str | None = None,
    tail: bool = False,
    integrate: bool = False,
    calibration: Sequence[float] | None = None,
    width: tuple[float, float] | None = None,
    max_iter: int = 50,
) -> PeakFitResult: ...

def analyze_fields(
    counts: npt.ArrayLike,
    threshold: float,
    calibration: Sequence[float] | None,
    calibration_from_file: bool,
    auto_calibrate: Sequence[str],
    width: tuple[float, float] | None,
    energy_range: tuple[float, float] | None,
    recalibrate: bool = True,
) -> dict[str, object]: ...

class CsvText:
    def __init__(self, text: str, name: str) -> None: ...

def limits_fields(
    gross: float,
    live_time: float,
    continuum: float,
    width_ratio: float | None,
    continuum_u: float | None,
    background_rate: float,
    background_rate_u: float,
    w: float,
    w_rel_u: float,
    k_alpha: float,
    k_beta: float,
    gamma: float,
) -> dict[str, object]: ...

class EfficiencyCurve:
    order: int
    coefficients: npt.NDArray[np.float64]
    reference_energy: float
    covariance: npt.NDArray[np.float64]
    energy_range: tuple[float, float]
    chi2: float
    dof: int
    points: list[dict[str, object]]
    notes: list[str]
    warnings: list[str]
    def __call__(self, energy: npt.ArrayLike) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
    def to_dict(self) -> dict[str, object]: ...

def efficiency_curve(
    peaks: Sequence[tuple[float, float, float]],
    certificate: CsvText,
    live_time: float,
    real_time: float | None,
    start: str | None,
    corrections: CsvText | None,
    order: int | None,
    match_tolerance: float,
    scale_by_scatter: bool,
) -> EfficiencyCurve: ...
def activity_fields(
    peaks: Sequence[tuple[float, float, float, float]],
    efficiency: EfficiencyCurve,
    live_time: float,
    real_time: float | None,
    start: str | None,
    reference_time: str | None,
    seal_time: str | None,
    mass_kg: float,
    mass_rel_u: float,
    background: Sequence[tuple[float, float, float]],
    background_live_time: float | None,
    nuclides: Sequence[str],
    corrections: CsvText | None,
    match_tolerance: float,
    k_alpha: float,
    k_beta: float,
    gamma: float,
    allow_extrapolation: bool = ...,
) -> dict[str, object]: ...
