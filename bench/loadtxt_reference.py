#!/usr/bin/env python3
"""The yardstick for the text-format read benchmarks: numpy.loadtxt on the
same 8192 counts that formats_bench reads (tests/data/formats/mendocino.*).
Run with a Python that has numpy (Debian: /usr/bin/python3 with python3-numpy)."""
import io
import pathlib
import time
import timeit

import numpy as np

data = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "formats"
csv = (data / "mendocino.csv").read_bytes()
spe = (data / "mendocino.spe").read_text()
counts = spe.split("$DATA:")[1].split("$")[0].split()[2:]
column = ("\n".join(counts) + "\n").encode()

cases = {
    "csv energy,counts (mendocino.csv)": lambda: np.loadtxt(io.BytesIO(csv), delimiter=",", skiprows=1),
    "one count per line (the SPE/TKA data)": lambda: np.loadtxt(io.BytesIO(column)),
}
for name, fn in cases.items():
    n = 200
    # Processor time, as the benchmark's CPU column: comparable on a busy machine too.
    best = min(timeit.repeat(fn, number=n, repeat=5, timer=time.process_time)) / n
    print(f"numpy {np.__version__} loadtxt, {name}: {best * 1e6:.0f} us")
