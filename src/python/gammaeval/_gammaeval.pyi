# Type stubs of the extension module; the package gammaeval re-exports what
# users need.
import numpy as np
import numpy.typing as npt

__version__: str
MAX_CHANNELS: int

def as_counts(counts: npt.ArrayLike) -> npt.NDArray[np.int32]: ...
def read_fields(path: bytes | str, spectrum: int = 0, format: str | None = None) -> dict[str, object]: ...
def read_formats() -> list[str]: ...
