#!/usr/bin/env python3
"""Cost of a peak fit called from Python, set against the same fit in C++.

The C++ figure is the solver benchmark BM_FitGauss/60 of gammaeval_bench: a
60-channel region from channel 101 on with a Poisson peak of sigma 3 and area
8000 on a background falling from 80 counts, 16 noise draws in turn, each fit
from the start values of the count-based start routine. The Python figure is
gammaeval.fit on regions made the same way (numpy's Poisson draws), with the
same start routine and no widening; besides the solver it checks the counts
array, builds the result object and works out the net area.

Usage: PYTHONPATH=build/python python3 bench/python_overhead.py [--bench build/bench/gammaeval_bench]
Prints both CPU times per fit, their ratio, and the time of 10,000 fits in a loop.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

import gammaeval as ge

LO, WIDTH, SIGMA, AREA = 101, 60, 3.0, 8000.0


def region(seed):
    """A spectrum of LO + WIDTH + 10 channels holding the region at LO.. ."""
    rng = np.random.default_rng(seed)
    x = np.arange(LO, LO + WIDTH, dtype=float)
    centre = LO + WIDTH // 2 + 0.3
    mu = AREA * np.exp(-0.5 * ((x - centre) / SIGMA) ** 2) / (2.50662827 * SIGMA) + 80 - 0.02 * (x - LO)
    counts = np.zeros(LO + WIDTH + 10, dtype=np.int32)
    counts[LO - 1:LO - 1 + WIDTH] = rng.poisson(mu)
    return counts


def cpp_microseconds(bench):
    out = subprocess.run([bench, "--benchmark_filter=BM_FitGauss/60$", "--benchmark_format=json",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    rows = [b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[rows[0]["time_unit"]]
    return rows[0]["cpu_time"] * scale, rows[0].get("niter")


def python_microseconds(spectra, rounds=5, calls=20000):
    hi = LO + WIDTH - 1
    fit = ge.fit
    per_round = []
    for _ in range(rounds):
        # CPU time of this process, as Google Benchmark's cpu_time: on a
        # shared machine the wall clock also counts the time others ran.
        t0 = time.process_time()
        for i in range(calls):
            fit(spectra[i & 15], LO, hi, widen=False)
        per_round.append((time.process_time() - t0) / calls * 1e6)
    return statistics.median(per_round)


def main():
    ap = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--bench", default=os.path.join(root, "build", "bench", "gammaeval_bench"))
    args = ap.parse_args()

    spectra = [region(seed) for seed in range(1, 17)]
    iterations = statistics.mean(ge.fit(s, LO, LO + WIDTH - 1, widen=False).iterations for s in spectra)
    py_us = python_microseconds(spectra)
    print(f"Python gammaeval.fit, 60 channels: {py_us:.2f} us per fit ({iterations:.2f} iterations)")

    many = [spectra[i & 15] for i in range(10_000)]
    t0, c0 = time.perf_counter(), time.process_time()
    for s in many:
        ge.fit(s, LO, LO + WIDTH - 1, widen=False)
    wall, cpu = time.perf_counter() - t0, time.process_time() - c0
    print(f"10,000 fits in a Python loop: {cpu * 1e3:.1f} ms CPU, {wall * 1e3:.1f} ms wall clock")

    if not os.path.exists(args.bench):
        print(f"no C++ benchmark at {args.bench}: build gammaeval_bench to compare", file=sys.stderr)
        return 0
    cpp_us, cpp_iterations = cpp_microseconds(args.bench)
    niter = f" ({cpp_iterations:.2f} iterations)" if cpp_iterations else ""
    print(f"C++ BM_FitGauss/60 (solver alone): {cpp_us:.2f} us per fit{niter}")
    print(f"Python / C++: {py_us / cpp_us:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
