# Type stubs of the extension module; the package gammaeval re-exports what
# users need.
import numpy as np
import numpy.typing as npt

__version__: str
MAX_CHANNELS: int

def as_counts(counts: npt.ArrayLike) -> npt.NDArray[np.int32]: ...
