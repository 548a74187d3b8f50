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
