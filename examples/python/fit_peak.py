#!/usr/bin/env python3
"""Reads a measured spectrum, fits its K-40 peak and plots the fit.

    PYTHONPATH=build/python python3 examples/python/fit_peak.py [SPECTRUM LO HI] [--plot fit_peak.png]

Without arguments it fits channels 175..195 of a 256-channel background
spectrum from tests/data/real/. The plot is drawn with matplotlib when it is
installed, and skipped otherwise.
"""
import argparse
import pathlib
import sys

import numpy as np

import gammaeval as ge

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEFAULT = ROOT / "tests" / "data" / "real" / "gamma_background_k40_256ch_commadecimal.mca"


def plot(spectrum, result, title, path):
    try:
        import matplotlib
    except ImportError:
        print("matplotlib is not installed: no plot")
        return
    matplotlib.use("Agg")  # draws to a file, no window needed
    import matplotlib.pyplot as plt

    lo, hi = result.lo, result.hi
    channels = np.arange(lo, hi + 1)  # channel numbers; counts[ch - 1] is channel ch
    fine = np.linspace(lo, hi, 400)
    fig, ax = plt.subplots(figsize=(7, 4))
    ax.plot(channels, spectrum.counts[lo - 1:hi], "o", mfc="none", label="counts")
    ax.plot(fine, result.model(fine), "-", label="fit")
    ax.plot(fine, result.slope * fine + result.constant, "--", label="background")
    ax.set_xlabel("channel")
    ax.set_ylabel("counts")
    ax.set_title(f"{title}: area {result.area:.0f} ± {result.area_err:.0f}")
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    print(f"plot written to {path}")


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("spectrum", nargs="?", default=str(DEFAULT))
    ap.add_argument("lo", nargs="?", type=int, default=175, help="first channel (channels count from 1)")
    ap.add_argument("hi", nargs="?", type=int, default=195, help="last channel")
    ap.add_argument("--plot", default="fit_peak.png", help="picture to write")
    args = ap.parse_args()

    spectrum = ge.read(args.spectrum)
    live = f", live time {spectrum.live_time:g} s" if spectrum.live_time is not None else ""
    print(f"{spectrum.channel_count} channels, format {spectrum.format}{live}")

    result = ge.fit(spectrum.counts, args.lo, args.hi)
    print(f"region {result.lo}..{result.hi} (grown from {args.lo}..{args.hi}), {result.status_name} "
          f"after {result.iterations} iterations, reduced chi2 {result.reduced_chi2:.3f}")
    print(f"centroid {result.centroid:.3f} ± {result.centroid_err:.3f} channels, "
          f"sigma {result.sigma:.3f} ± {result.sigma_err:.3f} channels")
    print(f"area {result.area:.1f} ± {result.area_err:.1f}, net area {result.net_area:.1f} ± {result.net_area_err:.1f}")
    if not result.ok:
        print(f"the fit failed: {result.message}")
        sys.exit(1)
    plot(spectrum, result, pathlib.Path(args.spectrum).name, args.plot)
