#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_fit_drivers: FuzzedDataProvider reads its
integers from the end of the input, so each seed is built as the list of
values the target consumes, in order, and then laid out back to front.
Run from the repository root: python3 fuzz/tools/fit_seeds.py"""
import os

U64 = 2**64 - 1


class Seed:
    def __init__(self):
        self.tail = []  # bytes in the order the target consumes them

    def integral(self, lo, hi, v):
        rng, x, n = hi - lo, v - lo, 0
        while n < 8 and (rng >> (8 * n)) > 0:
            n += 1
        for i in reversed(range(n)):  # most significant byte is consumed first
            self.tail.append((x >> (8 * i)) & 0xFF)
        return self

    def boolean(self, b):
        return self.integral(0, 255, 1 if b else 0)

    def real(self, lo, hi, v):  # ConsumeFloatingPointInRange(lo, hi)
        p = (v - lo) / (hi - lo)
        return self.integral(0, U64, round(p * U64))

    def bytes(self):
        return bytes(reversed(self.tail))


def spectrum(s, n, shape, level=0, spike=1, area=0, sigma=1, centroid=1, slope=0, const=0, noise=None):
    s.integral(1, 4096, n).integral(0, 3, shape).integral(-2**31, 2**31 - 1, level).integral(1, n, spike)
    s.real(0, 1e9, area).real(0.05, 500, sigma).real(-50, n + 50, centroid).real(-10, 10, slope).real(0, 1e6, const)
    if shape == 2:
        for i in range(n):
            s.integral(-128, 127, (noise or (lambda i: 0))(i))
    return s


def start(s, lo, hi, a, sg, c, b1, b0):
    return (s.real(-1e12, 1e12, a).real(-1e4, 1e4, sg).real(lo - 1e4, hi + 1e4, c)
            .real(-1e6, 1e6, b1).real(-1e9, 1e9, b0))


def head(action, calib, ok=True):
    return Seed().boolean(ok).integral(0, 2, action).integral(0, 3, calib)


def noise(i):
    return ((i * 37) % 11) - 5


seeds = {}
# tartfit, start values from the counts, then buttons: peak at 100 on a flat 50.
s = head(0, 1)
spectrum(s, 200, 2, area=1e5, sigma=3, centroid=100, const=50, noise=noise)
s.integral(0, 7, 1).integral(-20, 220, 80).integral(-20, 300, 40)
start(s, 80, 120, 1e5, 3, 100, 0, 50).integral(0, 200, 100)
s.integral(1, 3, 2).integral(0, 3, 0)
for k in range(3):
    s.integral(0, 4, 2).real(0, 3000, 1460.8)
s.integral(0, 1, 1)
for b in (1, 3, 5, 0, 0):
    s.integral(0, 6, b)
seeds["tartfit_peak"] = s
# csucsfit from the calibration (mode 1) on the same peak.
s = head(1, 1)
spectrum(s, 400, 2, area=2e4, sigma=2.5, centroid=250, slope=-0.05, const=40, noise=noise)
s.integral(0, 7, 1).integral(-20, 420, 230).integral(-20, 300, 40)
start(s, 230, 270, 0, 0, 0, 0, 0).integral(0, 400, 0).integral(-1, 4, 1)
seeds["csucsfit_calibrated"] = s
# csucsfit from the counts (mode 3), a constant with one spike.
s = head(1, 0)
spectrum(s, 64, 3, level=100000, spike=30)
s.integral(0, 7, 1).integral(-20, 84, 25).integral(-20, 300, 10)
start(s, 25, 35, 0, 0, 0, 0, 0).integral(0, 64, 0).integral(-1, 4, 3)
seeds["csucsfit_spike"] = s
# fitgauss directly, start values near the truth, quadratic calibration.
s = head(2, 2)
s.real(-5, 5, 0.3).real(-1e3, 1e3, 2).real(-1e-4, 1e-4, 1e-6).real(-0.01, 0.01, 0.001).real(-5, 5, 0.5)
spectrum(s, 128, 2, area=5e3, sigma=4, centroid=60, const=10, noise=noise)
s.integral(0, 7, 1).integral(-20, 148, 40).integral(-20, 300, 40)
start(s, 40, 80, 4000, 3, 58, 0.0001, 12).integral(0, 128, 60)
seeds["fitgauss_direct"] = s
# raw 32-bit counts near the largest Long.
s = head(2, 0)
s.integral(1, 4096, 16).integral(0, 3, 0).integral(-2**31, 2**31 - 1, 0).integral(1, 16, 1)
s.real(0, 1e9, 0).real(0.05, 500, 1).real(-50, 66, 0).real(-10, 10, 0).real(0, 1e6, 0)
for i in range(16):
    s.integral(-2**31, 2**31 - 1, 2**31 - 1 - (i % 5) * 1000)
s.integral(0, 7, 0).integral(-20, 36, 1).integral(-20, 56, 15)
start(s, 1, 16, 1e9, 2, 8, 0, 2e9).integral(0, 16, 8)
seeds["fitgauss_near_long"] = s

out = "fuzz/corpus/fit_drivers"
os.makedirs(out, exist_ok=True)
for name, seed in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(seed.bytes())
